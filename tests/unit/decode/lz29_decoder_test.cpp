#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "decoder_harness.h"
#include "lz_stream_writer.h"

namespace lztest {
namespace {

std::string ToString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t Crc(const std::vector<uint8_t>& bytes)
{
  return Crc32Update(0xFFFFFFFFu, bytes.data(), uint32_t(bytes.size())) ^ 0xFFFFFFFFu;
}

void RandomLiterals(LzStreamWriter& w, std::mt19937& rng, int count)
{
  for (int i = 0; i < count; i++)
    w.Literal(uint8_t(rng()));
}

// Lays down at least `bytes` of history that differs from place to place, cheaply: a few random
// literals, then a long match that copies from a varying distance.
void History(LzStreamWriter& w, std::mt19937& rng, size_t bytes)
{
  RandomLiterals(w, rng, 600);
  for (size_t written = 600; written < bytes; written += 6 + 250) {
    RandomLiterals(w, rng, 6);
    w.Match(250, 300 + uint32_t(rng() % 280));
  }
}

struct Scenario {
  const char* name;
  std::function<void(LzStreamWriter&, std::mt19937&)> write;
};

// Each scenario writes tokens into one entry with flat tables; the decoder must give back the
// bytes that the writer's copy rule gives, whether the input arrives whole or 16 bytes a read.
const Scenario kScenarios[] = {
    {"literals", [](LzStreamWriter& w, std::mt19937&) { w.Literals("plain literal bytes"); }},
    {"repeat-last before any match does nothing",
     [](LzStreamWriter& w, std::mt19937&) {
       w.RepeatLast();
       w.Literals("abc");
       w.RepeatLast();
       w.Match(4, 3);
       w.RepeatLast();
     }},
    {"every length of every length slot",
     [](LzStreamWriter& w, std::mt19937& rng) {
       RandomLiterals(w, rng, 40);
       for (uint32_t length = 3; length <= 258; length++)
         w.Match(length, 1 + length % 37);
     }},
    {"every old distance with every length slot",
     [](LzStreamWriter& w, std::mt19937& rng) {
       RandomLiterals(w, rng, 300);
       w.Match(5, 10);
       w.Match(6, 77);
       w.Match(7, 150);
       w.Match(8, 201);
       for (uint32_t length = 2; length <= 257; length++)
         w.OldDistance(int(length % 4), length);
     }},
    {"short distances 1 to 256",
     [](LzStreamWriter& w, std::mt19937& rng) {
       RandomLiterals(w, rng, 300);
       for (uint32_t d = 1; d <= 256; d++) {
         w.ShortDistance(d);
         w.Literal(uint8_t(d));
       }
     }},
    {"overlapping copies repeat the last bytes",
     [](LzStreamWriter& w, std::mt19937&) {
       w.Literals("xyzw1234567");
       for (uint32_t d = 1; d <= 9; d++)
         w.Match(3 + 28 * d, d);
     }},
    {"every distance slot at its ends, distance 0x400000 and a window wrap",
     [](LzStreamWriter& w, std::mt19937& rng) {
       History(w, rng, 0x400000 + 5000);
       const DistanceSlots& s = Slots();
       for (int slot = 0; slot < 60; slot++) {
         const uint32_t first = s.Base[slot] + 1;
         const uint32_t last = first + (1u << s.Bits[slot]) - 1;
         w.Match(9, first);
         w.Match(9, last);
         w.Literal(uint8_t(slot));
       }
       w.Match(100, 0x400000);
       w.OldDistance(0, 200);
       // The bytes right after a copy are history for a match from 0x400000 back.
       w.Match(20, 5);
       w.Match(10, 0x400000);
       w.Match(19, 1);
       w.Match(10, 0x400000);
     }},
    {"length bonus around 0x2000 and 0x40000",
     [](LzStreamWriter& w, std::mt19937& rng) {
       History(w, rng, 0x40000 + 1000);
       for (uint32_t d : {0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u}) {
         const uint32_t bonus = (d >= 0x2000) + (d >= 0x40000);
         w.Match(3 + bonus, d);
         w.Match(258 + bonus, d);
         w.RepeatLast();
         w.Literal('|');
       }
     }},
    {"low-distance repeat covers the next fifteen long distances",
     [](LzStreamWriter& w, std::mt19937& rng) {
       History(w, rng, 70000);
       w.Match(5, 0x1235);
       w.Match(6, 0x3335, true);
       for (uint32_t i = 0; i < 15; i++) {
         w.Match(4, 0x2005 + (i << 4));
         w.ShortDistance(3 + i);  // short and small distances do not count down
         w.Match(3, 1 + (i % 4));
       }
       w.Match(7, 0x4447);  // the repeat is used up: a low symbol is read again
       w.Match(7, 0x4445);
     }},
    {"slots 10 and 11 take all four low bits from the low-distance code",
     [](LzStreamWriter& w, std::mt19937& rng) {
       RandomLiterals(w, rng, 200);
       for (uint32_t d = 33; d <= 64; d++)
         w.Match(3, d);
     }},
    {"new tables in the middle of an entry, fresh and as deltas",
     [](LzStreamWriter& w, std::mt19937& rng) {
       RandomLiterals(w, rng, 50);
       w.Match(20, 33);
       Lengths other = Lengths::Flat();
       other.Main()['a'] = 3;
       other.Main()['b'] = 12;
       other.Distance()[7] = 4;
       w.NewBlock(other, true);
       w.Literals("aabab");
       w.Match(20, 12);
       w.OldDistance(1, 9);
       w.NewBlock(Lengths::Flat(), false);
       w.Literals("back to flat");
       w.RepeatLast();
     }},
};

TEST(Lz29DecoderTest, TokenScenariosRoundTrip)
{
  for (const Scenario& scenario : kScenarios) {
    std::mt19937 rng(11);
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    scenario.write(w, rng);
    w.EndOfData();
    ASSERT_FALSE(testing::Test::HasFatalFailure()) << scenario.name;
    for (int32_t maxRead : {0, 16}) {
      DecoderHarness h;
      const std::vector<uint8_t> out = h.Decode(w.Packed(), w.Expected().size(), false, maxRead);
      ASSERT_EQ(w.Expected().size(), out.size()) << scenario.name << ", reads of " << maxRead;
      EXPECT_TRUE(out == w.Expected()) << scenario.name << ", reads of " << maxRead;
      EXPECT_EQ(Crc(w.Expected()), h.Stream().UnpackedCrc ^ 0xFFFFFFFFu) << scenario.name;
    }
  }
}

TEST(Lz29DecoderTest, OldDistanceSymbolsReorderTheList)
{
  struct Row {
    int k;
    uint32_t expected[4];
  };
  // The list holds (a, b, c, d) = (40, 30, 20, 10) before each row.
  const Row rows[] = {
      {0, {40, 30, 20, 10}},
      {1, {30, 40, 20, 10}},
      {2, {20, 40, 30, 10}},
      {3, {10, 40, 30, 20}},
  };
  for (const Row& row : rows) {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    w.Literals("0123456789012345678901234567890123456789");
    for (uint32_t d : {10u, 20u, 30u, 40u})
      w.Match(3, d);
    w.OldDistance(row.k, 5);
    w.EndOfData();
    DecoderHarness h;
    EXPECT_TRUE(h.Decode(w.Packed(), w.Expected().size()) == w.Expected()) << "symbol " << 259 + row.k;
    const Lz29Decoder& d = h.Decoder();
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(row.expected[i], d.OldDistances[i]) << "symbol " << 259 + row.k << ", entry " << i;
    EXPECT_EQ(row.expected[0], d.LastDistance);
    EXPECT_EQ(5u, d.LastLength);
  }
}

// A solid chain: the second entry goes on with the tables of the first (end mark without the
// bit), the third must start with a table block (end mark with it); matches reach back across
// entries and the window wraps between them.
TEST(Lz29DecoderTest, SolidEntriesContinueTheWindowAndTables)
{
  std::mt19937 rng(5);
  LzStreamWriter w;
  DecoderHarness h;

  w.Tables(Lengths::Flat());
  History(w, rng, 3000000);
  w.EndOfData(false);
  ASSERT_TRUE(h.Decode(w.Packed(), w.Expected().size()) == w.Expected());
  EXPECT_TRUE(h.Decoder().TablesRead);

  w.NextEntry();
  History(w, rng, 1500000);
  w.Match(50, 0x3FFFF0);
  w.Match(60, 0x400000);
  w.OldDistance(1, 40);
  w.EndOfData(true);
  ASSERT_TRUE(h.Decode(w.Packed(), w.Expected().size(), true) == w.Expected());
  EXPECT_FALSE(h.Decoder().TablesRead);

  w.NextEntry();
  Lengths other = Lengths::Flat();
  other.Main()['q'] = 2;
  w.Tables(other, true);
  w.Literals("qqq");
  w.OldDistance(2, 30);
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed(), w.Expected().size(), true) == w.Expected());
}

