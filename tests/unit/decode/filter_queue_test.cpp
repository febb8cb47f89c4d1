// Filter definitions in LZ data and the queue of runs: what reaches the program, chained runs,
// blocks that are not complete at a flush or start in the window's next pass, blocks across the
// window end, the destination-size cap, the budget, and definitions that must fail the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoder_harness.h"
#include "lz_stream_writer.h"
#include "unit/vm/filter_code_writer.h"

namespace lztest {
namespace {

using namespace filtertest;
using Bytes = std::vector<uint8_t>;

void Define(LzStreamWriter& w, const Definition& d) { w.FilterDefinition(DefinitionBytes(d.Flags(), d.Body())); }

void Literals(LzStreamWriter& w, const Bytes& bytes)
{
  for (uint8_t b : bytes)
    w.Literal(b);
}

Bytes Pattern(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& b : out)
    b = uint8_t(rng());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

// XORs the block with the low byte of R0 in place.
Bytes XorCode()
{
  Assembler a;
  a.Emit(kMov, {R(1), I(0)});
  a.Label(1);
  a.Emit(kCmp, {R(1), R(4)});
  a.Emit(kJae, {L(2)});
  a.EmitB(kXor, {M(1), R(0)});
  a.Emit(kInc, {R(1)});
  a.Emit(kJmp, {L(1)});
  a.Label(2);
  a.Emit(kRet);
  return a.Code();
}

Bytes Xor(Bytes b, uint8_t key)
{
  for (uint8_t& x : b)
    x ^= key;
  return b;
}

// The one-channel delta filter's output for a block.
Bytes Undelta(const Bytes& b)
{
  Bytes out;
  uint8_t prev = 0;
  for (uint8_t x : b)
    out.push_back(prev = uint8_t(prev - x));
  return out;
}

// Replaces the block by 36 bytes: R0, R4, R5, R6, the header's R6 slot, written-count words and
// execution count, then the first byte of the block.
Bytes ReportCode()
{
  Assembler a;
  a.Emit(kMov, {A(0x1000), R(0)});
  a.Emit(kMov, {A(0x1004), R(4)});
  a.Emit(kMov, {A(0x1008), R(5)});
  a.Emit(kMov, {A(0x100C), R(6)});
  a.Emit(kMov, {A(0x1010), A(0x3C018)});
  a.Emit(kMov, {A(0x1014), A(0x3C024)});
  a.Emit(kMov, {A(0x1018), A(0x3C028)});
  a.Emit(kMov, {A(0x101C), A(0x3C02C)});
  a.Emit(kMovZx, {R(1), A(0)});
  a.Emit(kMov, {A(0x1020), R(1)});
  a.Emit(kMov, {A(0x3C020), I(0x1000)});
  a.Emit(kMov, {A(0x3C01C), I(36)});
  a.Emit(kRet);
  return a.Code();
}

Bytes Report(std::initializer_list<uint32_t> words)
{
  Bytes out;
  for (uint32_t w : words)
    for (int k = 0; k < 4; k++)
      out.push_back(uint8_t(w >> (8 * k)));
  return out;
}

std::vector<uint8_t> DecodeOne(LzStreamWriter& w, uint64_t destination = 1 << 30)
{
  DecoderHarness h;
  return h.Decode(w.Packed(), destination);
}

TEST(FilterQueueTest, RegistersAndHeaderReachTheProgram)
{
  const Bytes data = Pattern(130, 1);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Literals(w, Slice(data, 0, 100));
  // Mask 1000000: only R6 is given, and only the header keeps it; the run gets the count of
  // bytes written before its block.
  Define(w, Definition().Number(1).Start(0).Length(10).Reg(6, 99).Code(ReportCode()));
  Literals(w, Slice(data, 100, 10));
  // The same filter again: its last length, one more execution.
  Define(w, Definition().Start(10).Reg(0, 7));
  Literals(w, Slice(data, 110, 20));
  w.EndOfData();
  const Bytes expected = Cat({Slice(data, 0, 100), Report({0, 10, 0, 100, 99, 100, 0, 0, data[100]}),
                              Slice(data, 110, 10), Report({7, 10, 1, 146, 0, 146, 0, 1, data[120]})});
  EXPECT_EQ(expected, DecodeOne(w));
}

TEST(FilterQueueTest, RunsOnTheSameBlock)
{
  const Bytes data = Pattern(40, 2);
  // Text unescaping shortens the block to 7 bytes; a second run on the same start with length 7
  // filters that output, and only its output is written.
  const Bytes escaped = {'a', 2, 2, 'b', 2, 'C', 'c', 'd', 2, 'E'};
  const Bytes unescaped = {'a', 2, 'b', '#', 'c', 'd', '%'};
  {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 10));
    Define(w, Definition().Number(1).Start(0).Length(10).Code(StandardCode(kText)));
    Define(w, Definition().Number(2).Start(0).Length(7).Code(StandardCode(kDelta)).Reg(0, 1));
    Literals(w, escaped);
    Literals(w, Slice(data, 10, 10));
    w.EndOfData();
    EXPECT_EQ(Cat({Slice(data, 0, 10), Undelta(unescaped), Slice(data, 10, 10)}), DecodeOne(w));
  }
  // With another length the second run is no link of the chain: its start now lies behind what
  // was written, so in this entry it never runs.
  {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 10));
    Define(w, Definition().Number(1).Start(0).Length(10).Code(StandardCode(kText)));
    Define(w, Definition().Number(2).Start(0).Length(6).Code(StandardCode(kDelta)).Reg(0, 1));
    Literals(w, escaped);
    Literals(w, Slice(data, 10, 10));
    w.EndOfData();
    EXPECT_EQ(Cat({Slice(data, 0, 10), unescaped, Slice(data, 10, 10)}), DecodeOne(w));
  }
}

