/*
 * Splits paths into folder, name and extension parts, checks and repairs stored names, and strips
 * stored paths of heads that could reach outside a destination. FindNamePart, FindExtension, the
 * repairs and SlashesToBackslashes step by whole characters through NextChar, so under a
 * double-byte code page a trail byte is not taken for a separator, dot or colon. StripUnsafe
 * serves both widths: it first cuts after the last parent reference, then drops drive,
 * server-share and separator-dot heads until none is left.
 */
#include "fs/path_names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/charset.h"

namespace {

const char kForbiddenChars[] = "?*<>|\"";
// The longest result that the copying functions write, leaving room for the terminator in a
// 1024-unit buffer.
constexpr size_t kPathLimit = 1023;

// One character on: two bytes for a double-byte character, never over the terminator.
const char* NextChar(const char* p)
{
  return gLeadBytes.Multibyte ? gLeadBytes.NextChar(p) : p + 1;
}

// True when the character at p is one byte, so p[1] begins the next character rather than being a
// trail byte.
bool IsSingleByteAt(const char* p)
{
  return NextChar(p) == p + 1;
}

// The ':' of a drive ('C:'); any other ':' in a name would address an alternate stream.
bool IsDriveColon(const char* name, ptrdiff_t index)
{
  return index == 1 && HasDriveLetter(name);
}

template <typename Char>
bool IsSeparator(Char c)
{
  return c == '\\' || c == '/';
}

// Two or more dots, perhaps followed by more dots or spaces: the system trims trailing dots and
// spaces, so every such component may name the parent folder.
template <typename Char>
bool IsParentReference(const Char* begin, const Char* end)
{
  if (end - begin < 2 || begin[0] != '.' || begin[1] != '.')
    return false;
  for (const Char* p = begin + 2; p < end; ++p) {
    if (*p != '.' && *p != ' ')
      return false;
  }
  return true;
}

template <typename Char>
const Char* FindUnit(const Char* p, Char c)
{
  // The first c before the terminator, or null.
  for (; *p != 0; ++p) {
    if (*p == c)
      return p;
  }
  return nullptr;
}

template <typename Char>
const Char* StripUnsafe(const Char* path, Char* out)
{
  // Nothing in front of a parent reference may survive, wherever it stands: before a separator,
  // before a ':' or at the end.
  const Char* start = path;
  // A component ends at a separator, a ':' or the terminator; after a parent reference, start
  // moves past it. Example: 'a/../b' leaves 'b', and 'a/..' leaves the empty string.
  const Char* component = path;
  for (const Char* p = path;; ++p) {
    Char c = *p;
    if (c != 0 && !IsSeparator(c) && c != ':')
      continue;
    if (IsParentReference(component, p))
      start = c != 0 ? p + 1 : p;
    if (c == 0)
      break;
    component = p + 1;
  }

  // Drive and network heads, and leading runs of separators and dots, until nothing changes.
  while (*start != 0) {
    // Each pass drops any character followed by ':', then a '\\server\share\' head, then a leading
    // run of dots and separators up to its last separator, so '.\.\x' leaves 'x' but '..name'
    // keeps its dots.
    const Char* p = start;
    if (p[1] == ':')
      p += 2;
    if (p[0] == '\\' && p[1] == '\\') {
      const Char* server = FindUnit(p + 2, static_cast<Char>('\\'));
      if (server != nullptr) {
        const Char* share = FindUnit(server + 1, static_cast<Char>('\\'));
        if (share != nullptr)
          p = share + 1;
      }
    }
    const Char* q = p;
    for (const Char* r = p; *r == '.' || IsSeparator(*r); ++r) {
      if (IsSeparator(*r))
        q = r + 1;
    }
    // A pass that dropped nothing ends the loop. Repeating catches heads behind heads: '\C:\x'
    // takes two passes to leave 'x'.
    if (q == start)
      break;
    start = q;
  }

  if (out != nullptr) {
    // Copied through scratch because out may be the path itself; the pointer answered still points
    // into path.
    Char scratch[kPathLimit + 1];
    size_t n = 0;
    while (n < kPathLimit && start[n] != 0) {
      scratch[n] = start[n];
      ++n;
    }
    scratch[n] = 0;
    std::memcpy(out, scratch, (n + 1) * sizeof(Char));
  }
  return start;
}

}  // namespace

bool IsPathSeparator(int c) { return c == '\\' || c == '/'; }

bool IsDriveSeparator(int c) { return c == ':'; }

const char* FindNamePart(const char* path)
{
  const char* name = nullptr;
  // Keeps the position after the last separator found.
  for (const char* p = path; *p != 0; p = NextChar(p)) {
    if (IsPathSeparator(*p))
      name = p + 1;
  }
  if (name != nullptr)
    return name;
  // With no separator, a leading 'X:' is skipped; the single-byte check makes sure the ':' is not
  // the second byte of a character.
  if (path[0] != 0 && IsSingleByteAt(path) && path[1] == ':')
    return path + 2;
  return path;
}

char* FindNamePart(char* path)
{
  // The same position, in the writable buffer.
  return path + (FindNamePart(static_cast<const char*>(path)) - path);
}

