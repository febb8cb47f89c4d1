// The file system on the Windows 9x family. Wine reports that family for a program whose
// AppDefaults key asks for it, so this program sets the key for itself and runs again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/disk_file.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/local_time.h"
#include "unit/fs/scratch.h"

namespace {

// Gives true when GetVersionExA reports the NT platform; used both to decide on the rerun and to
// check that the rerun took effect.
bool ReportsNtFamily()
{
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  GetVersionExA(&info);
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Runs before the tests: on the NT family, ask for Windows 98 and run this program again.
struct RunAsWindows98 {
  // A global object's constructor, so this runs during static initialisation, before main and any
  // test. On the NT family it writes Version=win98 under the AppDefaults key for this program's
  // file name, starts the same program with the same command line and standard handles, waits, and
  // exits with the child's code, so the parent runs no tests. If the key or the process cannot be
  // made it returns, the tests run here, and ThePlatformIsNotNt fails.
  RunAsWindows98()
  {
    if (!ReportsNtFamily())
      return;
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* name = path;
    // name ends just after the last slash or backslash: "C:\\t\\fs9x.exe" gives "fs9x.exe".
    for (const char* p = path; *p != 0; ++p) {
      if (*p == '\\' || *p == '/')
        name = p + 1;
    }
    char key[MAX_PATH + 64];
    wsprintfA(key, "Software\\Wine\\AppDefaults\\%s", name);
    HKEY handle;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
      return;
    // Six bytes: "win98" with its terminator, as REG_SZ data carries it.
    RegSetValueExA(handle, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
    RegCloseKey(handle);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    // Inheriting handles lets the child write its results to the parent's standard output and
    // error.
    if (!CreateProcessA(path, GetCommandLineA(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
      return;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starts at 1 so that a failed GetExitCodeProcess still ends the parent as a failure.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    ExitProcess(code);
  }
} gRunAsWindows98;

using Windows9xTest = ScratchFolderTest;

TEST_F(Windows9xTest, ThePlatformIsNotNt)
{
  ASSERT_FALSE(ReportsNtFamily()) << "the AppDefaults key did not take effect";
  EXPECT_EQ(0u, QueryNtVersion());
  EXPECT_EQ(VER_PLATFORM_WIN32_WINDOWS, gOsVersionCache.PlatformId);
}

TEST_F(Windows9xTest, NamePairsTakeTheAnsiCallEvenWithAWideName)
{
  DiskFile file;
  // Every call here gets an ANSI name and a wide name of different files, so the file that appears
  // shows which call was used.
  ASSERT_TRUE(file.CreateOrTruncate("ansi.txt", L"wide.txt"));
  file.Close();
  EXPECT_TRUE(Exists("ansi.txt"));
  EXPECT_FALSE(Exists("wide.txt"));
  ASSERT_TRUE(file.OpenExisting("ansi.txt", L"wide.txt", false, false));
  file.Close();

  EXPECT_TRUE(PathExists("ansi.txt", L"wide.txt"));
  EXPECT_TRUE(WriteAttributes("ansi.txt", L"wide.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(ReadAttributes("ansi.txt", L"wide.txt") & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(ClearAttributes("ansi.txt", L"wide.txt"));
  EXPECT_TRUE(DeleteByName("ansi.txt", L"wide.txt"));
  EXPECT_FALSE(Exists("ansi.txt"));

  EXPECT_EQ(FolderCreateResult::Created, CreateFolder("ansidir", L"widedir", 0));
  EXPECT_TRUE(Exists("ansidir"));
  EXPECT_FALSE(Exists("widedir"));
}

TEST_F(Windows9xTest, FolderChainWalksTheWideFormButCreatesByAnsiName)
{
  // Only the ANSI chain must appear; no part of the wide chain is made.
  CreateFolderChain("a1\\a2\\a3", L"w1\\w2\\w3", false);
  EXPECT_TRUE(IsFolderAttributes(GetFileAttributesA("a1\\a2\\a3")));
  EXPECT_FALSE(Exists("w1"));
}

// The ANSI calls and their limit stay: a narrow name is never converted for the wide calls, which
// the family lacks.
TEST_F(Windows9xTest, NarrowNamesPastMaxPathKeepTheAnsiLimit)
{
  // A narrow name only, no wide form: the file cannot be made, and the wide calls find neither it
  // nor its folder.
  const std::string name = DeepName(300);
  CreateFolderChain(name.c_str(), nullptr, true);
  DiskFile file;
  EXPECT_FALSE(file.CreateOrTruncate(name.c_str(), nullptr));
  const std::wstring wide(name.begin(), name.end());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(wide.c_str()));
  EXPECT_FALSE(IsFolderAttributes(GetFileAttributesW(wide.substr(0, wide.rfind(L'\\')).c_str())));
}

TEST_F(Windows9xTest, SearchesUseTheAnsiMask)
{
  CreateDirectoryA("ansi", nullptr);
  CreateDirectoryA("wide", nullptr);
  WriteFileText("ansi\\a.txt", "a");
  WriteFileText("wide\\w.txt", "w");
  ScanEntry entry;
  // Starting handle INVALID_HANDLE_VALUE begins a search; with both masks given, the ANSI one must
  // be searched, Name must hold the found path and WideName stay empty.
  HANDLE handle = FolderScan::FindStep(INVALID_HANDLE_VALUE, "ansi\\*.txt", L"wide\\*.txt", &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  FindClose(handle);
  EXPECT_STREQ("ansi\\a.txt", entry.Name);
  EXPECT_STREQ(L"", entry.WideName);

  FolderScan scan;
  // One entry is expected from a folder that holds only a.txt.
  scan.SelectMask("ansi\\*");
  int found = 0;
  while (scan.NextEntry(&entry))
    ++found;
  EXPECT_EQ(1, found);
}

TEST_F(Windows9xTest, FolderTimesAreLeftAlone)
{
  ASSERT_TRUE(CreateDirectoryA("dated", nullptr));
  WIN32_FILE_ATTRIBUTE_DATA before;
  ASSERT_TRUE(GetFileAttributesExA("dated", GetFileExInfoStandard, &before));
  LocalTimeRecord old{};
  // DOS date bits: year minus 1980 from bit 25, month from bit 21, day from bit 16, so 5, 1 and 1
  // give 1 January 1985; the zero time part is midnight.
  old.LoadDosTime((5u << 25) | (1u << 21) | (1u << 16));  // 1985-01-01
  // On this family the folder's write time must come out unchanged.
  SetFolderTimes("dated", nullptr, &old, nullptr, nullptr);
  WIN32_FILE_ATTRIBUTE_DATA after;
  ASSERT_TRUE(GetFileAttributesExA("dated", GetFileExInfoStandard, &after));
  EXPECT_EQ(0, CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime));
}

}  // namespace
