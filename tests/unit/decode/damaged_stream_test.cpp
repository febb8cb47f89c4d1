// Thousands of damaged, cut and random entries, alone and as solid successors, decoded by the
// product and by the plain reference decoder: the outputs must agree byte for byte (so the lookup
// tables, the word copies, the input refills and the end of the data behave as the rules say on
// any input, and the stream is not asked again once it has answered 0), and under the native
// build's AddressSanitizer no access may leave the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "decoder_harness.h"
#include "lz_stream_writer.h"
#include "reference_decoder.h"
#include "unit/vm/filter_code_writer.h"

namespace lztest {
namespace {

struct Entry {
  std::vector<uint8_t> Packed;
  size_t TableBytes;  // the bytes that the first table block reaches into
};

// A filter definition of a varied kind: a new standard or small custom filter, the last filter
// again, a reset to filter 0; blocks that start here or a little ahead, with registers and user
// data now and then.
void RandomDefinition(LzStreamWriter& w, std::mt19937& rng, int& filters)
{
  using namespace filtertest;
  Definition d;
  d.Start(rng() % 3 == 0 ? rng() % 300 : 0);
  d.Length(8 + rng() % 600);
  const uint32_t pick = rng() % 6;
  if (pick == 0 && filters > 0) {
    // The last filter again, with its last length half the time.
    if (rng() % 2)
      d.hasLength = false;
  } else {
    const bool reset = pick == 1 || filters == 0;
    d.Number(reset ? 0 : uint32_t(filters) + 1);
    filters = reset ? 1 : filters + 1;
    if (rng() % 2) {
      d.Code(StandardCode(Standard(rng() % 7)));
    } else {
      // XOR the block with R0, byte by byte, and keep some global data for the next run.
      Assembler a;
      a.Emit(kMov, {R(1), I(0)});
      a.Label(1);
      a.EmitB(kXor, {M(1), R(0)});
      a.Emit(kInc, {R(1)});
      a.Emit(kCmp, {R(1), R(4)});
      a.Emit(kJb, {L(1)});
      a.Emit(kMov, {A(0x3C030), I(rng() % 40)});
      a.Emit(kRet);
      d.Code(a.Code());
    }
  }
  if (rng() % 2)
    d.Reg(0, rng() % 5).Reg(1, rng() % 7);
  if (rng() % 4 == 0)
    d.User({uint8_t(rng()), uint8_t(rng())});
  w.FilterDefinition(DefinitionBytes(d.Flags(), d.Body()));
}

// A valid entry with every kind of token over tables of varied shape: skewed main and
// distance codes, and in its second block a deep low-distance code and code lengths as deltas;
// some entries carry filter definitions.
Entry ValidEntry(std::mt19937& rng)
{
  LzStreamWriter w;
  Lengths first = Lengths::Flat();
  for (int i = 0; i < 8; i++)
    first.Main()[rng() % 256] = uint8_t(5 + rng() % 3);
  first.Main()[256 + rng() % 43] = 12;
  first.Distance()[rng() % 60] = 3;
  // Some equal lengths as repeats, so that the block ends at a varying bit.
  std::vector<LengthItem> items;
  for (int i = 0; i < kAll;) {
    int run = 1;
    while (i + run < kAll && run < 10 && first.All[i + run] == first.All[i])
      run++;
    if (i > 0 && first.All[i] == first.All[i - 1] && run >= 3 && rng() % 2) {
      items.push_back({16, uint32_t(run - 3)});
      i += run;
    } else {
      items.push_back({first.All[i]});
      i++;
    }
  }
  w.RawTables(items, false);
  w.SetCodes(first);
  const size_t tableBytes = w.Packed().size();
  for (int i = 0; i < 300; i++)
    w.Literal(uint8_t(rng() % 40 + 'A'));
  const bool withFilters = rng() % 2 == 0;
  int filters = 0;
  for (int i = 0; i < 120; i++) {
    if (withFilters && rng() % 10 == 0)
      RandomDefinition(w, rng, filters);
    switch (rng() % 7) {
    case 0:
      w.Literal(uint8_t(rng()));
      break;
    case 1:
      w.Match(3 + rng() % 200, 1 + rng() % 4000);
      break;
    case 2:
      w.OldDistance(int(rng() % 4), 2 + rng() % 200);
      break;
    case 3:
      w.ShortDistance(1 + rng() % 256);
      break;
    case 4:
      w.RepeatLast();
      break;
    case 5:
      w.Match(5 + rng() % 20, 0x2000 + rng() % 0x3FE000);
      break;
    default: {
      // Long distances that share their low four bits: the first codes them, the second sets
      // the low-distance repeat, the next fifteen take them without a symbol.
      const uint32_t low = rng() % 16;
      for (int k = 0; k < 17; k++)
        w.Match(5 + rng() % 20, ((0x2000 + rng() % 0x3FE000) & ~15u) + low + 1, k == 1);
      break;
    }
    }
    if (i == 60) {
      Lengths second = Lengths::Flat();
      for (int k = 0; k < 17; k++)
        second.Low()[k] = uint8_t(k < 15 ? k + 1 : 15);
      w.NewBlock(second, true);
    }
  }
  w.EndOfData(rng() % 2 == 0);
  return {w.Packed(), tableBytes};
}

std::vector<uint8_t> Damaged(std::mt19937& rng, const Entry& valid)
{
  std::vector<uint8_t> packed = valid.Packed;
  switch (rng() % 5) {
  case 0:  // bit flips
    for (int flips = 1 + int(rng() % 6); flips > 0; flips--)
      packed[rng() % packed.size()] ^= uint8_t(1u << (rng() % 8));
    break;
  case 1:  // cut short
    packed.resize(rng() % packed.size());
    break;
  case 2:  // cut at the end of the first table block, so that its last lengths run past the data
    packed.resize(valid.TableBytes - 1 - rng() % 2);
    break;
  case 3:  // a stretch overwritten with noise
    for (size_t at = rng() % packed.size(), n = 1 + rng() % 40; n > 0 && at < packed.size(); n--, at++)
      packed[at] = uint8_t(rng());
    break;
  default:  // bytes inserted, so everything after them is misaligned
    packed.insert(packed.begin() + long(rng() % packed.size()), 1 + rng() % 3, uint8_t(rng()));
    break;
  }
  return packed;
}

// Random bytes after a table header whose lengths are random but small, so that decoding goes a
// long way through incomplete and over-full codes before it ends.
std::vector<uint8_t> RandomAfterTables(std::mt19937& rng)
{
  BitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 20; i++)
    w.Put(rng() % 5 == 0 ? 0 : 1 + rng() % 6, 4);
  std::vector<uint8_t> packed = w.Bytes();
  for (size_t n = rng() % 6000; n > 0; n--)
    packed.push_back(uint8_t(rng()));
  return packed;
}

TEST(DamagedStreamTest, ProductAndReferenceDecodersAgreeOnAnyInput)
{
  std::mt19937 rng(2024);
  std::vector<Entry> valid;
  for (int i = 0; i < 24; i++)
    valid.push_back(ValidEntry(rng));
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  // Both keep their windows from entry to entry, so stale history must match as well.
  DecoderHarness h;
  ReferenceDecoder reference;
  size_t decoded = 0;
  bool diverged = false;
  for (int round = 0; round < 3000; round++) {
    std::vector<uint8_t> packed;
    switch (round % 5) {
    case 0:
      packed = valid[rng() % valid.size()].Packed;
      break;
    case 1:
    case 2:
      packed = Damaged(rng, valid[rng() % valid.size()]);
      break;
    case 3:
      packed = RandomAfterTables(rng);
      break;
    default:
      packed.resize(rng() % 400);
      for (uint8_t& b : packed)
        b = uint8_t(rng());
      break;
    }
    // Half the entries go on from the state that the previous, often damaged, one left.
    const bool solid = rng() % 2 == 0 && !diverged;
    const std::vector<uint8_t> expected = reference.Decode(packed, solid);
    const int32_t maxRead = round % 3 == 0 ? int32_t(16 * (1 + rng() % 4)) : 0;
    const std::vector<uint8_t> out = h.Decode(packed, uint64_t(1) << 40, solid, maxRead);
    // Once the stream has answered 0, the zeros after the data come without asking it again, in
    // LZ and PPMd blocks alike.
    ASSERT_EQ(0u, ReadsAfterEnd(h.Stream())) << "round " << round << ", reads of " << maxRead;
    diverged = reference.MetUnmodelled();
    if (diverged) {
      // Past a PPMd block header only the product decodes; the LZ part before it must agree,
      // and both start again from zeroed memories and a non-solid entry.
      ASSERT_GE(out.size(), expected.size()) << "round " << round;
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << "round " << round;
      reference.ClearMemory();
      std::memset(h.Decoder().Window, 0, DecoderWindowSize);
      if (h.Decoder().Machine.Memory)
        std::memset(h.Decoder().Machine.Memory, 0, FilterMemorySize);
      continue;
    }
    ASSERT_EQ(expected.size(), out.size()) << "round " << round << ", solid " << solid << ", reads of " << maxRead;
    ASSERT_TRUE(out == expected) << "round " << round << ", solid " << solid << ", reads of " << maxRead;
    decoded += out.size();
  }
  // The damaged entries still decode a good way before they end.
  EXPECT_GT(decoded, size_t(5000000));
}

} // namespace
} // namespace lztest
