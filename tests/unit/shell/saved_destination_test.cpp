// The saved destination: value names, what is written to the current user's registry and when,
// and what a value read back may hold.
#include "shell/saved_destination.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/file_identity.h"
#include "shell/script.h"
#include "support/file_tree.h"
#include "unit/fs/double_byte_table.h"
#include "unit/shell/shell_fixture.h"

namespace {

TEST(PathToValueNameTest, SeparatorsAndColonsBecomePercent)
{
  struct Row {
    const char* path;
    const char* name;
  };
  const Row rows[] = {
      {"C:\\Program Files\\Demo", "C%%Program Files%Demo"},
      {"\\\\server\\share/App", "%%server%share%App"},
      {"Sub", "Sub"},
      {"", ""},
  };
  auto check = [](const Row& row) {
    char name[kSavedPathSize];
    PathToValueName(row.path, name);
    EXPECT_STREQ(row.name, name) << row.path;
  };
  for (const Row& row : rows)
    check(row);

  // A backslash that is the second byte of a character stays.
  DoubleByteTable page;
  const Row doubleByte[] = {
      {"C:\\\x95\\\\x", "C%%\x95\\%x"},
  };
  for (const Row& row : doubleByte)
    check(row);
}

class SavedDestinationTest : public ::testing::Test {
protected:
  void SetUp() override { Clear(); }
  void TearDown() override
  {
    Clear();
    ResetScriptState();
  }

  static const char* const kDefaults[2];

  static void Clear()
  {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    for (const char* path : kDefaults) {
      char name[kSavedPathSize];
      PathToValueName(path, name);
      RegDeleteValueA(key, name);
    }
    RegCloseKey(key);
  }

  // The saved value of a default destination: "type:data", or "(none)".
  static std::string Stored(const char* defaultPath)
  {
    char name[kSavedPathSize];
    PathToValueName(defaultPath, name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return "(none)";
    char data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
      return "(none)";
    return std::to_string(type) + ":" + std::string(data, size);
  }

  static void Store(const char* defaultPath, DWORD type, const std::string& data)
  {
    char name[kSavedPathSize];
    PathToValueName(defaultPath, name);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
  }

  static std::string Loaded(const char* path)
  {
    char buffer[kSavedPathSize];
    lstrcpyA(buffer, path);
    LoadSavedDestination(buffer);
    return buffer;
  }
};

const char* const SavedDestinationTest::kDefaults[2] = {"C:\\Zef Test\\First", "C:\\Zef Test\\Second"};

TEST_F(SavedDestinationTest, SavedOnlyWithSavePathAndADefault)
{
  struct Row {
    bool wanted;
    const char* defaultPath;
    bool tempMode;
    std::string stored;
  };
  const Row rows[] = {
      {true, kDefaults[0], false, "1:D:\\Chosen\\Place" + std::string(1, '\0')},  // REG_SZ with its terminator
      {false, kDefaults[0], false, "(none)"},
      {true, "", false, "(none)"},
      {true, kDefaults[0], true, "(none)"},  // a temporary folder is gone after the run
  };
  for (const Row& row : rows) {
    Clear();
    gSavePathWanted = row.wanted;
    gTempMode = row.tempMode;
    lstrcpyA(gDefaultPath, row.defaultPath);
    SaveDestination("D:\\Chosen\\Place");
    EXPECT_EQ(row.stored, Stored(kDefaults[0])) << row.wanted << " " << row.defaultPath << " " << row.tempMode;
  }
}

TEST_F(SavedDestinationTest, EachDefaultKeepsItsOwnValue)
{
  gSavePathWanted = true;
  lstrcpyA(gDefaultPath, kDefaults[0]);
  SaveDestination("D:\\First choice");
  lstrcpyA(gDefaultPath, kDefaults[1]);
  SaveDestination("D:\\Second choice");
  lstrcpyA(gDefaultPath, kDefaults[0]);
  SaveDestination("D:\\First choice, later");

  EXPECT_EQ("D:\\First choice, later", Loaded(kDefaults[0]));
  EXPECT_EQ("D:\\Second choice", Loaded(kDefaults[1]));
  EXPECT_EQ("C:\\Zef Test\\Never saved", Loaded("C:\\Zef Test\\Never saved"));
  gSavePathWanted = false;
  EXPECT_EQ(kDefaults[0], Loaded(kDefaults[0]));  // read only with SavePath
}

TEST_F(SavedDestinationTest, ReadValueEndsInsideThePath)
{
  gSavePathWanted = true;
  struct Row {
    DWORD type;
    std::string data;
    std::string loaded;
  };
  const Row rows[] = {
      {REG_SZ, std::string("E:\\Saved") + '\0', "E:\\Saved"},
      {REG_BINARY, "E:\\No terminator", "E:\\No terminator"},
      {REG_BINARY, std::string(kSavedPathSize, 'p'), std::string(kSavedPathSize - 1, 'p')},
      {REG_EXPAND_SZ, std::string("%TEMP%\\x") + '\0', "%TEMP%\\x"},
      {REG_SZ, std::string(1, '\0'), ""},
      // A value larger than the path buffer is not read at all.
      {REG_SZ, std::string(kSavedPathSize + 10, 'q') + '\0', kDefaults[0]},
      // Whole characters only, cut or not.
      {REG_BINARY, std::string(kSavedPathSize - 2, 'p') + "\x95\x41", std::string(kSavedPathSize - 2, 'p')},
      {REG_SZ, std::string("E:\\x\x95") + '\0', "E:\\x"},
  };
  DoubleByteTable page;
  for (const Row& row : rows) {
    Store(kDefaults[0], row.type, row.data);
    EXPECT_EQ(row.loaded, Loaded(kDefaults[0])) << row.data.size();
  }
}

// The folder Install entered is stored as the folder itself, whatever form it was entered by. Each
// test works in a fresh folder beside the test program.
class SavedFolderTest : public SavedDestinationTest {
protected:
  void SetUp() override
  {
    SavedDestinationTest::SetUp();
    GetCurrentDirectoryA(MAX_PATH, saved_);
    folder_ = ProgramFolder() + "\\fs-scratch";
    CreateDirectoryA(folder_.c_str(), nullptr);
    folder_ += "\\SavedFolderTest";
    RemoveFolder();
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    gSavePathWanted = true;
    lstrcpyA(gDefaultPath, kDefaults[0]);
  }
  void TearDown() override
  {
    SetCurrentDirectoryA(saved_);
    RemoveFolder();
    SavedDestinationTest::TearDown();
  }

