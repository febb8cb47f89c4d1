/*
 * Exercises the folder scanner against real files in a scratch folder. A FolderScan is given a
 * mask with SelectMask and then drained with NextEntry, while the static LookUpOne fills one
 * ScanEntry for a single name and FindStep makes one system find step. The tests check that names
 * carry the mask's folder prefix, that a wide name is kept only for names outside printable ASCII,
 * and that sizes past 32 bits survive. Two tests swap process-wide state, the cached platform id
 * and the find-call table gFindCalls, and put it back before asserting, so a failure cannot leak
 * it into later tests.
 */
#include "fs/folder_scan.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "fs/disk_file.h"
#include "scratch.h"

namespace {

using FolderScanTest = ScratchFolderTest;

// Collects one scan into a set, so the order of the system's listing does not matter. When folders
// is given, it counts entries flagged as folders: 1 for dir\\* below, where only sub is one.
std::set<std::string> ScanAll(const char* mask, int* folders = nullptr)
{
  FolderScan scan;
  scan.SelectMask(mask);
  std::set<std::string> names;
  ScanEntry entry;
  while (scan.NextEntry(&entry)) {
    names.insert(entry.Name);
    if (folders != nullptr && entry.IsFolder)
      ++*folders;
  }
  return names;
}

TEST_F(FolderScanTest, YieldsFullNamesAndNeverTheDotEntries)
{
  CreateDirectoryA("dir", nullptr);
  CreateDirectoryA("dir\\sub", nullptr);
  WriteFileText("dir\\a.txt", "a");
  WriteFileText("dir\\b.txt", "bb");
  WriteFileText("dir\\c.dat", "c");
  // Each name comes back with the mask's folder part in front, and the mask filters, so c.dat is
  // absent for *.txt.
  EXPECT_EQ((std::set<std::string>{"dir\\a.txt", "dir\\b.txt"}), ScanAll("dir\\*.txt"));
  int folders = 0;
  EXPECT_EQ((std::set<std::string>{"dir\\a.txt", "dir\\b.txt", "dir\\c.dat", "dir\\sub"}), ScanAll("dir\\*", &folders));
  EXPECT_EQ(1, folders);
  // The expression is zero: an empty subfolder yields nothing, so the . and .. entries the system
  // lists are dropped.
  EXPECT_EQ((std::set<std::string>{"dir\\sub\\"}).size() - 1, ScanAll("dir\\sub\\*").size());
  // An absolute mask keeps its absolute prefix in every name.
  std::string absolute = folder_ + "\\dir\\*.dat";
  EXPECT_EQ((std::set<std::string>{folder_ + "\\dir\\c.dat"}), ScanAll(absolute.c_str()));

  // No match, a missing folder and an empty mask all end the scan at once.
  EXPECT_TRUE(ScanAll("dir\\*.none").empty());
  EXPECT_TRUE(ScanAll("missing\\*").empty());
  EXPECT_TRUE(ScanAll("").empty());
}

TEST_F(FolderScanTest, LookUpOneFillsTheRecord)
{
  CreateDirectoryA("dir", nullptr);
  WriteFileText("dir\\file.txt", "12345");
  ScanEntry entry;
  // LookUpOne takes one exact path: wildcard patterns are refused even where they would match a
  // single file, and so is a name that does not exist.
  EXPECT_FALSE(FolderScan::LookUpOne("dir\\*.txt", nullptr, &entry));
  EXPECT_FALSE(FolderScan::LookUpOne("dir\\file.tx?", nullptr, &entry));
  EXPECT_FALSE(FolderScan::LookUpOne("dir\\missing", nullptr, &entry));

  ASSERT_TRUE(FolderScan::LookUpOne("dir", nullptr, &entry));
  EXPECT_TRUE(entry.IsFolder);
  EXPECT_STREQ("dir", entry.Name);

  ASSERT_TRUE(FolderScan::LookUpOne("dir\\file.txt", nullptr, &entry));
  EXPECT_FALSE(entry.IsFolder);
  EXPECT_STREQ("dir\\file.txt", entry.Name);
  // A printable ASCII name leaves the wide name empty.
  EXPECT_STREQ(L"", entry.WideName);
  EXPECT_EQ(5u, entry.Size);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA("dir\\file.txt", GetFileExInfoStandard, &data));
  // The raw write time is the system's own value, and the converted WriteTime must store back to
  // the same FILETIME and agree with DosTime.
  EXPECT_EQ(0, CompareFileTime(&data.ftLastWriteTime, &entry.RawWriteTime));
  FILETIME stored;
  ASSERT_TRUE(entry.WriteTime.StoreFileTime(&stored));
  EXPECT_EQ(0, CompareFileTime(&data.ftLastWriteTime, &stored));
  EXPECT_EQ(entry.WriteTime.ToDosTime(), entry.DosTime);
}

