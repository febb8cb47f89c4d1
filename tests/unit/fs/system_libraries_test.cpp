// The system's libraries: each from the system folder by its full path, the common controls in
// the version that the program's manifest names (the test programs carry the module's manifest).
#include "fs/system_libraries.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "unit/fs/scratch.h"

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

class SystemLibraryOrderTest : public ScratchFolderTest {};

// The test list runs this test alone with the rich edit library in the order that Windows gives
// every library it does not keep known (ZEF_WINE_NATIVE_FIRST=riched20): a copy on the library
// search path comes first there, so a load by bare name would take the copy for the system's.
TEST_F(SystemLibraryOrderTest, ACopyOnTheSearchPathIsNeverTakenForTheSystemsLibrary)
{
  char order[256] = "";
  GetEnvironmentVariableA("ZEF_WINE_NATIVE_FIRST", order, sizeof order);
  if (std::strstr(order, "riched20") == nullptr)
    GTEST_SKIP() << "needs the native-first order of riched20 (test_fs_native_first)";
  ASSERT_EQ(nullptr, GetModuleHandleA("riched20.dll"));
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string marker = program;
  marker = marker.substr(0, marker.rfind('\\')) + "\\load_marker.dll";
  ASSERT_TRUE(CopyFileA(marker.c_str(), "riched20.dll", FALSE)) << marker;
  ASSERT_TRUE(SetDllDirectoryA(folder_.c_str()));

  HMODULE library = LoadSystemLibrary("riched20.dll");

  SetDllDirectoryA(nullptr);
  EXPECT_FALSE(Exists("riched20.dll.log")) << ReadFileText("riched20.dll.log");
  ASSERT_NE(nullptr, library);
  char system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryA(system, MAX_PATH));
  EXPECT_EQ(0, lstrcmpiA((std::string(system) + "\\riched20.dll").c_str(), ModuleFile(library).c_str()));
  FreeLibrary(library);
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
