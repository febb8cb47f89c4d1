// Entries of PPMd blocks made by the test-side encoder (tools/ppmd_encoder.h, written apart from the
// product's model) and decoded by the product: every order class, restarts in a small memory,
// every escape code, blocks that follow blocks, solid chains, filters sent in PPMd bytes, the
// window's end, and entries that are cut or damaged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "tools/ppmd_encoder.h"
#include "unit/vm/filter_code_writer.h"

namespace lztest {
namespace {

using Bytes = std::vector<uint8_t>;

// Sentences of made-up words: long contexts repeat often enough to reach the higher orders.
Bytes Prose(size_t size, uint32_t seed)
{
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "tor", "ux", "pri", "sa", "ve", "dun", "el", "ro"};
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 150; i++) {
    std::string w;
    for (uint32_t k = 1 + rng() % 3; k > 0; k--)
      w += syllables[rng() % 12];
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < size) {
    for (uint32_t n = 3 + rng() % 9; n > 0; n--) {
      // Zipf-like: low word numbers much more often.
      const std::string& w = words[(rng() % 150) * (rng() % 150) / 150];
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(' ');
    }
    out.back() = rng() % 4 ? '.' : ',';
    out.push_back(rng() % 5 ? ' ' : '\n');
  }
  out.resize(size);
  return out;
}

Bytes Random(size_t size, uint32_t seed)
{
  std::mt19937 rng(seed);
  Bytes out(size);
  for (uint8_t& b : out)
    b = uint8_t(rng());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

// Orders from every class of the header (2 to 16, then 19 to 64) on text, random and zero data,
// in 1 MB, where the higher orders run out of memory and restart several times within one entry.
// The input arrives whole and in reads of 16 bytes.
TEST(PpmdEntryTest, RoundTripsAtEveryOrderWithRestarts)
{
  struct Data {
    const char* Name;
    Bytes Content;
  };
  const Data data[] = {{"text", Prose(200000, 1)}, {"random", Random(40000, 2)}, {"zeros", Bytes(60000, 0)}};
  uint32_t mostRestarts = 0;
  for (uint32_t order : {2u, 3u, 4u, 6u, 8u, 16u, 64u}) {
    for (const Data& d : data) {
      ppmdenc::StreamWriter w;
      w.BeginEntry(false);
      w.BeginBlock(order, 1);
      w.Text(d.Content);
      w.EndOfData();
      mostRestarts = std::max(mostRestarts, w.Restarts());
      ASSERT_EQ(d.Content, w.Expected);
      for (int32_t maxRead : {0, 16}) {
        DecoderHarness h;
        const Bytes out = h.Decode(w.Packed, d.Content.size(), false, maxRead);
        EXPECT_TRUE(out == d.Content) << d.Name << " at order " << order << ", reads of " << maxRead;
      }
    }
  }
  EXPECT_GE(mostRestarts, 3u);
}

// Every code after the escape byte, a new escape byte, a new model and order 1 in later blocks.
TEST(PpmdEntryTest, EscapeCodesAndBlocksAfterBlocks)
{
  const Bytes text = Prose(3000, 3);
  ppmdenc::StreamWriter w;
  w.BeginEntry(false);
  w.BeginBlock(6, 2);
  w.Text(Slice(text, 0, 1000));
  // The escape byte as a literal, with code 1 and with codes that mean nothing either.
  w.Literal(2, 1);
  w.Literal(2, 7);
  w.Literal(2, 255);
  w.LongMatch(32, 2);      // the code bytes 00 00 00 00
  w.LongMatch(287, 900);   // the longest
  w.ByteRun(4);            // length byte 0
  w.ByteRun(259);          // length byte 255
  w.Literal('x');
  w.EndBlock();
  // The next block goes on with the model and makes 'q' the escape byte: 2 is a plain byte now.
  w.BeginBlock(0, 0, 'q');
  w.Text({'q', 2, 'q', 'r'});
  w.LongMatch(40, 1500);
  w.EndBlock();
  // A new model of another order and size in the same entry.
  w.BeginBlock(3, 1);
  w.Text(Slice(text, 1000, 2000));
  w.EndOfData();
  DecoderHarness h;
  EXPECT_TRUE(h.Decode(w.Packed, w.Expected.size()) == w.Expected);
  EXPECT_EQ('q', h.Decoder().EscapeByte);

  // Order 1 in a later block ends the data and releases the memory.
  ppmdenc::StreamWriter v;
  v.BeginEntry(false);
  v.BeginBlock(4, 1);
  v.Text(Slice(text, 0, 500));
  v.EndBlock();
  Bytes packed = v.Packed;
  for (uint8_t b : {0xA0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55})
    packed.push_back(b);
  EXPECT_TRUE(h.Decode(packed, 10000) == Slice(text, 0, 500));
  EXPECT_EQ(0u, h.Decoder().Ppmd.Memory.Size);
}

// The model lives on from entry to entry: a solid entry and even a non-solid one may go on with
// it; a non-solid entry takes escape byte 2 again. After a byte that failed, nothing goes on.
TEST(PpmdEntryTest, TheModelGoesOnAcrossEntriesUnlessAByteFailed)
{
  const Bytes text = Prose(30000, 4);
  ppmdenc::StreamWriter w;
  DecoderHarness h;
  w.BeginEntry(false);
  w.BeginBlock(8, 1, 'e');
  w.Text(Slice(text, 0, 10000));
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed, 10000) == Slice(text, 0, 10000));
  w.BeginEntry(true);
  w.BeginBlock();
  w.Text(Slice(text, 10000, 10000));
  w.LongMatch(100, 15000);
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed, w.Expected.size(), true) == w.Expected);
  w.BeginEntry(false);
  w.BeginBlock();
  w.Text(Slice(text, 20000, 10000));
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed, 10000) == Slice(text, 20000, 10000));

  // A first byte that cannot be decoded (count 257 of 257), then a solid entry and a non-solid
  // one that would go on with the model: both end at once.
  EXPECT_TRUE(h.Decode({0xA5, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 100).empty());
  EXPECT_TRUE(h.Decoder().PpmdError);
  w.BeginEntry(true);
  w.BeginBlock();
  w.Text(Slice(text, 0, 100));
  w.EndOfData();
  EXPECT_TRUE(h.Decode(w.Packed, 100, true).empty());
  EXPECT_TRUE(h.Decode(w.Packed, 100, false).empty());
}

