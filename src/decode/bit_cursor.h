// The decoder's input position held in locals while a run of items is decoded, so that it stays
// in registers: the window stores in between would otherwise force it back to memory each time.
#pragma once
#include <cstdint>

#include "decode/huffman_table.h"

struct BitCursor {
  const uint8_t* Data;
  uint32_t Pos;
  uint32_t Bit;

  // The same bits as BitReader::Peek16, from one four-byte load.
  uint32_t Peek16() const
  {
    const uint8_t* p = Data + Pos;
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return (v << Bit) >> 16;
  }

  void Skip(uint32_t n)
  {
    Bit += n;
    Pos += Bit >> 3;
    Bit &= 7;
  }

  // n from 1 to 16.
  uint32_t Read(uint32_t n)
  {
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }

  uint32_t Decode(const HuffmanTable& table)
  {
    const uint32_t bits = Peek16();
    const uint32_t entry = table.Quick[bits >> (16 - HuffmanQuickBits)];
    if (entry & 15) {
      Skip(entry & 15);
      return entry >> 4;
    }
    uint32_t length;
    const uint32_t symbol = DecodeLongCode(table, bits, &length);
    Skip(length);
    return symbol;
  }
};
