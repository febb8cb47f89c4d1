// The Shortcut command: target and argument splitting, the shortcut's path and its guards, and
// real .lnk files in the special folders read back through the shell link object.
#include "shell/shortcuts.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "support/recording_sink.h"
#include "unit/shell/shell_fixture.h"
#include "unit/shell/special_folder_seam.h"

namespace {

// What a .lnk file reads back as through the shell link object. Loaded stays false when the object
// cannot be made or the file cannot be loaded, and the other fields then keep their defaults.
// IconIndex stays -1 until GetIconLocation writes it.
struct LinkView {
  bool Loaded = false;
  std::string Path;
  std::string Arguments;
  std::string Description;
  std::string Icon;
  int IconIndex = -1;
  std::string WorkingFolder;
};

// Loads the file through the link's IPersistFile and copies each field out through one MAX_PATH
// buffer. COM is initialised and released within the call, so each read stands alone.
LinkView ReadLink(const std::string& file)
{
  LinkView view;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) == S_OK) {
    IPersistFile* persist = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) == S_OK) {
      wchar_t wide[MAX_PATH];
      // The test paths are ANSI, so the file name goes to the wide form through the ANSI code page
      // before Load, which takes only a wide name.
      MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
      if (persist->Load(wide, STGM_READ) == S_OK) {
        char text[MAX_PATH] = "";
        view.Loaded = true;
        // SLGP_RAWPATH asks for the path as it is stored, so the comparisons see what
        // CreateShortcut wrote.
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        view.Path = text;
        // The buffer is emptied before each getter, so a getter that writes nothing leaves an
        // empty field rather than the previous field's text.
        text[0] = 0;
        link->GetArguments(text, MAX_PATH);
        view.Arguments = text;
        text[0] = 0;
        link->GetDescription(text, MAX_PATH);
        view.Description = text;
        text[0] = 0;
        link->GetIconLocation(text, MAX_PATH, &view.IconIndex);
        view.Icon = text;
        text[0] = 0;
        link->GetWorkingDirectory(text, MAX_PATH);
        view.WorkingFolder = text;
      }
      // Interfaces are released in the reverse order they were obtained, the persist interface
      // before the link it came from.
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return view;
}

// Resolves a folder number through the code under test. A failure is recorded with the folder
// number, and the test goes on.
std::string SpecialFolder(int number)
{
  char path[kShortcutPathSize];
  EXPECT_TRUE(ResolveSpecialFolder(path, number)) << number;
  return path;
}

// Only the first character counts, and 's' picks the same folder as 'S', so "programs" means
// Programs. An empty field, an unknown letter or a leading space falls back to the desktop.
TEST(ShortcutLocationTest, FirstCharacterChoosesTheSpecialFolder)
{
  struct Row {
    const char* field;
    int folder;
  };
  const Row rows[] = {
      {"P", CSIDL_PROGRAMS},  {"programs", CSIDL_PROGRAMS}, {"S", CSIDL_STARTMENU},
      {"s", CSIDL_STARTMENU}, {"T", CSIDL_STARTUP},         {"D", CSIDL_DESKTOPDIRECTORY},
      {"", CSIDL_DESKTOPDIRECTORY}, {"x", CSIDL_DESKTOPDIRECTORY}, {" P", CSIDL_DESKTOPDIRECTORY},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.folder, ShortcutFolderNumber(row.field)) << row.field;
}

// Each of the four folders resolves to a path on a drive letter, checked by the colon as its
// second character.
TEST(ShortcutLocationTest, EachSpecialFolderResolves)
{
  for (int folder : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_DESKTOPDIRECTORY}) {
    std::string path = SpecialFolder(folder);
    EXPECT_EQ(':', path[1]) << folder;
  }
}

using ShortcutTargetTest = ScratchFolderTest;