// Long matches of up to 287 bytes: the decoder keeps enough room before unwritten data that no
// match overwrites a byte before it is written. The first flush comes when fewer free bytes than
// the margin are left; a match of 287 bytes that starts 280 bytes before the window is full must
// wait for it. Matches also cross the window's end, several passes of it, and so does a run of
// literals.
TEST(PpmdEntryTest, LongMatchesAroundTheWindow)
{
  std::mt19937 rng(5);
  ppmdenc::StreamWriter w;
  w.BeginEntry(false);
  w.BeginBlock(2, 1);
  w.Text(Random(2000, 6));
  while (w.Expected.size() + 287 + 300 < 0x400000 - 280)
    w.LongMatch(287, 300 + rng() % 1500);
  while (w.Expected.size() < 0x400000 - 280)
    w.Literal(uint8_t(rng()));
  w.LongMatch(287, 1000);
  while (w.Expected.size() < 9000000) {
    if (w.Expected.size() + 600 > 2 * 0x400000 && w.Expected.size() < 2 * 0x400000) {
      while (w.Expected.size() < 2 * 0x400000 + 300)
        w.Literal(uint8_t(rng()));
      continue;
    }
    w.LongMatch(255 + rng() % 33, 300 + rng() % 1500);
    if (rng() % 4 == 0)
      w.Literal(uint8_t(rng()));
  }
  w.EndOfData();
  DecoderHarness h;
  const Bytes out = h.Decode(w.Packed, w.Expected.size());
  ASSERT_EQ(w.Expected.size(), out.size());
  EXPECT_TRUE(out == w.Expected);
  // Capped at a size in the middle: nothing past it.
  EXPECT_TRUE(h.Decode(w.Packed, 5000000) == Slice(w.Expected, 0, 5000000));
}

