#include "fs/volume_name.h"

#include <cstring>

#include "core/charset.h"
#include "fs/path_names.h"

namespace {

constexpr size_t kNameCapacity = 1024;
// Room for the longest growth: an appended extension and its numbering.
constexpr size_t kWorkCapacity = kNameCapacity + 16;

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// A self-extracting first volume is followed by volumes named after the archive extension.
char* PrepareExtension(char* name)
{
  char* dot = FindExtension(name);
  if (dot == nullptr) {
    std::strcat(name, ".zef");
    return FindExtension(name);
  }
  if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0)
    std::strcpy(dot + 1, "zef");
  return dot;
}

void StepOldScheme(char* dot)
{
  if (!IsDigit(dot[2]) || !IsDigit(dot[3])) {
    std::strcpy(dot + 2, "00");
    return;
  }
  for (char* p = dot + 3;; --p) {
    if (p == dot + 1) {
      *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
      return;
    }
    if (*p != '9') {
      ++*p;
      return;
    }
    *p = '0';
  }
}

void StepNewScheme(char* name)
{
  char* p = LocateVolumeDigit(name);
  for (;;) {
    if (*p != '9') {
      ++*p;
      return;
    }
    *p = '0';
    if (p == name || !IsDigit(p[-1])) {
      std::memmove(p + 1, p, std::strlen(p) + 1);
      *p = '1';
      return;
    }
    --p;
  }
}

}  // namespace

char* LocateVolumeDigit(char* name)
{
  char* last = nullptr;
  for (char* p = name + std::strlen(name); p > name; --p) {
    if (IsDigit(p[-1])) {
      last = p - 1;
      break;
    }
  }
  if (last == nullptr)
    return name;
  char* before = last;
  while (before > name && IsDigit(before[-1]))
    --before;
  if (before == name)
    return last;
  // Walk back from the character in front of the group, over anything but digits and dots.
  char* p = before - 1;
  while (!IsDigit(*p) && *p != '.') {
    if (p == name)
      return last;
    --p;
  }
  if (*p == '.')
    return last;
  // An earlier group counts ('vol.part1of3') when the name part has a dot in front of it.
  char* namePart = FindNamePart(name);
  const char* firstDot = gLeadBytes.Multibyte ? gLeadBytes.FindChar(namePart, '.') : std::strchr(namePart, '.');
  return firstDot != nullptr && firstDot < p ? p : last;
}

bool AdvanceVolumeName(char* name, bool oldNumbering)
{
  size_t length = strnlen(name, kNameCapacity);
  if (length >= kNameCapacity)
    return false;
  char work[kWorkCapacity];
  std::memcpy(work, name, length + 1);
  char* dot = PrepareExtension(work);
  // A name that ends in a lone lead byte takes the appended dot as the second byte of a
  // character: no extension can be formed, so there is no next name under either scheme.
  if (dot == nullptr)
    return false;
  if (oldNumbering)
    StepOldScheme(dot);
  else
    StepNewScheme(work);
  size_t newLength = std::strlen(work);
  if (newLength >= kNameCapacity)
    return false;
  std::memcpy(name, work, newLength + 1);
  return true;
}
