#include "fs/system_paths.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/disk_file.h"

namespace {

// The longest path the wide calls take.
constexpr int32_t kLongestPath = 32768;

// Whether length characters of text come back unchanged from the ANSI code page, so that the ANSI
// calls reach the very name.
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

// The path with '?' for each character (a surrogate pair counts as one) that does not survive the
// code page, cut at a whole character to fit size bytes.
void MarkLostCharacters(const wchar_t* path, char* out, int size)
{
  int used = 0;
  for (const wchar_t* p = path; *p;) {
    const int units = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
    char bytes[8];
    int count = SurvivesCodePage(p, units)
                    ? WideCharToMultiByte(CP_ACP, 0, p, units, bytes, sizeof bytes, nullptr, nullptr)
                    : 0;
    if (count <= 0) {
      bytes[0] = '?';
      count = 1;
    }
    if (used + count >= size)
      break;
    std::memcpy(out + used, bytes, static_cast<size_t>(count));
    used += count;
    p += units;
  }
  out[used] = 0;
}

int ComponentLength(const wchar_t* p)
{
  int n = 0;
  while (p[n] != 0 && p[n] != L'\\')
    ++n;
  return n;
}

// The path with each component that does not survive the code page taken from its short form.
bool ShortenLostComponents(const wchar_t* path, GrowArray<wchar_t>* out)
{
  const DWORD needed = GetShortPathNameW(path, nullptr, 0);
  if (needed == 0 || needed > static_cast<DWORD>(kLongestPath))
    return false;
  GrowArray<wchar_t> shortPath;
  shortPath.CreateSized(static_cast<int32_t>(needed));
  const DWORD got = GetShortPathNameW(path, shortPath.Buffer, needed);
  if (got == 0 || got >= needed)
    return false;
  out->Count = 0;
  const wchar_t* longPart = path;
  const wchar_t* shortPart = shortPath.Buffer;
  for (;;) {
    const int longLength = ComponentLength(longPart);
    const int shortLength = ComponentLength(shortPart);
    const wchar_t* chosen = longPart;
    int length = longLength;
    if (!SurvivesCodePage(longPart, longLength)) {
      if (!SurvivesCodePage(shortPart, shortLength))
        return false;
      chosen = shortPart;
      length = shortLength;
    }
    const int32_t at = out->Count;
    out->Append(length + 1);
    std::memcpy(out->Buffer + at, chosen, static_cast<size_t>(length) * sizeof(wchar_t));
    longPart += longLength;
    shortPart += shortLength;
    // Both forms must end together: the short form names the same components.
    if (*longPart == 0 || *shortPart == 0) {
      out->Buffer[at + length] = 0;
      return *longPart == 0 && *shortPart == 0;
    }
    out->Buffer[at + length] = L'\\';
    ++longPart;
    ++shortPart;
  }
}

// The system calls that give a folder as GetCurrentDirectory does: the length without the
// terminator, or the size needed with it when the buffer is too small.
using AnsiFolderCall = DWORD(WINAPI*)(DWORD, LPSTR);
using WideFolderCall = DWORD(WINAPI*)(DWORD, LPWSTR);

bool ReadWideAnswer(WideFolderCall call, GrowArray<wchar_t>* text)
{
  DWORD size = MAX_PATH + 1;
  for (int tries = 0; tries < 4; ++tries) {
    text->CreateSized(static_cast<int32_t>(size));
    const DWORD got = call(size, text->Buffer);
    if (got == 0 || got > static_cast<DWORD>(kLongestPath))
      return false;
    if (got < size)
      return true;
    size = got;
  }
  return false;
}

bool AnsiAnswer(DWORD got, char* text, int size)
{
  if (got != 0 && got < static_cast<DWORD>(size))
    return true;
  text[0] = 0;
  return false;
}

// The folder as the ANSI call gives it on the Windows 9x family, whose names are ANSI; elsewhere
// the wide answer in the form that AnsiPathOf gives.
bool ReadSystemFolder(AnsiFolderCall ansiCall, WideFolderCall wideCall, char* folder, int size)
{
  if (QueryNtVersion() == 0)
    return AnsiAnswer(ansiCall(static_cast<DWORD>(size), folder), folder, size);
  GrowArray<wchar_t> wide;
  if (!ReadWideAnswer(wideCall, &wide)) {
    folder[0] = 0;
    return false;
  }
  return AnsiPathOf(wide.Buffer, folder, size);
}

// The system folder and the Windows folder, answered as GetCurrentDirectory answers.
DWORD WINAPI SystemFolderA(DWORD size, LPSTR text) { return GetSystemDirectoryA(text, size); }
DWORD WINAPI SystemFolderW(DWORD size, LPWSTR text) { return GetSystemDirectoryW(text, size); }
DWORD WINAPI WindowsFolderA(DWORD size, LPSTR text) { return GetWindowsDirectoryA(text, size); }
DWORD WINAPI WindowsFolderW(DWORD size, LPWSTR text) { return GetWindowsDirectoryW(text, size); }

}  // namespace

bool AnsiPathOf(const wchar_t* path, char* ansi, int size)
{
  GrowArray<wchar_t> shortened;
  const wchar_t* chosen = path;
  if (!SurvivesCodePage(path, lstrlenW(path))) {
    if (!ShortenLostComponents(path, &shortened)) {
      MarkLostCharacters(path, ansi, size);
      return false;
    }
    chosen = shortened.Buffer;
  }
  if (WideToAnsi(chosen, ansi, size))
    return true;
  MarkLostCharacters(path, ansi, size);
  return false;
}

bool ReadCurrentFolder(char* folder, int size)
{
  return ReadSystemFolder(GetCurrentDirectoryA, GetCurrentDirectoryW, folder, size);
}

bool ReadTempFolder(char* folder, int size)
{
  return ReadSystemFolder(GetTempPathA, GetTempPathW, folder, size);
}

bool ReadSystemProgramFolder(char* folder, int size)
{
  return ReadSystemFolder(SystemFolderA, SystemFolderW, folder, size);
}

bool ReadWindowsFolder(char* folder, int size)
{
  return ReadSystemFolder(WindowsFolderA, WindowsFolderW, folder, size);
}

bool ReadModulePath(char* path, int size)
{
  if (QueryNtVersion() == 0)
    return AnsiAnswer(GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size)), path, size);
  // A buffer too small is filled to its end instead of being sized: it grows until the name fits.
  GrowArray<wchar_t> wide;
  for (int32_t capacity = 1024; capacity <= kLongestPath; capacity *= 2) {
    wide.CreateSized(capacity);
    const DWORD got = GetModuleFileNameW(nullptr, wide.Buffer, static_cast<DWORD>(capacity));
    if (got == 0)
      break;
    if (got < static_cast<DWORD>(capacity))
      return AnsiPathOf(wide.Buffer, path, size);
  }
  path[0] = 0;
  return false;
}
