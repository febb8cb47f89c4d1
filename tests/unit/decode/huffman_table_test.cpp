#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "lz_stream_writer.h"

namespace lztest {
namespace {

// The limit search over a table built the plain way, bit for bit as the format describes it:
// the reference that the decoder's direct lookup must agree with, also for damaged lengths.
struct ReferenceTable {
  uint32_t Limits[16] = {};
  uint32_t Positions[16] = {};
  std::vector<uint32_t> Symbols;

  explicit ReferenceTable(const std::vector<uint8_t>& lengths) : Symbols(lengths.size(), 0)
  {
    uint32_t c[16] = {};
    for (uint8_t l : lengths)
      c[l & 15]++;
    c[0] = 0;
    uint32_t n = 0;
    for (int k = 1; k < 16; k++) {
      n = (n + c[k]) * 2;
      Limits[k] = std::min<uint32_t>(0xFFFF, n << (15 - k));
      Positions[k] = Positions[k - 1] + c[k - 1];
    }
    uint32_t next[16];
    std::copy(Positions, Positions + 16, next);
    for (size_t i = 0; i < lengths.size(); i++)
      if (lengths[i] & 15)
        Symbols[next[lengths[i] & 15]++] = uint32_t(i);
  }

  // (symbol, bits taken) for the 16 bits that follow.
  std::pair<uint32_t, uint32_t> Decode(uint32_t peek) const
  {
    const uint32_t v = peek & 0xFFFE;
    uint32_t n = 1;
    while (n < 15 && v >= Limits[n])
      n++;
    size_t index = Positions[n] + ((v - Limits[n - 1]) >> (16 - n));
    if (index >= Symbols.size())
      index = 0;
    return {Symbols[index], n};
  }
};

std::vector<uint8_t> RandomLengths(std::mt19937& rng, size_t count, int maxLength, int zeroPercent)
{
  std::vector<uint8_t> lengths(count);
  for (uint8_t& l : lengths)
    l = int(rng() % 100) < zeroPercent ? 0 : uint8_t(1 + rng() % maxLength);
  return lengths;
}

TEST(HuffmanTableTest, SmallCanonicalCodeDecodesByHand)
{
  DecoderHarness h;
  Lz29Decoder& d = h.Decoder();
  const uint8_t lengths[5] = {2, 1, 3, 3, 0};
  d.BuildDecodeTable(lengths, 5, d.BitLengthCodes);
  EXPECT_EQ(0x8000u, d.BitLengthCodes.Limits[1]);
  EXPECT_EQ(0xC000u, d.BitLengthCodes.Limits[2]);
  EXPECT_EQ(0xFFFFu, d.BitLengthCodes.Limits[3]);
  const uint32_t symbols[5] = {1, 0, 2, 3, 0};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(symbols[i], d.BitLengthCodes.Symbols[i]) << i;

  // Codes 0, 10, 110, 111 give symbols 1, 0, 2, 3, read back to back.
  BitWriter w;
  w.Put(0b111, 3);
  w.Put(0b0, 1);
  w.Put(0b110, 3);
  w.Put(0b10, 2);
  h.Load(w.Bytes());
  BitCursor in(d.Buffer, 0);
  for (uint32_t expected : {3u, 1u, 2u, 0u})
    EXPECT_EQ(expected, Lz29Decoder::DecodeSymbol(in, d.BitLengthCodes));
  EXPECT_EQ(9u, in.BitOffset(d.Buffer));
}

// The bits of a 32-bit input from a bit offset on.
uint32_t BitsAt(uint32_t input, uint32_t offset, uint32_t count)
{
  return count == 0 ? 0 : (input << offset) >> (32 - count);
}

// What one lookup answers, for every 16-bit input followed by more bits: the quick entry, or the
// entry of the search for a longer code, must describe the symbol that the limit search finds,
// and where it takes in the symbol's extra bits, take those that follow the code. For sound,
// incomplete, over-full and empty sets of lengths, in each of the decoder's tables.
TEST(HuffmanTableTest, QuickEntriesAgreeWithTheLimitSearchOnEveryInput)
{
  std::mt19937 rng(7);
  struct Case {
    std::string name;
    std::vector<uint8_t> lengths;
  };
  std::vector<Case> cases;
  cases.push_back({"all zero", std::vector<uint8_t>(299, 0)});
  std::vector<uint8_t> one(299, 0);
  one[65] = 1;
  cases.push_back({"one code of length 1", one});
  cases.push_back({"over-full, all length 1", std::vector<uint8_t>(299, 1)});
  cases.push_back({"flat 9 bits", std::vector<uint8_t>(299, 9)});
  std::vector<uint8_t> slots(299, 0);
  for (int i = 263; i < 299; i++)
    slots[i] = 6;
  cases.push_back({"short distances and length slots only", slots});
  std::vector<uint8_t> deep(60, 0);
  for (int i = 0; i < 15; i++)
    deep[i] = uint8_t(i + 1);
  deep[15] = 15;
  cases.push_back({"complete, lengths 1 to 15", deep});
  for (size_t count : {20u, 17u, 28u, 60u, 299u}) {
    for (int maxLength : {4, 11, 15})
      for (int zeros : {0, 40, 90})
        cases.push_back({"random " + std::to_string(count) + "/" + std::to_string(maxLength) + "/" +
                             std::to_string(zeros),
                         RandomLengths(rng, count, maxLength, zeros)});
  }

  DecoderHarness h;
  Lz29Decoder& d = h.Decoder();
  for (const Case& c : cases) {
    const size_t count = c.lengths.size();
    HuffmanTable& table = count == 299  ? d.MainCodes
                          : count == 60 ? d.DistanceCodes
                          : count == 28 ? d.LengthCodes
                          : count == 17 ? d.LowDistanceCodes
                                        : d.BitLengthCodes;
    const ReferenceTable reference(c.lengths);
    d.BuildDecodeTable(c.lengths.data(), uint32_t(count), table);
    int mismatches = 0;
    for (uint32_t v = 0; v < 0x10000 && mismatches < 3; v++) {
      const uint32_t input = v << 16 | ((v * 0x9E37u) & 0xFFFF);
      uint32_t entry = table.Quick[v >> (16 - table.QuickBits)];
      if ((entry & QuickEntry::BitsMask) == 0)
        entry = LongCodeEntry(table, v);
      const auto [symbol, length] = reference.Decode(v);
      // The decoder's view: the bits the entry takes, the extra bits left to read after them, and
      // the value with those read.
      const uint32_t taken = entry & QuickEntry::BitsMask;
      const uint32_t left = (entry & QuickEntry::ExtraMask) >> QuickEntry::ExtraShift;
      const uint32_t value = (entry >> QuickEntry::ValueShift) + BitsAt(input, taken, left);
      // The format's view: the symbol, its code and the extra bits that follow the code.
      uint32_t expectedBits = length;
      uint32_t expectedValue = symbol;
      std::string what;
      bool ok;
      if (&table == &d.BitLengthCodes || &table == &d.LowDistanceCodes) {
        ok = entry >> QuickEntry::PlainSymbolShift == symbol && taken == length;
      } else if (&table == &d.DistanceCodes) {
        const uint32_t direct = symbol >= 10 ? Slots().Bits[symbol] - 4 : Slots().Bits[symbol];
        ok = entry >> DistanceEntry::BaseShift == Slots().Base[symbol] + 1 && taken == length &&
             ((entry >> DistanceEntry::DirectShift) & 15) == direct &&
             bool(entry & DistanceEntry::LowCode) == (symbol >= 10);
      } else {
        uint32_t extra = 0, base = symbol;
        if (&table == &d.LengthCodes) {
          extra = kLengthBits[symbol];
          base = kLengthBase[symbol] + 2;
        } else if (symbol >= 271) {
          extra = kLengthBits[symbol - 271];
          base = kLengthBase[symbol - 271] + 3;
        } else if (symbol >= 263) {
          extra = kShortBits[symbol - 263];
          base = kShortBase[symbol - 263] + 1;
        } else if (symbol >= 259) {
          base = symbol - 259;
        }
        expectedBits = length + extra;
        expectedValue = base + BitsAt(input, length, extra);
        const uint32_t kind = entry & (MainEntry::Literal | MainEntry::LengthSlot | MainEntry::OldDistance |
                                       MainEntry::ShortDistance);
        const uint32_t expectedKind = &table == &d.LengthCodes ? 0
                                      : symbol < 256           ? uint32_t(MainEntry::Literal)
                                      : symbol >= 271          ? uint32_t(MainEntry::LengthSlot)
                                      : symbol >= 263          ? uint32_t(MainEntry::ShortDistance)
                                      : symbol >= 259          ? uint32_t(MainEntry::OldDistance)
                                                               : 0;
        ok = kind == expectedKind && taken + left == expectedBits && value == expectedValue;
      }
      if (!ok) {
        ADD_FAILURE() << c.name << ": input " << std::hex << v << std::dec << " gave entry " << std::hex << entry
                      << std::dec << ", expected symbol " << symbol << " of " << length << " bits (value "
                      << expectedValue << ", " << expectedBits << " bits with its extra bits)";
        mismatches++;
      }
    }
  }
}

// The bit lengths are read one symbol at a time from a plain table, codes longer than its quick
// width included.
TEST(HuffmanTableTest, PlainTablesAnswerTheSymbol)
{
  std::mt19937 rng(11);
  DecoderHarness h;
  Lz29Decoder& d = h.Decoder();
  for (int round = 0; round < 8; round++) {
    const std::vector<uint8_t> lengths = RandomLengths(rng, 20, round < 4 ? 7 : 15, round % 2 ? 30 : 0);
    const ReferenceTable reference(lengths);
    d.BuildDecodeTable(lengths.data(), 20, d.BitLengthCodes);
    for (uint32_t v = 0; v < 0x10000; v += 7) {
      d.Buffer[0] = uint8_t(v >> 8);
      d.Buffer[1] = uint8_t(v);
      std::memset(d.Buffer + 2, 0, 8);
      BitCursor in(d.Buffer, 0);
      ASSERT_EQ(reference.Decode(v).first, Lz29Decoder::DecodeSymbol(in, d.BitLengthCodes)) << "input " << v;
      ASSERT_EQ(reference.Decode(v).second, in.BitOffset(d.Buffer)) << "input " << v;
    }
  }
}

// The table block as read from the bit stream: the 20 bit lengths with their escape, the 404
// lengths with runs and deltas, and where reading stops.
class TableBlockTest : public ::testing::Test {
protected:
  // Writes the header and the 20 nibbles as given (15 escapes included), then the items coded
  // with the bit-length code that those nibbles describe.
  std::vector<uint8_t> Block(const std::vector<uint32_t>& nibbles, const uint8_t bitLengths[20],
                             const std::vector<LengthItem>& items, bool keepOld = false)
  {
    BitWriter w;
    w.Put(0, 1);
    w.Put(keepOld, 1);
    for (uint32_t n : nibbles)
      w.Put(n, 4);
    const std::vector<Code> codes = CanonicalCodes(bitLengths, 20);
    for (const LengthItem& item : items) {
      w.Put(codes[item.Symbol].Bits, codes[item.Symbol].Length);
      if (item.Symbol == 16 || item.Symbol == 18)
        w.Put(item.Extra, 3);
      if (item.Symbol == 17 || item.Symbol == 19)
        w.Put(item.Extra, 7);
    }
    bits_ = w.BitCount();
    return w.Bytes();
  }

