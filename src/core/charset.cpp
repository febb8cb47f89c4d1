// <windows.h> first: its OemToAnsi macro must not reach the helper of that name.
#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"

namespace {

const int kScratchSize = 1024;
// wvsprintfA writes at most this much, terminator included.
const int kFormatSize = 1024;
char gOemScratch[kScratchSize];
const wchar_t gEmptyWide[1] = {0};

const LCID kUserLocale = 0x400;
const DWORD kNoCaseStringSort = NORM_IGNORECASE | SORT_STRINGSORT;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a second byte t makes a valid character after at least one lead byte.
bool CanFollowALead(const LeadByteTable& table, int t)
{
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (!table.IsLead[lead])
      continue;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(t)};
    wchar_t wide[2];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2, wide, 2) == 1)
      return true;
  }
  return false;
}

// The bytes that follow no lead byte. A system that refuses every pair (it knows no check of
// invalid characters) leaves every byte allowed, as before the check.
void FillNotTrail(LeadByteTable& table)
{
  uint8_t notTrail[256];
  bool anyTrail = false;
  notTrail[0] = 1;
  for (int t = 1; t < 256; ++t) {
    notTrail[t] = CanFollowALead(table, t) ? 0 : 1;
    anyTrail = anyTrail || !notTrail[t];
  }
  if (anyTrail)
    CopyMemory(table.NotTrail, notTrail, sizeof notTrail);
}

int BoundedLength(const char* s, int32_t n)
{
  int32_t length = 0;
  while (length < n && s[length])
    ++length;
  return length;
}

}  // namespace

size_t FormatTextCut(char* out, size_t outSize, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  size_t length = FormatTextCutV(out, outSize, format, args);
  va_end(args);
  return length;
}

size_t FormatTextCutV(char* out, size_t outSize, const char* format, va_list args)
{
  char full[kFormatSize];
  full[0] = 0;
  wvsprintfA(full, format, args);
  full[kFormatSize - 1] = 0;
  // At its limit the system cuts by bytes, maybe after the first byte of a character.
  size_t length = std::strlen(full);
  if (length == kFormatSize - 1)
    full[gLeadBytes.WholeLength(full, length)] = 0;
  return CopyTextCut(out, outSize, full);
}

void LeadByteTable::Fill()
{
  CPINFO info;
  Multibyte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? 1 : 0;
  Utf8 = GetACP() == CP_UTF8 ? 1 : 0;
  for (int c = 0; c < 256; ++c) {
    // The system marks no lead byte in UTF-8: its first bytes are those of valid sequences.
    IsLead[c] = Utf8 ? c >= 0xC2 && c <= 0xF4 : IsDBCSLeadByte(static_cast<BYTE>(c)) ? 1 : 0;
    NotTrail[c] = 0;
  }
  if (Multibyte && !Utf8)
    FillNotTrail(*this);
}

void OemToAnsi(const char* source, char* target) { OemToCharA(source, target); }

char* OemToAnsiScratch(const char* source)
{
  int length = BoundedLength(source, kScratchSize - 1);
  OemToCharBuffA(source, gOemScratch, static_cast<DWORD>(length));
  gOemScratch[length] = 0;
  return gOemScratch;
}

uint8_t OemCharUpper(uint8_t c)
{
  char oem = static_cast<char>(c);
  char ansi = 0;
  OemToCharBuffA(&oem, &ansi, 1);
  // CharUpperA takes a single character in the low word of its pointer argument.
  LPSTR upper = CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<BYTE>(ansi))));
  char ansiUpper = static_cast<char>(reinterpret_cast<ULONG_PTR>(upper) & 0xFF);
  char result = 0;
  CharToOemBuffA(&ansiUpper, &result, 1);
  return static_cast<uint8_t>(result);
}

int AnsiSizeOf(const wchar_t* wide) { return WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr); }

bool WideToAnsi(const wchar_t* wide, char* target, int capacity)
{
  if (capacity <= 0)
    return false;
  int needed = AnsiSizeOf(wide);
  if (needed > 0 && needed <= capacity)
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, target, capacity, nullptr, nullptr) != 0;

  // Too long: whole characters while they leave room for the terminator.
  WideToAnsiByCharacter(wide, target, capacity, false);
  return false;
}

