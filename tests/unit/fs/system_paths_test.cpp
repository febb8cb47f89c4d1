// The ANSI forms of paths that the system gives. The tests run under code page 1252, where the
// system's own ANSI answer for a fullwidth name is its ASCII twin.
#include "fs/system_paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "scratch.h"

namespace {

std::wstring Wide(const std::string& ansi)
{
  wchar_t wide[1024];
  return MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 1024) ? wide : L"";
}

// The long name of what an ANSI path reaches.
std::wstring Reached(const char* ansi)
{
  wchar_t full[1024];
  return GetLongPathNameW(Wide(ansi).c_str(), full, 1024) ? full : L"<nothing>";
}

using SystemPathsTest = ScratchFolderTest;

TEST_F(SystemPathsTest, AnsiFormsLeadToTheFolderItself)
{
  struct Row {
    const wchar_t* folder;  // made below the scratch folder, beside its ASCII twin
    const wchar_t* twin;
    const char* tail;  // the end of the ANSI form where it keeps the names
  };
  const Row rows[] = {
      {L"plain name", nullptr, "\\plain name"},
      {L"\xFF46\xFF55\xFF4C\xFF4C", L"full", nullptr},                       // fullwidth "full"
      {L"\xFF44\xFF49\xFF52\\inner name", L"dir\\inner name", "\\inner name"},  // only the lost part is short
      {L"\x0434\x0430\x043D\x043D\x044B\x0435", nullptr, nullptr},           // Cyrillic
      {L"caf\xE9 \xD83D\xDE00", nullptr, nullptr},                             // a surrogate pair
  };
  const std::wstring base = Wide(folder_) + L"\\";
  for (const Row& row : rows) {
    for (const wchar_t* made : {row.twin, row.folder}) {
      if (!made)
        continue;
      const std::wstring path = base + made;
      CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
      CreateDirectoryW(path.c_str(), nullptr);
    }
    char ansi[1024];
    ASSERT_TRUE(AnsiPathOf((base + row.folder).c_str(), ansi, sizeof ansi)) << ansi;
    EXPECT_EQ(base + row.folder, Reached(ansi)) << ansi;
    if (row.tail) {
      const std::string text = ansi;
      EXPECT_EQ(row.tail, text.substr(text.size() - std::strlen(row.tail)));
    }
  }
}

TEST_F(SystemPathsTest, WithoutAFormTheTextNamesNoPlace)
{
  CreateDirectoryA("full", nullptr);
  CreateDirectoryA("plain", nullptr);
  const std::wstring base = Wide(folder_) + L"\\";
  struct Row {
    std::wstring path;
    int size;
    std::string text;
  };
  const Row rows[] = {
      {base + L"\xFF46\xFF55\xFF4C\xFF4C", 1024, folder_ + "\\????"},  // no short name: it does not exist
      {base + L"plain", static_cast<int>(folder_.size()) + 4, folder_ + "\\pl"},
  };
  for (const Row& row : rows) {
    char ansi[1024];
    EXPECT_FALSE(AnsiPathOf(row.path.c_str(), ansi, row.size));
    EXPECT_EQ(row.text, ansi);
  }
  // The marked text is no name: neither the destination field nor Install can reach the twin.
  const std::string marked = folder_ + "\\????";
  EXPECT_FALSE(CreateDirectoryA(marked.c_str(), nullptr));
  EXPECT_FALSE(SetCurrentDirectoryA(marked.c_str()));
  EXPECT_FALSE(SetCurrentDirectoryA((folder_ + "\\????\\inner").c_str()));
}

TEST_F(SystemPathsTest, CurrentAndTemporaryFolderBesideTheirTwins)
{
  const std::wstring folder = Wide(folder_) + L"\\\xFF46\xFF55\xFF4C\xFF4C";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA("full", nullptr));
  char ansi[1024];

  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  EXPECT_TRUE(ReadCurrentFolder(ansi, sizeof ansi));
  SetCurrentDirectoryA(folder_.c_str());
  EXPECT_EQ(folder, Reached(ansi));

  wchar_t saved[1024] = L"";
  const bool hadTmp = GetEnvironmentVariableW(L"TMP", saved, 1024) > 0;
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  const bool read = ReadTempFolder(ansi, sizeof ansi);
  SetEnvironmentVariableW(L"TMP", hadTmp ? saved : nullptr);
  EXPECT_TRUE(read);
  EXPECT_EQ(folder + L"\\", Reached(ansi));
}

}  // namespace