// The files are made first because the split depends on which names exist on disk. A field whose
// leading part names no file stays whole as the target.
TEST_F(ShortcutTargetTest, SplitsTargetAndArguments)
{
  CreateDirectoryA("tools", nullptr);
  for (const char* name : {"app.exe", "my app.exe", "tools\\run.exe"})
    WriteFileText(name, "x");
  struct Row {
    std::string field;
    const char* target;
    const char* arguments;
  };
  const Row rows[] = {
      {"app.exe", "app.exe", ""},
      {"app.exe -x  y", "app.exe", "-x  y"},
      // The file system ignores trailing spaces, so a later space before which the name still exists
      // wins; the full path of the target drops them again. The arguments lose their leading spaces.
      {"app.exe   -x", "app.exe  ", "-x"},
      {"app.exe/x /y", "app.exe", "/x /y"},
      {"app.exe -x /y", "app.exe", "-x /y"},
      {"my app.exe -q", "my app.exe", "-q"},  // the last place before which something exists
      {"tools\\run.exe --go", "tools\\run.exe", "--go"},
      {"tools/run.exe /go", "tools/run.exe ", "/go"},
      {"missing.exe -x", "missing.exe -x", ""},
      {"\"my app.exe\" -q", "my app.exe", " -q"},  // after a quoted target, unchanged
      {"\"missing file.exe\"", "missing file.exe", ""},
      {"\"unclosed app.exe -q", "unclosed app.exe -q", ""},
  };
  for (const Row& row : rows) {
    char target[kShortcutPathSize];
    char arguments[kShortcutPathSize];
    ASSERT_TRUE(SplitShortcutTarget(row.field.c_str(), target, arguments)) << row.field;
    EXPECT_STREQ(row.target, target) << row.field;
    EXPECT_STREQ(row.arguments, arguments) << row.field;
  }
}

// Each row is too long in one part alone: a bare target, a quoted target, or the arguments after a
// quoted target. Splitting answers false instead of cutting any of them.
TEST_F(ShortcutTargetTest, PartsThatDoNotFitAreRefused)
{
  char target[kShortcutPathSize];
  char arguments[kShortcutPathSize];
  const std::string rows[] = {
      std::string(kShortcutPathSize, 'a'),
      "\"" + std::string(kShortcutPathSize, 'a') + "\"",
      "\"app.exe\" " + std::string(kShortcutPathSize, 'a'),
  };
  for (const std::string& field : rows)
    EXPECT_FALSE(SplitShortcutTarget(field.c_str(), target, arguments)) << field.size();
}