  DecoderHarness h_;
  size_t bits_ = 0;
};

TEST_F(TableBlockTest, BitLengthEscapesAndRunsStopAtTheirEnds)
{
  Lz29Decoder& d = h_.Decoder();
  {
    // Symbol 0: length 15 by escape (15, 0); symbols 1-3 zero by a run (15, 1); 4-19 length 5.
    std::vector<uint32_t> nibbles = {15, 0, 15, 1};
    uint8_t bitLengths[20] = {15, 0, 0, 0};
    for (int i = 4; i < 20; i++) {
      nibbles.push_back(5);
      bitLengths[i] = 5;
    }
    // 404 lengths: 5, then 17 repeats of it (symbol 17, 11 + 6), then zero runs of 138 (symbol
    // 19) that overrun 404 and must stop there.
    std::vector<LengthItem> items = {{5}, {17, 6}};
    for (int i = 0; i < 3; i++)
      items.push_back({19, 127});
    h_.Load(Block(nibbles, bitLengths, items));
    ASSERT_TRUE(d.ReadCodeTables());
    for (int i = 0; i < 404; i++)
      ASSERT_EQ(i < 18 ? 5 : 0, d.OldLengths[i]) << "length " << i;
    EXPECT_EQ(bits_, size_t(d.BytePosition) * 8 + size_t(d.BitPosition));
    EXPECT_TRUE(d.TablesRead);
  }
  {
    // Symbols 0-17 length 5, then a zero run of 17 (15, 15) from symbol 18 that stops at 20: the
    // 404 lengths follow right after it.
    std::vector<uint32_t> nibbles(18, 5);
    nibbles.push_back(15);
    nibbles.push_back(15);
    uint8_t bitLengths[20] = {};
    std::memset(bitLengths, 5, 18);
    std::vector<LengthItem> items(404, LengthItem{3});
    h_.Load(Block(nibbles, bitLengths, items));
    ASSERT_TRUE(d.ReadCodeTables());
    EXPECT_EQ(3, d.OldLengths[0]);
    EXPECT_EQ(3, d.OldLengths[403]);
    EXPECT_EQ(bits_, size_t(d.BytePosition) * 8 + size_t(d.BitPosition));
  }
}

TEST_F(TableBlockTest, ShortRunsAndDeltasOverTheOldLengths)
{
  uint8_t bitLengths[20];
  std::memset(bitLengths, 5, sizeof bitLengths);
  const std::vector<uint32_t> nibbles(20, 5);
  // First block: 14, then 3 repeats (16, 0), a zero run of 3 (18, 0), then 397 lengths of 2 by
  // symbol 2 and long repeats.
  std::vector<LengthItem> first = {{14}, {16, 0}, {18, 0}, {2}};
  for (int left = 396; left > 0; left -= 138)
    first.push_back({17, uint32_t(std::min(left, 138) - 11)});
  h_.Load(Block(nibbles, bitLengths, first));
  Lz29Decoder& d = h_.Decoder();
  ASSERT_TRUE(d.ReadCodeTables());
  EXPECT_EQ(14, d.OldLengths[0]);
  EXPECT_EQ(14, d.OldLengths[3]);
  EXPECT_EQ(0, d.OldLengths[4]);
  EXPECT_EQ(0, d.OldLengths[6]);
  EXPECT_EQ(2, d.OldLengths[7]);
  EXPECT_EQ(2, d.OldLengths[403]);

  // Second block keeps the old lengths: stored 3 over 14 gives 1, stored 0 over 2 gives 2, stored
  // 15 over 2 gives 1, and a repeat copies the delta-decoded length, not the stored value.
  std::vector<LengthItem> second = {{3}, {16, 0}, {0}, {0}, {0}, {0}, {0}, {15}};
  for (int left = 394; left > 0; left -= 138)
    second.push_back({19, uint32_t(std::min(left, 138) - 11)});
  const std::vector<uint8_t> block = Block(nibbles, bitLengths, second, true);
  std::memcpy(d.Buffer, block.data(), block.size());
  d.BytePosition = 0;
  d.BitPosition = 0;
  d.ReadTop = int32_t(block.size());
  ASSERT_TRUE(d.ReadCodeTables());
  const uint8_t expected[11] = {1, 1, 1, 1, 0, 0, 0, 2, 2, 1, 0};
  for (int i = 0; i < 11; i++)
    EXPECT_EQ(expected[i], d.OldLengths[i]) << "length " << i;
}

TEST_F(TableBlockTest, DamagedBlocksFail)
{
  uint8_t bitLengths[20];
  std::memset(bitLengths, 5, sizeof bitLengths);
  const std::vector<uint32_t> nibbles(20, 5);
  Lz29Decoder& d = h_.Decoder();

  // A repeat before any length has nothing to repeat.
  for (uint32_t symbol : {16u, 17u}) {
    h_.Load(Block(nibbles, bitLengths, {{symbol, 0}, {19, 127}, {19, 127}, {19, 127}}));
    EXPECT_FALSE(d.ReadCodeTables()) << "repeat symbol " << symbol << " first";
  }

  // Lengths that run past the data read: no table is rebuilt and the old lengths stay.
  std::vector<uint8_t> shortBlock = Block(nibbles, bitLengths, std::vector<LengthItem>(100, LengthItem{7}), true);
  h_.Load(shortBlock);
  std::memset(d.OldLengths, 9, sizeof d.OldLengths);
  EXPECT_FALSE(d.ReadCodeTables());
  EXPECT_EQ(9, d.OldLengths[0]);
}

} // namespace
} // namespace lztest