  // Its tree walk reads ANSI names, which cannot name the fullwidth folder.
  void RemoveFolder()
  {
    std::wstring fullwidth(folder_.begin(), folder_.end());
    RemoveDirectoryW((fullwidth + L"\\" + kFullwidth).c_str());
    RemoveTree(folder_);
  }

  // "ｄｅｓｔ" in fullwidth letters, which the ANSI code page holds only as its best fit "dest".
  static constexpr const wchar_t* kFullwidth = L"\xFF44\xFF45\xFF53\xFF54";
  char saved_[MAX_PATH];
  std::string folder_;
};

TEST_F(SavedFolderTest, TheFolderEnteredIsStoredInFull)
{
  CreateDirectoryA("rel", nullptr);
  CreateDirectoryA("rel\\sub", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA("rel\\sub"));
  SaveEnteredFolder();
  EXPECT_EQ("1:" + folder_ + "\\rel\\sub" + '\0', Stored(kDefaults[0]));
}

TEST_F(SavedFolderTest, AFolderTheCodePageCannotNameIsStoredByANameThatLeadsToIt)
{
  // Its ASCII twin, where the best-fit name would lead.
  CreateDirectoryA("dest", nullptr);
  ASSERT_TRUE(CreateDirectoryW(kFullwidth, nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(kFullwidth));
  SaveEnteredFolder();
  const std::string stored = Stored(kDefaults[0]);
  ASSERT_EQ(0u, stored.rfind("1:", 0)) << stored;
  const std::string path = stored.substr(2, stored.size() - 3);
  EXPECT_NE(folder_ + "\\dest", path);
  FileIdentity reached, wanted;
  ASSERT_TRUE(ReadIdentity(path.c_str(), nullptr, false, &reached)) << path;
  ASSERT_TRUE(ReadIdentity(nullptr, (std::wstring(folder_.begin(), folder_.end()) + L"\\" + kFullwidth).c_str(),
                           false, &wanted));
  EXPECT_TRUE(SameFile(reached, wanted)) << path;
}

}  // namespace