// MakeShortcutPath joins the special folder, the subfolder and the last name part of the name,
// then adds ".lnk" unless the name already ends in it, in any case. A subfolder is refused when it
// climbs out, is rooted, names a drive, is a UNC path, or is too long.
TEST(ShortcutPathTest, NameSubfolderAndExtension)
{
  struct Row {
    std::string subfolder;
    const char* name;
    const char* target;
    const char* path;  // null: refused
    const char* folder;
  };
  const Row rows[] = {
      {"", "", "app.exe", "C:\\Menu\\app.exe.lnk", "C:\\Menu\\"},
      {"Demo", "Start demo", "app.exe", "C:\\Menu\\Demo\\Start demo.lnk", "C:\\Menu\\Demo\\"},
      {"Demo\\Tools\\", "Tool", "app.exe", "C:\\Menu\\Demo\\Tools\\Tool.lnk", "C:\\Menu\\Demo\\Tools\\"},
      {"", "Readme.LNK", "app.exe", "C:\\Menu\\Readme.LNK", "C:\\Menu\\"},
      {"", "..\\..\\Elsewhere\\Name", "app.exe", "C:\\Menu\\Name.lnk", "C:\\Menu\\"},
      // Without a name, the name part of the whole target field, arguments included.
      {"", "", "C:\\dir/app.exe -x", "C:\\Menu\\app.exe -x.lnk", "C:\\Menu\\"},
      {"", "", "\"C:\\dir\\app.exe\"", "C:\\Menu\\app.exe\".lnk", "C:\\Menu\\"},
      {"..", "Name", "app.exe", nullptr, nullptr},
      {"..\\Escaped", "Name", "app.exe", nullptr, nullptr},
      {"Demo\\..\\..\\Escaped", "Name", "app.exe", nullptr, nullptr},
      {"Demo/../../Escaped", "Name", "app.exe", nullptr, nullptr},
      {"\\Escaped", "Name", "app.exe", nullptr, nullptr},
      {"/Escaped", "Name", "app.exe", nullptr, nullptr},
      {"C:\\Escaped", "Name", "app.exe", nullptr, nullptr},
      {"D:Escaped", "Name", "app.exe", nullptr, nullptr},
      {"\\\\server\\share", "Name", "app.exe", nullptr, nullptr},
      {std::string(1020, 'd'), "Name", "app.exe", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    char path[kShortcutPathSize] = "";
    char folder[kShortcutPathSize] = "";
    bool made = MakeShortcutPath("C:\\Menu", row.subfolder.c_str(), row.name, row.target, path, folder);
    EXPECT_EQ(row.path != nullptr, made) << row.subfolder << " " << row.name;
    // The buffers are compared only when both sides expect a path, so one wrong answer does not
    // also report two string mismatches.
    if (row.path && made) {
      EXPECT_STREQ(row.path, path);
      EXPECT_STREQ(row.folder, folder);
    }
  }
}

// The name fits only while the joined path leaves room for its terminator in kShortcutPathSize.
// One more letter in the name is refused.
TEST(ShortcutPathTest, NameThatDoesNotFitIsRefused)
{
  char path[kShortcutPathSize];
  char folder[kShortcutPathSize];
  std::string special(kShortcutPathSize - 10, 'm');
  EXPECT_TRUE(MakeShortcutPath(special.c_str(), "", "abcd", "", path, folder));  // 1014 + '\' + 4 + 4
  EXPECT_FALSE(MakeShortcutPath(special.c_str(), "", "abcde", "", path, folder));
}

using CreateShortcutTest = ScratchFolderTest;

// The target bin\app.exe is never created, so a shortcut is written for a missing target. The
// working folder read back is the target's own folder, and the icon gets index 0.
TEST_F(CreateShortcutTest, EveryFieldReadsBack)
{
  const std::string target = folder_ + "\\bin\\app.exe";
  ASSERT_TRUE(CreateShortcut(target.c_str(), (folder_ + "\\full.lnk").c_str(), "The description",
                             (folder_ + "\\app.ico").c_str(), "-x \"a b\""));
  LinkView full = ReadLink(folder_ + "\\full.lnk");
  ASSERT_TRUE(full.Loaded);
  EXPECT_EQ(target, full.Path);
  EXPECT_EQ("-x \"a b\"", full.Arguments);
  EXPECT_EQ("The description", full.Description);
  EXPECT_EQ(folder_ + "\\app.ico", full.Icon);
  EXPECT_EQ(0, full.IconIndex);
  EXPECT_EQ(folder_ + "\\bin", full.WorkingFolder);

  // The null description, icon and arguments are left unset and read back as empty text.
  ASSERT_TRUE(CreateShortcut(target.c_str(), (folder_ + "\\bare.lnk").c_str(), nullptr, nullptr, nullptr));
  LinkView bare = ReadLink(folder_ + "\\bare.lnk");
  ASSERT_TRUE(bare.Loaded);
  EXPECT_EQ(target, bare.Path);
  EXPECT_EQ("", bare.Arguments);
  EXPECT_EQ("", bare.Description);
  EXPECT_EQ("", bare.Icon);
}

// A path is saved whole or not at all: one of 260 characters and more is never cut to fit a buffer.
TEST_F(CreateShortcutTest, PathsAreSavedWholeOrAnswerFalse)
{
  // longName is exactly MAX_PATH characters: folder_, a backslash, then MAX_PATH minus folder_'s
  // size minus one letters. Either that whole name is saved or the call answers false, and a
  // 259-character cut-down name must never appear.
  const std::string target = folder_ + "\\app.exe";
  std::string longName = folder_ + "\\" + std::string(MAX_PATH - folder_.size() - 1, 'n');  // 260 characters
  const bool saved = CreateShortcut(target.c_str(), longName.c_str(), nullptr, nullptr, nullptr);
  EXPECT_EQ(saved, Exists(longName.c_str()));
  EXPECT_FALSE(Exists(longName.substr(0, MAX_PATH - 1).c_str()));
  // A shortcut into a missing folder answers false.
  EXPECT_FALSE(CreateShortcut(target.c_str(), (folder_ + "\\no such folder\\x.lnk").c_str(), nullptr, nullptr, nullptr));
}

// Shortcut commands as the script gives them, into the real special folders of the prefix.
class ScriptShortcutTest : public ScratchFolderTest {
protected:
  // These tests write into the real special folders, so each test folder, and the link named after
  // the target, is removed from all four.
  void TearDown() override
  {
    for (int folder : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_DESKTOPDIRECTORY}) {
      std::string special = SpecialFolder(folder);
      RemoveTree(special + "\\Zef shortcut test");
      DeleteFileA((special + "\\zef-app.exe.lnk").c_str());
    }
    ScratchFolderTest::TearDown();
  }

  // The given values fill the fields in order, and every field past them is emptied. The order, as
  // used below, is location, target, subfolder, description, name and icon.
  static void Run(const std::vector<std::string>& values)
  {
    static ScriptFields fields;
    for (int i = 0; i < kScriptFieldCount; ++i)
      lstrcpyA(fields[i], i < static_cast<int>(values.size()) ? values[i].c_str() : "");
    CreateScriptShortcut(fields);
  }
};