TEST(FilterQueueTest, RunsThatWaitForTheNextSolidEntry)
{
  const Bytes data = Pattern(100, 3);
  DecoderHarness h;
  // A block that starts beyond the decoded data: what comes before it is written, the run waits
  // and counts its R6 from the start of the entry in which it runs.
  {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 10));
    Define(w, Definition().Number(1).Start(20).Length(10).Code(ReportCode()));
    Literals(w, Slice(data, 10, 5));
    w.EndOfData();
    EXPECT_EQ(Slice(data, 0, 15), h.Decode(w.Packed(), 1000));
    w.NextEntry();
    Literals(w, Slice(data, 15, 30));
    w.EndOfData();
    EXPECT_EQ(Cat({Slice(data, 15, 15), Report({0, 10, 0, 15, 0, 15, 0, 0, data[30]}), Slice(data, 40, 5)}),
              h.Decode(w.Packed(), 1000, true));
  }
  // A block not complete when the entry ends: its output stops at the block's start.
  {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 5));
    Define(w, Definition().Number(0).Start(0).Length(20).Reg(0, 0x5A).Code(XorCode()));
    Literals(w, Slice(data, 5, 10));
    w.EndOfData();
    EXPECT_EQ(Slice(data, 0, 5), h.Decode(w.Packed(), 1000));
    w.NextEntry();
    Literals(w, Slice(data, 15, 15));
    w.EndOfData();
    EXPECT_EQ(Cat({Xor(Slice(data, 5, 20), 0x5A), Slice(data, 25, 5)}), h.Decode(w.Packed(), 1000, true));
  }
}

TEST(FilterQueueTest, BlocksAcrossTheWindowEndAndInItsNextPass)
{
  // Run A's block starts 0x100 bytes before the window end and wraps; run B, defined at the same
  // point, starts in the window's next pass. The first flush (near the window end, before A's
  // block) must pass B by; without that it would filter bytes of the first pass.
  std::mt19937 rng(4);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Bytes head = Pattern(1000, 5);
  Literals(w, head);
  Define(w, Definition().Number(1).Start(0x3FFF00 - 1000).Length(0x200).Reg(0, 0xC3).Code(XorCode()));
  Define(w, Definition().Number(2).Start(0x400000 - 1000 + 0x300).Length(0x100).Reg(0, 1).Code(StandardCode(kDelta)));
  // Long matches up to a little before the flush point, then single literals, so that the
  // first flush comes before A's block.
  while (w.Expected().size() < 0x3FF000) {
    w.Match(250, 300 + uint32_t(rng() % 500));
    w.Literal(uint8_t(rng()));
  }
  while (w.Expected().size() < 0x401000)
    w.Literal(uint8_t(rng()));
  w.EndOfData();
  Bytes expected = w.Expected();
  for (size_t i = 0x3FFF00; i < 0x400100; i++)
    expected[i] ^= 0xC3;
  const Bytes b = Undelta(Slice(expected, 0x400300, 0x100));
  std::copy(b.begin(), b.end(), expected.begin() + 0x400300);
  DecoderHarness h;
  const Bytes out = h.Decode(w.Packed(), expected.size());
  ASSERT_EQ(expected.size(), out.size());
  EXPECT_TRUE(out == expected);
}

