// The process entry of the module.
#include <windows.h>

#include <cstddef>

#include "fs/system_libraries.h"
#include "shell/sfx_main.h"

namespace {

// The load configuration of the module, which the linker points the image at by the name
// _load_config_used. It asks Windows 10 and later to take the libraries that the module's imports
// pull in from the system folder only, never from the folder the module lies in. It ends before
// the fields of the table of safe exception handlers, since the module gives none; every other
// field stays zero. The field of those flags is named Reserved1 in this toolchain's headers.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 ModuleLoadConfig()
{
  IMAGE_LOAD_CONFIG_DIRECTORY32 config = {};
  config.Size = offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable);
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return config;
}

}  // namespace

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used;
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = ModuleLoadConfig();

namespace {

int ProgramEntry()
{
  SecureLibrarySearch();
  SfxMain();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return ProgramEntry(); }
