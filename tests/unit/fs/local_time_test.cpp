/*
 * Checks LocalTimeRecord, which splits a FILETIME or a packed DOS time into calendar fields and
 * builds them back, along with the IsLeapYear rule. The FILETIME tests run only in a zone with no
 * offset, so the fields can be compared with UTC values from SystemTimeToFileTime. The DOS and
 * validity tests need no zone. Round trips check that LoadFileTime followed by StoreFileTime gives
 * back the exact tick count, and that StoreFileTime refuses a record that names no real time
 * without touching its output.
 */
#include "fs/local_time.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace {

// Joins the two 32-bit halves into one count of 100-nanosecond ticks; FromValue splits it again.
uint64_t Value(const FILETIME& time) { return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

FILETIME FromValue(uint64_t value)
{
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

// Builds the expected FILETIME from UTC fields with the system's own conversion, so the tests
// compare against it rather than against computed constants.
FILETIME Utc(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0)
{
  SYSTEMTIME parts = {};
  parts.wYear = year;
  parts.wMonth = month;
  parts.wDay = day;
  parts.wHour = hour;
  parts.wMinute = minute;
  parts.wSecond = second;
  FILETIME time;
  EXPECT_TRUE(SystemTimeToFileTime(&parts, &time));
  return time;
}

class LocalTimeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    TIME_ZONE_INFORMATION zone;
    DWORD kind = GetTimeZoneInformation(&zone);
    // Skips unless the standard bias is zero, and the daylight bias too while daylight time is in
    // force, since the fields are compared with UTC ones.
    if (zone.Bias != 0 || (kind == TIME_ZONE_ID_DAYLIGHT && zone.DaylightBias != 0))
      GTEST_SKIP() << "the fields are checked in the UTC zone";
  }
};

TEST_F(LocalTimeTest, LeapDayWithARemainderRoundTrips)
{
  // 1234567 ticks is less than one second of 10000000 ticks, so it lands wholly in Remainder and
  // Second stays 0.
  const uint64_t stamp = Value(Utc(2024, 2, 29, 12)) + 1234567;
  LocalTimeRecord record;
  record.LoadFileTime(FromValue(stamp));
  EXPECT_EQ(2024u, record.Year);
  EXPECT_EQ(2u, record.Month);
  EXPECT_EQ(29u, record.Day);
  EXPECT_EQ(12u, record.Hour);
  EXPECT_EQ(0u, record.Minute);
  EXPECT_EQ(0u, record.Second);
  EXPECT_EQ(1234567u, record.Remainder);
  EXPECT_EQ(4u, record.Weekday);  // a Thursday
  // The day of the year counts from 0: January's 31 days plus the 28 days of February before the
  // 29th give 59.
  EXPECT_EQ(59u, record.DayOfYear);

  FILETIME back;
  ASSERT_TRUE(record.StoreFileTime(&back));
  EXPECT_EQ(stamp, Value(back));
}

TEST_F(LocalTimeTest, RemainderCarriesIntoTheHighHalf)
{
  // A time whose low half has just wrapped, so the whole second lies below the wrap.
  uint64_t stamp = 0x01DA000000000005ull;
  // Steps the high half until the part below one second is larger than 5. The whole second then
  // starts below the 2^32 boundary of the low half, so adding the remainder back must carry into
  // the high half.
  while (stamp % 10000000 <= 5)
    stamp += 0x100000000ull;
  LocalTimeRecord record;
  record.LoadFileTime(FromValue(stamp));
  EXPECT_EQ(stamp % 10000000, record.Remainder);
  FILETIME back;
  ASSERT_TRUE(record.StoreFileTime(&back));
  EXPECT_EQ(stamp, Value(back));
}

struct DayOfYearRow {
  WORD year, month, day;
  uint32_t dayOfYear;
};

TEST_F(LocalTimeTest, DayOfYearCountsTheLeapDay)
{
  // 1900 and 2100 are not leap years and 2000 is, so March 1 falls on day 59 or 60. 1601-01-01 is
  // the first day a FILETIME can hold.
  const DayOfYearRow rows[] = {
      {2024, 1, 1, 0},    {2024, 3, 1, 60},  {2023, 3, 1, 59},   {2024, 12, 31, 365},
      {2023, 12, 31, 364}, {2000, 3, 1, 60}, {1900, 3, 1, 59},   {1601, 1, 1, 0},
      {2024, 2, 29, 59},  {2100, 12, 31, 364},
  };
  for (const DayOfYearRow& row : rows) {
    LocalTimeRecord record;
    // 23:59:59 tries the last second of each day, which must not spill into the next day.
    record.LoadFileTime(Utc(row.year, row.month, row.day, 23, 59, 59));
    EXPECT_EQ(row.dayOfYear, record.DayOfYear) << row.year << "-" << row.month << "-" << row.day;
    EXPECT_EQ(row.year, record.Year);
    EXPECT_EQ(0u, record.Remainder);
    FILETIME back;
    ASSERT_TRUE(record.StoreFileTime(&back));
    EXPECT_EQ(Value(Utc(row.year, row.month, row.day, 23, 59, 59)), Value(back));
  }
}