// The low-distance repeat is part of the solid state: an entry that ends with repeats left makes
// the next one take its first long distances without low symbols.
TEST(Lz29DecoderTest, SolidEntryGoesOnWithTheLowDistanceRepeat)
{
  std::mt19937 rng(8);
  LzStreamWriter w;
  DecoderHarness h;
  w.Tables(Lengths::Flat());
  History(w, rng, 80000);
  w.Match(5, 0x1238);
  w.Match(6, 0x3338, true);
  for (uint32_t i = 0; i < 5; i++)
    w.Match(4, 0x2008 + (i << 4));
  w.EndOfData(false);
  ASSERT_TRUE(h.Decode(w.Packed(), w.Expected().size()) == w.Expected());
  EXPECT_EQ(10, h.Decoder().LowDistanceRepeat);

  w.NextEntry();
  for (uint32_t i = 0; i < 10; i++)
    w.Match(7, 0x5008 + (i << 4));
  w.Match(7, 0x4443);
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed(), w.Expected().size(), true) == w.Expected());
  EXPECT_EQ(2u, h.Decoder().PrevLowDistance);
}

// A non-solid entry after others starts from scratch: old distances, last match and code
// lengths are forgotten, so a first repeat does nothing and deltas start from zero.
TEST(Lz29DecoderTest, NonSolidEntryForgetsTheDecoderState)
{
  DecoderHarness h;
  LzStreamWriter first;
  first.Tables(Lengths::Flat());
  first.Literals("some bytes");
  first.Match(5, 3);
  first.EndOfData();
  ASSERT_TRUE(h.Decode(first.Packed(), first.Expected().size()) == first.Expected());

  LzStreamWriter second;
  second.Tables(Lengths::Flat(), true);
  second.RepeatLast();
  second.Literals("xy");
  second.OldDistance(0, 4);
  second.EndOfData();
  // Old distance 0 after a reset copies each byte onto itself: the window still holds the first
  // entry's bytes there.
  EXPECT_EQ(std::string("xyme b"), ToString(h.Decode(second.Packed(), 6)));
}

