#include <cstring>

#include "decode/huffman_table.h"
#include "decode/lz29_decoder.h"

namespace {

constexpr uint32_t BitLengthCount = 20;
constexpr uint32_t MainCount = 299;
constexpr uint32_t DistanceCount = 60;
constexpr uint32_t LowDistanceCount = 17;
constexpr uint32_t LengthCount = 28;
static_assert(MainCount + DistanceCount + LowDistanceCount + LengthCount == CodeLengthCount,
              "the four alphabets share one list of code lengths");
static_assert(MainCount <= HuffmanMaxSymbols, "every alphabet fits a table");
static_assert(HuffmanMaxSymbols << 4 < 0x10000, "a quick entry holds a symbol and a length");

} // namespace

bool Lz29Decoder::ReadCodeTables()
{
  if (BytePosition > ReadTop - 25 && !RefillInput())
    return false;
  SkipBits((8 - BitPosition) & 7);
  const uint32_t flags = Peek16();
  if (flags & TableHeaderFlag::PpmdBlock) {
    BlockCoding = ::BlockCoding::Ppmd;
    return Ppmd.StartBlock(*this, &EscapeByte);
  }
  BlockCoding = ::BlockCoding::Lz;
  PrevLowDistance = 0;
  LowDistanceRepeat = 0;
  if (!(flags & TableHeaderFlag::KeepOldLengths))
    std::memset(OldLengths, 0, sizeof OldLengths);
  SkipBits(2);

  uint8_t bitLengths[BitLengthCount];
  for (uint32_t i = 0; i < BitLengthCount;) {
    const uint32_t v = Peek16() >> 12;
    SkipBits(4);
    if (v < 15) {
      bitLengths[i++] = uint8_t(v);
      continue;
    }
    const uint32_t zeros = Peek16() >> 12;
    SkipBits(4);
    if (zeros == 0) {
      bitLengths[i++] = 15;
      continue;
    }
    for (uint32_t n = zeros + 2; n > 0 && i < BitLengthCount; n--)
      bitLengths[i++] = 0;
  }
  BuildDecodeTable(bitLengths, BitLengthCount, BitLengthCodes);

  uint8_t lengths[CodeLengthCount];
  for (uint32_t i = 0; i < CodeLengthCount;) {
    if (BytePosition > ReadTop - 5 && !RefillInput())
      return false;
    const uint32_t s = DecodeSymbol(BitLengthCodes);
    if (s < 16) {
      lengths[i] = uint8_t((s + OldLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t n;
    if (s == 16 || s == 18) {
      n = 3 + (Peek16() >> 13);
      SkipBits(3);
    } else {
      n = 11 + (Peek16() >> 9);
      SkipBits(7);
    }
    if (s < 18) {
      // A repeat needs a length before it; at the start of the list the block is damaged.
      if (i == 0)
        return false;
      const uint8_t previous = lengths[i - 1];
      for (; n > 0 && i < CodeLengthCount; n--)
        lengths[i++] = previous;
    } else {
      for (; n > 0 && i < CodeLengthCount; n--)
        lengths[i++] = 0;
    }
  }
  TablesRead = true;
  if (BytePosition > ReadTop)
    return false;
  BuildDecodeTable(lengths, MainCount, MainCodes);
  BuildDecodeTable(lengths + MainCount, DistanceCount, DistanceCodes);
  BuildDecodeTable(lengths + MainCount + DistanceCount, LowDistanceCount, LowDistanceCodes);
  BuildDecodeTable(lengths + MainCount + DistanceCount + LowDistanceCount, LengthCount, LengthCodes);
  std::memcpy(OldLengths, lengths, sizeof OldLengths);
  return true;
}

void Lz29Decoder::BuildDecodeTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table)
{
  uint32_t counts[16] = {};
  for (uint32_t i = 0; i < count; i++)
    counts[lengths[i] & 15]++;
  counts[0] = 0;
  std::memset(table.Symbols, 0, count * sizeof table.Symbols[0]);

  table.Limits[0] = 0;
  table.Positions[0] = 0;
  uint32_t n = 0;
  for (uint32_t k = 1; k < 16; k++) {
    n = (n + counts[k]) * 2;
    const uint32_t limit = n << (15 - k);
    table.Limits[k] = limit > 0xFFFF ? 0xFFFF : limit;
    table.Positions[k] = table.Positions[k - 1] + counts[k - 1];
  }

  uint32_t next[16];
  std::memcpy(next, table.Positions, sizeof next);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t length = lengths[i] & 15;
    if (length != 0)
      table.Symbols[next[length]++] = i;
  }
  table.SymbolCount = count;

  // For a code of at most HuffmanQuickBits bits, the search and the index depend only on the
  // first HuffmanQuickBits bits: every uncapped limit up to that length is a multiple of
  // 1 << (16 - HuffmanQuickBits), and a capped one (0xFFFF) lies above every masked value. The
  // limits never fall, so the prefixes that the search ends at length k are those from
  // Limits[k - 1] up to Limits[k], in code order; each code of length k covers
  // 1 << (HuffmanQuickBits - k) of them. Filling by code touches each entry once, where a search
  // per entry cost about a quarter of the decoding time of small text files.
  constexpr uint32_t Shift = 16 - HuffmanQuickBits;
  constexpr uint32_t Round = (1u << Shift) - 1;
  uint16_t* quick = table.Quick;
  uint32_t prefix = 0;
  for (uint32_t k = 1; k <= HuffmanQuickBits; k++) {
    const uint32_t end = (table.Limits[k] + Round) >> Shift;
    const uint32_t span = 1u << (HuffmanQuickBits - k);
    // Below the quick width an index never reaches past the symbols of lengths up to k.
    uint32_t index = table.Positions[k];
    while (prefix < end) {
      const uint16_t entry = uint16_t(table.Symbols[index++] << 4 | k);
      const uint32_t stop = prefix + span < end ? prefix + span : end;
      for (; prefix < stop; prefix++)
        quick[prefix] = entry;
    }
  }
  for (; prefix < (1u << HuffmanQuickBits); prefix++)
    quick[prefix] = 0;
}

uint32_t Lz29Decoder::DecodeSymbol(const HuffmanTable& table)
{
  const uint32_t bits = Peek16();
  const uint32_t entry = table.Quick[bits >> (16 - HuffmanQuickBits)];
  if (entry & 15) {
    SkipBits(int32_t(entry & 15));
    return entry >> 4;
  }
  uint32_t length;
  const uint32_t symbol = DecodeLongCode(table, bits, &length);
  SkipBits(int32_t(length));
  return symbol;
}
