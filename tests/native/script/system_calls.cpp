// The stand-in system of the script's native build. The environment expansion answers as Wine's
// does, which is the harder case for its caller: the answer counts characters, not bytes, and a
// result that does not fit leaves the buffer without a terminator.
#include "system_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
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

// %name% of a defined variable becomes its value; anything else stays as written.
std::string Expand(const char* source)
{
  std::string out;
  for (const char* p = source; *p;) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (close) {
      auto found = Variables().find(Upper(std::string(p + 1, close)));
      if (found != Variables().end()) {
        out += found->second;
        p = close + 1;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

// The characters of a text, as a conversion to wide text counts them.
DWORD CountCharacters(const std::string& text)
{
  DWORD count = 0;
  for (const char* p = text.c_str(); *p; p = gLeadBytes.NextChar(p))
    ++count;
  return count;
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

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size)
{
  const std::string expanded = Expand(source);
  const DWORD answer = CountCharacters(expanded) + 1;
  // What the buffer held before stays, and holds no terminator.
  if (answer > size) {
    std::memset(target, 'S', size);
    return answer;
  }
  const size_t bytes = std::min<size_t>(expanded.size() + 1, size);
  std::memcpy(target, expanded.c_str(), bytes);
  return answer;
}

LONG RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, HKEY* key)
{
  if (!gProgramFilesPresent)
    return ERROR_FILE_NOT_FOUND;
  *key = kProgramsKey;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
  constexpr LONG kMoreData = 234;
  if (key != kProgramsKey || std::strcmp(name, "ProgramFilesDir") != 0)
    return ERROR_FILE_NOT_FOUND;
  if (type)
    *type = 1;
  const DWORD bytes = static_cast<DWORD>(gProgramFilesBytes.size());
  if (bytes > *size) {
    *size = bytes;
    return kMoreData;
  }
  std::memcpy(data, gProgramFilesBytes.data(), bytes);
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
