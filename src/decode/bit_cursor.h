// The decoder's input held in locals while a run of items is decoded, so that it stays in
// registers: the window stores in between would otherwise force it back to memory each time.
//
// Bits wait in a 64-bit buffer, the next one in the most significant place. One unaligned
// eight-byte load tops it up to at least 56 bits, so a whole item of the common kinds decodes
// without touching the input again, and each table lookup depends only on a shift of the buffer.
#pragma once
#include <cstdint>
#include <cstring>

#include "decode/huffman_table.h"

struct BitCursor {
  const uint8_t* Data;
  // The next byte to load into the buffer.
  uint32_t Next;
  // Bits [63 - Left + 1, 63] of Buffer are the next stream bits; below them follow more stream
  // bits from the last load, or zeros.
  uint64_t Buffer = 0;
  uint32_t Left = 0;

  // The bits a refill guarantees.
  static constexpr uint32_t RefillBits = 56;
  // Loads read at most this many bytes beyond the last one consumed; the input buffer's zeroed
  // tail must cover them.
  static constexpr uint32_t LoadReach = 16;

  BitCursor(const uint8_t* data, uint32_t bytePosition, uint32_t bitPosition)
      : Data(data), Next(bytePosition)
  {
    Refill();
    Skip(bitPosition);
  }

  static uint64_t LoadBigEndian64(const uint8_t* p)
  {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
  }

  // Afterwards at least RefillBits bits wait; never more than eight bytes are taken in.
  void Refill()
  {
    Buffer |= LoadBigEndian64(Data + Next) >> Left;
    Next += (63 - Left) >> 3;
    Left |= RefillBits;
  }

  // The position of the next bit to consume, in bits from Data.
  uint32_t BitOffset() const { return Next * 8 - Left; }
  uint32_t BytePosition() const { return BitOffset() >> 3; }
  uint32_t BitPosition() const { return BitOffset() & 7; }

  void Skip(uint32_t n)
  {
    Buffer <<= n;
    Left -= n;
  }

  // n from 1 to 16; at least n bits must wait.
  uint32_t Read(uint32_t n)
  {
    const uint32_t v = uint32_t(Buffer >> (64 - n));
    Skip(n);
    return v;
  }

  // At least 16 bits must wait.
  uint32_t Decode(const HuffmanTable& table)
  {
    const uint32_t entry = table.Quick[Buffer >> (64 - HuffmanQuickBits)];
    if (__builtin_expect(entry & 15, 1)) {
      Skip(entry & 15);
      return entry >> 4;
    }
    uint32_t length;
    const uint32_t symbol = DecodeLongCode(table, uint32_t(Buffer >> 48), &length);
    Skip(length);
    return symbol;
  }
};
