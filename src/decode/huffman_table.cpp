#include <cstring>

#include "decode/bit_cursor.h"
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
static_assert(MainQuickBits <= HuffmanMaxQuickBits && DistanceQuickBits <= HuffmanMaxQuickBits &&
                  LowDistanceQuickBits <= HuffmanMaxQuickBits && LengthQuickBits <= HuffmanMaxQuickBits &&
                  BitLengthQuickBits <= HuffmanMaxQuickBits,
              "every quick width fits the entries");

template <uint32_t N>
struct EntryList {
  uint32_t Entries[N];
};

constexpr EntryList<MainCount> MakeMainEntries()
{
  EntryList<MainCount> list{};
  for (uint32_t s = 0; s < MainCount; s++) {
    uint32_t& e = list.Entries[s];
    if (s < 256) {
      e = MainEntry::Literal | s << QuickEntry::ValueShift;
    } else if (s >= MainSymbol::LengthSlot) {
      const uint32_t slot = s - MainSymbol::LengthSlot;
      e = MainEntry::LengthSlot | (gLengthBase[slot] + 3u) << QuickEntry::ValueShift |
          uint32_t(gLengthExtraBits[slot]) << QuickEntry::ExtraShift;
    } else if (s >= MainSymbol::ShortDistance) {
      const uint32_t i = s - MainSymbol::ShortDistance;
      e = MainEntry::ShortDistance | (gShortDistanceBase[i] + 1u) << QuickEntry::ValueShift |
          uint32_t(gShortDistanceExtraBits[i]) << QuickEntry::ExtraShift;
    } else if (s >= MainSymbol::OldDistance) {
      e = MainEntry::OldDistance | (s - MainSymbol::OldDistance) << QuickEntry::ValueShift;
    } else {
      e = s << QuickEntry::ValueShift;
    }
  }
  return list;
}

constexpr EntryList<DistanceCount> MakeDistanceEntries()
{
  EntryList<DistanceCount> list{};
  for (uint32_t slot = 0; slot < DistanceCount; slot++) {
    const uint32_t extra = gDistanceExtraBits[slot];
    const uint32_t base = (gDistanceBase[slot] + 1) << DistanceEntry::BaseShift;
    list.Entries[slot] = slot >= FirstLowCodedSlot
                             ? base | DistanceEntry::LowCode | (extra - 4) << DistanceEntry::DirectShift
                             : base | extra << DistanceEntry::DirectShift;
  }
  return list;
}

constexpr EntryList<LengthCount> MakeLengthEntries()
{
  EntryList<LengthCount> list{};
  for (uint32_t slot = 0; slot < LengthCount; slot++)
    list.Entries[slot] = (gLengthBase[slot] + 2u) << QuickEntry::ValueShift |
                         uint32_t(gLengthExtraBits[slot]) << QuickEntry::ExtraShift;
  return list;
}

constexpr EntryList<MainCount> MainEntries = MakeMainEntries();
constexpr EntryList<DistanceCount> DistanceEntries = MakeDistanceEntries();
constexpr EntryList<LengthCount> LengthEntries = MakeLengthEntries();
static_assert(((gDistanceBase[59] + 1) << DistanceEntry::BaseShift) >> DistanceEntry::BaseShift ==
                  gDistanceBase[59] + 1,
              "the largest distance base fits its entry");

} // namespace

