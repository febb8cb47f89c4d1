#include "core/bit_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BitReaderTest, PeekAndSkipWalkTheBitsMostSignificantFirst)
{
  BitReader reader;
  const uint8_t bytes[] = {0xA5, 0x0F, 0xF0, 0x00};
  std::memcpy(reader.Buffer, bytes, sizeof bytes);
  reader.BytePosition = 0;
  reader.BitPosition = 0;

  EXPECT_EQ(0xA50Fu, reader.Peek16());
  reader.SkipBits(4);
  EXPECT_EQ(0x50FFu, reader.Peek16());
  reader.SkipBits(12);
  EXPECT_EQ(2, reader.BytePosition);
  EXPECT_EQ(0, reader.BitPosition);
  EXPECT_EQ(0xF000u, reader.Peek16());
}

// Reading n bits (peek, keep the top n, skip n) over a known pattern, with every field width,
// must give back the fields that were packed.
TEST(BitReaderTest, FieldsOfEveryWidthReadBackInOrder)
{
  BitReader reader;
  std::memset(reader.Buffer, 0, InputBufferSize);
  // Pack the fields 1..16 bits wide, each holding the low bits of 0xB6D3 shifted by its width.
  uint32_t bitCount = 0;
  for (int width = 1; width <= 16; width++) {
    const uint32_t value = (0xB6D3u >> (width % 5)) & ((1u << width) - 1);
    for (int i = width - 1; i >= 0; i--, bitCount++)
      if (value >> i & 1)
        reader.Buffer[bitCount >> 3] |= uint8_t(0x80 >> (bitCount & 7));
  }
  reader.BytePosition = 0;
  reader.BitPosition = 0;
  for (int width = 1; width <= 16; width++) {
    const uint32_t expected = (0xB6D3u >> (width % 5)) & ((1u << width) - 1);
    EXPECT_EQ(expected, reader.Peek16() >> (16 - width)) << "width " << width;
    reader.SkipBits(width);
  }
  EXPECT_EQ(int32_t(bitCount >> 3), reader.BytePosition);
  EXPECT_EQ(int32_t(bitCount & 7), reader.BitPosition);
}

// A peek at the last byte of the buffer looks two bytes past it: they lie in the zeroed tail.
TEST(BitReaderTest, PeekAtTheBufferEndReadsZerosFromTheTail)
{
  BitReader reader;
  std::memset(reader.Buffer, 0xFF, InputBufferSize);
  reader.BytePosition = InputBufferSize - 1;
  reader.BitPosition = 3;
  EXPECT_EQ(0xF800u, reader.Peek16());
  reader.SkipBits(5);
  EXPECT_EQ(0u, reader.Peek16());
}

} // namespace