// The relative target becomes a full path in the scratch folder, which is also the working folder.
// The two spaces before the arguments are dropped.
TEST_F(ScriptShortcutTest, EachLocationGetsItsShortcut)
{
  WriteFileText("zef-app.exe", "x");
  struct Row {
    const char* location;
    int folder;
  };
  const Row rows[] = {{"P", CSIDL_PROGRAMS}, {"s", CSIDL_STARTMENU}, {"T", CSIDL_STARTUP}, {"D", CSIDL_DESKTOPDIRECTORY},
                      {"", CSIDL_DESKTOPDIRECTORY}};
  for (const Row& row : rows) {
    Run({row.location, "zef-app.exe  --start now", "Zef shortcut test\\Sub", "Starts the app", "Zef App",
         "C:\\icons\\app.ico"});
    const std::string file = SpecialFolder(row.folder) + "\\Zef shortcut test\\Sub\\Zef App.lnk";
    LinkView view = ReadLink(file);
    ASSERT_TRUE(view.Loaded) << file;
    EXPECT_EQ(folder_ + "\\zef-app.exe", view.Path);
    EXPECT_EQ("--start now", view.Arguments);
    EXPECT_EQ("Starts the app", view.Description);
    EXPECT_EQ("C:\\icons\\app.ico", view.Icon);
    EXPECT_EQ(0, view.IconIndex);
    EXPECT_EQ(folder_, view.WorkingFolder);
    // "D" and "" both land on the desktop, so each row removes its tree before the next row looks
    // for its own file.
    RemoveTree(SpecialFolder(row.folder) + "\\Zef shortcut test");
  }
}

// With no name and no subfolder, the link takes the target's name plus ".lnk" and lies directly in
// Programs.
TEST_F(ScriptShortcutTest, NameFromTheTargetWithoutSubfolder)
{
  WriteFileText("zef-app.exe", "x");
  Run({"P", "zef-app.exe"});
  LinkView view = ReadLink(SpecialFolder(CSIDL_PROGRAMS) + "\\zef-app.exe.lnk");
  ASSERT_TRUE(view.Loaded);
  EXPECT_EQ(folder_ + "\\zef-app.exe", view.Path);
  EXPECT_EQ("", view.Arguments);
  EXPECT_EQ(folder_, view.WorkingFolder);
}

// Every subfolder here climbs out of Programs or is rooted. The listing of Programs' parent must
// therefore be unchanged, which also shows that nothing was made there.
TEST_F(ScriptShortcutTest, SubfolderThatLeavesTheSpecialFolderMakesNothing)
{
  WriteFileText("zef-app.exe", "x");
  const std::string programs = SpecialFolder(CSIDL_PROGRAMS);
  const std::string parent = programs.substr(0, programs.rfind('\\'));
  std::vector<std::string> before = Listing(parent);
  for (const char* subfolder : {"..", "..\\Zef shortcut test", "Zef shortcut test\\..\\..", "\\Zef shortcut test"})
    Run({"P", "zef-app.exe", subfolder, "", "Escaped"});
  EXPECT_EQ(before, Listing(parent));
}

using SpecialFolderNameTest = SpecialFolderTest;

// A special folder whose name the code page lacks is reached by its short name; where no ANSI name
// reaches it (here: no short name, the folder being gone), no shortcut is made and the log says so.
TEST_F(SpecialFolderNameTest, FolderOutsideTheCodePageIsReachedExactlyOrReported)
{
  // The folder's name has a Devanagari letter that the code page cannot hold. In the false case
  // the folder is removed after its item list was taken, so the seam still answers with it.
  for (bool exists : {true, false}) {
    const std::wstring folder = PlaceSpecialFolder({exists ? L"\x0939 here" : L"\x0939 gone"});
    if (!exists) {
      ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
    }
    ScopedRecordingSink sink;
    EXPECT_EQ(exists, ShortcutLandsIn(folder));
    // The log names the folder with '?' in place of the letter, and the failure sets the
    // create-fault exit status.
    EXPECT_EQ(exists ? "" : "error: Cannot create " + folder_ + "\\? gone\\Zef App.lnk\n", sink->Joined());
    EXPECT_EQ(exists ? ExitStatus::Completed : ExitStatus::CreateFault, gErrorReporter.ExitCode);
  }
}

}  // namespace
