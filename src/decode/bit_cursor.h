// The decoder's input held in locals while a run of items is decoded, so that it stays in
// registers: the window stores in between would otherwise force it back to memory each time.
//
// Bits wait in one machine word, the next one in the most significant place: 64 bits on x86-64,
// 32 on i686, where every shift of a 64-bit value takes several instructions. One unaligned word
// load tops the word up to at least RefillBits bits, and each table lookup depends only on a shift
// of the word, not on the load.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

using BitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;

struct BitCursor {
  static constexpr uint32_t WordBits = sizeof(BitWord) * 8;
  // The bits a refill guarantees: 56 or 24.
  static constexpr uint32_t RefillBits = WordBits - 8;
  // Loads read at most this many bytes beyond the byte of the next bit; the input buffer's zeroed
  // tail must cover them.
  static constexpr uint32_t LoadReach = 2 * sizeof(BitWord) - 1;

  // The next byte to load into the word.
  const uint8_t* Next;
  // Bits [WordBits - Left, WordBits - 1] of Buffer are the next stream bits; below them follow
  // more stream bits from the last load, or zeros.
  BitWord Buffer = 0;
  uint32_t Left = 0;

  // The cursor at a bit offset from data.
  BitCursor(const uint8_t* data, uint32_t bitOffset) : Next(data + (bitOffset >> 3))
  {
    Refill();
    Skip(bitOffset & 7);
  }

  static BitWord LoadBigEndian(const uint8_t* p)
  {
    BitWord v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof v == 8)
      return __builtin_bswap64(v);
    else
      return __builtin_bswap32(v);
  }

  // Afterwards at least RefillBits bits wait; never more than one word is taken in.
  void Refill()
  {
    Buffer |= LoadBigEndian(Next) >> Left;
    Next += (WordBits - 1 - Left) >> 3;
    Left |= RefillBits;
  }

  // The offset of the next bit to consume, in bits from data.
  uint32_t BitOffset(const uint8_t* data) const { return uint32_t(Next - data) * 8 - Left; }
  // A byte at or after that of the next bit, which refills leave where it is.
  const uint8_t* Front() const { return Next - (Left >> 3); }

  void Skip(uint32_t n)
  {
    Buffer <<= n;
    Left -= n;
  }

  // The next n bits without consuming them; n from 1 to 24.
  uint32_t Peek(uint32_t n) const { return uint32_t(Buffer >> (WordBits - n)); }

  // n from 0 to 24; at least n bits must wait.
  uint32_t Read(uint32_t n)
  {
    const uint32_t v = uint32_t(Buffer >> 1 >> (WordBits - 1 - n));
    Skip(n);
    return v;
  }
};
