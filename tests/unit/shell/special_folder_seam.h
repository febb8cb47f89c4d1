// Special folders placed anywhere, through the seam where the shortcuts find their folders: the
// item list is the system's, read back as the shortcuts read it, for a folder of the test's choice.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/charset.h"
#include "shell/shortcuts.h"
#include "unit/shell/shell_fixture.h"

// The item list that every special folder stands for while a SpecialFolderTest runs.
inline LPITEMIDLIST& SeamItems()
{
  static LPITEMIDLIST items = nullptr;
  return items;
}

inline HRESULT WINAPI LocateSeamFolder(HWND, int, LPITEMIDLIST* items)
{
  *items = SeamItems() ? ILClone(SeamItems()) : nullptr;
  return *items ? S_OK : E_FAIL;
}

class SpecialFolderTest : public ScratchFolderTest {
protected:
  void SetUp() override
  {
    ScratchFolderTest::SetUp();
    CoInitialize(nullptr);
    gSpecialFolderCalls = {LocateSeamFolder};
  }
  void TearDown() override
  {
    gSpecialFolderCalls = kSystemSpecialFolderCalls;
    ILFree(SeamItems());
    SeamItems() = nullptr;
    CoUninitialize();
    ScratchFolderTest::TearDown();
  }

  // Makes the folders of parts below the scratch folder and the last of them every special folder
  // (its item list, which outlives the folder); answers its wide path.
  std::wstring PlaceSpecialFolder(const std::vector<std::wstring>& parts)
  {
    std::wstring folder(folder_.size() + 1, L'\0');
    folder.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, folder_.c_str(), -1, &folder[0], static_cast<int>(folder.size())) - 1));
    for (const std::wstring& part : parts) {
      folder += L"\\" + part;
      EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << folder.size();
    }
    ILFree(SeamItems());
    SeamItems() = nullptr;
    SFGAOF attributes = 0;
    EXPECT_EQ(S_OK, SHParseDisplayName(folder.c_str(), nullptr, &SeamItems(), 0, &attributes));
    return folder;
  }

  // Runs a Shortcut command for zef-app.exe of the scratch folder into the desktop folder; answers
  // whether its file came into folder.
  bool ShortcutLandsIn(const std::wstring& folder)
  {
    WriteFileText("zef-app.exe", "x");
    static ScriptFields fields;
    const char* values[kScriptFieldCount] = {"D", "zef-app.exe", "", "", "Zef App", ""};
    for (int i = 0; i < kScriptFieldCount; ++i)
      lstrcpyA(fields[i], values[i]);
    CreateScriptShortcut(fields);
    return GetFileAttributesW((folder + L"\\Zef App.lnk").c_str()) != INVALID_FILE_ATTRIBUTES;
  }
};

// The ANSI form of a wide text that the code page holds.
inline std::string AnsiOf(const std::wstring& text)
{
  std::string ansi(text.size() * 4 + 1, '\0');
  ansi.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &ansi[0],
                                                      static_cast<int>(ansi.size()), nullptr, nullptr) - 1));
  return ansi;
}

// Under the code page of the test program, with the lead-byte table that the module fills at start:
// a special folder of fewer than 260 characters and more than 260 bytes is read whole and gets its
// shortcut.
class LongSpecialFolderTest : public SpecialFolderTest {
protected:
  void SetUp() override
  {
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
    SpecialFolderTest::SetUp();
  }
  void TearDown() override
  {
    SpecialFolderTest::TearDown();
    gLeadBytes = saved_;
  }

  void ExpectReadWhole(const std::vector<std::wstring>& parts)
  {
    const std::wstring folder = PlaceSpecialFolder(parts);
    ASSERT_LT(folder.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_GT(AnsiOf(folder).size(), static_cast<size_t>(MAX_PATH));
    char path[kShortcutPathSize];
    ASSERT_TRUE(ResolveSpecialFolder(path, CSIDL_DESKTOPDIRECTORY));
    EXPECT_EQ(AnsiOf(folder), path);
    EXPECT_TRUE(ShortcutLandsIn(folder));
  }

  LeadByteTable saved_;
};
