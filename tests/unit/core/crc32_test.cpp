#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Bit at a time, straight from the polynomial: shares nothing with the table code.
uint32_t ReferenceCrc(uint32_t crc, const uint8_t* data, size_t length)
{
  for (size_t i = 0; i < length; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes)
    b = uint8_t(rng());
  return bytes;
}

TEST(Crc32Test, KnownValues)
{
  struct Row {
    const char* text;
    uint32_t crc;
  };
  const Row rows[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.crc, Crc32Update(0xFFFFFFFFu, row.text, uint32_t(std::strlen(row.text))) ^ 0xFFFFFFFFu)
        << '"' << row.text << '"';
}

TEST(Crc32Test, TableIsBuiltOnFirstUseAndRebuildsTheSame)
{
  std::memset(gCrcTable, 0, sizeof gCrcTable);
  EXPECT_EQ(0x12345678u, Crc32Update(0x12345678u, "", 0));
  EXPECT_EQ(0x77073096u, gCrcTable[1]);
  EXPECT_EQ(0xEDB88320u, gCrcTable[128]);

  uint32_t first[256];
  std::memcpy(first, gCrcTable, sizeof first);
  Crc32BuildTable();
  EXPECT_EQ(0, std::memcmp(first, gCrcTable, sizeof first));

  std::memset(gCrcTable, 0, sizeof gCrcTable);
  EXPECT_EQ(0xCBF43926u, Crc32Update(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu);
}

// The word-at-a-time path starts only at an 8-byte boundary: every start alignment and every
// short length must still give the one-byte result, from any start register.
TEST(Crc32Test, EveryAlignmentAndShortLengthMatchesTheByteRule)
{
  const std::vector<uint8_t> bytes = RandomBytes(64, 1);
  alignas(8) uint8_t buffer[64];
  std::memcpy(buffer, bytes.data(), sizeof buffer);
  for (uint32_t start : {0xFFFFFFFFu, 0u, 0x9E3779B9u}) {
    for (size_t align = 0; align < 8; align++) {
      for (uint32_t length = 0; length <= 40; length++) {
        EXPECT_EQ(ReferenceCrc(start, buffer + align, length), Crc32Update(start, buffer + align, length))
            << "start " << std::hex << start << std::dec << ", alignment " << align << ", length " << length;
      }
    }
  }
}

TEST(Crc32Test, LongBufferMatchesTheByteRule)
{
  const std::vector<uint8_t> bytes = RandomBytes(100003, 2);
  EXPECT_EQ(ReferenceCrc(0xFFFFFFFFu, bytes.data(), bytes.size()),
            Crc32Update(0xFFFFFFFFu, bytes.data(), uint32_t(bytes.size())));
}

// Long pieces take the folding path where the processor has it and the tables where not: both
// must give the one-byte result at every length around the 16- and 64-byte steps, every start
// alignment and any start register.
TEST(Crc32Test, FoldingAndTablePathsMatchTheByteRule)
{
  Crc32BuildTable();
  const bool detected = gCrcCarryless;
  const std::vector<uint8_t> bytes = RandomBytes(70000, 4);
  for (bool carryless : {detected, false}) {
    gCrcCarryless = carryless;
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0x9E3779B9u}) {
      for (size_t align = 0; align < 16; align += 3) {
        for (uint32_t length = 60; length <= 200; length++) {
          ASSERT_EQ(ReferenceCrc(start, bytes.data() + align, length), Crc32Update(start, bytes.data() + align, length))
              << "carryless " << carryless << ", start " << std::hex << start << std::dec << ", alignment " << align
              << ", length " << length;
        }
      }
      for (uint32_t length : {4096u, 65536u + 13, 69999u}) {
        EXPECT_EQ(ReferenceCrc(start, bytes.data() + 1, length), Crc32Update(start, bytes.data() + 1, length))
            << "carryless " << carryless << ", length " << length;
      }
    }
  }
  gCrcCarryless = detected;
}

TEST(Crc32Test, PiecesChainToTheWholeCrc)
{
  const std::vector<uint8_t> bytes = RandomBytes(77, 3);
  const uint32_t whole = Crc32Update(0xFFFFFFFFu, bytes.data(), uint32_t(bytes.size()));
  for (uint32_t split = 0; split <= bytes.size(); split++) {
    const uint32_t first = Crc32Update(0xFFFFFFFFu, bytes.data(), split);
    EXPECT_EQ(whole, Crc32Update(first, bytes.data() + split, uint32_t(bytes.size()) - split)) << "split at " << split;
  }
}

} // namespace