// Nothing past the destination size reaches the stream, filter output included.
TEST(FilterQueueTest, DestinationSizeCapsEveryOutput)
{
  const Bytes data = Pattern(120, 6);
  const Bytes whole = Cat({Slice(data, 0, 50), Xor(Slice(data, 50, 20), 9), Slice(data, 70, 50)});
  struct Row {
    uint64_t destination;
    Bytes expected;
  };
  const Row rows[] = {
      {120, whole},
      {70, Slice(whole, 0, 70)},  // up to the end of the filter output exactly
      {60, Slice(whole, 0, 60)},  // inside the filter output
      {30, Slice(whole, 0, 30)},  // inside the plain data before the block
      {0, {}},
  };
  for (const Row& row : rows) {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 50));
    Define(w, Definition().Number(1).Start(0).Length(20).Reg(0, 9).Code(XorCode()));
    Literals(w, Slice(data, 50, 70));
    w.EndOfData();
    EXPECT_EQ(row.expected, DecodeOne(w, row.destination)) << row.destination;
  }

  // One-byte blocks whose runs each name an output of 0x3FFFF bytes: the stream gets the first
  // run's output up to the size (its block byte, then the untouched zeros of filter memory), and
  // decoding ends at that flush.
  Assembler big;
  big.Emit(kMov, {A(0x3C01C), I(0x3FFFF)});
  big.Emit(kRet);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Define(w, Definition().Number(1).Start(0).Length(1).Code(big.Code()));
  for (int k = 0; k < 64; k++) {
    if (k > 0)
      Define(w, Definition().Start(0));
    w.Literal(data[k]);
  }
  w.EndOfData();
  for (uint32_t destination : {1u, 64u, 0x3C000u, 0x40000u}) {
    const Bytes out = DecodeOne(w, destination);
    ASSERT_EQ(destination, out.size());
    EXPECT_EQ(data[0], out[0]);
    // The global area from 0x3C000 on holds the run's header.
    EXPECT_TRUE(std::all_of(out.begin() + 1, out.begin() + std::min(destination, 0x3C000u), [](uint8_t b) { return b == 0; }))
        << destination;
    if (destination == 0x40000u) {
      EXPECT_EQ(data[1], out[0x3FFFF]);  // the second run's block byte
    }
  }
}

TEST(FilterQueueTest, BudgetDisablesTheFilterForLaterRuns)
{
  // The program names a 3-byte output and loops: the run ends at the budget with that output;
  // the next run of the filter ends at once and leaves its block as it is.
  Assembler a;
  a.Emit(kMov, {A(0x3C01C), I(3)});
  a.Label(1);
  a.Emit(kJmp, {L(1)});
  const Bytes data = Pattern(40, 7);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Define(w, Definition().Number(1).Start(0).Length(10).Code(a.Code()));
  Literals(w, Slice(data, 0, 20));
  Define(w, Definition().Start(0));
  Literals(w, Slice(data, 20, 20));
  w.EndOfData();
  EXPECT_EQ(Cat({Slice(data, 0, 3), Slice(data, 10, 10), Slice(data, 20, 20)}), DecodeOne(w));
}

