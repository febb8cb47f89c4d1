// The native transforms: worked examples of each, their size limits, and registers that would
// reach outside filter memory (the sanitizers of the native build check every access).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "vm/filter_machine.h"
#include "vm/standard_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Transform {
  FilterMachine m;
  Transform() { m.ReserveMemory(); }

  // Runs kind over block with the registers a definition would give, after filling the memory
  // behind the block with fill; answers the output block the header names afterwards.
  Bytes Run(StandardFilterKind kind, const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0,
            uint8_t fill = 0)
  {
    std::memset(m.Memory, fill, GlobalAreaAddress);
    std::memcpy(m.Memory, block.data(), block.size());
    return RunSized(kind, uint32_t(block.size()), r0, r1, r6);
  }

  Bytes RunSized(StandardFilterKind kind, uint32_t size, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0)
  {
    uint8_t* const header = m.Memory + GlobalAreaAddress;
    StoreLe32(header + FilterGlobalHeader::OutputSize, size);
    StoreLe32(header + FilterGlobalHeader::OutputPosition, 0);
    m.Registers[0] = r0;
    m.Registers[1] = r1;
    m.Registers[4] = size;
    m.Registers[6] = r6;
    m.RunStandardFilter(kind);
    Position = LoadLe32(header + FilterGlobalHeader::OutputPosition);
    const uint32_t outSize = LoadLe32(header + FilterGlobalHeader::OutputSize);
    if (Position >= FilterMemorySize || outSize > FilterMemorySize - Position)
      return {};
    return Bytes(m.Memory + Position, m.Memory + Position + outSize);
  }

  uint32_t Position = 0;
};

struct Row {
  const char* what;
  StandardFilterKind kind;
  Bytes in;
  uint32_t r0, r1, r6;
  Bytes out;
};