const wchar_t* FindNamePartW(const wchar_t* path)
{
  for (size_t i = std::wcslen(path); i > 0; --i) {
    if (IsPathSeparator(path[i - 1]))
      return path + i;
  }
  if (path[0] != 0 && path[1] == L':')
    return path + 2;
  return path;
}

wchar_t* FindNamePartW(wchar_t* path)
{
  return path + (FindNamePartW(static_cast<const wchar_t*>(path)) - path);
}

const char* FindExtension(const char* path)
{
  const char* name = FindNamePart(path);
  // The search starts at the name part, so a dot in a folder name is not found: 'a.b\c' gives
  // null.
  if (gLeadBytes.Multibyte)
    return gLeadBytes.FindLastChar(name, '.');
  return std::strrchr(name, '.');
}

char* FindExtension(char* path)
{
  const char* dot = FindExtension(static_cast<const char*>(path));
  return dot != nullptr ? path + (dot - path) : nullptr;
}

bool HasExtension(const char* path, const char* extension)
{
  const char* dot = FindExtension(path);
  // The extension is given without its dot.
  return dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
}

bool HasWildcards(const char* path, const wchar_t* widePath)
{
  // A non-empty wide name is checked instead of the ANSI one.
  if (widePath != nullptr && widePath[0] != 0)
    return std::wcspbrk(widePath, L"*?") != nullptr;
  return path != nullptr && std::strpbrk(path, "*?") != nullptr;
}

void CopyFolderPart(const char* path, char* out)
{
  // The length up to the name part, its trailing separator included, capped at 1023; memmove
  // because out may overlap path.
  size_t n = static_cast<size_t>(FindNamePart(path) - path);
  if (n > kPathLimit)
    n = kPathLimit;
  std::memmove(out, path, n);
  out[n] = 0;
}

void CutNameFromPath(char* path)
{
  char* name = FindNamePart(path);
  // Examples: 'x' leaves '', '\x' leaves '\', 'C:x' leaves 'C:', 'C:\x' leaves 'C:\', and 'a\b'
  // cuts the separator to leave 'a'.
  if (name < path + 2)
    *name = 0;
  else if (path[1] == ':' && name < path + 4)
    *name = 0;
  else
    name[-1] = 0;
}

const char* StripUnsafePathPrefix(const char* path, char* out)
{
  return StripUnsafe(path, out);
}

const wchar_t* StripUnsafePathPrefixW(const wchar_t* path, wchar_t* out)
{
  return StripUnsafe(path, out);
}

bool IsAcceptableName(const char* name)
{
  if (name[0] == 0)
    return false;
  for (size_t i = 0; name[i] != 0; ++i) {
    // Bytes are checked one by one; a ':' passes only at index 1 after a drive letter.
    if ((name[i] == ':' && !IsDriveColon(name, i)) || std::strchr(kForbiddenChars, name[i]) != nullptr)
      return false;
  }
  return true;
}

// Only the strict repair is ever asked for.
void RepairName(char* name, bool)
{
  for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p))) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || std::strchr(kForbiddenChars, c) != nullptr || (c == ':' && !IsDriveColon(name, p - name)))
      *p = '_';
  }
}

void RepairStreamColons(char* name)
{
  for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p))) {
    if (*p == ':')
      *p = '_';
  }
}

void RepairStreamColonsW(wchar_t* name)
{
  for (wchar_t* p = name; *p != 0; ++p) {
    if (*p == L':')
      *p = L'_';
  }
}

char* SlashesToBackslashes(char* source, char* out, int size)
{
  if (out != nullptr && out != source) {
    if (size <= 0 || static_cast<size_t>(size) <= std::strlen(source)) {
      if (size > 0)
        out[0] = 0;
      return out;
    }
    std::strcpy(out, source);
  }
  char* target = out != nullptr ? out : source;
  // The source is scanned by whole characters, and each change is written at the same offset in
  // target, which holds the same bytes; so a trail byte equal to '/' is left alone.
  for (const char* p = source; *p != 0; p = NextChar(p)) {
    if (*p == '/')
      target[p - source] = '\\';
  }
  return target;
}

bool HasDriveLetter(const char* path)
{
  if (path[0] == 0)
    return false;
  // Upper-casing lets a lowercase drive letter pass.
  int upper = OemCharUpper(static_cast<unsigned char>(path[0]));
  return upper >= 'A' && upper <= 'Z' && path[1] == ':';
}

void CopyPathRoot(const char* path, char* out)
{
  out[0] = 0;
  if (HasDriveLetter(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\')
    return;
  const char* server = std::strchr(path + 2, '\\');
  if (server == nullptr)
    return;
  const char* share = std::strchr(server + 1, '\\');
  // Up to and including the separator after the share, or the whole path when there is none;
  // '\\srv' alone has no root.
  size_t n = share != nullptr ? static_cast<size_t>(share + 1 - path) : std::strlen(path);
  if (n > kPathLimit)
    n = kPathLimit;
  std::memcpy(out, path, n);
  out[n] = 0;
}

bool AppendBackslash(char* path, size_t size)
{
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\')
    return true;
  // Room is needed for the separator and the terminator: 'abc' needs a size of 5.
  if (length + 2 > size)
    return false;
  path[length] = '\\';
  path[length + 1] = 0;
  return true;
}