// A delta filter defined in PPMd bytes runs on the block it names, as one from an LZ block would.
TEST(PpmdEntryTest, FilterDefinitionsInPpmdBytes)
{
  using namespace filtertest;
  const Bytes text = Prose(4000, 7);
  const Bytes block = Random(300, 8);
  Bytes undelta;
  uint8_t previous = 0;
  for (uint8_t x : block)
    undelta.push_back(previous = uint8_t(previous - x));

  ppmdenc::StreamWriter w;
  w.BeginEntry(false);
  w.BeginBlock(6, 1);
  w.Text(Slice(text, 0, 1000));
  // User data that the filter does not look at makes a definition of some 3000 bytes, most of
  // one item's input: with reads of 16 bytes the model takes its bytes as they arrive.
  const Definition delta =
      Definition().Number(1).Start(0).Length(300).Reg(0, 1).Code(StandardCode(kDelta)).User(Random(3000, 11));
  w.Filter(DefinitionBytes(delta.Flags(), delta.Body()));
  w.Text(block);
  w.Text(Slice(text, 1000, 1000));
  w.EndOfData();
  DecoderHarness h;
  Bytes expected = Slice(text, 0, 1000);
  expected.insert(expected.end(), undelta.begin(), undelta.end());
  expected.insert(expected.end(), text.begin() + 1000, text.begin() + 2000);
  for (int32_t maxRead : {0, 16})
    EXPECT_TRUE(h.Decode(w.Packed, expected.size(), false, maxRead) == expected) << "reads of " << maxRead;

  // A body longer than the definition reader (16-bit length 0x8001) is refused at once; one
  // whose bytes run out with the input fails there and queues nothing.
  for (bool cut : {false, true}) {
    ppmdenc::StreamWriter v;
    v.BeginEntry(false);
    v.BeginBlock(6, 1);
    v.Text(Slice(text, 0, 500));
    if (cut) {
      v.Filter({0x07, 0x01, 0x00, 0x11});
      v.Cut();
    } else {
      v.Filter({0x07, 0x80, 0x01});
      v.Text(Slice(text, 500, 500));
      v.EndOfData();
    }
    EXPECT_TRUE(h.Decode(v.Packed, 2000) == Slice(text, 0, 500)) << "cut " << cut;
    for (int32_t i = 0; i < h.Decoder().PendingStack.Count; i++)
      EXPECT_EQ(nullptr, h.Decoder().PendingStack[i]) << "cut " << cut;
  }
}

// Entries cut short, with a read error at the end, or damaged: decoding ends cleanly (and, in the
// native build, without touching memory outside its buffers); a cut entry gives what its bytes
// held and at most a few bytes decoded from the zeros after them.
TEST(PpmdEntryTest, CutAndDamagedEntriesEndCleanly)
{
  const Bytes text = Prose(60000, 9);
  ppmdenc::StreamWriter w;
  w.BeginEntry(false);
  w.BeginBlock(16, 1);
  w.Text(text);
  w.EndOfData();
  const Bytes valid = w.Packed;

  DecoderHarness h;
  std::mt19937 rng(10);
  for (size_t cut : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(7), valid.size() / 3, valid.size() - 5}) {
    for (bool failAtEnd : {false, true}) {
      const Bytes packed = Slice(valid, 0, cut);
      const Bytes out = h.Decode(packed, text.size(), false, int32_t(rng() % 2 ? 0 : 16), failAtEnd);
      size_t same = 0;
      while (same < out.size() && out[same] == text[same])
        same++;
      // About four bytes of text a packed byte: the decoded prefix covers most of what was read.
      EXPECT_GE(same + 4 * 64, std::min(text.size(), cut * 3)) << "cut at " << cut;
      EXPECT_LE(out.size(), same + 64) << "cut at " << cut;
    }
  }
  for (int round = 0; round < 200; round++) {
    Bytes packed = valid;
    for (int flips = 1 + int(rng() % 4); flips > 0; flips--)
      packed[6 + rng() % (packed.size() - 6)] ^= uint8_t(1u << (rng() % 8));
    const Bytes out = h.Decode(packed, text.size() + 1000, round % 2 == 1, int32_t(round % 3 == 0 ? 16 : 0));
    EXPECT_LE(out.size(), text.size() + 1000);
  }
}

} // namespace
} // namespace lztest