TEST_F(FolderScanTest, WideNameIsKeptOnlyBeyondPrintableAscii)
{
  if (!CreateDirectoryW(L"d\x00E9j\x00E0", nullptr))
    GTEST_SKIP() << "the Unix locale of this Wine session cannot hold non-ASCII names (LANG)";
  HANDLE file = CreateFileW(L"d\x00E9j\x00E0\\\x0416.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  ScanEntry entry;
  // An empty ANSI name with a wide name given makes the lookup go by the wide name.
  ASSERT_TRUE(FolderScan::LookUpOne("", L"d\x00E9j\x00E0\\\x0416.txt", &entry));
  EXPECT_STREQ(L"d\x00E9j\x00E0\\\x0416.txt", entry.WideName);
  EXPECT_STREQ("d\xE9j\xE0\\?.txt", entry.Name);  // the ANSI form of a name the code page lacks
  // Sessions whose Unix locale cannot hold these names could not remove them.
  DeleteFileW(L"d\x00E9j\x00E0\\\x0416.txt");
  RemoveDirectoryW(L"d\x00E9j\x00E0");

  EXPECT_TRUE(IsPrintableAscii(""));
  EXPECT_TRUE(IsPrintableAscii(" ~\x7F"));
  EXPECT_FALSE(IsPrintableAscii("\x1F"));
  EXPECT_FALSE(IsPrintableAscii("\x80"));
  EXPECT_TRUE(IsPrintableAsciiW(L"plain"));
  EXPECT_FALSE(IsPrintableAsciiW(L"\x00E9"));
}

TEST_F(FolderScanTest, OtherPlatformsSearchWithTheAnsiMask)
{
  CreateDirectoryA("ansi", nullptr);
  CreateDirectoryA("wide", nullptr);
  WriteFileText("ansi\\a.txt", "a");
  WriteFileText("wide\\w.txt", "w");
  OsVersionCache saved = gOsVersionCache;
  gOsVersionCache.PlatformId = 1;
  ScanEntry entry;
  // With PlatformId set to 1, the step searches with the ANSI mask. The cache is restored right
  // after the call, so the next step, on the real platform, searches with the wide mask.
  HANDLE handle = FolderScan::FindStep(INVALID_HANDLE_VALUE, "ansi\\*.txt", L"wide\\*.txt", &entry);
  gOsVersionCache = saved;
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  FindClose(handle);
  EXPECT_STREQ("ansi\\a.txt", entry.Name);
  handle = FolderScan::FindStep(INVALID_HANDLE_VALUE, "ansi\\*.txt", L"wide\\*.txt", &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  FindClose(handle);
  EXPECT_STREQ("wide\\w.txt", entry.Name);
}

std::wstring gHandedPattern;

// Installed as the find-first entry of gFindCalls: it records the pattern it is handed and reports
// failure, so FindStep returns INVALID_HANDLE_VALUE without touching the disk.
HANDLE WINAPI RecordPattern(LPCWSTR pattern, LPWIN32_FIND_DATAW)
{
  gHandedPattern = pattern;
  return INVALID_HANDLE_VALUE;
}

// A pattern whose full path reaches MAX_PATH goes to the system in the long form, and a pattern in
// the long form as it stands: "*." there is not "*", nor "x." "x".
TEST_F(FolderScanTest, TheFirstFindTakesDeepPatternsInTheLongForm)
{
  const std::wstring here(folder_.begin(), folder_.end());
  // Two 120-character components make the full path of deep reach MAX_PATH once the scratch folder
  // is put in front, while dir\\*.txt stays short and is handed on unchanged.
  const std::wstring deep = std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  const std::wstring longForm = L"\\\\?\\" + here + L"\\" + deep;
  struct Row {
    std::wstring mask;
    std::wstring handed;
  };
  const Row rows[] = {
      {L"dir\\*.txt", L"dir\\*.txt"},
      {deep + L"\\*.txt", longForm + L"\\*.txt"},
      {longForm + L"\\*.", longForm + L"\\*."},
      {longForm + L"\\x.", longForm + L"\\x."},
  };
  // Patched before the loop and reset to kSystemFindCalls after it. Only EXPECT checks run in
  // between, because a failing ASSERT would return early and skip the reset.
  gFindCalls.FindFirst = RecordPattern;
  for (const Row& row : rows) {
    gHandedPattern.clear();
    ScanEntry entry;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FolderScan::FindStep(INVALID_HANDLE_VALUE, nullptr, row.mask.c_str(), &entry));
    EXPECT_EQ(row.handed, gHandedPattern);
  }
  gFindCalls = kSystemFindCalls;
}

TEST_F(FolderScanTest, SizesBeyondFourGigabytes)
{
  {
    DiskFile big;
    ASSERT_TRUE(big.CreateOrTruncate("big.bin", nullptr));
    // Five gigabytes, 5 << 30 = 5368709120 bytes, needs more than 32 bits, so Size must join the
    // high and low halves of the system's size.
    big.ReserveSize(int64_t{5} << 30);
    big.Close();
  }
  ScanEntry entry;
  ASSERT_TRUE(FolderScan::LookUpOne("big.bin", nullptr, &entry));
  EXPECT_EQ(5368709120ull, entry.Size);
  DeleteFileA("big.bin");
}

}  // namespace
