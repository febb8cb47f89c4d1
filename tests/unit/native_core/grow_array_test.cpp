/*
 * Checks GrowArray's sizing through its public Count, Capacity and Buffer fields, for elements of
 * one, four and forty bytes. Append and SetCount grow by one rule, CreateSized sizes exactly and
 * Clear releases. The death tests run each bad size in a child process that must exit with code 8.
 */
#include "core/grow_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Forty bytes per element, so the byte size of a count can wrap in 32 bits while the count itself
// does not.
struct Record40 {
  uint8_t Bytes[40];
};

struct GrowthRow {
  int32_t before;  // count reached first, by one Append from empty
  int32_t added;
  int32_t capacity;
};

template <typename T>
void CheckGrowth()
{
  // Each row appends before, then added, from empty. When the count passes the capacity, the new
  // capacity is the larger of capacity + capacity/4 + 32 and the new count. So 72 + 1 gives 72 +
  // 18 + 32 = 122, 32 + 100 gives 132, and 20 + 12 stays within 32.
  const GrowthRow rows[] = {
      {0, 1, 32},    {0, 100, 100}, {0, 0, 0},     {32, 1, 72},  {72, 1, 122},
      {122, 1, 184}, {184, 1, 262}, {32, 100, 132}, {20, 12, 32}, {20, 13, 72},
  };
  for (const GrowthRow& row : rows) {
    GrowArray<T> array;
    array.Append(row.before);
    array.Append(row.added);
    EXPECT_EQ(row.before + row.added, array.Count) << row.before << " + " << row.added;
    EXPECT_EQ(row.capacity, array.Capacity) << row.before << " + " << row.added << ", element size " << sizeof(T);
  }
}

TEST(GrowArrayTest, CapacityGrowsByAQuarterPlus32OrToTheNewCount)
{
  CheckGrowth<uint8_t>();
  CheckGrowth<uint32_t>();
  CheckGrowth<Record40>();
}

TEST(GrowArrayTest, SingleAppendsKeepTheContents)
{
  GrowArray<uint32_t> array;
  int32_t reallocations = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    int32_t capacity = array.Capacity;
    array.Append(1);
    // Multiplying by an odd constant, wrapping in 32 bits, gives each index its own value, so an
    // element copied to the wrong slot shows.
    array[array.Count - 1] = i * 2654435761u;
    // From empty the rule steps through 32, 72, 122, 184, 262, 359, 480, 632, 822 and 1059, ten
    // capacities to hold 1000.
    reallocations += array.Capacity != capacity;
  }
  EXPECT_EQ(1000, array.Count);
  EXPECT_EQ(10, reallocations);
  for (uint32_t i = 0; i < 1000; ++i)
    ASSERT_EQ(i * 2654435761u, array[static_cast<int32_t>(i)]) << i;
}

TEST(GrowArrayTest, SetCountShrinksWithoutFreeingAndGrowsByTheRule)
{
  GrowArray<uint8_t> array;
  array.Append(20);
  ASSERT_EQ(32, array.Capacity);
  std::memset(array.Buffer, 0x5A, 20);
  uint8_t* storage = array.Buffer;

  array.SetCount(10);
  EXPECT_EQ(10, array.Count);
  EXPECT_EQ(32, array.Capacity);
  EXPECT_EQ(storage, array.Buffer);

  array.SetCount(32);
  EXPECT_EQ(32, array.Count);
  EXPECT_EQ(storage, array.Buffer) << "growing within the capacity reallocated";

  array.SetCount(10);
  // 40 passes the capacity of 32, so it becomes 32 + 8 + 32 = 72, and the first ten bytes must
  // survive the move.
  array.SetCount(40);
  EXPECT_EQ(40, array.Count);
  EXPECT_EQ(72, array.Capacity);
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_EQ(0x5A, array[i]);

  array.SetCount(0);
  EXPECT_EQ(0, array.Count);
  EXPECT_EQ(72, array.Capacity);
}

TEST(GrowArrayTest, CreateSizedAndClear)
{
  GrowArray<Record40> array;
  array.CreateSized(0);
  EXPECT_EQ(nullptr, array.Buffer);
  EXPECT_EQ(0, array.Count);
  EXPECT_EQ(0, array.Capacity);

  array.Append(3);
  array.CreateSized(5);
  EXPECT_EQ(5, array.Count);
  EXPECT_EQ(5, array.Capacity);
  std::memset(array.Buffer, 1, 5 * sizeof(Record40));

  array.CreateSized(0);
  EXPECT_EQ(nullptr, array.Buffer);
  EXPECT_EQ(0, array.Capacity);

  array.Append(1);
  array.Clear();
  EXPECT_EQ(nullptr, array.Buffer);
  EXPECT_EQ(0, array.Count);
  EXPECT_EQ(0, array.Capacity);
}

// Sizes that come from archive fields must end the run as out of memory (exit code 8) rather than
// wrap into a small buffer that later writes overrun.
TEST(GrowArrayDeathTest, BadSizesEndTheRunAsOutOfMemory)
{
  // Each EXPECT_EXIT runs its statement in a child process, so the exit ends only that child.
  auto exit8 = ::testing::ExitedWithCode(8);
  EXPECT_EXIT(GrowArray<uint8_t>().SetCount(-1), exit8, "");
  EXPECT_EXIT(GrowArray<uint8_t>().CreateSized(-5), exit8, "");
  EXPECT_EXIT(
      {
        GrowArray<uint8_t> array;
        array.Append(16);
        array.Append(-1);
      },
      exit8, "");
  EXPECT_EXIT(
      {
        GrowArray<uint8_t> array;
        array.Append(16);
        array.Append(INT32_MAX);  // the count would overflow
      },
      exit8, "");
  EXPECT_EXIT(GrowArray<uint32_t>().Append(0x40000000), exit8, "");     // 4 GB of elements
  EXPECT_EXIT(GrowArray<Record40>().CreateSized(0x06666667), exit8, "");  // 40 x n wraps to 24
  EXPECT_EXIT(GrowArray<Record40>().SetCount(0x06666667), exit8, "");
#ifdef _WIN32
  // Within the limit, but more than a 32-bit process can have.
  EXPECT_EXIT(GrowArray<uint8_t>().SetCount(INT32_MAX), exit8, "");
#endif
}

}  // namespace
