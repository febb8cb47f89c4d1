// The stand-in system of the script's native build. Texts cross into wide form and back as the
// host build's conversions do (code page 1252, tests/native/ansi_to_wide.cpp). The environment
// expansion answers as Wine's wide call does: the characters needed with the terminator, and a
// result that does not fit is cut and terminated in the buffer.
#include "system_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>

#include "core/charset.h"

namespace standin {

void (*gWindowTextCheck)(const char* text) = nullptr;

namespace {

std::string Upper(std::string text)
{
  for (char& c : text)
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

std::map<std::string, std::string>& Variables()
{
  static std::map<std::string, std::string> variables;
  return variables;
}

bool gProgramFilesPresent = false;
std::string gProgramFilesBytes;

std::wstring Wide(const std::string& text)
{
  std::wstring wide(text.size() + 1, L'\0');
  AnsiToWide(text.c_str(), &wide[0], static_cast<int>(wide.size()));
  wide.resize(text.size());
  return wide;
}

// %name% of a defined variable becomes its value; anything else stays as written.
std::wstring Expand(const wchar_t* source)
{
  std::wstring out;
  for (const wchar_t* p = source; *p;) {
    const wchar_t* close = *p == L'%' ? std::wcschr(p + 1, L'%') : nullptr;
    if (close) {
      std::string name;
      for (const wchar_t* c = p + 1; c < close; ++c)
        name += static_cast<char>(*c);
      auto found = Variables().find(Upper(name));
      if (found != Variables().end()) {
        out += Wide(found->second);
        p = close + 1;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

void LookAt(const char* text)
{
  if (gWindowTextCheck)
    gWindowTextCheck(text);
}

HKEY const kProgramsKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));

}  // namespace

void SetVariable(const std::string& name, const std::string& value) { Variables()[Upper(name)] = value; }

void ClearVariables() { Variables().clear(); }

void SetProgramFilesValue(const std::string& bytes)
{
  gProgramFilesPresent = true;
  gProgramFilesBytes = bytes;
}

void SetProgramFilesAbsent()
{
  gProgramFilesPresent = false;
  gProgramFilesBytes.clear();
}

}  // namespace standin

using namespace standin;

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

LPSTR lstrcpyA(LPSTR target, LPCSTR source) { return std::strcpy(target, source); }

// Byte by byte, as the system copies.
LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size)
{
  if (size <= 0)
    return target;
  int i = 0;
  for (; i < size - 1 && source[i]; ++i)
    target[i] = source[i];
  target[i] = 0;
  return target;
}

int lstrcmpA(LPCSTR a, LPCSTR b) { return std::strcmp(a, b); }

int lstrcmpiA(LPCSTR a, LPCSTR b) { return CompareNoCase(a, b); }

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size)
{
  const std::wstring expanded = Expand(source);
  const DWORD answer = static_cast<DWORD>(expanded.size()) + 1;
  if (size > 0 && target) {
    const size_t units = std::min<size_t>(answer, size);
    std::wmemcpy(target, expanded.c_str(), units);
    target[units - 1] = 0;
  }
  return answer;
}

LONG RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, HKEY* key)
{
  if (!gProgramFilesPresent)
    return ERROR_FILE_NOT_FOUND;
  *key = kProgramsKey;
  return ERROR_SUCCESS;
}

// The value as stored, each byte a character; with its terminator only when the bytes hold one.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
  constexpr LONG kMoreData = 234;
  if (key != kProgramsKey || std::wcscmp(name, L"ProgramFilesDir") != 0)
    return ERROR_FILE_NOT_FOUND;
  if (type)
    *type = 1;
  const std::wstring value = Wide(gProgramFilesBytes);
  const DWORD bytes = static_cast<DWORD>(gProgramFilesBytes.size() * sizeof(wchar_t));
  if (!data) {
    *size = bytes;
    return ERROR_SUCCESS;
  }
  if (bytes > *size) {
    *size = bytes;
    return kMoreData;
  }
  std::memcpy(data, value.data(), bytes);
  *size = bytes;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY) { return ERROR_SUCCESS; }

BOOL SetWindowTextA(HWND, LPCSTR text)
{
  LookAt(text);
  return 1;
}

BOOL SetDlgItemTextA(HWND, int, LPCSTR text)
{
  LookAt(text);
  return 1;
}

LRESULT SendDlgItemMessageA(HWND, int, UINT message, WPARAM, LPARAM lparam)
{
  if (message == CB_ADDSTRING)
    LookAt(reinterpret_cast<const char*>(lparam));
  return 0;
}
