// The system's libraries: each from the system folder by its full path, the common controls in
// the version that the program's manifest names (the test programs carry the module's manifest).
#include "fs/system_libraries.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string ModuleFile(HMODULE module)
{
  char path[MAX_PATH] = "";
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

TEST(SystemLibrariesTest, LibrariesComeFromTheSystemFolder)
{
  char system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryA(system, MAX_PATH));
  for (const char* name : {"riched20.dll", "riched32.dll", "uxtheme.dll", "comdlg32.dll"}) {
    HMODULE library = LoadSystemLibrary(name);
    ASSERT_NE(nullptr, library) << name;
    EXPECT_EQ(0, lstrcmpiA((std::string(system) + "\\" + name).c_str(), ModuleFile(library).c_str())) << name;
    FreeLibrary(library);
  }
  EXPECT_EQ(nullptr, LoadSystemLibrary("no-such-library.dll"));
}

TEST(SystemLibrariesTest, CommonControlsAreTheManifestsVersion)
{
  HMODULE library = InitCommonControlClasses();
  ASSERT_NE(nullptr, library);
  // The version that the manifest names lies in the system's store of assemblies, not in the
  // system folder (whose copy is the older version).
  std::string file = ModuleFile(library);
  CharLowerA(&file[0]);
  EXPECT_NE(std::string::npos, file.find("\\winsxs\\")) << file;
  WNDCLASSA progress;
  EXPECT_TRUE(GetClassInfoA(nullptr, "msctls_progress32", &progress));
}

}  // namespace
