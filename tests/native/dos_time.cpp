// The host build's DOS time decoding: the module's conversions of file times need the system, so
// the native builds take this one field split from here (the headers' times are only carried).
#include "fs/local_time.h"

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
