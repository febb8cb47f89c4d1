/*
 * Matches archive entry paths against file masks without regard to case. WildcardMatch walks mask
 * and name together, uppercasing each byte, and at a '*' hands the rest to StarMatch. StarMatch
 * tries each later position of the name and calls WildcardMatch again. MaskMatchesName settles the
 * folder parts first, when the mode asks for it, then compares the name parts and turns away names
 * with the reserved prefix.
 */
#include "fs/wildcard.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "fs/path_names.h"

namespace {

// A folder's or an archive's own data: such names are extracted only when asked for by path.
const char kReservedPrefix[] = "__zef_";
constexpr int32_t kReservedPrefixLength = 6;

unsigned char Upper(char c)
{
  auto value = static_cast<unsigned char>(c);
  // CharUpperA takes a single character in the low word of its pointer argument and answers the
  // converted character the same way.
  return static_cast<unsigned char>(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(value))));
}

bool StarMatch(const char* rest, const char* name)
{
  if (rest[0] == 0)
    return true;
  // A final "." after a star takes only a name with no extension or an empty one: "*." selects
  // "readme" and "readme." but not "a.txt".
  if (rest[0] == '.') {
    if (std::strcmp(rest, ".*") == 0)
      return true;
    if (rest[1] == 0) {
      const char* dot = std::strchr(name, '.');
      return dot == nullptr || dot[1] == 0;
    }
    const char* dot = std::strchr(name, '.');
    if (dot != nullptr) {
      // With a plain extension in the mask and one dot in the name, the extensions are compared
      // whole: "*.txt" against "a.txt" compares "txt" with "txt".
      name = dot;
      if (std::strpbrk(rest, "*?") == nullptr && std::strchr(dot + 1, '.') == nullptr)
        return CompareNameNoCase(rest + 1, dot + 1) == 0;
    }
  }
  for (; *name != 0; ++name) {
    if (WildcardMatch(rest, name))
      return true;
  }
  return false;
}

}  // namespace

bool WildcardMatch(const char* wildcard, const char* name)
{
  for (;;) {
    unsigned char w = Upper(*wildcard);
    unsigned char n = Upper(*name);
    if (w == 0)
      return n == 0;
    if (w == '*')
      return StarMatch(wildcard + 1, name);
    if (w == '?') {
      if (n == 0)
        return false;
    } else if (w == n) {
    } else if (w == '.' && n == 0) {
      // "abc" matches "abc." and "abc.*": the dot is passed over at the end of the name.
      ++wildcard;
      continue;
    } else {
      return false;
    }
    ++wildcard;
    ++name;
  }
}

bool MaskMatchesName(const char* mask, const char* name, NameMatchMode mode)
{
  if (mode == NameMatchMode::FolderPrefixWhenWild) {
    auto length = static_cast<int32_t>(std::strlen(mask));
    // The mask names the entry itself or a folder above it: "docs" selects "docs" and "docs\a.txt"
    // but not "docs2".
    if (CompareNameNoCaseN(mask, name, length) == 0) {
      char next = name[length];
      if (next == '\\' || next == '/' || next == 0)
        return true;
    }
    char maskFolder[1024];
    char nameFolder[1024];
    CopyFolderPart(mask, maskFolder);
    CopyFolderPart(name, nameFolder);
    if (CompareNameNoCase(mask, nameFolder) == 0)
      return true;
    if (HasWildcards(maskFolder, nullptr))
      return WildcardMatch(mask, name);
    // A wild mask with a folder ("src\*.c") needs that folder only as a prefix of the entry's
    // folder; a plain mask needs exactly the same folder.
    if (HasWildcards(mask, nullptr)) {
      auto folderLength = static_cast<int32_t>(std::strlen(maskFolder));
      if (folderLength != 0 && CompareNameNoCaseN(maskFolder, nameFolder, folderLength) != 0)
        return false;
    } else if (CompareNameNoCase(maskFolder, nameFolder) != 0) {
      return false;
    }
  }
  const char* maskName = FindNamePart(mask);
  const char* entryName = FindNamePart(name);
  // Even a "*" mask skips a name part that begins with the reserved prefix.
  if (CompareNameNoCaseN(kReservedPrefix, entryName, kReservedPrefixLength) == 0)
    return false;
  return WildcardMatch(maskName, entryName);
}

int32_t CompareNameNoCase(const char* a, const char* b)
{
  return CompareNoCase(a, b);
}

int32_t CompareNameNoCaseN(const char* a, const char* b, int32_t n)
{
  return CompareNoCaseN(a, b, n);
}
