// The DOS form of a local time (the archive headers' field split), apart from the conversions
// that need the system, so that the header decoding also builds where there is none.
#include "fs/local_time.h"

uint32_t LocalTimeRecord::ToDosTime() const
{
  // Unsigned throughout: a year before 1980 wraps instead of shifting a negative value.
  return Second >> 1 | Minute << 5 | Hour << 11 | Day << 16 | Month << 21 | (Year - 1980u) << 25;
}

void LocalTimeRecord::LoadDosTime(uint32_t dosTime)
{
  Second = (dosTime & 0x1F) * 2;
  Minute = dosTime >> 5 & 0x3F;
  Hour = dosTime >> 11 & 0x1F;
  Day = dosTime >> 16 & 0x1F;
  Month = dosTime >> 21 & 0x0F;
  Year = (dosTime >> 25) + 1980;
  Remainder = 0;
}
