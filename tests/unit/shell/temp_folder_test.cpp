// Temporary-folder mode: the question of the TempMode value, the folder made for the run under the
// user's temporary folder, and its removal, which must reach that folder and nothing else.
#include "shell/temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/error_reporter.h"
#include "fs/folders.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "support/recording_sink.h"
#include "ui/messages.h"
#include "unit/core/lead_byte_walks.h"
#include "unit/fs/double_byte_table.h"
#include "unit/shell/shell_fixture.h"

namespace {

TEST(TempQuestionTest, QuestionAndCaption)
{
  struct Row {
    const char* value;
    const char* question;
    const char* caption;
  };
  const Row rows[] = {
      {"Extract to a temporary folder?@Demo Setup", "Extract to a temporary folder?", "Demo Setup"},
      {"Extract?@Demo@Setup", "Extract?", "Demo@Setup"},
      {"Extract?,Demo Setup", "Extract?", "Demo Setup"},
      {"Extract?, Demo Setup", "Extract?", "Demo Setup"},
      {"\"Extract, now?\",Demo", "Extract, now?", "Demo"},
      {"a@b,c", "a@b", "c"},  // with a comma the at sign is text
      {"Proceed?@", "Proceed?@", ""},
      {"Just a question", "Just a question", ""},
      {"\"Quoted\"@Demo", "\"Quoted\"", "Demo"},  // cut as written
      {"Line one\\nLine two@Demo", "Line one\\nLine two", "Demo"},
  };
  auto check = [](const Row& row) {
    char question[kScriptLineSize];
    char caption[kScriptLineSize];
    SplitTempQuestion(row.value, question, caption);
    EXPECT_STREQ(row.question, question) << row.value;
    EXPECT_STREQ(row.caption, caption) << row.value;
  };
  for (const Row& row : rows)
    check(row);

  // An at sign or comma that is the second byte of a character splits nothing.
  DoubleByteTable page;
  const Row doubleByte[] = {
      {"\x95@x@Demo", "\x95@x", "Demo"},
      {"\x95@", "\x95@", ""},
      {"a\x95,b@Demo", "a\x95,b", "Demo"},
  };
  for (const Row& row : doubleByte)
    check(row);

  // In UTF-8 an at sign after the first byte of a sequence ends the question, which then ends
  // before that byte: a text that ends inside a character would take its terminator into it.
  const LeadByteTable saved = gLeadBytes;
  gLeadBytes = charsettest::Utf8Table();
  check({"Q\xE0@Demo", "Q", "Demo"});
  check({"Q\xE0\xA4\xB9@Demo\xE0\xA4\xB9", "Q\xE0\xA4\xB9", "Demo\xE0\xA4\xB9"});
  gLeadBytes = saved;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The user's temporary folder is a scratch folder of the test.
class TempFolderTest : public ScratchFolderTest {
protected:
  void SetUp() override
  {
    ScratchFolderTest::SetUp();
    temp_ = folder_ + "\\temp";
    ASSERT_TRUE(CreateDirectoryA(temp_.c_str(), nullptr));
    char saved[MAX_PATH] = "";
    hadTmp_ = GetEnvironmentVariableA("TMP", saved, MAX_PATH) > 0;
    savedTmp_ = saved;
    SetEnvironmentVariableA("TMP", temp_.c_str());
    Reset();
  }

  void TearDown() override
  {
    SetEnvironmentVariableA("TMP", hadTmp_ ? savedTmp_.c_str() : nullptr);
    Reset();
    ScratchFolderTest::TearDown();
  }

  static void Reset()
  {
    ForgetTempFolder();
    gErrorReporter.Reset();
    gTempModeDeclined = false;
    gSilentSwitch = false;
    gRunState = RunState::Running;
  }

  std::string temp_;
  std::string savedTmp_;
  bool hadTmp_ = false;
};

TEST_F(TempFolderTest, MakesTheFirstFreeNumberedFolder)
{
  CreateDirectoryA((temp_ + "\\ZefSFX0").c_str(), nullptr);
  WriteFileText((temp_ + "\\ZefSFX1").c_str(), "a file");
  char folder[kTempFolderSize];
  ASSERT_TRUE(MakeTempFolder(folder));
  EXPECT_EQ(temp_ + "\\ZefSFX2", folder);
  EXPECT_TRUE(IsFolderAttributes(GetFileAttributesA(folder)));
}

// The system's ANSI answer names a fullwidth temporary folder by its ASCII twin beside it. The
// folder is made in the temporary folder itself, and where no ANSI name leads there (a folder that
// has no short name, here one that is missing), nowhere: the text shown then names no folder.
TEST_F(TempFolderTest, TemporaryFolderNamedOutsideTheCodePage)
{
  struct Row {
    const wchar_t* temp;  // fullwidth, beside its twin
    const char* twin;
    bool exists;
  };
  const Row rows[] = {{L"\xFF54\xFF4D\xFF50", "tmp", true}, {L"\xFF47\xFF4F\xFF4E\xFF45", "gone", false}};
  wchar_t base[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, folder_.c_str(), -1, base, MAX_PATH);
  for (const Row& row : rows) {
    const std::wstring temp = std::wstring(base) + L"\\" + row.temp;
    if (row.exists) {
      ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    }
    ASSERT_TRUE(CreateDirectoryA((folder_ + "\\" + row.twin).c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    char folder[kTempFolderSize];
    EXPECT_EQ(row.exists, MakeTempFolder(folder)) << row.twin;
    EXPECT_TRUE(Listing(folder_ + "\\" + row.twin).empty()) << row.twin;
    wchar_t reached[MAX_PATH] = L"";
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH);
    GetLongPathNameW(wide, reached, MAX_PATH);
    if (row.exists) {
      EXPECT_EQ(temp + L"\\ZefSFX0", std::wstring(reached));
    } else {
      EXPECT_NE(nullptr, std::strchr(folder, '?')) << folder;
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(temp.c_str()));
    }
  }
}

TEST_F(TempFolderTest, TheFolderBecomesTheDestinationAndIsRemovedWithItsContent)
{
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "STARTDLG", nullptr, PlainDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  EnterTempFolder(dialog, "");
  char field[MAX_PATH];
  GetDlgItemTextA(dialog, 101, field, MAX_PATH);
  DestroyWindow(dialog);
  const std::string made = temp_ + "\\ZefSFX0";
  EXPECT_EQ(made, field);
  EXPECT_EQ(made, gTempFolder);

  // As after Install: the folder is the current folder and holds the extracted files.
  CreateDirectoryA((made + "\\sub").c_str(), nullptr);
  WriteFileText((made + "\\sub\\file.txt").c_str(), "x");
  CreateDirectoryA((temp_ + "\\ZefSFX7").c_str(), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA(made.c_str()));

  RemoveTempFolder();
  EXPECT_FALSE(Exists(made.c_str()));
  EXPECT_TRUE(Exists((temp_ + "\\ZefSFX7").c_str()));
  EXPECT_EQ(temp_, CurrentFolder());
  EXPECT_STREQ("", gTempFolder);
}

// Something else holds the folder for a while after the Setup program (a console program's host,
// which keeps it as its current folder): the folder goes once it lets go; held longer, it stays,
// and the log says so. Neither is an error of the run.
TEST_F(TempFolderTest, AFolderHeldForAMomentGoesOnceLetGo)
{
  struct Row {
    DWORD heldMs;
    bool gone;
  };
  const Row rows[] = {{400, true}, {INFINITE, false}};
  for (const Row& row : rows) {
    EnterTempFolder(nullptr, "");
    const std::string made = gTempFolder;
    WriteFileText((made + "\\file.txt").c_str(), "x");
    // Held as a current folder is: without leave to delete it.
    HANDLE held = CreateFileA(made.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::thread release;
    if (row.heldMs != INFINITE)
      release = std::thread([&] {
        Sleep(row.heldMs);
        CloseHandle(held);
      });
    ScopedRecordingSink sink;
    RemoveTempFolder();
    if (release.joinable())
      release.join();
    else
      CloseHandle(held);
    EXPECT_EQ(!row.gone, Exists(made.c_str())) << row.heldMs;
    EXPECT_EQ(row.gone ? "" : "The folder " + made + " is in use and stays\n", sink->Joined());
    EXPECT_EQ(ExitStatus::Completed, gErrorReporter.ExitCode);
    EXPECT_STREQ("", gTempFolder);
    RemoveTree(made);
  }
}

// A folder that takes the name of the one made, after that one was moved away, is not the run's:
// Install does not extract into it, and the end of the run leaves it alone with an error.
TEST_F(TempFolderTest, AFolderPutInPlaceOfTheOneMadeIsLeftAlone)
{
  EnterTempFolder(nullptr, "");
  const std::string made = temp_ + "\\ZefSFX0";
  ASSERT_EQ(made, gTempFolder);
  ASSERT_TRUE(SetCurrentDirectoryA(made.c_str()));
  EXPECT_TRUE(TempFolderIsOwn(true));
  ASSERT_TRUE(SetCurrentDirectoryA(temp_.c_str()));
  EXPECT_TRUE(TempFolderIsOwn(false));
  EXPECT_FALSE(TempFolderIsOwn(true));  // not the current folder

  ASSERT_TRUE(MoveFileA(made.c_str(), (temp_ + "\\moved").c_str()));
  ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
  WriteFileText((made + "\\theirs.txt").c_str(), "not the run's");
  ASSERT_TRUE(SetCurrentDirectoryA(made.c_str()));
  EXPECT_FALSE(TempFolderIsOwn(true));
  EXPECT_FALSE(TempFolderIsOwn(false));

  std::vector<DialogWatch::Seen> seen;
  {
    DialogWatch watch(IDOK);
    RemoveTempFolder();
    seen = watch.Taken();
  }
  EXPECT_EQ("not the run's", ReadFileText((made + "\\theirs.txt").c_str()));
  EXPECT_TRUE(Exists((temp_ + "\\moved").c_str()));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("Error", seen[0].Caption);
  EXPECT_EQ("\"" + made + "\"\nfolder is not accessible", seen[0].BoxText);
  EXPECT_EQ(ExitStatus::NonFatal, gErrorReporter.ExitCode);
  EXPECT_STREQ("", gTempFolder);
}

// A folder that only looks like a temporary folder is the user's: the setup file may sit in it.
TEST_F(TempFolderTest, FoldersNamedLikeThePrefixSurvive)
{
  const std::string users = folder_ + "\\ZefSFX downloads";
  ASSERT_TRUE(CreateDirectoryA(users.c_str(), nullptr));
  WriteFileText((users + "\\setup.exe").c_str(), "the user's file");
  ASSERT_TRUE(SetCurrentDirectoryA(users.c_str()));
  RemoveTempFolder();  // no folder made by this run
  EXPECT_EQ("the user's file", ReadFileText((users + "\\setup.exe").c_str()));

  EnterTempFolder(nullptr, "");
  const std::string made = gTempFolder;
  RemoveTempFolder();  // made, but the current folder is the user's
  EXPECT_FALSE(Exists(made.c_str()));
  EXPECT_EQ("the user's file", ReadFileText((users + "\\setup.exe").c_str()));
}

TEST_F(TempFolderTest, QuestionAnswers)
{
  struct Row {
    const char* value;
    bool silentSwitch;
    int button;
    bool asked;
    bool declined;
  };
  const Row rows[] = {
      {"Extract first?\\nThen run setup@Demo Setup", false, IDNO, true, true},
      {"Extract first?\\nThen run setup@Demo Setup", false, IDYES, true, false},
      {"Extract first?,Demo Setup", true, IDNO, false, false},  // the silent switch asks nothing
  };
  for (const Row& row : rows) {
    Reset();
    gSilentSwitch = row.silentSwitch;
    std::vector<DialogWatch::Seen> seen;
    {
      DialogWatch watch(row.button);
      EnterTempFolder(nullptr, row.value);
      seen = watch.Taken();
    }
    ASSERT_EQ(row.asked ? 1u : 0u, seen.size()) << row.value;
    if (row.asked) {
      EXPECT_EQ("Demo Setup", seen[0].Caption);
      EXPECT_EQ("Extract first?\nThen run setup", seen[0].BoxText);
    }
    EXPECT_EQ(row.declined, gTempModeDeclined);
    EXPECT_EQ(row.declined ? RunState::CancelRequested : RunState::Running, gRunState);
    // A declined run keeps no folder, and its end removes nothing.
    const std::string made = temp_ + "\\ZefSFX0";
    EXPECT_EQ(!row.declined, Exists(made.c_str()));
    EXPECT_EQ(row.declined ? "" : made, std::string(gTempFolder));
    if (row.declined) {
      DialogWatch watch(IDYES);
      EnterTempFolder(nullptr, row.value);  // a second TempMode line after the No
      EXPECT_TRUE(watch.Taken().empty());
      EXPECT_FALSE(Exists(made.c_str()));
    }
    RemoveTempFolder();
    EXPECT_FALSE(Exists(made.c_str()));
  }
}

}  // namespace
