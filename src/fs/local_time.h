// The one form of a point in time: a broken-down local date and time with a 100-ns remainder.
// Year 0 holds no time, and every user skips such a record.
#pragma once
#include <cstdint>

// The system's file time, as <windows.h> defines it; declared here so that the records that hold
// times (the archive's headers) also build where there is no such header.
struct _FILETIME;
typedef struct _FILETIME FILETIME;

// The month lengths of a common year.
extern const int32_t gDaysPerMonth[12];

bool IsLeapYear(int32_t year);

struct LocalTimeRecord {
  uint32_t Year;       // 0, or 1601 and later
  uint32_t Month;      // 1-12
  uint32_t Day;        // 1-31
  uint32_t Hour;
  uint32_t Minute;
  uint32_t Second;
  uint32_t Remainder;  // 100-ns units after the second
  uint32_t Weekday;    // 0 = Sunday; filled only from a file time
  uint32_t DayOfYear;  // days since 1 January; filled only from a file time

  void Clear() { Year = 0; }

  // From a UTC file time; a file time that has no calendar form gives no time (year 0).
  void LoadFileTime(const FILETIME& utc);

  // To a UTC file time. False, with out untouched, when the record is no valid time (a field out
  // of range, as a damaged DOS time gives): callers then leave that time of a file unset.
  bool StoreFileTime(FILETIME* out) const;

  uint32_t ToDosTime() const;

  // Weekday and day of the year keep what they held.
  void LoadDosTime(uint32_t dosTime);
};