// How an entry ends when its data is cut short, damaged or not for this decoder: the output is
// the decoded prefix (flushed once), and decoding never runs away.
TEST(Lz29DecoderTest, EntriesThatEndEarlyStopCleanly)
{
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  w.Literals("prefix that decodes");
  w.Match(30, 7);
  const std::vector<uint8_t> prefix = w.Expected();
  const std::vector<uint8_t> body = w.Packed();

  struct Case {
    const char* name;
    std::vector<uint8_t> packed;
    bool failAtEnd;
    size_t extraAtMost;  // bytes past the prefix that decoding the zeros after the data may add
  };
  // A read error ends the data before its last bytes are decoded: only a prefix comes out.
  std::vector<Case> cases;
  cases.push_back({"no end mark", body, false, 40});
  cases.push_back({"read error after the data", body, true, 40});
  {
    LzStreamWriter f = w;
    f.Symbol(f.MainCodes(), 257);
    f.Put(0xFFFFFFFF, 32);
    cases.push_back({"filter definition", f.Packed(), false, 0});
  }
  {
    LzStreamWriter p = w;
    p.Symbol(p.MainCodes(), 256);
    p.Put(1, 1);
    std::vector<uint8_t> bytes = p.Packed();
    for (uint8_t b : {0x80, 0x2F, 0x11, 0x22, 0x33, 0x44})
      bytes.push_back(b);
    cases.push_back({"PPMd block after an LZ block", bytes, false, 0});
  }
  for (const Case& c : cases) {
    for (int32_t maxRead : {0, 16}) {
      DecoderHarness h;
      const std::vector<uint8_t> out = h.Decode(c.packed, 1u << 30, false, maxRead, c.failAtEnd);
      if (!c.failAtEnd) {
        ASSERT_GE(out.size(), prefix.size()) << c.name;
      }
      const size_t common = std::min(out.size(), prefix.size());
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + common, prefix.begin())) << c.name;
      EXPECT_LE(out.size(), prefix.size() + c.extraAtMost) << c.name;
      EXPECT_EQ(1u, DeliveryCount(h.Stream())) << c.name << ": one final flush";
      // The bytes past the end read as zeros without asking the stream again.
      EXPECT_EQ(0u, ReadsAfterEnd(h.Stream())) << c.name;
    }
  }

  // A PPMd block header at the start, and empty input: nothing is written at all.
  for (const std::vector<uint8_t>& packed : {std::vector<uint8_t>{0x80, 0x2F, 0x11, 0x22, 0x33}, std::vector<uint8_t>{}}) {
    DecoderHarness h;
    EXPECT_TRUE(h.Decode(packed, 100).empty());
    EXPECT_EQ(0u, DeliveryCount(h.Stream()));
    EXPECT_EQ(0u, ReadsAfterEnd(h.Stream()));
  }
}