TEST(LeapYearTest, Rule)
{
  const struct {
    int32_t year;
    bool leap;
  } rows[] = {{1900, false}, {2000, true}, {2024, true}, {2023, false}, {2100, false}, {1600, true}, {1980, true}};
  for (const auto& row : rows)
    EXPECT_EQ(row.leap, IsLeapYear(row.year)) << row.year;
}

TEST(LocalTimeDosTest, LoadDosTimeSplitsTheFields)
{
  LocalTimeRecord record;
  record.Weekday = 6;
  record.DayOfYear = 200;
  record.Remainder = 99;
  // LoadDosTime sets the six packed fields and zeroes Remainder. Weekday and DayOfYear keep what
  // they held, which is why they are preset here. A year field of 0 reads as 1980.
  record.LoadDosTime(0);
  EXPECT_EQ(1980u, record.Year);
  EXPECT_EQ(0u, record.Month);
  EXPECT_EQ(0u, record.Day);
  EXPECT_EQ(0u, record.Hour);
  EXPECT_EQ(0u, record.Minute);
  EXPECT_EQ(0u, record.Second);
  EXPECT_EQ(0u, record.Remainder);
  EXPECT_EQ(6u, record.Weekday);
  EXPECT_EQ(200u, record.DayOfYear);

  // 2107-15-31 31:63:58, every field at its widest.
  record.LoadDosTime(0xFFFFFFFF);
  EXPECT_EQ(2107u, record.Year);
  EXPECT_EQ(15u, record.Month);
  EXPECT_EQ(31u, record.Day);
  EXPECT_EQ(31u, record.Hour);
  EXPECT_EQ(63u, record.Minute);
  EXPECT_EQ(62u, record.Second);

  // 29 sets only the low five bits: 29 two-second units are 58 seconds.
  record.LoadDosTime(29);
  EXPECT_EQ(58u, record.Second);
}

TEST(LocalTimeDosTest, EveryFieldValueRoundTrips)
{
  const struct {
    int shift;
    uint32_t values;
  } fields[] = {{0, 32}, {5, 64}, {11, 32}, {16, 32}, {21, 16}, {25, 128}};
  const uint32_t base = 0x5A6B7C8Du;  // 2025-03-11 15:36:26
  for (const auto& field : fields) {
    for (uint32_t v = 0; v < field.values; ++v) {
      uint32_t mask = (field.values - 1) << field.shift;
      uint32_t dosTime = (base & ~mask) | v << field.shift;
      LocalTimeRecord record;
      record.LoadDosTime(dosTime);
      ASSERT_EQ(dosTime, record.ToDosTime()) << std::hex << dosTime;
    }
  }
}

TEST(LocalTimeDosTest, YearsBefore1980WrapUnsigned)
{
  LocalTimeRecord record;
  record.LoadDosTime(0x00210000);  // 1980-01-01
  record.Year = 1979;
  // The year offset 1979 - 1980 wraps to 0xFFFFFFFF; shifted left by 25 it fills the top seven
  // bits, 0xFE000000, over the unchanged lower fields.
  EXPECT_EQ(0xFE210000u, record.ToDosTime());
}

TEST(LocalTimeStoreTest, RecordsThatAreNoTimeAreRefused)
{
  struct Row {
    uint32_t year, month, day, hour, minute, second;
  };
  // Each row has one flaw: year 0 or a date before 1601, a zero or too large month or day,
  // February 29 of a year that is not a leap year, hour 24, minute 60 or second 62, or a value
  // above 0xFFFF that would pass if cut to 16 bits.
  const Row rows[] = {
      {0, 1, 1, 0, 0, 0},        {1980, 0, 0, 0, 0, 0},     {2024, 0, 10, 0, 0, 0},
      {2024, 5, 0, 0, 0, 0},     {2023, 2, 29, 0, 0, 0},    {2024, 2, 30, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0},    {2024, 13, 1, 0, 0, 0},    {2024, 1, 1, 24, 0, 0},
      {2024, 1, 1, 0, 60, 0},    {2024, 1, 1, 0, 0, 62},    {2000 + 0x10000, 1, 1, 0, 0, 0},
      {2024, 1 + 0x10000, 1, 0, 0, 0}, {1600, 12, 31, 0, 0, 0},
  };
  for (const Row& row : rows) {
    LocalTimeRecord record = {row.year, row.month, row.day, row.hour, row.minute, row.second, 0, 0, 0};
    // Preset so that the check below proves a refused store leaves the output unchanged.
    FILETIME out = FromValue(0x1122334455667788ull);
    EXPECT_FALSE(record.StoreFileTime(&out)) << row.year << "-" << row.month << "-" << row.day << " " << row.hour
                                             << ":" << row.minute << ":" << row.second;
    EXPECT_EQ(0x1122334455667788ull, Value(out));
  }

  // February 29 of a leap year at 23:59:58 is accepted.
  LocalTimeRecord valid = {2024, 2, 29, 23, 59, 58, 0, 0, 0};
  FILETIME out;
  EXPECT_TRUE(valid.StoreFileTime(&out));
}

}  // namespace
