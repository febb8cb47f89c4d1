#include "fs/system_libraries.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "fs/system_paths.h"

namespace {

constexpr int kPathSize = 1024;
constexpr char kCommonControls[] = "comctl32.dll";

using SetDefaultDirectoriesCall = BOOL(WINAPI*)(DWORD);
using FindRedirectionCall = BOOL(WINAPI*)(DWORD, const GUID*, ULONG, LPCSTR, ACTCTX_SECTION_KEYED_DATA*);
using InitCall = void(WINAPI*)();

FARPROC LoadedFunction(const char* library, const char* name)
{
  HMODULE loaded = GetModuleHandleA(library);
  return loaded ? GetProcAddress(loaded, name) : nullptr;
}

bool CanRestrictSearch()
{
  return KernelFunction("SetDefaultDllDirectories") != nullptr;
}

// Whether the program's manifest names the version of the library that the bare name loads: the
// system then takes it from the assembly store ahead of any search.
bool IsRedirected(const char* name)
{
  const auto find = AsCall<FindRedirectionCall>(KernelFunction("FindActCtxSectionStringA"));
  if (!find)
    return false;
  ACTCTX_SECTION_KEYED_DATA data = {};
  // The size of the record's first form, which every version with activation contexts accepts.
  data.cbSize = offsetof(ACTCTX_SECTION_KEYED_DATA, ulFlags);
  return find(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name, &data) != FALSE;
}

}  // namespace

FARPROC KernelFunction(const char* name) { return LoadedFunction("kernel32.dll", name); }

FARPROC NtFunction(const char* name) { return LoadedFunction("ntdll.dll", name); }

void SecureLibrarySearch()
{
  if (const auto setDirectories = AsCall<SetDefaultDirectoriesCall>(KernelFunction("SetDefaultDllDirectories")))
    setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Held until the process ends, as the libraries that load them would hold them. The theme
  // library resolves the drawing library late, by bare name (under Wine past the restricted search).
  for (const char* name : {"uxtheme.dll", "msimg32.dll"})
    LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const char* name)
{
  char path[kPathSize];
  if (!ReadSystemProgramFolder(path, sizeof path))
    return nullptr;
  const size_t folderLength = std::strlen(path);
  const size_t nameLength = std::strlen(name);
  if (folderLength + 1 + nameLength >= sizeof path)
    return nullptr;
  path[folderLength] = '\\';
  std::memcpy(path + folderLength + 1, name, nameLength + 1);
  // The libraries that it needs come from the system folder as well: where the system offers the
  // search flags, by asking for that folder; elsewhere by the search that starts in the library's
  // own folder and leaves out the program's.
  return LoadLibraryExA(path, nullptr, CanRestrictSearch() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE InitCommonControlClasses()
{
  HMODULE library = IsRedirected(kCommonControls) ? LoadLibraryA(kCommonControls) : LoadSystemLibrary(kCommonControls);
  if (!library)
    return nullptr;
  if (const auto init = AsCall<InitCall>(GetProcAddress(library, "InitCommonControls")))
    init();
  return library;
}
