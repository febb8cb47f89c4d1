// The lead-byte walks: plain byte logic over the table, so that the path and name helpers built on
// them also run in the native builds, where a test fills the table itself.
#include "core/charset.h"

#include <cstring>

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

size_t LeadByteTable::WholeLength(const char* data, size_t length) const
{
  if (!Multibyte)
    return length;
  // Only a walk from the start tells a second byte from a lead byte.
  size_t whole = 0;
  while (whole < length) {
    size_t step = IsLead[static_cast<uint8_t>(data[whole])] ? 2 : 1;
    if (whole + step > length)
      break;
    whole += step;
  }
  return whole;
}

size_t CopyTextCut(char* out, size_t outSize, const char* text)
{
  size_t length = std::strlen(text);
  if (length > outSize - 1)
    length = gLeadBytes.WholeLength(text, outSize - 1);
  std::memmove(out, text, length);
  out[length] = 0;
  return length;
}
