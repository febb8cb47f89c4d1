/*
 * Builds and edits terminated wide paths in a GrowArray whose Count includes the terminator, and
 * turns full paths into the long form that the wide calls take past MAX_PATH. Each helper keeps
 * that count rule: it resizes to length + 1 and writes the zero itself. LongPathOf asks the system
 * for the full path through AskGrowing, then hands it to LongFormOf, which picks a prefix by how
 * the path begins.
 */
#include "fs/wide_path.h"

#include <windows.h>

#include <cstring>

#include "fs/system_answer.h"

int WideLength(const WideText& text)
{
  // The terminator is counted, so "ab" held with Count 3 has length 2.
  return text.Count - 1;
}

void SetWide(WideText* text, const wchar_t* source, int length)
{
  text->SetCount(length + 1);
  std::memcpy(text->Buffer, source, static_cast<size_t>(length) * sizeof(wchar_t));
  text->Buffer[length] = 0;
}

void AppendWide(WideText* text, const wchar_t* tail)
{
  const int at = WideLength(*text);
  int length = 0;
  while (tail[length])
    ++length;
  text->SetCount(at + length + 1);
  std::memcpy(text->Buffer + at, tail, (static_cast<size_t>(length) + 1) * sizeof(wchar_t));
}

void CutWide(WideText* text, int length)
{
  text->SetCount(length + 1);
  text->Buffer[length] = 0;
}

void AppendWideName(WideText* path, const wchar_t* name)
{
  // No separator is added after an empty path or one already ending in a backslash, so "C:\" and
  // "x" give "C:\x", not "C:\\x".
  if (WideLength(*path) > 0 && path->Buffer[WideLength(*path) - 1] != L'\\')
    AppendWide(path, L"\\");
  AppendWide(path, name);
}

bool SameWide(const WideText& a, const WideText& b)
{
  // Equal counts and equal characters, terminator included; the comparison is exact and heeds
  // case.
  return a.Count == b.Count &&
         std::memcmp(a.Buffer, b.Buffer, static_cast<size_t>(a.Count) * sizeof(wchar_t)) == 0;
}

namespace {

bool HasLongForm(const wchar_t* name, int length)
{
  return length >= 4 && name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.') &&
         name[3] == L'\\';
}

int TextLength(const wchar_t* text)
{
  int length = 0;
  while (text[length])
    ++length;
  return length;
}

}  // namespace

void LongFormOf(const wchar_t* full, int length, WideText* path)
{
  if (HasLongForm(full, length)) {
    SetWide(path, full, length);
  } else if (length >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    // A UNC path keeps one of its two leading backslashes: "\\srv\sh" (length 7) becomes "\\?\UNC"
    // (7) plus "\srv\sh" (6), so Count is at + length = 14, terminator included.
    SetWide(path, L"\\\\?\\UNC", 7);
    const int at = WideLength(*path);
    path->SetCount(at + length);
    std::memcpy(path->Buffer + at, full + 1, static_cast<size_t>(length - 1) * sizeof(wchar_t));
    path->Buffer[at + length - 1] = 0;
  } else {
    SetWide(path, L"\\\\?\\", 4);
    const int at = WideLength(*path);
    path->SetCount(at + length + 1);
    std::memcpy(path->Buffer + at, full, static_cast<size_t>(length) * sizeof(wchar_t));
    path->Buffer[at + length] = 0;
  }
}

bool LongPathOf(const wchar_t* name, int minimum, WideText* path)
{
  const int given = TextLength(name);
  // The system's full path of a name in the long form drops a trailing dot or space, and turns a
  // pattern "*." into "*": such a name would no longer be the one given.
  if (HasLongForm(name, given)) {
    SetWide(path, name, given);
    return true;
  }
  WideText full;
  const int length = static_cast<int>(AskGrowing(&full, MAX_PATH + 1, kLongestWidePath, [&](wchar_t* buffer, uint32_t size) {
    return static_cast<uint32_t>(GetFullPathNameW(name, size, buffer, nullptr));
  }));
  // Zero means the system gave no full path; a path shorter than minimum is turned away, so the
  // caller keeps the name in its own form.
  if (length == 0 || length < minimum)
    return false;
  LongFormOf(full.Buffer, length, path);
  return true;
}
