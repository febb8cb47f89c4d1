/*
 * Decoding keeps its flag byte and the bits left in it in the object, so a new flag byte is read
 * only after all four of its codes are used. The index j counts both the units written and the
 * narrow-name positions that runs copy from.
 */
#include "archive/wide_name_decoder.h"

bool WideNameDecoder::Decode(const uint8_t* name, int nameSize, const uint8_t* encoded, int encodedSize,
                             wchar_t* wide, int capacity)
{
  int j = 0;
  if (encodedSize >= 1) {
    const unsigned high = encoded[0] << 8;
    int i = 1;
    while (i < encodedSize && j < capacity) {
      if (FlagBitsLeft == 0) {
        FlagByte = encoded[i++];
        FlagBitsLeft = 8;
      }
      const int code = FlagByte >> 6;
      // A damaged name may announce operands that are not there; it ends where its bytes end.
      const int operands = code == 2 ? 2 : 1;
      if (i + operands > encodedSize)
        break;
      if (code == 0) {
        wide[j++] = static_cast<wchar_t>(encoded[i++]);
      } else if (code == 1) {
        wide[j++] = static_cast<wchar_t>(high | encoded[i++]);
      } else if (code == 2) {
        wide[j++] = static_cast<wchar_t>(encoded[i] | encoded[i + 1] << 8);
        i += 2;
      } else {
        const uint8_t length = encoded[i++];
        const bool corrected = (length & 0x80) != 0;
        uint8_t correction = 0;
        if (corrected) {
          if (i >= encodedSize)
            break;
          correction = encoded[i++];
        }
        // Length 0x83 with a correction byte copies 5 characters, each the shared high byte over
        // the narrow byte plus the correction, wrapping in eight bits.
        int run = (corrected ? length & 0x7F : length) + 2;
        for (; run > 0 && j < capacity && j < nameSize; --run, ++j)
          wide[j] = static_cast<wchar_t>(corrected ? high | static_cast<uint8_t>(name[j] + correction) : name[j]);
        // A run that would copy from beyond the name field ends the name.
        if (run > 0 && j < capacity)
          break;
      }
      FlagByte = static_cast<uint8_t>(FlagByte << 2);
      FlagBitsLeft -= 2;
    }
  }
  // When j reached capacity there is no room for the terminator, so it overwrites the last unit.
  const bool whole = j < capacity;
  if (!whole)
    j = capacity - 1;
  wide[j] = 0;
  return whole;
}
