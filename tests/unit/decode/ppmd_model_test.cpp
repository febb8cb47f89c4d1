// The pieces under the PPMd blocks: the range decoder's arithmetic, the unit allocator's layout
// and classes, block headers, first bytes worked out by hand from the model's start, and the
// halving of a context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "decoder_harness.h"

namespace lztest {
namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(RangeDecoderTest, StartTakesFourBytesMostSignificantFirst)
{
  DecoderHarness h;
  h.Load({0x12, 0x34, 0x56, 0x78, 0x9A});
  RangeDecoder rc;
  rc.Start(h.Decoder());
  EXPECT_EQ(0x12345678u, rc.Code);
  EXPECT_EQ(0u, rc.Low);
  EXPECT_EQ(0xFFFFFFFFu, rc.Range);
  EXPECT_EQ(4, h.Decoder().BytePosition);
}

// Normalize shifts in a byte while the top byte is settled, or while the range is too small
// (cut to the bytes below the next 0x8000 boundary first); it never loops on a range of 1 or more.
TEST(RangeDecoderTest, NormalizeShiftsWhileTheTopByteIsSettledOrTheRangeIsSmall)
{
  struct Row {
    uint32_t Low, Range;
    uint32_t WantLow, WantRange;
    int32_t Bytes;
  };
  const Row rows[] = {
      {0x00FFFF00, 0x100, 0xFFFF0000, 0x10000, 1},          // small: cut to 0x100, one shift
      {0x12345678, 0x01000000, 0x12345678, 0x01000000, 0},  // the top byte differs: nothing to do
      {0x12345678, 0x00001000, 0x56780000, 0x10000000, 2},  // settled for two shifts
      {0x00000000, 0x00000001, 0x00000000, 0x01000000, 3},  // a range of 1 grows by three shifts
      {0xFFFFFFFF, 0x00000001, 0xFFFF0000, 0x00010000, 2},  // spans the wrap: cut, shifted twice
  };
  for (const Row& row : rows) {
    DecoderHarness h;
    h.Load({0xAA, 0xBB, 0xCC, 0xDD});
    RangeDecoder rc;
    rc.Input = &h.Decoder();
    rc.Low = row.Low;
    rc.Range = row.Range;
    rc.Normalize();
    EXPECT_EQ(row.Bytes, h.Decoder().BytePosition) << std::hex << row.Low << " " << row.Range;
    EXPECT_EQ(row.WantLow, rc.Low) << std::hex << row.Low << " " << row.Range;
    EXPECT_EQ(row.WantRange, rc.Range) << std::hex << row.Low << " " << row.Range;
  }
  // The worked example in full.
  DecoderHarness h;
  h.Load({0xAB});
  RangeDecoder rc;
  rc.Input = &h.Decoder();
  rc.Low = 0x00FFFF00;
  rc.Range = 0x100;
  rc.Code = 0x00FFFF42;
  rc.Normalize();
  EXPECT_EQ(0x10000u, rc.Range);
  EXPECT_EQ(0xFFFF0000u, rc.Low);
  EXPECT_EQ(0xFFFF42ABu, rc.Code);
}

// Damaged input can ask for a scale above the range or a decision of no width: the decision is
// refused instead of dividing by zero or leaving a range of 0 that Normalize would never grow.
TEST(RangeDecoderTest, DecisionsWithoutWidthAreRefused)
{
  RangeDecoder rc;
  rc.Range = 1000;
  rc.Scale = 0;
  EXPECT_FALSE(rc.TakeScale());
  rc.Scale = 1001;
  EXPECT_FALSE(rc.TakeScale());
  rc.Scale = 1000;
  EXPECT_TRUE(rc.TakeScale());
  EXPECT_EQ(1u, rc.Range);
  rc.LowCount = rc.HighCount = 7;
  EXPECT_FALSE(rc.Consume());
}

TEST(RangeDecoderTest, PastTheEndOfTheDataBytesReadAsZeroAndNothingBeyondIsTouched)
{
  DecoderHarness h;
  h.Load({0x11, 0x22});
  RangeDecoder rc;
  rc.Start(h.Decoder());
  EXPECT_EQ(0x11220000u, rc.Code);
  // The position runs past the data read, which the decoding loop takes as the end.
  EXPECT_GT(h.Decoder().BytePosition, h.Decoder().ReadTop);
  EXPECT_FALSE(h.Decoder().RefillInput());
}

TEST(UnitAllocatorTest, OneMegabyteLayout)
{
  UnitAllocator memory;
  EXPECT_EQ(0u, memory.Size);
  ASSERT_TRUE(memory.Reserve(1));
  EXPECT_EQ(1u << 20, memory.Size);
  // 87,382 units of 12 bytes are allocated: 1,048,584 bytes, the last unit at 1,048,572.
  EXPECT_EQ(1048572u, memory.Limit);
  memory.Reset();
  EXPECT_EQ(0u, memory.TextTop);
  EXPECT_EQ(131128u, memory.TextLimit);
  EXPECT_EQ(131128u, memory.UnitsBottom);
  EXPECT_EQ(131128u, memory.GapLow);
  EXPECT_EQ(1048576u, memory.GapHigh);
  EXPECT_EQ(917448u, memory.GapHigh - memory.GapLow);
  EXPECT_EQ(0, memory.MergeCountdown);

  // Another reserve of the same size keeps the block and what it holds.
  uint8_t* const base = memory.Base;
  base[1000] = 0x5A;
  ASSERT_TRUE(memory.Reserve(1));
  EXPECT_EQ(base, memory.Base);
  EXPECT_EQ(0x5A, memory.Base[1000]);
  memory.Release();
  EXPECT_EQ(0u, memory.Size);
}

TEST(UnitAllocatorTest, ClassesAndGrowingBlocks)
{
  UnitAllocator memory;
  memory.Reserve(1);
  memory.Reset();
  const uint8_t units[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,  32,  36,  40,  44,  48,  52,
                             56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  EXPECT_EQ(0, std::memcmp(units, memory.ClassUnits, sizeof units));
  for (uint32_t n = 1; n <= 128; n++) {
    const uint32_t c = memory.UnitsClass[n - 1];
    EXPECT_GE(memory.ClassUnits[c], n);
    EXPECT_TRUE(c == 0 || memory.ClassUnits[c - 1] < n) << n;
  }

  // Five units take a block of six (class 4), from the bottom of the gap.
  const uint32_t five = memory.TakeUnits(5);
  EXPECT_EQ(131128u, five);
  EXPECT_EQ(131128u + 6 * 12, memory.GapLow);
  // Growing to six keeps the block; to seven moves it to a block of eight, copying its units
  // and giving the old block to the six-unit list.
  std::memset(memory.Base + five, 0x77, 6 * 12);
  EXPECT_EQ(five, memory.GrowUnits(five, 5));
  const uint32_t seven = memory.GrowUnits(five, 6);
  EXPECT_NE(five, seven);
  EXPECT_EQ(0x77, memory.Base[seven + 6 * 12 - 1]);
  EXPECT_EQ(five, memory.FreeLists[4]);
  EXPECT_EQ(five, memory.TakeUnits(6));

  // Contexts come from the top of the gap downward.
  EXPECT_EQ(1048576u - 12, memory.TakeContextUnit());
  EXPECT_EQ(1048576u - 24, memory.TakeContextUnit());
}

// Once the gap is used up, the first slow allocation merges neighbouring free blocks; later ones
// split larger blocks or take units from the top of the text area, and merge again only after
// 255 of them found no larger block.
TEST(UnitAllocatorTest, SlowAllocationsMergeSplitAndTakeFromTheTextArea)
{
  UnitAllocator memory;
  memory.Reserve(1);
  memory.Reset();
  // Three neighbouring blocks of two units, freed, then the gap used up.
  const uint32_t a = memory.TakeUnits(2);
  const uint32_t b = memory.TakeUnits(2);
  const uint32_t c = memory.TakeUnits(2);
  ASSERT_EQ(a + 24, b);
  ASSERT_EQ(b + 24, c);
  memory.ReturnUnits(a, 1);
  memory.ReturnUnits(c, 1);
  memory.ReturnUnits(b, 1);
  // Every unit taken is written at once by the model; its first bytes are never a free stamp.
  while (memory.GapLow != memory.GapHigh)
    memory.Store16(memory.TakeContextUnit(), 1);
  ASSERT_EQ(memory.GapLow, memory.GapHigh);

  // Six units: no free block of that class, so the merge pass joins the three into one.
  EXPECT_EQ(a, memory.TakeUnits(6));
  EXPECT_EQ(255, memory.MergeCountdown);
  EXPECT_EQ(0u, memory.FreeLists[1]);

  // Nothing free is left: units come from the top of the text area, which shrinks with it.
  const uint32_t top = memory.TextLimit;
  EXPECT_EQ(top - 12, memory.TakeContextUnit());
  EXPECT_EQ(top - 12, memory.TextLimit);
  EXPECT_EQ(top - 12, memory.UnitsBottom);
  EXPECT_EQ(254, memory.MergeCountdown);

  // A freed block of eight units serves a request for three by splitting: three, then four and one.
  const uint32_t eight = memory.TakeUnitsSlow(5);
  memory.ReturnUnits(eight, 5);
  EXPECT_EQ(eight, memory.TakeUnits(3));
  EXPECT_EQ(eight + 3 * 12, memory.FreeLists[3]);
  EXPECT_EQ(eight + 7 * 12, memory.FreeLists[0]);

  // Once the text area cannot give the units, the answer is none.
  memory.TextTop = memory.TextLimit - 12;
  EXPECT_EQ(0u, memory.TakeUnits(128));
}

// Block headers: flags, then the memory byte with a new model, then the escape byte when asked,
// then four code bytes.
TEST(PpmdModelTest, BlockHeaders)
{
  struct Row {
    const char* Name;
    std::vector<uint8_t> Header;
    bool Starts;
    uint32_t Order;
    uint32_t Megabytes;
    int32_t Escape;
  };
  const Row rows[] = {
      {"order 6 in 16 MB", {0xA5, 0x0F, 0, 0, 0, 0}, true, 6, 16, 2},
      {"order 64 in 1 MB", {0xBF, 0x00, 0, 0, 0, 0}, true, 64, 1, 2},
      {"order 19 in 64 MB", {0xB0, 0x3F, 0, 0, 0, 0}, true, 19, 64, 2},
      {"order 2 with escape byte 0x41", {0xE1, 0x00, 0x41, 0, 0, 0, 0}, true, 2, 1, 0x41},
      {"order 16", {0xAF, 0x00, 0, 0, 0, 0}, true, 16, 1, 2},
      {"order 1: no model", {0xA0, 0x00, 0, 0, 0, 0}, false, 0, 0, 2},
      {"go on without a model", {0x80, 0, 0, 0, 0}, false, 0, 0, 2},
      {"a new escape byte but no model", {0xC0, 0x33, 0, 0, 0, 0}, false, 0, 0, 2},
  };
  for (const Row& row : rows) {
    DecoderHarness h;
    h.Load(row.Header);
    Lz29Decoder& d = h.Decoder();
    EXPECT_EQ(row.Starts, d.Ppmd.StartBlock(d, &d.EscapeByte)) << row.Name;
    EXPECT_EQ(row.Escape, d.EscapeByte) << row.Name;
    EXPECT_EQ(row.Megabytes << 20, d.Ppmd.Memory.Size) << row.Name;
    if (row.Starts) {
      EXPECT_EQ(row.Order, d.Ppmd.ModelOrder) << row.Name;
    }
  }

  // Order 1 after a model releases its memory, and a block that goes on then fails; a block that
  // goes on after a model only starts the range decoder again.
  DecoderHarness h;
  Lz29Decoder& d = h.Decoder();
  h.Load({0xA5, 0x00, 0, 0, 0, 0, 0x80, 0x12, 0x34, 0x56, 0x78});
  ASSERT_TRUE(d.Ppmd.StartBlock(d, &d.EscapeByte));
  const uint32_t context = d.Ppmd.CurrentContext;
  ASSERT_TRUE(d.Ppmd.StartBlock(d, &d.EscapeByte));
  EXPECT_EQ(0x12345678u, d.Ppmd.Coder.Code);
  EXPECT_EQ(context, d.Ppmd.CurrentContext);
  h.Load({0xA0, 0x00, 0, 0, 0, 0, 0x80, 0, 0, 0, 0});
  EXPECT_FALSE(d.Ppmd.StartBlock(d, &d.EscapeByte));
  EXPECT_EQ(0u, d.Ppmd.Memory.Size);
  EXPECT_FALSE(d.Ppmd.StartBlock(d, &d.EscapeByte));
}

// A new model decodes its first byte in the order-0 context: 256 symbols of frequency 1 and a
// total of 257, so one count is 0xFFFFFFFF / 257 = 0xFF00FF wide and the first code value alone
// decides the byte: symbol k for codes from k * 0xFF00FF on. Count 256 is the escape, and the
// order-0 context has no suffix, so that byte fails; the all-ones code reaches count 257, past
// the scale.
TEST(PpmdModelTest, FirstByteWorkedOutByHand)
{
  struct Row {
    uint32_t Code;
    int32_t Byte;
  };
  const Row rows[] = {
      {0x00000000, 0},   {0x00FF00FE, 0},   {0x00FF00FF, 1},   {0x40BF40BF, 'A'}, {0x41BE41BD, 'A'},
      {0x41BE41BE, 'B'}, {0xFE01FE01, 255}, {0xFF00FEFF, 255}, {0xFF00FF00, -1},  {0xFFFFFFFF, -1},
  };
  for (const Row& row : rows) {
    for (uint32_t orderByte : {0xA5u, 0xA1u}) {
      DecoderHarness h;
      h.Load({uint8_t(orderByte), 0x0F, uint8_t(row.Code >> 24), uint8_t(row.Code >> 16), uint8_t(row.Code >> 8),
              uint8_t(row.Code)});
      Lz29Decoder& d = h.Decoder();
      ASSERT_TRUE(d.Ppmd.StartBlock(d, &d.EscapeByte));
      EXPECT_EQ(row.Byte, d.Ppmd.DecodeByte()) << std::hex << row.Code;
    }
  }
}

// The second byte, again by hand. After 'A' (code 0x40BF40BF + x): its record has frequency 5
// and moved ahead of '@', the total is 261, and one count is 0xFF00FF / 261 = 64030 wide, from
// Low = 65 * 0xFF00FF. Counts 0 to 63 are the symbols 0 to 63, 64 to 68 are 'A', 69 is '@',
// 70 is 'B'. No byte is shifted in between: the range 0xFF00FF still spans a top-byte boundary.
TEST(PpmdModelTest, SecondByteWorkedOutByHand)
{
  struct Row {
    uint32_t Code;
    const char* Text;
  };
  const Row rows[] = {
      {0x40BF40BF + 63 * 64030, "A?"}, {0x40BF40BF + 64 * 64030, "AA"}, {0x40BF40BF + 69 * 64030 - 1, "AA"},
      {0x40BF40BF + 69 * 64030, "A@"}, {0x40BF40BF + 70 * 64030, "AB"},
  };
  for (const Row& row : rows) {
    DecoderHarness h;
    const std::vector<uint8_t> packed = {0xA5, 0x0F, uint8_t(row.Code >> 24), uint8_t(row.Code >> 16),
                                         uint8_t(row.Code >> 8), uint8_t(row.Code)};
    EXPECT_EQ(row.Text, AsText(h.Decode(packed, 2))) << std::hex << row.Code;
  }
}

// Frequencies 125, 1, 1 and a total of 131 in the longest context: the found symbol gains 4 and
// everything is halved without rounding up; the two records at 0 go (the escape count becomes 6),
// and the last record is halved with the escape count until that is 1: a binary context of
// frequency 16.
TEST(PpmdModelTest, RescaleDownToOneSymbol)
{
  DecoderHarness h;
  h.Load({0xA1, 0x00, 0, 0, 0, 0});
  Lz29Decoder& d = h.Decoder();
  PpmdModel& m = d.Ppmd;
  ASSERT_TRUE(m.StartBlock(d, &d.EscapeByte));
  const uint32_t context = m.Memory.TakeContextUnit();
  const uint32_t array = m.Memory.TakeUnits(2);
  uint8_t* const c = m.At(context);
  PpmdContext::SetSymbolCount(c, 3);
  PpmdContext::SetTotalFrequency(c, 131);
  PpmdContext::SetSymbols(c, array);
  SymbolRecord::Store(m.At(array), {'x', 125, 0x1234});
  SymbolRecord::Store(m.At(array + 6), {'y', 1, 0});
  SymbolRecord::Store(m.At(array + 12), {'z', 1, 0});
  m.FoundSymbol = array;
  m.OrderDrop = 0;
  m.RescaleContext(c);

  EXPECT_EQ(1u, PpmdContext::SymbolCount(c));
  const SymbolRecord single = SymbolRecord::Load(PpmdContext::SingleSymbol(c));
  EXPECT_EQ('x', single.Symbol);
  EXPECT_EQ(16, single.Frequency);
  EXPECT_EQ(0x1234u, single.Successor);
  EXPECT_EQ(context + 2, m.FoundSymbol);
  EXPECT_EQ(array, m.Memory.FreeLists[1]);

  // With a lower order in between (the adder is 1), the same context keeps all three.
  PpmdContext::SetSymbolCount(c, 3);
  PpmdContext::SetTotalFrequency(c, 131);
  PpmdContext::SetSymbols(c, m.Memory.TakeUnits(2));
  uint8_t* const records = m.At(PpmdContext::Symbols(c));
  SymbolRecord::Store(records, {'x', 125, 0});
  SymbolRecord::Store(records + 6, {'y', 1, 0});
  SymbolRecord::Store(records + 12, {'z', 1, 0});
  m.FoundSymbol = PpmdContext::Symbols(c);
  m.OrderDrop = 1;
  m.RescaleContext(c);
  EXPECT_EQ(3u, PpmdContext::SymbolCount(c));
  EXPECT_EQ(65, records[1]);
  EXPECT_EQ(1, records[7]);
  // 65 + 1 + 1, and the escape count (6 less the other two: 4) less half of it.
  EXPECT_EQ(69u, PpmdContext::TotalFrequency(c));
}

// A scale above the range (only damaged input gets there) fails the byte instead of dividing by
// zero, and leaves the model unusable: a block that would go on with it fails.
TEST(PpmdModelTest, AFailedByteLeavesNoModelToGoOnWith)
{
  DecoderHarness h;
  h.Load({0xA5, 0x00, 0, 0, 0, 0, 0x80, 0, 0, 0, 0});
  Lz29Decoder& d = h.Decoder();
  ASSERT_TRUE(d.Ppmd.StartBlock(d, &d.EscapeByte));
  d.Ppmd.Coder.Range = 256;
  EXPECT_EQ(-1, d.Ppmd.DecodeByte());
  EXPECT_EQ(-1, d.Ppmd.DecodeByte());
  EXPECT_FALSE(d.Ppmd.StartBlock(d, &d.EscapeByte));
}

#ifdef _WIN32
// Model memory that the process cannot have ends the run as out of memory (exit code 8) and
// never returns to the model. The address space of a 32-bit process is used up first.
TEST(PpmdModelDeathTest, MemoryThatCannotBeHadEndsTheRunWithCode8)
{
  EXPECT_EXIT(
      {
        DecoderHarness h;
        h.Load({0xA5, 0xFF, 0, 0, 0, 0});
        while (MemAlloc(32u << 20)) {
        }
        Lz29Decoder& d = h.Decoder();
        d.Ppmd.StartBlock(d, &d.EscapeByte);
        std::exit(99);
      },
      ::testing::ExitedWithCode(8), "");
}
#endif

} // namespace
} // namespace lztest
