// How the PPMd model learns after a byte, on small models built by hand. Every expected number is
// worked out on paper from the update rules, so a misreading that the test-side encoders share
// with the decoder still shows here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_harness.h"

namespace lztest {
namespace {

// A started model of order 6 in 1 MB whose range decoder begins with the given code.
class PpmdUpdateTest : public ::testing::Test {
protected:
  void Start(uint32_t code = 0)
  {
    h_.Load({0xA5, 0x00, uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)});
    Lz29Decoder& d = h_.Decoder();
    ASSERT_TRUE(d.Ppmd.StartBlock(d, &d.EscapeByte));
  }

  PpmdModel& Model() { return h_.Decoder().Ppmd; }

  // A context with these records (one record: a binary context), this total and this suffix.
  uint32_t Context(const std::vector<SymbolRecord>& records, uint32_t total, uint32_t suffix)
  {
    PpmdModel& m = Model();
    const uint32_t context = m.Memory.TakeContextUnit();
    uint8_t* const c = m.At(context);
    PpmdContext::SetSymbolCount(c, uint32_t(records.size()));
    PpmdContext::SetSuffix(c, suffix);
    if (records.size() == 1) {
      SymbolRecord::Store(PpmdContext::SingleSymbol(c), records[0]);
      return context;
    }
    const uint32_t array = m.Memory.TakeUnits(uint32_t(records.size() + 1) / 2);
    for (size_t i = 0; i < records.size(); i++)
      SymbolRecord::Store(m.At(array + uint32_t(i) * SymbolRecord::Size), records[i]);
    PpmdContext::SetSymbols(c, array);
    PpmdContext::SetTotalFrequency(c, total);
    return context;
  }

  SymbolRecord Record(uint32_t context, uint32_t i)
  {
    uint8_t* const c = Model().At(context);
    if (PpmdContext::SymbolCount(c) == 1)
      return SymbolRecord::Load(PpmdContext::SingleSymbol(c));
    return SymbolRecord::Load(Model().At(PpmdContext::Symbols(c) + i * SymbolRecord::Size));
  }

  uint32_t RecordAt(uint32_t context, uint32_t i)
  {
    uint8_t* const c = Model().At(context);
    if (PpmdContext::SymbolCount(c) == 1)
      return context + 2;
    return PpmdContext::Symbols(c) + i * SymbolRecord::Size;
  }