const uint32_t* const gMainSymbolEntries = MainEntries.Entries;
const uint32_t* const gDistanceSymbolEntries = DistanceEntries.Entries;
const uint32_t* const gLengthSymbolEntries = LengthEntries.Entries;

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
  BitCursor in(Buffer, uint32_t(BytePosition) * 8 + uint32_t(BitPosition));
  for (uint32_t i = 0; i < CodeLengthCount;) {
    if (int32_t(in.BitOffset(Buffer) >> 3) > ReadTop - 5) {
      const uint32_t offset = in.BitOffset(Buffer);
      BytePosition = int32_t(offset >> 3);
      BitPosition = int32_t(offset & 7);
      if (!RefillInput())
        return false;
      in = BitCursor(Buffer, uint32_t(BytePosition) * 8 + uint32_t(BitPosition));
    }
    const uint32_t s = DecodeSymbol(in, BitLengthCodes);
    if (s < 16) {
      lengths[i] = uint8_t((s + OldLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t n = s == 16 || s == 18 ? 3 + in.Read(3) : 11 + in.Read(7);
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
  const uint32_t offset = in.BitOffset(Buffer);
  BytePosition = int32_t(offset >> 3);
  BitPosition = int32_t(offset & 7);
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
  // Four counts per length, summed after: runs of one length would otherwise make each increment
  // wait for the last one's store.
  uint32_t partial[4][16] = {};
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    partial[0][lengths[i] & 15]++;
    partial[1][lengths[i + 1] & 15]++;
    partial[2][lengths[i + 2] & 15]++;
    partial[3][lengths[i + 3] & 15]++;
  }
  for (; i < count; i++)
    partial[0][lengths[i] & 15]++;
  uint32_t counts[16];
  for (uint32_t k = 0; k < 16; k++)
    counts[k] = partial[0][k] + partial[1][k] + partial[2][k] + partial[3][k];
  const uint32_t unused = counts[0];
  counts[0] = 0;

  table.Limits[0] = 0;
  table.Positions[0] = 0;
  uint32_t n = 0;
  for (uint32_t k = 1; k < 16; k++) {
    n = (n + counts[k]) * 2;
    const uint32_t limit = n << (15 - k);
    table.Limits[k] = limit > 0xFFFF ? 0xFFFF : limit;
    table.Positions[k] = table.Positions[k - 1] + counts[k - 1];
  }

  // The symbols without a code are placed too, after those with one, so that the loop has no
  // branch to mispredict; then they are cleared: beyond the symbols that have a code the list
  // holds zeros.
  const uint32_t coded = count - unused;
  uint32_t next[16];
  std::memcpy(next, table.Positions, sizeof next);
  next[0] = coded;
  for (uint32_t s = 0; s < count; s++)
    table.Symbols[next[lengths[s] & 15]++] = s;
  std::memset(table.Symbols + coded, 0, unused * sizeof table.Symbols[0]);
  table.SymbolCount = count;

  FillQuickEntries(table);
}

// For a code of at most QuickBits bits, the search and the index depend only on the first
// QuickBits bits: every uncapped limit up to that length is a multiple of 1 << (16 - QuickBits),
// and a capped one (0xFFFF) lies above every masked value. The limits never fall, so the prefixes
// that the search ends at length k are those from Limits[k - 1] up to Limits[k], in code order;
// each code of length k covers 1 << (QuickBits - k) of them. Filling by code touches each entry
// once, where a search per entry cost about a quarter of the decoding time of small text files.
void FillQuickEntries(HuffmanTable& table)
{
  const uint32_t width = table.QuickBits;
  const uint32_t shift = 16 - width;
  const uint32_t round = (1u << shift) - 1;
  const uint32_t* const entries = table.SymbolEntries;
  uint32_t* quick = table.Quick;
  uint32_t* const quickEnd = table.Quick + (1u << width);
  for (uint32_t k = 1; k <= width; k++) {
    // Each code of length k covers span entries, and both ends of the range are multiples of
    // the span (a limit is a multiple of 1 << (16 - k), or capped and rounded up to the end).
    uint32_t* const end = table.Quick + ((table.Limits[k] + round) >> shift);
    const uint32_t span = 1u << (width - k);
    // Below the quick width an index never reaches past the symbols of lengths up to k.
    const uint32_t* symbol = table.Symbols + table.Positions[k];
    for (; quick < end; symbol++) {
      uint32_t entry = (entries ? entries[*symbol] : *symbol << QuickEntry::PlainSymbolShift) | k;
      uint32_t* const stop = quick + span;
      const uint32_t extra = table.TakesExtraBits ? (entry & QuickEntry::ExtraMask) >> QuickEntry::ExtraShift : 0;
      if (extra != 0 && k + extra <= width) {
        entry = (entry & ~(QuickEntry::ExtraMask | QuickEntry::BitsMask)) | (k + extra);
        const uint32_t part = span >> extra;
        for (; quick < stop; entry += 1u << QuickEntry::ValueShift) {
          for (uint32_t* const partEnd = quick + part; quick < partEnd; quick++)
            *quick = entry;
        }
      } else if (span >= 4) {
        for (; quick < stop; quick += 4)
          quick[0] = quick[1] = quick[2] = quick[3] = entry;
      } else {
        for (; quick < stop; quick++)
          *quick = entry;
      }
    }
  }
  for (; quick < quickEnd; quick++)
    *quick = 0;
}
