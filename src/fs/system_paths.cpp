#include "fs/system_paths.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/disk_file.h"
#include "fs/system_answer.h"

namespace {

// The longest value an environment variable can hold, its terminator included.
constexpr uint32_t kLongestVariable = 32767;
// Room for the name of a variable.
constexpr int kVariableNameSize = 64;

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
  GrowArray<wchar_t> shortPath;
  if (!AskGrowing(&shortPath, MAX_PATH + 1, kLongestWidePath, [&](wchar_t* buffer, uint32_t size) {
        return static_cast<uint32_t>(GetShortPathNameW(path, buffer, size));
      }))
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
  return AskGrowing(text, MAX_PATH + 1, kLongestWidePath,
                    [&](wchar_t* buffer, uint32_t size) { return static_cast<uint32_t>(call(size, buffer)); }) != 0;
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

using ItemPathCall = BOOL(WINAPI*)(const ITEMIDLIST* items, PWSTR path, DWORD size, int flags);

// The wide path of an item list. The call that takes the buffer's size fails, without saying
// why, where the buffer is too small: it is asked again with a larger one up to the longest path.
// Before that call (Windows Vista) no such path was longer than MAX_PATH.
bool ReadWideItemPath(const ITEMIDLIST* items, GrowArray<wchar_t>* path)
{
  const auto sized = reinterpret_cast<ItemPathCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetPathFromIDListEx")));
  if (!sized) {
    path->CreateSized(MAX_PATH);
    return SHGetPathFromIDListW(items, path->Buffer) && path->Buffer[0];
  }
  return AskGrowing(path, MAX_PATH, kLongestWidePath, [&](wchar_t* buffer, uint32_t size) {
           return sized(items, buffer, size, 0) ? static_cast<uint32_t>(lstrlenW(buffer)) : size;
         }) != 0;
}

}  // namespace

bool AnsiPathOf(const wchar_t* path, char* ansi, int size)
{
  GrowArray<wchar_t> shortened;
  const wchar_t* chosen = path;
  if (!SurvivesCodePage(path, lstrlenW(path))) {
    if (!ShortenLostComponents(path, &shortened)) {
      WideToAnsiByCharacter(path, ansi, size, true);
      return false;
    }
    chosen = shortened.Buffer;
  }
  if (WideToAnsi(chosen, ansi, size))
    return true;
  WideToAnsiByCharacter(path, ansi, size, true);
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
  // A buffer too small is filled to its end instead of being sized: it doubles until the name fits.
  GrowArray<wchar_t> wide;
  if (AskGrowing(&wide, 1024, kLongestWidePath, [](wchar_t* buffer, uint32_t capacity) {
        return static_cast<uint32_t>(GetModuleFileNameW(nullptr, buffer, capacity));
      }))
    return AnsiPathOf(wide.Buffer, path, size);
  path[0] = 0;
  return false;
}

bool ReadVariable(const char* name, GrowArray<wchar_t>* value)
{
  if (QueryNtVersion() == 0) {
    GrowArray<char> ansi;
    const uint32_t got = AskGrowing(&ansi, MAX_PATH, kLongestVariable, [&](char* buffer, uint32_t size) {
      return static_cast<uint32_t>(GetEnvironmentVariableA(name, buffer, size));
    });
    if (got == 0)
      return false;
    // Each character takes at least one byte.
    value->CreateSized(static_cast<int32_t>(got) + 1);
    return MultiByteToWideChar(CP_ACP, 0, ansi.Buffer, -1, value->Buffer, value->Count) > 0;
  }
  wchar_t wideName[kVariableNameSize];
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, kVariableNameSize) == 0)
    return false;
  return AskGrowing(value, MAX_PATH, kLongestVariable, [&](wchar_t* buffer, uint32_t size) {
           return static_cast<uint32_t>(GetEnvironmentVariableW(wideName, buffer, size));
         }) != 0;
}

bool ReadItemListPath(const ITEMIDLIST* items, char* path, int size)
{
  if (QueryNtVersion() == 0) {
    char found[MAX_PATH];
    if (SHGetPathFromIDListA(items, found) && found[0] && lstrlenA(found) < size) {
      lstrcpyA(path, found);
      return true;
    }
    path[0] = 0;
    return false;
  }
  GrowArray<wchar_t> wide;
  if (!ReadWideItemPath(items, &wide)) {
    path[0] = 0;
    return false;
  }
  return AnsiPathOf(wide.Buffer, path, size);
}