// Degenerate code sets decode without faults and as the limit search says.
TEST(Lz29DecoderTest, DegenerateMainTables)
{
  struct Case {
    const char* name;
    std::function<void(Lengths&)> shape;
    std::function<void(LzStreamWriter&)> bits;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"all zero: each symbol takes 15 bits and is literal 0",
       [](Lengths& l) { std::memset(l.Main(), 0, kMain); },
       [](LzStreamWriter& w) {
         w.Put(0x7FFF, 15);
         w.Put(0x1234, 15);
       },
       {0, 0}},
      {"one code: bit 0 gives it",
       [](Lengths& l) {
         std::memset(l.Main(), 0, kMain);
         l.Main()['K'] = 1;
       },
       [](LzStreamWriter& w) { w.Put(0, 2); },
       {'K', 'K'}},
      {"over-full: every symbol length 1, bits 0 and 1 give symbols 0 and 1",
       [](Lengths& l) { std::memset(l.Main(), 1, kMain); },
       [](LzStreamWriter& w) { w.Put(0b01, 2); },
       {0, 1}},
  };
  for (const Case& c : cases) {
    Lengths lengths = Lengths::Flat();
    c.shape(lengths);
    std::vector<LengthItem> items;
    for (uint8_t l : lengths.All)
      items.push_back({l});
    LzStreamWriter w;
    w.RawTables(items, false);
    c.bits(w);
    DecoderHarness h;
    EXPECT_TRUE(h.Decode(w.Packed(), c.expected.size()) == c.expected) << c.name;
  }
}

// The output stops at the destination size: bytes past it are never written, and a long entry
// stops decoding at the first flush past the size.
TEST(Lz29DecoderTest, OutputIsCappedAtTheDestinationSize)
{
  std::mt19937 rng(3);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  History(w, rng, 9000000);
  w.EndOfData();

  for (uint64_t cap : {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(0x400000), uint64_t(5000000)}) {
    DecoderHarness h;
    const std::vector<uint8_t> out = h.Decode(w.Packed(), cap);
    ASSERT_EQ(cap, out.size()) << "cap " << cap;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), w.Expected().begin())) << "cap " << cap;
    // The first flush comes after about 4 MB: beyond the cap decoding ends there.
    EXPECT_LT(h.Decoder().WrittenCount, uint64_t(w.Expected().size())) << "cap " << cap;
  }
  DecoderHarness h;
  EXPECT_TRUE(h.Decode(w.Packed(), w.Expected().size()) == w.Expected());
  EXPECT_EQ(w.Expected().size(), h.Decoder().WrittenCount);
}

TEST(Lz29DecoderTest, OtherVersionsDecodeNothing)
{
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  w.Literals("abc");
  w.EndOfData();
  const std::vector<uint8_t> packed = w.Packed();
  for (uint32_t version : {0u, 15u, 20u, 26u, 36u}) {
    DecoderHarness h;
    SetPackedInput(h.Stream(), packed.data(), packed.size());
    h.Decoder().DestinationSize = 3;
    h.Decoder().DecodeFile(version, false);
    EXPECT_EQ(0u, DeliveryCount(h.Stream())) << "version " << version;
    EXPECT_EQ(0u, h.Stream().PackedRead) << "version " << version;
  }
}


