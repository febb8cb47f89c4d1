// Match copies in the decoder's circular window. Each gives what a byte-by-byte copy in ascending
// order gives: a distance shorter than the length repeats the last distance bytes, and distance 0
// leaves the bytes as they are.
#pragma once
#include <cstdint>
#include <cstring>

#include "decode/bit_cursor.h"
#include "decode/lz29_decoder.h"

using CopyWord = BitWord;

inline CopyWord LoadWord(const uint8_t* p)
{
  CopyWord v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreWord(uint8_t* p, CopyWord v) { std::memcpy(p, &v, sizeof v); }

static_assert(4 * sizeof(CopyWord) <= WindowSlop, "four words past the window's end stay in its slop");

// Copies length bytes from `from` to `out` a word at a time in ascending order, where `from` lies
// at least a word before `out` or anywhere after it: then every word reads bytes that are final
// already, or that no earlier word has written over. The first four words go without a branch,
// as most matches are no longer; the copy writes up to 4 * W - 1 bytes past its end, and those
// bytes, which still hold the history that the longest distances reach, are put back. Answers
// the end of the copy.
inline __attribute__((always_inline)) uint8_t* CopyWords(uint8_t* out, const uint8_t* from, uint32_t length)
{
  constexpr uint32_t W = sizeof(CopyWord);
  uint8_t* const end = out + length;
  const CopyWord after0 = LoadWord(end), after1 = LoadWord(end + W);
  const CopyWord after2 = LoadWord(end + 2 * W), after3 = LoadWord(end + 3 * W);
  StoreWord(out, LoadWord(from));
  StoreWord(out + W, LoadWord(from + W));
  StoreWord(out + 2 * W, LoadWord(from + 2 * W));
  StoreWord(out + 3 * W, LoadWord(from + 3 * W));
  if (length > 4 * W) {
    out += 4 * W;
    from += 4 * W;
    do {
      StoreWord(out, LoadWord(from));
      StoreWord(out + W, LoadWord(from + W));
      out += 2 * W;
      from += 2 * W;
    } while (out < end);
  }
  StoreWord(end, after0);
  StoreWord(end + W, after1);
  StoreWord(end + 2 * W, after2);
  StoreWord(end + 3 * W, after3);
  return end;
}

// Copies length bytes from distance back where neither range wraps at the window end (out + length
// is at most the window end, distance at most the bytes before out); answers the end of the copy.
inline __attribute__((always_inline)) uint8_t* CopyWithinWindow(uint8_t* out, uint32_t distance, uint32_t length)
{
  const uint8_t* const from = out - distance;
  if (distance >= sizeof(CopyWord))
    return CopyWords(out, from, length);
  if (distance == 1)
    std::memset(out, out[-1], length);
  else if (distance != 0)
    for (uint32_t i = 0; i < length; i++)
      out[i] = from[i];
  return out + length;
}

// Any copy; answers the window position after it.
inline uint32_t CopyInWindow(uint8_t* window, uint32_t unpack, uint32_t length, uint32_t distance)
{
  const uint32_t source = (unpack - distance) & DecoderWindowMask;
  if (source + length > DecoderWindowSize || unpack + length > DecoderWindowSize) {
    uint32_t from = source;
    for (uint32_t i = 0; i < length; i++) {
      window[unpack] = window[from];
      from = (from + 1) & DecoderWindowMask;
      unpack = (unpack + 1) & DecoderWindowMask;
    }
    return unpack;
  }
  // A distance beyond the bytes before the position takes its source from the window's other end,
  // ahead of the destination.
  uint8_t* const end = distance > unpack ? CopyWords(window + unpack, window + source, length)
                                         : CopyWithinWindow(window + unpack, distance, length);
  return uint32_t(end - window) & DecoderWindowMask;
}
