// Canonical Huffman decode tables of the version-29 data, built from code lengths, and what one
// lookup in them answers.
#pragma once
#include <cstdint>

// The largest alphabet: the main symbols.
constexpr uint32_t HuffmanMaxSymbols = 299;

// Codes up to this many bits decode with one lookup in a table's Quick entries; longer ones search
// the limits. Each alphabet has its own width: a small alphabet needs fewer entries, and every
// table block fills them all again.
constexpr uint32_t MainQuickBits = 10;
constexpr uint32_t DistanceQuickBits = 9;
constexpr uint32_t LowDistanceQuickBits = 7;
constexpr uint32_t LengthQuickBits = 8;
constexpr uint32_t BitLengthQuickBits = 7;
constexpr uint32_t HuffmanMaxQuickBits = 10;

// A Quick entry: bits 0-3 hold the bits the lookup takes, 0 when the code is longer than the
// quick width; the rest describes the symbol, so that an item needs no second lookup to learn
// what its symbol means. In a plain table (bit lengths, low distance bits): symbol << 4.
//
// In the main and the length codes, bits 16-31 hold a value and bits 4-7 the extra bits that
// follow the code and are added to it. Where code and extra bits fit the quick width together,
// the entries take the extra bits in: one entry for each of their values, that value added in,
// bits 0-3 counting code and extra bits, and bits 4-7 zero.
struct QuickEntry {
  enum : uint32_t { BitsMask = 15, PlainSymbolShift = 4, ExtraShift = 4, ExtraMask = 15u << 4, ValueShift = 16 };
};

// Main codes, by the flag in bits 8-11: a literal with its byte as value; a length slot with its
// base length + 3 and extra bits; a short distance with its base distance + 1 and extra bits;
// an old distance with its index as value. The other symbols (end of block, filter definition,
// repeat) have no flag, and the symbol as value.
struct MainEntry {
  enum : uint32_t {
    Literal = 1u << 8,
    LengthSlot = 1u << 9,
    OldDistance = 1u << 10,
    ShortDistance = 1u << 11,
  };
};

// Length codes (after an old distance): the slot's base length + 2 and its extra bits.

// Distance codes: base + 1 in bits 10-31, in bits 4-7 the extra bits that follow the code
// directly; with LowCode the low four extra bits come from the low-distance code after them.
struct DistanceEntry {
  enum : uint32_t { DirectShift = 4, LowCode = 1u << 8, BaseShift = 10 };
};

struct HuffmanTable {
  uint32_t SymbolCount;
  // Limits[n]: the first left-aligned 16-bit code value longer than n bits, at most 0xFFFF.
  uint32_t Limits[16];
  // Positions[n]: where the symbols of code length n begin in Symbols.
  uint32_t Positions[16];
  // By code length, then by symbol value; entries that no code fills are 0.
  uint32_t Symbols[HuffmanMaxSymbols];
  // Chosen when the decoder is made: the quick width and what an entry says of each symbol
  // (nullptr: a plain table).
  uint32_t QuickBits;
  const uint32_t* SymbolEntries;
  // Whether extra bits are taken into the entries (the main and the length codes).
  bool TakesExtraBits;
  // Indexed by the next QuickBits bits. Filled from Limits, Positions and Symbols, so it answers
  // exactly what the search would, for damaged tables too.
  uint32_t Quick[1u << HuffmanMaxQuickBits];
};

extern const uint32_t* const gMainSymbolEntries;
extern const uint32_t* const gDistanceSymbolEntries;
extern const uint32_t* const gLengthSymbolEntries;

// The answer of the limit search for a left-aligned 16-bit value whose code is at least
// firstLength bits long; sets *length to the bits the code takes.
inline uint32_t SearchCode(const HuffmanTable& table, uint32_t bits16, uint32_t firstLength, uint32_t* length)
{
  const uint32_t v = bits16 & 0xFFFE;
  uint32_t n = firstLength;
  while (n < 15 && v >= table.Limits[n])
    n++;
  *length = n;
  uint32_t index = table.Positions[n] + ((v - table.Limits[n - 1]) >> (16 - n));
  if (index >= table.SymbolCount)
    index = 0;
  return table.Symbols[index];
}

// The Quick entry that a code longer than the quick width would have.
inline uint32_t LongCodeEntry(const HuffmanTable& table, uint32_t bits16)
{
  uint32_t length;
  const uint32_t symbol = SearchCode(table, bits16, table.QuickBits + 1, &length);
  return (table.SymbolEntries ? table.SymbolEntries[symbol] : symbol << QuickEntry::PlainSymbolShift) | length;
}

// Fills the Quick entries of a table whose code lengths have been read into it.
void FillQuickEntries(HuffmanTable& table);
