#include "fs/local_time.h"

#include <windows.h>

const int32_t gDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

uint64_t ToUint64(const FILETIME& time)
{
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

void LocalTimeRecord::LoadFileTime(const FILETIME& utc)
{
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) {
    Clear();
    return;
  }
  Year = parts.wYear;
  Month = parts.wMonth;
  Day = parts.wDay;
  Hour = parts.wHour;
  Minute = parts.wMinute;
  Second = parts.wSecond;
  Weekday = parts.wDayOfWeek;

  DayOfYear = Day - 1;
  for (uint32_t m = 1; m < Month; ++m)
    DayOfYear += gDaysPerMonth[m - 1];
  if (Month > 2 && IsLeapYear(static_cast<int32_t>(Year)))
    ++DayOfYear;

  // What the broken-down form dropped below the second.
  parts.wMilliseconds = 0;
  FILETIME whole;
  SystemTimeToFileTime(&parts, &whole);
  Remainder = local.dwLowDateTime - whole.dwLowDateTime;
}

bool LocalTimeRecord::StoreFileTime(FILETIME* out) const
{
  // Checked here rather than left to the system: some conversions roll a day past the month's end
  // into the next month, and the fields are handed on as 16 bits, which would wrap damage into range.
  if (Year < 1601 || Year > 30827 || Month < 1 || Month > 12 || Day < 1 || Hour > 23 || Minute > 59 ||
      Second > 59)
    return false;
  uint32_t monthLength = gDaysPerMonth[Month - 1] + (Month == 2 && IsLeapYear(static_cast<int32_t>(Year)));
  if (Day > monthLength)
    return false;

  SYSTEMTIME parts = {};
  parts.wYear = static_cast<WORD>(Year);
  parts.wMonth = static_cast<WORD>(Month);
  parts.wDay = static_cast<WORD>(Day);
  parts.wHour = static_cast<WORD>(Hour);
  parts.wMinute = static_cast<WORD>(Minute);
  parts.wSecond = static_cast<WORD>(Second);
  FILETIME local;
  if (!SystemTimeToFileTime(&parts, &local))
    return false;
  local = ToFileTime(ToUint64(local) + Remainder);
  FILETIME utc;
  if (!LocalFileTimeToFileTime(&local, &utc))
    return false;
  *out = utc;
  return true;
}
