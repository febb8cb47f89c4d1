// The part of <windows.h> that the setup script and the headers it includes name, for the native
// build of the script: types and constants as the system defines them, and the few calls the
// script makes (system_calls.cpp): string calls, the wide environment expansion, the wide registry
// read of the programs folder and window texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#define WINAPI
#define CALLBACK

using BOOL = int;
using BYTE = unsigned char;
using UINT = unsigned int;
using LONG = int32_t;
using DWORD = uint32_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using REGSAM = DWORD;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;

struct HWND__;
using HWND = HWND__*;
struct HKEY__;
using HKEY = HKEY__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HANDLE = void*;
struct IMalloc;

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr REGSAM KEY_QUERY_VALUE = 1;
constexpr UINT CB_ADDSTRING = 0x143;

inline void CopyMemory(void* target, const void* source, size_t size) { std::memmove(target, source, size); }

int lstrlenA(LPCSTR text);
LPSTR lstrcpyA(LPSTR target, LPCSTR source);
LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size);

LONG RegOpenKeyExA(HKEY parent, LPCSTR name, DWORD options, REGSAM access, HKEY* key);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegCloseKey(HKEY key);

BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetDlgItemTextA(HWND window, int id, LPCSTR text);
LRESULT SendDlgItemMessageA(HWND window, int id, UINT message, WPARAM wparam, LPARAM lparam);
