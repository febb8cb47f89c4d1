// Properties of the path and name helpers over any stored name, under single- and double-byte
// code pages: shared by the fuzz target of the names and by the random sweep of the native tests.
// The central one is the engine's promise: the name it creates, resolved from the destination
// folder, stays inside it, and names no alternate stream.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "fs/path_names.h"
#include "fs/volume_name.h"

namespace namecheck {

enum class CodePage { SingleByte, ShiftJisLike, EveryHighByteLeads, Count };

inline void UseCodePage(CodePage page)
{
  std::memset(gLeadBytes.IsLead, 0, sizeof gLeadBytes.IsLead);
  gLeadBytes.Multibyte = page != CodePage::SingleByte;
  for (int c = 0x80; c < 0x100; c++) {
    if (page == CodePage::ShiftJisLike)
      gLeadBytes.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    else if (page == CodePage::EveryHighByteLeads)
      gLeadBytes.IsLead[c] = 1;
  }
}

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The offsets at which characters start: every byte, or as the system reads the code page.
inline std::vector<bool> CharacterStarts(const char* name, size_t length)
{
  std::vector<bool> starts(length + 1, false);
  for (const char* p = name;; p = gLeadBytes.Multibyte ? gLeadBytes.NextChar(p) : p + 1) {
    starts[size_t(p - name)] = true;
    if (*p == 0)
      break;
  }
  return starts;
}

// Whether a relative name, resolved as the system resolves it from the destination folder, stays
// there or below. A leading separator (the drive's root, or a server) and a drive leave it. A
// component of dots and spaces that begins with two dots is the parent (the system trims trailing
// dots and spaces); other such components are the folder itself. byCharacter: separators and dots
// only where a character starts, as the system reads the name; otherwise every byte counts.
inline bool StaysInside(const char* name, bool byCharacter)
{
  const size_t length = std::strlen(name);
  const std::vector<bool> starts = byCharacter ? CharacterStarts(name, length) : std::vector<bool>(length + 1, true);
  auto at = [&](size_t i, char c) { return i < length && starts[i] && name[i] == c; };
  if (at(0, '\\') || at(0, '/') || at(1, ':'))
    return false;
  int depth = 0;
  size_t begin = 0;
  for (size_t i = 0; i <= length; i++) {
    if (i < length && !(starts[i] && IsSeparator(name[i])))
      continue;
    bool dotsAndSpaces = i > begin;
    for (size_t k = begin; k < i; k++)
      dotsAndSpaces = dotsAndSpaces && starts[k] && (name[k] == '.' || name[k] == ' ');
    if (dotsAndSpaces && i - begin >= 2 && name[begin] == '.' && name[begin + 1] == '.') {
      if (--depth < 0)
        return false;
    } else if (i > begin && !dotsAndSpaces) {
      depth++;
    }
    begin = i + 1;
  }
  return true;
}

// The first property that the helpers break for this name (NUL-terminated, at most 1023 bytes,
// in a buffer of exactly its size), or null.
inline const char* Check(const char* name)
{
  const size_t length = std::strlen(name);
  const std::vector<bool> starts = CharacterStarts(name, length);
  char buffer[1024];

  // The strip answers a suffix, the same as its wide twin over the same units, and the name the
  // engine makes of it stays inside the destination and names no stream.
  const char* safe = StripUnsafePathPrefix(name, nullptr);
  if (safe < name || safe > name + length)
    return "the strip answers a pointer outside the name";
  StripUnsafePathPrefix(name, buffer);
  if (std::strcmp(buffer, safe) != 0)
    return "the stripped copy differs from the answer";
  std::vector<wchar_t> wide(length + 1);
  for (size_t i = 0; i <= length; i++)
    wide[i] = wchar_t(uint8_t(name[i]));
  if (StripUnsafePathPrefixW(wide.data(), nullptr) - wide.data() != safe - name)
    return "the wide strip cuts elsewhere";
  std::strcpy(buffer, safe);
  RepairStreamColons(buffer);
  const std::vector<bool> safeStarts = CharacterStarts(buffer, std::strlen(buffer));
  for (size_t i = 0; buffer[i] != 0; i++) {
    if (buffer[i] == ':' && safeStarts[i])
      return "a stored name keeps a ':' that names a stream";
  }
  if (!StaysInside(buffer, false) || !StaysInside(buffer, true))
    return "a stripped name resolves outside the destination";
  std::vector<wchar_t> wideSafe(wide.begin() + (safe - name), wide.end());
  RepairStreamColonsW(wideSafe.data());
  for (wchar_t c : wideSafe) {
    if (c == L':')
      return "a wide name keeps a ':'";
  }

  // The repair changes whole single-byte characters only, into '_', and leaves no forbidden
  // character, control byte or ':' but a drive's.
  std::strcpy(buffer, name);
  RepairName(buffer, true);
  for (size_t i = 0; i < length; i++) {
    if (buffer[i] == name[i])
      continue;
    if (buffer[i] != '_' || !starts[i] || (i + 1 < length && !starts[i + 1]))
      return "the repair changes a byte that is no whole character";
  }
  for (size_t i = 0; i < length; i++) {
    const uint8_t c = uint8_t(buffer[i]);
    if (starts[i] && (c < 0x20 || std::strchr("?*<>|\"", c) != nullptr))
      return "the repair leaves a forbidden character";
    if (starts[i] && c == ':' && !(i == 1 && HasDriveLetter(buffer)))
      return "the repair leaves a ':' that is not a drive's";
  }
  if (!gLeadBytes.Multibyte && length > 0 && !IsAcceptableName(buffer))
    return "a repaired name is not acceptable";

  // Taking the name apart stays within it and at character boundaries.
  const char* namePart = FindNamePart(name);
  if (namePart < name || namePart > name + length || !starts[size_t(namePart - name)])
    return "the name part starts inside a character or outside the name";
  const char* dot = FindExtension(name);
  if (dot != nullptr && (dot < namePart || dot >= name + length || *dot != '.' || !starts[size_t(dot - name)]))
    return "the extension is no dot of the name part";
  CopyFolderPart(name, buffer);
  if (std::string(buffer) != std::string(name, size_t(namePart - name)))
    return "the folder part is not what precedes the name part";
  std::strcpy(buffer, name);
  CutNameFromPath(buffer);
  if (std::strncmp(buffer, name, std::strlen(buffer)) != 0)
    return "the cut path is no prefix of the path";
  std::strcpy(buffer, name);
  SlashesToBackslashes(buffer, nullptr, 0);
  for (size_t i = 0; i < length; i++) {
    const char expected = name[i] == '/' && starts[i] ? '\\' : name[i];
    if (buffer[i] != expected)
      return "slashes become backslashes elsewhere than at characters";
  }

  // The next volume's name fits its buffer, or the name stays; the old scheme keeps the folder.
  for (bool oldNumbering : {true, false}) {
    std::strcpy(buffer, name);
    if (!AdvanceVolumeName(buffer, oldNumbering)) {
      if (std::strcmp(buffer, name) != 0)
        return "a name that cannot advance was changed";
      continue;
    }
    if (std::strlen(buffer) > 1023)
      return "the next volume's name is longer than its buffer";
    if (oldNumbering && std::strncmp(buffer, name, size_t(namePart - name)) != 0)
      return "the old scheme changed the folder part";
    const char* digit = LocateVolumeDigit(buffer);
    if (digit < buffer || digit > buffer + std::strlen(buffer))
      return "the volume digit lies outside the name";
  }
  return nullptr;
}

}  // namespace namecheck
