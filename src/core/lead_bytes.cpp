// The lead-byte walks: plain byte logic over the table, so that the path and name helpers built on
// them also run in the native builds, where a test fills the table itself.
#include "core/charset.h"

LeadByteTable gLeadBytes;

const char* LeadByteTable::FindChar(const char* s, char c) const
{
  for (const char* p = s; *p;) {
    if (IsLead[static_cast<uint8_t>(*p)]) {
      p = NextChar(p);
      continue;
    }
    if (*p == c)
      return p;
    ++p;
  }
  return nullptr;
}

const char* LeadByteTable::FindLastChar(const char* s, char c) const
{
  const char* found = nullptr;
  for (const char* p = s; *p;) {
    if (IsLead[static_cast<uint8_t>(*p)]) {
      p = NextChar(p);
      continue;
    }
    if (*p == c)
      found = p;
    ++p;
  }
  return found;
}