// Match copies against the byte-at-a-time rule over a masked window: short and long distances,
// overlaps, a source ahead of the destination, distance 0x400000, lengths around the sixteen and
// thirty-two bytes that a copy moves before it looks at the length, and copies that wrap at the
// window end on either side (a 287-byte PPMd match 10 bytes before the end among them). The bytes
// after the copy must keep their history.
TEST(Lz29DecoderTest, CopyMatchFollowsTheByteRule)
{
  struct Row {
    uint32_t position;
    uint32_t length;
    uint32_t distance;
  };
  const Row rows[] = {
      {1000, 2, 1},        {1000, 260, 1},     {1000, 200, 2},       {1000, 200, 7},
      {1000, 200, 8},      {1000, 257, 9},     {1000, 33, 300},      {5, 100, 40},
      {5, 100, 0x400000},  {5, 100, 0},        {5, 260, 0x3FFFFF},   {5, 260, 0x3FFFF9},
      {0x3FFFF6, 287, 2},  {0x3FFFF6, 287, 100}, {0x3FFF00, 256, 20}, {0x3FFF00, 257, 20},
      {100, 50, 150},      {0x3FFFFF, 3, 1},   {0x200000, 260, 0x200000},
      {1000, 2, 4},        {1000, 3, 5},       {1000, 15, 4},        {1000, 16, 8},
      {1000, 17, 16},      {1000, 31, 100},    {1000, 32, 4},        {1000, 33, 40},
      {1000, 2, 300},      {1000, 3, 9},       {1000, 8, 40},        {0x3FFEFC, 260, 9},
      {0x3FFFE0, 32, 64},
  };
  DecoderHarness h;
  Lz29Decoder& d = h.Decoder();
  std::mt19937 rng(17);
  std::vector<uint8_t> reference(0x400000);
  for (const Row& row : rows) {
    // Fresh bytes around both ends of the copy, the same in both windows.
    for (uint32_t p : {row.position, row.position - row.distance}) {
      for (uint32_t k = 0; k < 340; k++) {
        const uint32_t at = (p - 8 + k) & 0x3FFFFF;
        reference[at] = d.Window[at] = uint8_t(rng());
      }
    }
    uint32_t to = row.position;
    uint32_t from = (row.position - row.distance) & 0x3FFFFF;
    for (uint32_t k = 0; k < row.length; k++) {
      reference[to] = reference[from];
      to = (to + 1) & 0x3FFFFF;
      from = (from + 1) & 0x3FFFFF;
    }
    d.UnpackPosition = row.position;
    d.CopyMatch(row.length, row.distance);
    EXPECT_EQ(to, d.UnpackPosition) << "row at " << row.position << " length " << row.length;
    int mismatches = 0;
    for (uint32_t k = 0; k < row.length + 48 && mismatches < 3; k++) {
      const uint32_t at = (row.position - 8 + k) & 0x3FFFFF;
      if (reference[at] != d.Window[at]) {
        ADD_FAILURE() << "position " << row.position << ", length " << row.length << ", distance "
                      << row.distance << ": byte " << at << " differs";
        mismatches++;
      }
    }
  }
}

// Damaged input of every kind decodes without touching memory outside the buffers (the native
// build runs this under AddressSanitizer) and never writes past the destination size.
TEST(Lz29DecoderTest, DamagedStreamsStayInBounds)
{
  std::mt19937 rng(99);
  LzStreamWriter w;
  Lengths lengths = Lengths::Flat();
  lengths.Main()['e'] = 4;
  lengths.Main()[300 - 29] = 0;
  w.Tables(lengths);
  History(w, rng, 200000);
  w.NewBlock(Lengths::Flat(), true);
  History(w, rng, 100000);
  w.EndOfData();
  const std::vector<uint8_t> valid = w.Packed();

  DecoderHarness h;
  size_t total = 0;
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> packed;
    if (round % 3 == 0) {
      packed.resize(rng() % 3000);
      for (uint8_t& b : packed)
        b = uint8_t(rng());
    } else {
      packed = valid;
      for (int flips = 1 + int(rng() % 8); flips > 0; flips--)
        packed[rng() % packed.size()] ^= uint8_t(1u << (rng() % 8));
      if (round % 3 == 2)
        packed.resize(rng() % packed.size());
    }
    const uint64_t cap = rng() % 2 ? 500000 : rng() % 5000;
    const std::vector<uint8_t> out = h.Decode(packed, cap, round % 5 == 4, int32_t(rng() % 2 ? 0 : 16 + rng() % 100));
    ASSERT_LE(out.size(), cap) << "round " << round;
    total += out.size();
  }
  // Most damaged entries still decode a good part before they end.
  EXPECT_GT(total, size_t(1000000));
}

} // namespace
} // namespace lztest
