// The lead-byte walks: plain byte logic over the table, so that the path and name helpers built on
// them also run in the native builds, where a test fills the table itself.
#include "core/charset.h"

#include <cstring>

LeadByteTable gLeadBytes;

namespace {

// How a UTF-8 sequence goes on after its first byte: the bytes that follow it, and the range of
// the first of them (the ranges that leave out overlong forms, surrogates and values past U+10FFFF).
struct Utf8Start {
  int Follow;
  uint8_t Low;
  uint8_t High;
};

Utf8Start Utf8StartOf(uint8_t first)
{
  if (first < 0xE0)
    return {1, 0x80, 0xBF};
  if (first == 0xE0)
    return {2, 0xA0, 0xBF};
  if (first == 0xED)
    return {2, 0x80, 0x9F};
  if (first < 0xF0)
    return {2, 0x80, 0xBF};
  if (first == 0xF0)
    return {3, 0x90, 0xBF};
  if (first == 0xF4)
    return {3, 0x80, 0x8F};
  return {3, 0x80, 0xBF};
}

}  // namespace

size_t LeadByteTable::LeadCharLength(const char* p, size_t left) const
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  if (!Utf8) {
    if (left < 2)
      return 0;
    return bytes[1] && !NotTrail[bytes[1]] ? 2 : 1;
  }
  // The length that the first byte announces decides where the bytes end, as the system's decoder
  // reads it: a text that ends before that point would have its terminator taken into the
  // character. A byte out of its range (a NUL among them) leaves the first byte on its own.
  const Utf8Start start = Utf8StartOf(bytes[0]);
  if (static_cast<size_t>(start.Follow) >= left)
    return 0;
  for (int i = 1; i <= start.Follow; ++i) {
    const uint8_t low = i == 1 ? start.Low : 0x80;
    const uint8_t high = i == 1 ? start.High : 0xBF;
    if (bytes[i] < low || bytes[i] > high)
      return 1;
  }
  return static_cast<size_t>(start.Follow) + 1;
}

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

size_t LeadByteTable::Utf8End(const char* data, size_t end) const
{
  // The last two bytes are all that can announce a byte past the end.
  for (size_t i = end; i > 0 && end - i < 2;) {
    --i;
    const uint8_t first = static_cast<uint8_t>(data[i]);
    if (IsLead[first] && i + static_cast<size_t>(Utf8StartOf(first).Follow) > end)
      end = i;
  }
  return end;
}

size_t LeadByteTable::WholeLength(const char* data, size_t length) const
{
  if (!Multibyte)
    return length;
  // Only a walk from the start tells a second byte from a lead byte.
  size_t whole = 0;
  while (whole < length) {
    size_t step = CharLength(data + whole, length - whole);
    if (step == 0)
      break;
    whole += step;
  }
  return Utf8 ? Utf8End(data, whole) : whole;
}

size_t LeadByteTable::KeepWholeCharacters(char* text, size_t length) const
{
  if (!Multibyte)
    return length;
  size_t kept = 0;
  for (size_t i = 0; i < length;) {
    const size_t step = CharLength(text + i, length - i);
    if (step == 0)
      break;
    if (step > 1 || !IsLead[static_cast<uint8_t>(text[i])]) {
      std::memmove(text + kept, text + i, step);
      kept += step;
    }
    i += step;
  }
  return kept;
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

bool HoldsLostChar(const char* text) { return std::strchr(text, kLostChar) != nullptr; }

void ShowLostChars(char* text)
{
  for (char* p = std::strchr(text, kLostChar); p; p = std::strchr(p + 1, kLostChar))
    *p = '?';
}
