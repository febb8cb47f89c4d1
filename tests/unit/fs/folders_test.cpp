/*
 * Tests the folder helpers in a scratch folder. They cover creating a chain of folders from a
 * path, creating one folder with a classified result, reading, writing and clearing attributes,
 * deleting by name, setting folder times from LocalTimeRecord values, and expanding a relative
 * path to a full one. Times are built with LoadDosTime from packed DOS values and turned into the
 * expected FILETIME with StoreFileTime, so each check compares against what the record itself
 * converts to. One test changes the cached platform id and restores it before it looks at the
 * result.
 */
#include "fs/folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/disk_file.h"
#include "fs/local_time.h"
#include "scratch.h"

namespace {

using FoldersTest = ScratchFolderTest;

// Asks the system for the attributes and decides with IsFolderAttributes, which is false for
// kInvalidAttributes, so a missing path counts as no folder.
bool IsFolder(const char* path)
{
  return IsFolderAttributes(GetFileAttributesA(path));
}

TEST_F(FoldersTest, ChainCreatesEveryFolderFromTheRoot)
{
  std::string path = folder_ + "\\a\\b\\c";
  // An absolute path: the folders on the way that already exist, the scratch folder among them, do
  // not stop a, b and c from being created.
  CreateFolderChain(path.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder("a\\b\\c"));

  // With the last argument true, the final component is taken as a file name and left uncreated.
  CreateFolderChain("x\\y\\z", nullptr, true);
  EXPECT_TRUE(IsFolder("x\\y"));
  EXPECT_FALSE(Exists("x\\y\\z"));

  // '/' splits as '\' does, in either walk.
  CreateFolderChain("p/q/r", nullptr, false);
  EXPECT_TRUE(IsFolder("p\\q\\r"));
  CreateFolderChain("s\\t/u/", nullptr, false);
  EXPECT_TRUE(IsFolder("s\\t\\u"));
  CreateFolderChain("v/w/x.txt", L"v/w/x.txt", true);
  EXPECT_TRUE(IsFolder("v\\w"));
  EXPECT_FALSE(Exists("v\\w\\x.txt"));
}

TEST_F(FoldersTest, ChainWalksTheWideFormWhenGiven)
{
  // When a wide form is given, it alone is walked, so no folder with the ANSI name appears.
  CreateFolderChain("ansi1\\ansi2", L"wide1\\wide2", false);
  EXPECT_TRUE(IsFolder("wide1\\wide2"));
  EXPECT_FALSE(Exists("ansi1"));

  // Once the ANSI form has ended, the prefixes come from the wide form.
  CreateFolderChain("short", L"long1\\long2\\long3", false);
  EXPECT_TRUE(IsFolder("long1\\long2\\long3"));
}

TEST_F(FoldersTest, CreateFolderTellsAMissingParentFromOtherFailures)
{
  // Creating an existing folder, or one over a file, gives Failed. Only a missing parent gives
  // BadPath, in both the ANSI and the wide form.
  EXPECT_EQ(FolderCreateResult::Created, CreateFolder("new", nullptr, 0));
  EXPECT_EQ(FolderCreateResult::Failed, CreateFolder("new", nullptr, 0));
  WriteFileText("file", "x");
  EXPECT_EQ(FolderCreateResult::Failed, CreateFolder("file", nullptr, 0));
  EXPECT_EQ(FolderCreateResult::BadPath, CreateFolder("missing\\x", nullptr, 0));
  EXPECT_EQ(FolderCreateResult::BadPath, CreateFolder("missing\\x", L"missing\\x", 0));
}

TEST_F(FoldersTest, AttributesAndDeletion)
{
  EXPECT_EQ(kInvalidAttributes, ReadAttributes("missing", nullptr));
  EXPECT_FALSE(PathExists("missing", nullptr));
  EXPECT_FALSE(IsFolderAttributes(kInvalidAttributes));
  EXPECT_TRUE(IsFolderAttributes(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(IsFolderAttributes(FILE_ATTRIBUTE_ARCHIVE));

  WriteFileText("f.txt", "x");
  EXPECT_TRUE(PathExists("f.txt", nullptr));
  EXPECT_TRUE(WriteAttributes("f.txt", nullptr, FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(ReadAttributes("f.txt", nullptr) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(ClearAttributes("f.txt", nullptr));
  EXPECT_FALSE(ReadAttributes("f.txt", nullptr) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(WriteAttributes("missing", nullptr, 0));

  // A second delete of the same name fails, since nothing is left to remove.
  EXPECT_TRUE(DeleteByName("f.txt", nullptr));
  EXPECT_FALSE(DeleteByName("f.txt", nullptr));
  EXPECT_TRUE(IsFolderAttributes(ReadAttributes(".", nullptr)));
}

TEST_F(FoldersTest, FolderTimesSkipWhatDoesNotConvert)
{
  ASSERT_TRUE(CreateDirectoryA("dated", nullptr));
  LocalTimeRecord good{};
  // The fields are packed as follows: the year less 1980 from bit 25, the month at 21, the day at
  // 16, the hour at 11 and the minute at 5. So 25 gives 2005.
  good.LoadDosTime((25u << 25) | (3u << 21) | (9u << 16) | (8u << 11) | (30u << 5));  // 2005-03-09 08:30
  LocalTimeRecord damaged{};
  damaged.LoadDosTime(25u << 25);  // month 0, day 0
  LocalTimeRecord none{};
  FILETIME expected;
  ASSERT_TRUE(good.StoreFileTime(&expected));

  SetFolderTimes("dated", nullptr, &good, nullptr, nullptr);
  // The damaged record cannot be converted, so its write time must be skipped and the one set
  // before kept. The all-zero record beside it is skipped as well.
  SetFolderTimes("dated", nullptr, &damaged, &none, nullptr);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA("dated", GetFileExInfoStandard, &data));
  EXPECT_EQ(0, CompareFileTime(&expected, &data.ftLastWriteTime));
}

// Read-only is lifted for the moment only, also when the path cannot be opened.
TEST_F(FoldersTest, FolderTimesPutTheReadOnlyAttributeBack)
{
  WriteFileText("locked", "x");
  ASSERT_TRUE(SetFileAttributesA("locked", FILE_ATTRIBUTE_READONLY));
  LocalTimeRecord when{};
  when.LoadDosTime((20u << 25) | (7u << 21) | (4u << 16));  // 2000-07-04
  FILETIME expected;
  ASSERT_TRUE(when.StoreFileTime(&expected));
  SetFolderTimes("locked", nullptr, &when, nullptr, nullptr);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA("locked", GetFileExInfoStandard, &data));
  EXPECT_EQ(0, CompareFileTime(&expected, &data.ftLastWriteTime));
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);

  // Opening with no sharing keeps SetFolderTimes from opening the path. The write time must stay
  // as before, and read-only must still be put back.
  HANDLE exclusive = CreateFileA("locked", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
  LocalTimeRecord later{};
  later.LoadDosTime((30u << 25) | (1u << 21) | (1u << 16));
  SetFolderTimes("locked", nullptr, &later, nullptr, nullptr);
  CloseHandle(exclusive);
  ASSERT_TRUE(GetFileAttributesExA("locked", GetFileExInfoStandard, &data));
  EXPECT_EQ(0, CompareFileTime(&expected, &data.ftLastWriteTime));
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA("locked", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FoldersTest, FolderTimesAreSetOnTheNtFamilyOnly)
{
  ASSERT_TRUE(CreateDirectoryA("dated", nullptr));
  WIN32_FILE_ATTRIBUTE_DATA before;
  ASSERT_TRUE(GetFileAttributesExA("dated", GetFileExInfoStandard, &before));
  LocalTimeRecord old{};
  old.LoadDosTime((5u << 25) | (1u << 21) | (1u << 16));  // 1985-01-01
  OsVersionCache saved = gOsVersionCache;
  // With the platform id set to 1, SetFolderTimes must leave the folder untouched, so the write
  // times before and after match.
  gOsVersionCache.PlatformId = 1;
  SetFolderTimes("dated", nullptr, &old, nullptr, nullptr);
  gOsVersionCache = saved;
  WIN32_FILE_ATTRIBUTE_DATA after;
  ASSERT_TRUE(GetFileAttributesExA("dated", GetFileExInfoStandard, &after));
  EXPECT_EQ(0, CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime));
}

TEST_F(FoldersTest, ExpandFullPath)
{
  char out[1024];
  // Relative names resolve against the current folder, which the fixture makes folder_.
  ExpandFullPath("setup.exe", out);
  EXPECT_EQ(folder_ + "\\setup.exe", out);
  char inPlace[1024] = "sub\\..\\x.txt";
  // Source and output may be the same buffer, and the .. component folds away together with sub.
  ExpandFullPath(inPlace, inPlace);
  EXPECT_EQ(folder_ + "\\x.txt", inPlace);

  // A full path that would not fit leaves the source as it is.
  std::string longName(1020, 'n');
  // 1020 characters plus the folder prefix do not fit, so the output is a plain copy of the
  // source.
  ExpandFullPath(longName.c_str(), out);
  EXPECT_EQ(longName, out);
}

}  // namespace