namespace {

const char kLostText[] = {kLostChar, 0};

// Appends units of wide text converted by the code page to what target holds (used bytes of
// capacity), or only counts them without a target. False when they do not fit.
bool AppendAnsi(const wchar_t* wide, int units, char* target, int capacity, int* used)
{
  if (units == 0)
    return true;
  // A target without room would turn the call into a count.
  if (target && *used >= capacity)
    return false;
  const int got = WideCharToMultiByte(CP_ACP, 0, wide, units, target ? target + *used : nullptr,
                                      target ? capacity - *used : 0, nullptr, nullptr);
  *used += got;
  return got > 0;
}

// UTF-8 holds every character: only half a surrogate pair, which the system writes as U+FFFD, is
// lost. The system takes no default character here, so the runs between such halves are converted
// as they are.
int WideToUtf8MarkingLost(const wchar_t* wide, char* target, int capacity)
{
  int used = 0;
  const wchar_t* run = wide;
  for (const wchar_t* p = wide;;) {
    if (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) {
      p += 2;
      continue;
    }
    if (*p && !IsHighSurrogate(*p) && !IsLowSurrogate(*p)) {
      ++p;
      continue;
    }
    const bool end = *p == 0;
    if (!AppendAnsi(run, static_cast<int>(p - run) + (end ? 1 : 0), target, capacity, &used))
      return 0;
    if (end)
      return used;
    if (target && used >= capacity)
      return 0;
    if (target)
      target[used] = kLostChar;
    ++used;
    run = ++p;
  }
}

}  // namespace

int WideToAnsiMarkingLost(const wchar_t* wide, char* target, int capacity)
{
  if (!target)
    capacity = 0;
  else if (capacity <= 0)
    return 0;
  if (GetACP() == CP_UTF8)
    return WideToUtf8MarkingLost(wide, target, capacity);
  // Without best fit, every character that would not come back unchanged is the default character.
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, target, capacity, kLostText, nullptr);
}

bool SurvivesCodePage(const wchar_t* text, int length)
{
  if (length == 0)
    return true;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return false;
  GrowArray<char> ansi;
  ansi.CreateSized(bytes);
  WideCharToMultiByte(CP_ACP, 0, text, length, ansi.Buffer, bytes, nullptr, nullptr);
  if (MultiByteToWideChar(CP_ACP, 0, ansi.Buffer, bytes, nullptr, 0) != length)
    return false;
  GrowArray<wchar_t> back;
  back.CreateSized(length);
  MultiByteToWideChar(CP_ACP, 0, ansi.Buffer, bytes, back.Buffer, length);
  return std::memcmp(back.Buffer, text, static_cast<size_t>(length) * sizeof(wchar_t)) == 0;
}

void WideToAnsiByCharacter(const wchar_t* wide, char* target, int capacity, bool markLost)
{
  if (capacity <= 0)
    return;
  int used = 0;
  for (const wchar_t* p = wide; *p;) {
    const int units = IsHighSurrogate(p[0]) && IsLowSurrogate(p[1]) ? 2 : 1;
    char bytes[8];
    int got = markLost && !SurvivesCodePage(p, units)
                  ? 0
                  : WideCharToMultiByte(CP_ACP, 0, p, units, bytes, sizeof bytes, nullptr, nullptr);
    if (got <= 0) {
      got = markLost ? 1 : 0;
      bytes[0] = '?';
    }
    if (used + got > capacity - 1)
      break;
    std::memcpy(target + used, bytes, static_cast<size_t>(got));
    used += got;
    p += units;
  }
  target[used] = 0;
}

bool AnsiToWide(const char* text, wchar_t* target, int capacity)
{
  if (capacity <= 0)
    return false;
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed > 0 && needed <= capacity)
    return MultiByteToWideChar(CP_ACP, 0, text, -1, target, capacity) != 0;

  // Too long: exactly the first capacity characters, no terminator. The whole text is converted
  // first, so that no character of any code page is converted in pieces.
  if (needed <= 0)
    return false;
  GrowArray<wchar_t> whole;
  whole.CreateSized(needed);
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, whole.Buffer, needed) == needed)
    CopyMemory(target, whole.Buffer, static_cast<size_t>(capacity) * sizeof(wchar_t));
  return false;
}

const wchar_t* WideOrEmpty(const wchar_t* wide) { return wide ? wide : gEmptyWide; }

bool WideNamesAvailable() { return true; }

uint8_t* WideToLeBytes(const wchar_t* wide, uint8_t* target, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    uint16_t c = static_cast<uint16_t>(wide[i]);
    target[2 * i] = static_cast<uint8_t>(c);
    target[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    if (c == 0)
      break;
  }
  return target;
}

wchar_t* LeBytesToWide(const uint8_t* source, wchar_t* target, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = static_cast<wchar_t>(source[2 * i] | source[2 * i + 1] << 8);
    target[i] = c;
    if (c == 0)
      break;
  }
  return target;
}

int32_t CompareNoCase(const char* a, const char* b)
{
  return CompareStringA(kUserLocale, kNoCaseStringSort, a, -1, b, -1) - 2;
}

int32_t CompareNoCaseN(const char* a, const char* b, int32_t n)
{
  // The system comparison ignores NUL, so each count stops at its own terminator, and texts of
  // different lengths within n are never equal.
  int lengthA = BoundedLength(a, n);
  int lengthB = BoundedLength(b, n);
  int32_t order = CompareStringA(kUserLocale, kNoCaseStringSort, a, lengthA, b, lengthB) - 2;
  if (order == 0 && lengthA != lengthB)
    return lengthA < lengthB ? -1 : 1;
  return order;
}
