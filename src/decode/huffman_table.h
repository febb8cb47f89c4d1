// Canonical Huffman decode tables of the version-29 data, built from code lengths.
#pragma once
#include <cstdint>

// The largest alphabet: the main symbols.
constexpr uint32_t HuffmanMaxSymbols = 299;
// Codes up to this many bits decode with one lookup; longer ones search the limits.
constexpr uint32_t HuffmanQuickBits = 10;

struct HuffmanTable {
  uint32_t SymbolCount;
  // Limits[n]: the first left-aligned 16-bit code value longer than n bits, at most 0xFFFF.
  uint32_t Limits[16];
  // Positions[n]: where the symbols of code length n begin in Symbols.
  uint32_t Positions[16];
  // By code length, then by symbol value; entries that no code fills are 0.
  uint32_t Symbols[HuffmanMaxSymbols];
  // Indexed by the next HuffmanQuickBits bits: symbol << 4 | code length, or 0 when the code is
  // longer. Filled from Limits, Positions and Symbols, so it answers exactly what the search
  // would, for damaged tables too.
  uint16_t Quick[1u << HuffmanQuickBits];
};

// The answer of the limit search for a left-aligned 16-bit value whose code is longer than the
// quick bits; sets *length to the bits the code takes.
inline uint32_t DecodeLongCode(const HuffmanTable& table, uint32_t bits16, uint32_t* length)
{
  const uint32_t v = bits16 & 0xFFFE;
  uint32_t n = HuffmanQuickBits + 1;
  while (n < 15 && v >= table.Limits[n])
    n++;
  *length = n;
  uint32_t index = table.Positions[n] + ((v - table.Limits[n - 1]) >> (16 - n));
  if (index >= table.SymbolCount)
    index = 0;
  return table.Symbols[index];
}
