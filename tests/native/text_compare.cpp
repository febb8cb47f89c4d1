// The host build's comparisons without regard to case, where the module asks the system's locale:
// code page 1252 as the Windows tests run (A-Z and the accented capitals C0-DE but D7). The names
// that native tests and fuzz targets compare ("zef", "exe", "sfx", "<html") are ASCII.
#include "core/charset.h"

namespace {

int Fold(unsigned char c)
{
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return c + 0x20;
  return c;
}

int Order(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

uint8_t OemCharUpper(uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

int32_t CompareNoCase(const char* a, const char* b)
{
  for (;; ++a, ++b) {
    const int x = Fold(static_cast<unsigned char>(*a));
    const int y = Fold(static_cast<unsigned char>(*b));
    if (x != y || x == 0)
      return Order(x, y);
  }
}

int32_t CompareNoCaseN(const char* a, const char* b, int32_t n)
{
  for (int32_t i = 0; i < n; ++i, ++a, ++b) {
    const int x = Fold(static_cast<unsigned char>(*a));
    const int y = Fold(static_cast<unsigned char>(*b));
    if (x != y || x == 0)
      return Order(x, y);
  }
  return 0;
}
