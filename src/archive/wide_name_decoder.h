// Decodes the compact wide name stored after the narrow name of an entry: a high byte shared by
// one-byte characters, then 2-bit codes (four to a flag byte) that write one character each or copy
// a run of the narrow name's bytes at the same positions.
#pragma once
#include <cstdint>

class WideNameDecoder {
public:
  uint8_t FlagByte = 0;
  int FlagBitsLeft = 0;

  // name/nameSize: the whole name field as read, narrow name first; encoded/encodedSize: the bytes
  // after the narrow name's NUL. Operands and narrow bytes are taken only from inside those bounds:
  // a name whose codes run past them is cut there. Writes at most capacity units, terminator
  // included (capacity at least 1); false when the name did not fit and was cut to capacity - 1.
  bool Decode(const uint8_t* name, int nameSize, const uint8_t* encoded, int encodedSize, wchar_t* wide,
              int capacity);
};