TEST(StandardFiltersTest, WorkedExamples)
{
  const auto X = StandardFilterKind::X86Call;
  const auto XJ = StandardFilterKind::X86CallJump;
  const auto D = StandardFilterKind::Delta;
  const auto RGB = StandardFilterKind::Rgb24;
  const auto AU = StandardFilterKind::Audio;
  const auto T = StandardFilterKind::TextUnescape;
  const Row rows[] = {
      {"call to 0 from position 1", X, {0xE8, 0, 0, 0, 0}, 0, 0, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"negative address back into range", X, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0x00}},
      {"address of 16 MB or more stays", X, {0xE8, 0, 0, 0, 1}, 0, 0, 0, {0xE8, 0, 0, 0, 1}},
      {"negative address that stays negative", X, {0xE8, 0, 0, 0, 0x80}, 0, 0, 0, {0xE8, 0, 0, 0, 0x80}},
      {"offset from R6", X, {0xE8, 0x10, 0, 0, 0}, 0, 0, 0x100, {0xE8, 0x0F, 0xFF, 0xFF, 0xFF}},
      // Unsigned sum, signed test: -1 + 0x80000000 is 0x7FFFFFFF, not negative.
      {"large file offset", X, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0x7FFFFFFF, {0xE8, 0xFF, 0xFF, 0xFF, 0x00}},
      {"jump byte left by the call filter", X, {0xE9, 0, 0, 0, 0}, 0, 0, 0, {0xE9, 0, 0, 0, 0}},
      {"jump byte taken by the call-jump filter", XJ, {0xE9, 0, 0, 0, 0}, 0, 0, 0, {0xE9, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"the four bytes after an opcode are passed over", X, {0xE8, 0xE8, 0, 0, 0, 0}, 0, 0, 0,
       {0xE8, 0xE7, 0, 0, 0, 0}},
      {"an opcode in the last four bytes stays", X, {0, 0, 0, 0xE8, 0, 0, 0}, 0, 0, 0, {0, 0, 0, 0xE8, 0, 0, 0}},
      {"an opcode just before them is converted", X, {0, 0, 0xE8, 0, 0, 0, 0}, 0, 0, 0, {0, 0, 0xE8, 0xFD, 0xFF, 0xFF, 0xFF}},
      {"four bytes are too few", X, {0xE8, 0, 0, 0}, 0, 0, 0, {0xE8, 0, 0, 0}},
      {"delta, one channel", D, {1, 1, 1}, 1, 0, 0, {0xFF, 0xFE, 0xFD}},
      {"delta, two channels", D, {1, 2, 3, 4}, 2, 0, 0, {0xFF, 0xFD, 0xFD, 0xF9}},
      {"delta with more channels than bytes", D, {1, 2, 3}, 0xFFFFFFFF, 0, 0, {0xFF, 0xFE, 0xFD}},
      {"rgb, Paeth picks the byte above", RGB, {246, 216, 30, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 9, 10, 0,
       {10, 0, 0, 50, 0, 0, 20, 0, 0, 45, 0, 0}},
      {"rgb, green added from R1 = 0", RGB, {246, 216, 30, 5, 255, 0, 0, 0, 0, 0, 0, 0}, 9, 0, 0,
       {11, 1, 1, 51, 1, 1, 21, 1, 1, 46, 1, 1}},
      {"rgb, green added from R1 = 3", RGB, {246, 216, 30, 5, 255, 0, 0, 0, 0, 0, 0, 0}, 9, 3, 0,
       {10, 1, 0, 51, 1, 1, 21, 1, 1, 46, 1, 1}},
      {"rgb, R1 of size - 2 adds nothing", RGB, {246, 216, 30, 5, 255, 0, 0, 0, 0, 0, 0, 0}, 9, 10, 0,
       {10, 1, 0, 50, 1, 0, 20, 1, 0, 45, 1, 0}},
      {"audio, two samples", AU, {5, 3}, 1, 0, 0, {251, 248}},
      {"audio, silence", AU, Bytes(100, 0), 2, 0, 0, Bytes(100, 0)},
      {"text, escapes", T, {0x29, 0x02, 0x02, 0x02, 0x61}, 0, 0, 0, {0x29, 0x02, 0x41}},
      {"text, a final 2 takes the first output byte", T, {0x41, 0x02}, 0, 0, 0, {0x41, 0x21}},
  };
  Transform t;
  for (const Row& row : rows)
    EXPECT_EQ(row.out, t.Run(row.kind, row.in, row.r0, row.r1, row.r6)) << row.what;

  // A final 2 with nothing written yet takes what memory holds after the block.
  EXPECT_EQ(Bytes({0x42}), t.Run(T, {0x02}, 0, 0, 0, 0x62));
}

// The x86 filters as the format states them, a byte at a time.
void X86AsStated(uint8_t* mem, uint32_t size, uint32_t r6, bool jumps)
{
  if (size <= 4 || size >= 0x3C000)
    return;
  for (uint32_t i = 0; i < size - 4;) {
    const uint8_t b = mem[i++];
    if (b == 0xE8 || (jumps && b == 0xE9)) {
      const uint32_t offset = i + r6;
      const int32_t a = int32_t(LoadLe32(mem + i));
      if (a < 0) {
        if (int32_t(uint32_t(a) + offset) >= 0)
          StoreLe32(mem + i, uint32_t(a) + 0x1000000);
      } else if (a < 0x1000000) {
        StoreLe32(mem + i, uint32_t(a) - offset);
      }
      i += 4;
    }
  }
}

TEST(StandardFiltersTest, X86FiltersOnDenseOpcodesAtEveryAlignment)
{
  // Opcode bytes close together, next to bytes that differ from them in one bit, at every
  // position of the eight-byte steps and near the block's end.
  std::mt19937 rng(5);
  const uint8_t alphabet[] = {0xE8, 0xE9, 0xE8, 0xE9, 0x00, 0xFF, 0xEA, 0x68, 0xC8, 0xE0, 0x01, 0x10};
  Transform t;
  for (int round = 0; round < 3000; round++) {
    Bytes block(5 + rng() % 90);
    for (uint8_t& b : block)
      b = rng() % 3 ? alphabet[rng() % sizeof alphabet] : uint8_t(rng());
    const bool jumps = rng() % 2;
    const uint32_t r6 = rng() % 4 ? rng() % 0x2000 : rng();
    Bytes expected = block;
    X86AsStated(expected.data(), uint32_t(expected.size()), r6, jumps);
    const auto kind = jumps ? StandardFilterKind::X86CallJump : StandardFilterKind::X86Call;
    ASSERT_EQ(expected, t.Run(kind, block, 0, 0, r6)) << "round " << round;
  }
}

// Sets bits [at, at + width) of a byte array, bit q being bit q % 8 of byte q / 8.
void SetBits(uint8_t* data, uint32_t at, uint32_t width, uint32_t value)
{
  for (uint32_t k = 0; k < width; k++) {
    const uint32_t q = at + k;
    data[q / 8] = uint8_t((data[q / 8] & ~(1u << (q % 8))) | ((value >> k & 1) << (q % 8)));
  }
}

uint32_t GetBits(const uint8_t* data, uint32_t at, uint32_t width)
{
  uint32_t v = 0;
  for (uint32_t k = 0; k < width; k++)
    v |= uint32_t(data[(at + k) / 8] >> ((at + k) % 8) & 1) << k;
  return v;
}

TEST(StandardFiltersTest, BitFields)
{
  uint8_t data[24];
  for (int i = 0; i < 24; i++)
    data[i] = uint8_t(0x5B * i + 7);
  for (uint32_t at : {0u, 3u, 13u, 100u, 124u, 150u}) {
    for (uint32_t width : {1u, 4u, 20u, 25u}) {
      EXPECT_EQ(GetBits(data, at, width), ReadBitField(data, at, width)) << at << " " << width;
      uint8_t copy[24];
      std::memcpy(copy, data, sizeof copy);
      WriteBitField(copy, 0xFFFFFFFF ^ (at * 0x9E3779B9u), at, width);
      uint8_t expected[24];
      std::memcpy(expected, data, sizeof expected);
      SetBits(expected, at, width, 0xFFFFFFFF ^ (at * 0x9E3779B9u));
      EXPECT_EQ(0, std::memcmp(expected, copy, sizeof copy)) << at << " " << width;
    }
  }
}

TEST(StandardFiltersTest, Ia64BranchesInTheSlotsTheTemplateNames)
{
  // Every slot of every bundle holds opcode 5 and a target field; the template decides which
  // are converted, and a bundle is converted only when the block reaches 21 bytes beyond it.
  auto bundles = [](int count, uint32_t kind) {
    Bytes block(size_t(count) * 16 + 8, 0);
    for (int b = 0; b < count; b++) {
      uint8_t* bundle = &block[size_t(b) * 16];
      bundle[0] = uint8_t(kind);
      for (uint32_t k = 0; k < 3; k++) {
        SetBits(bundle, 41 * k + 5 + 37, 4, 5);
        SetBits(bundle, 41 * k + 5 + 13, 20, 0x100 + k);
      }
    }
    return block;
  };
  struct Case {
    uint32_t kind;
    uint32_t size;
    uint32_t r6;
    uint32_t slotMask;   // slots converted in each bundle that is examined
    int examined;        // bundles examined
  };
  const Case cases[] = {
      {0x10, 37, 0, 4, 1}, {0x10, 38, 0, 4, 2},  {0x10, 21, 0, 4, 0},   {0x16, 38, 0x50, 7, 2},
      {0x12, 38, 0, 6, 2}, {0x14, 38, 0, 0, 2},  {0x0F, 38, 0, 0, 2},   {0x1C, 54, 0xFFFFFFF0, 4, 3},
  };
  Transform t;
  for (const Case& c : cases) {
    Bytes block = bundles(4, c.kind);
    block.resize(c.size);
    const Bytes out = t.Run(StandardFilterKind::Ia64Branch, block, 0, 0, c.r6);
    ASSERT_EQ(block.size(), out.size());
    for (int b = 0; b * 16 + 16 <= int(c.size); b++) {
      for (uint32_t k = 0; k < 3; k++) {
        const uint32_t field = GetBits(&out[size_t(b) * 16], 41 * k + 5 + 13, 20);
        const bool converted = b < c.examined && (c.slotMask >> k & 1);
        const uint32_t expected = converted ? (0x100 + k - (c.r6 >> 4) - uint32_t(b)) & 0xFFFFF : 0x100 + k;
        EXPECT_EQ(expected, field) << "template " << c.kind << " size " << c.size << " bundle " << b << " slot " << k;
      }
    }
  }
}

TEST(StandardFiltersTest, SizeLimits)
{
  Transform t;
  // In place up to 0x3BFFF bytes; the others need room for their output behind the block.
  for (uint32_t size : {0x3C000u, 0x3C001u, 0xFFFFFFFFu}) {
    std::memset(t.m.Memory, 0xE8, GlobalAreaAddress);
    t.RunSized(StandardFilterKind::X86Call, size);
    t.RunSized(StandardFilterKind::Ia64Branch, size);
    for (uint32_t i = 0; i < GlobalAreaAddress; i++)
      ASSERT_EQ(0xE8, t.m.Memory[i]) << size;
  }
  for (uint32_t size : {0x1E000u, 0x80000000u, 0xFFFFFFF0u}) {
    for (auto kind : {StandardFilterKind::Rgb24, StandardFilterKind::Audio, StandardFilterKind::Delta}) {
      std::memset(t.m.Memory, 0x11, GlobalAreaAddress);
      t.RunSized(kind, size, 3, 0);
      // The output position moves even so; nothing else changes.
      EXPECT_EQ(size, t.Position);
      for (uint32_t i = 0; i < GlobalAreaAddress; i++)
        ASSERT_EQ(0x11, t.m.Memory[i]) << size;
    }
    std::memset(t.m.Memory, 0x02, GlobalAreaAddress);
    t.RunSized(StandardFilterKind::TextUnescape, size);
    EXPECT_EQ(0u, t.Position);
    for (uint32_t i = 0; i < GlobalAreaAddress; i++)
      ASSERT_EQ(0x02, t.m.Memory[i]) << size;
  }
  // Delta with no channels computes nothing but still names the memory after the block.
  EXPECT_EQ(Bytes({0x77, 0x77}), t.Run(StandardFilterKind::Delta, {1, 2}, 0, 0, 0, 0x77));
  // Kinds outside the seven do nothing.
  EXPECT_EQ(Bytes({1, 2}), t.Run(StandardFilterKind(0), {1, 2}));
  EXPECT_EQ(Bytes({1, 2}), t.Run(StandardFilterKind(8), {1, 2}));
}

TEST(StandardFiltersTest, HostileRegistersStayInsideMemoryAndTime)
{
  // The largest blocks with channel counts, widths and starts far outside any image: every
  // access stays inside the machine's memory and each run ends promptly.
  const uint32_t size = 0x1DFFF;
  const uint32_t values[] = {0, 1, 2, 3, 4, 0x40000, 0x7FFFFFFF, 0x80000000, 0x80000003, 0xFFFFFFFD, 0xFFFFFFFF,
                             uint32_t(-int32_t(size)), uint32_t(-int32_t(size) - 1), uint32_t(-int32_t(size) - 2)};
  Transform t;
  std::memset(t.m.Memory, 0x9C, GlobalAreaAddress);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t r0 : values) {
    for (uint32_t r1 : values) {
      t.RunSized(StandardFilterKind::Rgb24, size, r0, r1);
      t.RunSized(StandardFilterKind::Rgb24, 7, r0, r1);
    }
    t.RunSized(StandardFilterKind::Audio, size, r0);
    t.RunSized(StandardFilterKind::Delta, size, r0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
