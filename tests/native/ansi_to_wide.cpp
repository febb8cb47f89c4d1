// The host build's conversions between ANSI and wide text: code page 1252, as the Windows tests run.
#include "core/charset.h"

namespace {

// 0x80..0x9F; the five bytes that code page 1252 leaves undefined keep their own value.
const unsigned short kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of a character of code page 1252, or the lost mark for one that it lacks.
char ByteOf(wchar_t c)
{
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c)
      return static_cast<char>(0x80 + i);
  return kLostChar;
}

}  // namespace

bool AnsiToWide(const char* text, wchar_t* target, int capacity)
{
  for (int i = 0; i < capacity; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    target[i] = static_cast<wchar_t>(c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c);
    if (c == 0)
      return true;
  }
  return false;
}

// Byte for byte, whatever lead-byte table a test has put in force; as a real code page never
// writes a broken character, a byte that would open no whole character under that table is lost.
int WideToAnsiMarkingLost(const wchar_t* wide, char* target, int capacity)
{
  int length = 0;
  while (wide[length])
    ++length;
  if (!target)
    return length + 1;
  if (length + 1 > capacity)
    return 0;
  for (int i = 0; i < length; ++i)
    target[i] = ByteOf(wide[i]);
  target[length] = 0;
  for (size_t i = 0; i < static_cast<size_t>(length);) {
    const size_t step = gLeadBytes.CharLength(target + i, static_cast<size_t>(length) - i);
    if (step == 0 || (step == 1 && gLeadBytes.IsLead[static_cast<unsigned char>(target[i])])) {
      target[i++] = kLostChar;
      continue;
    }
    i += step;
  }
  return length + 1;
}
