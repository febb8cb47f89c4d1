// A byte buffer read as a bit stream, most significant bit first: the input of the decoder and of
// the filter byte-code readers.
#pragma once
#include <cstdint>

constexpr int32_t InputBufferSize = 0x8000;
// Zeroed bytes after the buffer: a peek near the end of the data looks a few bytes ahead, and
// those bytes must stay inside the allocation and read as zeros.
constexpr int32_t InputBufferTail = 32;

struct BitReader {
  int32_t BytePosition;
  int32_t BitPosition;
  uint8_t* Buffer;

  // The positions are left unset: every user sets them before its first read.
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, the first in the most significant place, without moving.
  uint32_t Peek16() const
  {
    const uint8_t* p = Buffer + BytePosition;
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v >> (8 - BitPosition)) & 0xFFFF;
  }

  void SkipBits(int32_t n)
  {
    const int32_t t = BitPosition + n;
    BytePosition += t >> 3;
    BitPosition = t & 7;
  }
};
