// The host build's lead-byte table and case-insensitive comparison: code page 1252, as the
// Windows tests run. Tests of double-byte walks fill the table themselves.
#include "core/charset.h"

LeadByteTable gLeadBytes;

namespace {

// Code page 1252 folds A-Z and the accented capitals C0-DE (but D7, the multiplication sign).
uint8_t FoldCase(uint8_t c)
{
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<uint8_t>(c + 0x20);
  return c;
}

}  // namespace

void LeadByteTable::Fill()
{
  Multibyte = 0;
  for (int c = 0; c < 256; ++c)
    IsLead[c] = 0;
}

int32_t CompareNoCaseN(const char* a, const char* b, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) {
    uint8_t x = FoldCase(static_cast<uint8_t>(a[i]));
    uint8_t y = FoldCase(static_cast<uint8_t>(b[i]));
    if (x != y)
      return x < y ? -1 : 1;
    if (x == 0)
      break;
  }
  return 0;
}