  DecoderHarness h_;
};

struct Freq {
  uint8_t Symbol;
  uint8_t Frequency;
};

std::vector<SymbolRecord> Records(const std::vector<Freq>& freqs)
{
  std::vector<SymbolRecord> records;
  for (const Freq& f : freqs)
    records.push_back({f.Symbol, f.Frequency, 0});
  return records;
}

// A symbol found with frequency below 31 gains in the suffix of its context too: 2 in a suffix of
// several symbols (after moving ahead of an equal or lower neighbour) while below 115, 1 in a
// binary suffix while below 32.
TEST_F(PpmdUpdateTest, FoundSymbolGainsInTheSuffix)
{
  struct Row {
    const char* Name;
    uint8_t Found;
    std::vector<Freq> Suffix;
    uint32_t Total;
    std::vector<Freq> Want;
    uint32_t WantTotal;
  };
  const Row rows[] = {
      {"114 grows to 116", 5, {{'x', 114}, {'y', 3}}, 120, {{'x', 116}, {'y', 3}}, 122},
      {"115 stays", 5, {{'x', 115}, {'y', 3}}, 121, {{'x', 115}, {'y', 3}}, 121},
      {"found at 30 still adds", 30, {{'x', 114}, {'y', 3}}, 120, {{'x', 116}, {'y', 3}}, 122},
      {"found at 31 adds nothing", 31, {{'x', 20}, {'y', 3}}, 26, {{'x', 20}, {'y', 3}}, 26},
      {"an equal neighbour is passed", 5, {{'y', 20}, {'x', 20}}, 43, {{'x', 22}, {'y', 20}}, 45},
      {"passed, then at 115 stays", 5, {{'y', 115}, {'x', 115}}, 240, {{'x', 115}, {'y', 115}}, 240},
      {"a higher neighbour stays ahead", 5, {{'y', 21}, {'x', 20}}, 44, {{'y', 21}, {'x', 22}}, 46},
      {"binary suffix at 31 grows to 32", 5, {{'x', 31}}, 0, {{'x', 32}}, 0},
      {"binary suffix at 32 stays", 5, {{'x', 32}}, 0, {{'x', 32}}, 0},
  };
  for (const Row& row : rows) {
    Start();
    PpmdModel& m = Model();
    const uint32_t suffix = Context(Records(row.Suffix), row.Total, m.CurrentContext);
    const uint32_t found = Context({{'x', row.Found, 0}}, 0, suffix);
    m.CurrentContext = m.LongestContext = found;
    m.FoundSymbol = found + 2;
    m.OrderDrop = 1;
    m.LearnSymbol();

    ASSERT_EQ(found, m.CurrentContext) << row.Name << ": the model restarted";
    for (size_t i = 0; i < row.Want.size(); i++) {
      const SymbolRecord r = Record(suffix, uint32_t(i));
      EXPECT_EQ(row.Want[i].Symbol, r.Symbol) << row.Name << ", record " << i;
      EXPECT_EQ(row.Want[i].Frequency, r.Frequency) << row.Name << ", record " << i;
    }
    if (row.Want.size() > 1) {
      EXPECT_EQ(row.WantTotal, PpmdContext::TotalFrequency(m.At(suffix))) << row.Name;
    }
  }
}

// A binary context that escaped gains the found symbol as its second: its record moves into an
// array with its frequency doubled below 30 and 120 from 30 on, the total becomes that plus the
// last binary escape estimate plus 1 when the found context has more than 3 symbols, and the new
// record's frequency cf follows from 2 x found frequency x (total + 6) against
// sf = s0 + total, s0 = found total - found count - (found frequency - 1).
//
//   ns 4, s0 20 - 4 - 7 = 9:  10 -> 20, total 28, 16 x 34 = 544 >= 6 x 37 = 222: cf 4 + (544 >= 333)
//                             + (544 >= 444) = 6, total 34.
//                             29 -> 58, total 66, 16 x 72 = 1152 >= 450: 4 + 3 (1152 >= 1125) = 7, total 73.
//                             30 -> 120, total 128, 16 x 134 = 2144 >= 822: 4 + 3 (2144 >= 2055) = 7, total 135.
//   ns 3, s0 17 - 3 - 7 = 7:  10 -> 20, total 27, 16 x 33 = 528 >= 204: 4 + 3 (528 >= 510) = 7, total 34.
TEST_F(PpmdUpdateTest, BinaryContextGainsItsSecondSymbol)
{
  struct Row {
    uint8_t Old;
    std::vector<Freq> Found;
    uint32_t FoundTotal;
    uint8_t WantOld;
    uint8_t WantNew;
    uint32_t WantTotal;
  };
  const Row rows[] = {
      {10, {{'x', 8}, {'a', 4}, {'b', 2}, {'c', 2}}, 20, 20, 6, 34},
      {29, {{'x', 8}, {'a', 4}, {'b', 2}, {'c', 2}}, 20, 58, 7, 73},
      {30, {{'x', 8}, {'a', 4}, {'b', 2}, {'c', 2}}, 20, 120, 7, 135},
      {10, {{'x', 8}, {'a', 4}, {'b', 2}}, 17, 20, 7, 34},
  };
  for (const Row& row : rows) {
    const std::string name = std::to_string(row.Old) + " with " + std::to_string(row.Found.size()) + " symbols";
    Start();
    PpmdModel& m = Model();
    const uint32_t current = Context(Records(row.Found), row.FoundTotal, 0);
    const uint32_t escaped = Context({{'y', row.Old, 0}}, 0, current);
    m.LongestContext = escaped;
    m.CurrentContext = current;
    m.FoundSymbol = RecordAt(current, 0);
    m.OrderDrop = 1;
    m.InitialEscape = 7;
    m.LearnSymbol();

    ASSERT_EQ(current, m.CurrentContext) << name << ": the model restarted";
    uint8_t* const c = m.At(escaped);
    ASSERT_EQ(2u, PpmdContext::SymbolCount(c)) << name;
    EXPECT_EQ('y', Record(escaped, 0).Symbol) << name;
    EXPECT_EQ(row.WantOld, Record(escaped, 0).Frequency) << name;
    EXPECT_EQ('x', Record(escaped, 1).Symbol) << name;
    EXPECT_EQ(row.WantNew, Record(escaped, 1).Frequency) << name;
    EXPECT_EQ(m.Memory.TextTop, Record(escaped, 1).Successor) << name << ": the new record points at the text";
    EXPECT_EQ(row.WantTotal, PpmdContext::TotalFrequency(c)) << name;
  }
}

// The new record's frequency at the borders of its two formulas, in an escaped context of three
// records (frequencies 5, 3, 2, total 14; no growth for a found context of 2 symbols), so the
// total before the new record stays 14. Below 6 x sf: cf = 1 + (cf > sf) + (cf >= 4 x sf), total
// + 3; from 6 x sf on: cf = 4 + ..., total + cf.
//
//   found 3, s0 6:  2 x 3 x 20 = 120 = 6 x (6 + 14): the second formula, cf 4, total 18.
//   found 3, s0 7:  120 < 6 x 21 = 126; 120 > 21 and 120 >= 84: cf 3, total 17.
//   found 1, s0 6:  2 x 1 x 20 = 40; 40 > 20, 40 < 80: cf 2, total 17.
//   found 1, s0 26: 40 = sf, not above it: cf 1, total 17.
TEST_F(PpmdUpdateTest, NewRecordFrequencyAtTheFormulaBorders)
{
  struct Row {
    const char* Name;
    std::vector<Freq> Found;
    uint32_t FoundTotal;
    uint8_t WantNew;
    uint32_t WantTotal;
  };
  const Row rows[] = {
      {"cf exactly 6 x sf", {{'x', 3}, {'a', 4}}, 10, 4, 18},
      {"cf just below 6 x sf", {{'x', 3}, {'a', 4}}, 11, 3, 17},
      {"cf between sf and 4 x sf", {{'x', 1}, {'a', 4}}, 8, 2, 17},
      {"cf exactly sf", {{'x', 1}, {'a', 20}}, 28, 1, 17},
  };
  for (const Row& row : rows) {
    Start();
    PpmdModel& m = Model();
    const uint32_t current = Context(Records(row.Found), row.FoundTotal, 0);
    const uint32_t escaped = Context(Records({{'a', 5}, {'b', 3}, {'c', 2}}), 14, current);
    m.LongestContext = escaped;
    m.CurrentContext = current;
    m.FoundSymbol = RecordAt(current, 0);
    m.OrderDrop = 1;
    m.LearnSymbol();

    ASSERT_EQ(current, m.CurrentContext) << row.Name << ": the model restarted";
    ASSERT_EQ(4u, PpmdContext::SymbolCount(m.At(escaped))) << row.Name;
    const SymbolRecord added = Record(escaped, 3);
    EXPECT_EQ('x', added.Symbol) << row.Name;
    EXPECT_EQ(row.WantNew, added.Frequency) << row.Name;
    EXPECT_EQ(row.WantTotal, PpmdContext::TotalFrequency(m.At(escaped))) << row.Name;
  }
}

// A whole byte: a binary context of 'x' (frequency 1, suffix the order-0 context) escapes and the
// order-0 context finds '_'. Code 0x80000000:
//   binary: p = 0x4000 - 0x6632 / 2 = 3303 (row 0, column 6 + 16 + 0x20 = 54, seed 6); the range
//     0xFFFFFFFF >> 14 = 262143 gives count 8192 >= 3303: an escape. Low 262143 x 3303 = 865858329,
//     range 262143 x 13081 = 3429092583; p becomes 3303 - 26 = 3277, the escape estimate
//     table[3277 >> 10 = 3] = 7.
//   order 0, 255 candidates and the fixed estimate 1: range 3429092583 / 256 = 13394892, count
//     (0x80000000 - 865858329) / 13394892 = 95: the 96th candidate, '_'. Its stamp moves on.
//   learning: '_' at 5, s0 = 261 - 256 - 4 = 1; the binary context gains it: 'x' 1 -> 2, total
//     2 + 7 + 1 = 10, 2 x 5 x 16 = 160 >= 6 x 11: cf 4 + (160 >= 99) + (160 >= 132) = 6, total 16.
// A stamp that wraps to 0 clears the mask at the end of the byte and starts again at 1; any other
// stamp just moves on and leaves the mask as it is.
TEST_F(PpmdUpdateTest, StampWrappingToZeroClearsTheMask)
{
  struct Row {
    uint8_t Stamp;
    uint8_t WantStamp;
    uint8_t WantMaskOfX;
  };
  const Row rows[] = {{255, 1, 0}, {7, 8, 7}};
  for (const Row& row : rows) {
    Start(0x80000000);
    PpmdModel& m = Model();
    const uint32_t binary = Context({{'x', 1, 0}}, 0, m.CurrentContext);
    m.CurrentContext = m.LongestContext = binary;
    m.OrderDrop = 5;
    m.MaskStamp = row.Stamp;

    ASSERT_EQ('_', m.DecodeByte()) << int(row.Stamp);
    EXPECT_EQ(7u, m.InitialEscape);
    EXPECT_EQ(row.WantStamp, m.MaskStamp) << int(row.Stamp);
    EXPECT_EQ(row.WantMaskOfX, m.SymbolMask['x']) << int(row.Stamp);
    int marked = 0;
    for (uint8_t stamp : m.SymbolMask)
      marked += stamp != 0;
    EXPECT_EQ(row.WantMaskOfX != 0 ? 1 : 0, marked) << int(row.Stamp);

    ASSERT_EQ(2u, PpmdContext::SymbolCount(m.At(binary)));
    EXPECT_EQ(2, Record(binary, 0).Frequency);
    EXPECT_EQ('_', Record(binary, 1).Symbol);
    EXPECT_EQ(6, Record(binary, 1).Frequency);
    EXPECT_EQ(16u, PpmdContext::TotalFrequency(m.At(binary)));
  }
}

} // namespace
} // namespace lztest
