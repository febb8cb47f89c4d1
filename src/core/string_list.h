// A list of ANSI strings read back in insertion order, each with an optional wide twin: the masks
// and the archive names of an extraction.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

class DualStringList {
public:
  GrowArray<char> Narrow;         // the strings one after another, each with its NUL
  int32_t NarrowReadOffset = 0;   // of the next string to read
  GrowArray<wchar_t> Wide;        // the twins one after another, each with its zero
  int32_t WideReadOffset = 0;     // of the next twin to read
  GrowArray<int32_t> TwinOffsets; // for each string with a twin, its offset in Narrow, rising
  int32_t TwinIndex = 0;          // of the next twin to hand out
  int32_t StringCount = 0;        // strings added since the last Clear

  DualStringList();

  void Clear();
  // Reading starts again at the first string.
  void Restart();

  // Appends the pair (an empty twin counts as none); answers the offset of the stored string.
  int32_t Add(const char* text, const wchar_t* wide);
  int32_t AddNarrow(const char* text);

  // The next string, and its twin when wide is given (none for a string without one). The
  // pointers stay valid until the next Add or Clear. At the end: text none, wide untouched, false.
  bool Next(char** text, wchar_t** wide);
  char* NextNarrow();
  // The next string and twin copied into buffers of n characters each, cut to n - 1 and
  // terminated when longer. False without a text buffer or at the end, buffers untouched.
  bool NextInto(char* text, wchar_t* wide, int32_t n);
};