TEST(FilterQueueTest, NumberZeroDropsEveryFilterAndRun)
{
  const Bytes data = Pattern(60, 8);
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Define(w, Definition().Number(1).Start(10).Length(10).Reg(0, 1).Code(XorCode()));
  Literals(w, Slice(data, 0, 5));
  // Drops the XOR run before it ran: its block is written as it stands.
  Define(w, Definition().Number(0).Start(25).Length(10).Reg(0, 1).Code(StandardCode(kDelta)));
  Literals(w, Slice(data, 5, 40));
  w.EndOfData();
  EXPECT_EQ(Cat({Slice(data, 0, 30), Undelta(Slice(data, 30, 10)), Slice(data, 40, 5)}), DecodeOne(w));
}

// Definitions that fail: the entry ends there, and what was decoded before is written.
TEST(FilterQueueTest, DefinitionsThatEndTheEntry)
{
  const Bytes xorCode = XorCode();
  auto body = [](const Definition& d) { return d.Body(); };
  const Definition valid = Definition().Number(1).Start(0).Length(4).Code(xorCode);
  struct Row {
    const char* what;
    Bytes bytes;
  };
  Bytes longBody = body(valid);
  longBody.resize(0x8001, 0);
  Bytes cut = body(valid);
  cut.pop_back();
  const Row rows[] = {
      {"body longer than 0x8000 bytes", DefinitionBytes(valid.Flags(), longBody, 7)},
      {"fields past the body", DefinitionBytes(valid.Flags(), cut)},
      {"a filter number two past the last", DefinitionBytes(valid.Flags(), body(Definition(valid).Number(2)))},
      {"a new filter without code", DefinitionBytes(valid.Flags(), body(Definition(valid).Code({})))},
      {"no code at all", DefinitionBytes(Definition(valid).Flags(), body(Definition().Number(1).Start(0).Length(4)))},
      {"user data longer than the body", [&] {
         Definition d = Definition(valid).User(Bytes(10, 1));
         Bytes b = d.Body();
         b.resize(b.size() - 3);
         return DefinitionBytes(d.Flags(), b);
       }()},
  };
  const Bytes data = Pattern(30, 9);
  for (const Row& row : rows) {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Literals(w, Slice(data, 0, 10));
    w.FilterDefinition(row.bytes);
    Literals(w, Slice(data, 10, 20));
    w.EndOfData();
    EXPECT_EQ(Slice(data, 0, 10), DecodeOne(w)) << row.what;
  }
  // The same definition whole decodes on.
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Literals(w, Slice(data, 0, 10));
  Define(w, Definition(valid).Reg(0, 3));
  Literals(w, Slice(data, 10, 20));
  w.EndOfData();
  EXPECT_EQ(Cat({Slice(data, 0, 10), Xor(Slice(data, 10, 4), 3), Slice(data, 14, 16)}), DecodeOne(w));
}

TEST(FilterQueueTest, FilterWhoseCodeWasRefusedRunsAsNothing)
{
  // The definition fails for want of code, but leaves its filter and its queued run. In the
  // next solid entry that run, which never got its header, gives no output for its block, and a
  // new run of the filter, which has no commands, leaves its block as it is.
  const Bytes data = Pattern(40, 10);
  DecoderHarness h;
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  Literals(w, Slice(data, 0, 10));
  w.FilterDefinition(DefinitionBytes(Definition::kNumber | Definition::kLength, Definition().Number(1).Start(0).Length(5).Code({}).Body()));
  w.EndOfData();
  h.Decode(w.Packed(), 100);
  w.NextEntry();
  Define(w, Definition().Start(10).Length(8));
  Literals(w, Slice(data, 10, 20));
  w.EndOfData();
  EXPECT_EQ(Slice(data, 15, 15), h.Decode(w.Packed(), 100, true));
}

TEST(FilterQueueTest, WaitingRunsAreLimited)
{
  // Runs whose blocks lie far ahead wait; 4096 may wait at once, the next definition fails.
  for (int runs : {4096, 4097}) {
    LzStreamWriter w;
    w.Tables(Lengths::Flat());
    Define(w, Definition().Number(1).Start(100000).Length(4).Code(XorCode()));
    for (int i = 1; i < runs; i++)
      Define(w, Definition().Start(100000));
    Literals(w, {1, 2, 3});
    w.EndOfData();
    EXPECT_EQ(runs == 4096 ? Bytes({1, 2, 3}) : Bytes(), DecodeOne(w)) << runs;
  }
}

} // namespace
} // namespace lztest
