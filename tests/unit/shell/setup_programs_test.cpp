// Setup and Presetup commands: how a command is split, which launches and pauses follow (through
// the launch seam), and real launches of the marker program through the shell.
#include "shell/setup_programs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "extract/extract_job.h"
#include "shell/extracted_programs.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "shell/start_dialog.h"
#include "unit/core/lead_byte_walks.h"
#include "unit/shell/shell_fixture.h"

namespace {

constexpr const char* kNone = "(none)";

std::string OrNone(const char* text) { return text ? text : kNone; }

TEST(SplitSetupCommandTest, SplitsFileAndParametersAfterTheArguments)
{
  struct Row {
    const char* command;
    const char* args;
    const char* file;
    const char* parameters;
    const char* written;
    const char* verb;
  };
  const Row rows[] = {
      {"setup.exe", " /s", "setup.exe", "/s", "setup.exe", kNone},
      {"setup.exe", "/s", "setup.exe", "/s", "setup.exe", kNone},  // a space goes before a '/'
      {"setup.exe -q", "", "setup.exe", "-q", "setup.exe", kNone},
      {"\"C:\\Program Files\\x.exe\" -q", "", "C:\\Program Files\\x.exe", " -q", "\"C:\\Program Files\\x.exe", kNone},
      {"\"C:\\a b\\x.exe\"", " /s", "C:\\a b\\x.exe", " /s", "\"C:\\a b\\x.exe", kNone},
      {"\"C:\\a b\\x.exe\"", "", "C:\\a b\\x.exe", "", "\"C:\\a b\\x.exe", kNone},
      {"\"unclosed x.exe", "", "unclosed x.exe", kNone, "\"unclosed x.exe", kNone},
      // A web address stays whole; its parameters start at its first '/'.
      {"http://example.com/page", "", "http://example.com/page", "//example.com/page", "http://example.com/page", kNone},
      {"setup.exe/s", "", "setup.exe/s", "/s", "setup.exe/s", kNone},
      {"driver.inf", "", "driver.inf", kNone, "driver.inf", "Install"},
      {"DRIVER.INF /q", "", "DRIVER.INF", "/q", "DRIVER.INF", "Install"},
      {"driver.inf.txt", "", "driver.inf.txt", kNone, "driver.inf.txt", kNone},
  };
  for (const Row& row : rows) {
    lstrcpyA(gCommandArgs, row.args);
    char command[kSetupCommandSize];
    lstrcpyA(command, row.command);
    SetupCommand split;
    ASSERT_TRUE(SplitSetupCommand(command, &split)) << row.command;
    EXPECT_STREQ(row.file, split.File) << row.command;
    EXPECT_EQ(row.parameters, OrNone(split.Parameters)) << row.command;
    EXPECT_STREQ(row.written, split.Written) << row.command;
    EXPECT_EQ(row.verb, OrNone(split.Verb)) << row.command;
  }
  gCommandArgs[0] = 0;
}

TEST(SplitSetupCommandTest, CommandAndArgumentsMustFitTheBuffer)
{
  std::string args = " /s";
  struct Row {
    size_t commandLength;
    bool fits;
  };
  // Command, the space-led arguments and a terminator in 4096 bytes.
  const Row rows[] = {{kSetupCommandSize - 4, true}, {kSetupCommandSize - 3, false}, {kSetupCommandSize - 1, false}};
  lstrcpyA(gCommandArgs, args.c_str());
  for (const Row& row : rows) {
    char command[kSetupCommandSize];
    std::string text(row.commandLength, 'a');
    lstrcpyA(command, text.c_str());
    SetupCommand split;
    EXPECT_EQ(row.fits, SplitSetupCommand(command, &split)) << row.commandLength;
    if (!row.fits) {
      EXPECT_EQ(text, command);  // left as it was
    }
  }
  gCommandArgs[0] = 0;
}

// A file that ends inside a character names no file, and a system reading it would take its
// terminator into the character: such a command launches nothing.
TEST(SplitSetupCommandTest, FileThatEndsInsideACharacterIsNoCommand)
{
  struct Row {
    const char* command;
    const char* file;  // null: no command
  };
  auto check = [](const Row& row) {
    char command[kSetupCommandSize];
    lstrcpyA(command, row.command);
    SetupCommand split;
    const bool ok = SplitSetupCommand(command, &split);
    EXPECT_EQ(row.file != nullptr, ok) << row.command;
    if (ok && row.file) {
      EXPECT_STREQ(row.file, split.File) << row.command;
    }
  };
  const LeadByteTable saved = gLeadBytes;
  gLeadBytes = charsettest::DoubleByteTable();
  for (const Row& row : {Row{"tool\x95 /q", nullptr}, Row{"\"tool\x95\" /q", nullptr},
                         Row{"tool\x95\x41 /q", "tool\x95\x41"}, Row{"\x95\x41/q", "\x95\x41/q"}})
    check(row);
  gLeadBytes = charsettest::Utf8Table();
  for (const Row& row : {Row{"tool\xE0\xA4 /q", nullptr}, Row{"tool\xE0\xA4\xB9 /q", "tool\xE0\xA4\xB9"}})
    check(row);
  gLeadBytes = saved;
}

TEST(SetupPauseTest, OnlyDocumentsArePausedFor)
{
  struct Row {
    const char* file;
    bool presetup;
    bool tempMode;
    DWORD pause;
  };
  const Row rows[] = {
      {"C:\\x\\setup.exe", false, false, 0}, {"C:\\x\\SETUP.EXE", true, true, 0},
      {"readme.txt", false, false, 1000},    {"readme.txt", false, true, 7000},
      {"readme.txt", true, false, 200},      {"readme.txt", true, true, 200},
      {"install.bat", false, false, 1000},   {"noextension", false, false, 1000},
      {"setup.exe.txt", false, false, 1000},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.pause, SetupPauseMs(row.file, row.presetup, row.tempMode)) << row.file;
}

// The launches that RunSetup asks for, recorded as "mask|verb|file|parameters".
std::vector<std::string> gLaunches;
std::vector<DWORD> gPauses;
int gFailingLaunches = 0;

BOOL WINAPI RecordLaunch(SHELLEXECUTEINFOA* info)
{
  char mask[16];
  wsprintfA(mask, "%x", static_cast<unsigned>(info->fMask));
  gLaunches.push_back(std::string(mask) + "|" + (info->lpVerb ? info->lpVerb : "") + "|" + info->lpFile + "|" +
                      OrNone(info->lpParameters));
  EXPECT_EQ(60u, info->cbSize);
  EXPECT_EQ(SW_SHOWNORMAL, info->nShow);
  info->hProcess = nullptr;
  if (gFailingLaunches > 0) {
    --gFailingLaunches;
    return FALSE;
  }
  return TRUE;
}

void WINAPI RecordPause(DWORD milliseconds) { gPauses.push_back(milliseconds); }

// The scratch folder is the destination; the self-extractor lies in its folder "downloads".
class RunSetupTest : public ScratchFolderTest {
protected:
  void SetUp() override
  {
    ScratchFolderTest::SetUp();
    gSetupHost = {RecordLaunch, RecordPause};
    gLaunches.clear();
    gPauses.clear();
    gTempMode = false;
    gCommandArgs[0] = 0;
    lstrcpyA(savedModule_, gModulePath);
    ASSERT_TRUE(CreateDirectoryA("downloads", nullptr));
    lstrcpyA(gModulePath, (folder_ + "\\downloads\\setup.exe").c_str());
    savedPath_ = Variable("PATH");
    savedExtensions_ = Variable("PATHEXT");
    NoteSetupNames(nullptr);
  }
  void TearDown() override
  {
    gSetupHost = kSystemSetupHost;
    gTempMode = false;
    gCommandArgs[0] = 0;
    lstrcpyA(gModulePath, savedModule_);
    SetEnvironmentVariableA("PATH", savedPath_.c_str());
    SetEnvironmentVariableA("PATHEXT", savedExtensions_.empty() ? nullptr : savedExtensions_.c_str());
    NoteSetupNames(nullptr);
    ScratchFolderTest::TearDown();
  }

  static std::string Variable(const char* name)
  {
    std::string value(GetEnvironmentVariableA(name, nullptr, 0), '\0');
    if (!value.empty())
      value.resize(GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size())));
    return value;
  }

  // The engine's report of a file that the run has written whole into the destination.
  static void ReportExtracted(const char* name)
  {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    gExtractJobHooks.FileWritten(file, name, nullptr);
    CloseHandle(file);
  }

  // The launches of one command, with "<dir>" in the expected ones standing for the current
  // folder, "<sys>" for the system folder and "<win>" for the Windows folder.
  void ExpectLaunches(const char* text, bool presetup, const std::vector<std::string>& launches)
  {
    gLaunches.clear();
    char command[kSetupCommandSize];
    lstrcpyA(command, text);
    RunSetup(command, presetup);
    char system[MAX_PATH];
    char windows[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::vector<std::string> expected;
    for (std::string launch : launches) {
      for (const auto& place : {std::make_pair("<dir>", folder_), std::make_pair("<sys>", std::string(system)),
                                std::make_pair("<win>", std::string(windows))}) {
        size_t at = launch.find(place.first);
        if (at != std::string::npos)
          launch.replace(at, 5, place.second);
      }
      expected.push_back(launch);
    }
    EXPECT_EQ(expected, gLaunches) << text;
  }

  char savedModule_[kModulePathSize];
  std::string savedPath_;
  std::string savedExtensions_;
};

TEST_F(RunSetupTest, LaunchesAndPauses)
{
  for (const char* name : {"my dir", "tool", "docs"})
    CreateDirectoryA(name, nullptr);
  for (const char* name : {"setup.exe", "readme.txt", "driver.inf", "only.exe", "my dir\\run.exe", "tool.exe"})
    WriteFileText(name, "x");
  struct Row {
    const char* command;
    const char* args;
    bool presetup;
    bool tempMode;
    int failures;
    std::vector<std::string> launches;  // "<dir>" stands for the current folder
    std::vector<DWORD> pauses;
  };
  const Row rows[] = {
      {"setup.exe", " /s", false, false, 0, {"5c0||<dir>\\setup.exe|/s"}, {}},
      {"setup.exe", " /s", true, false, 0, {"5c0||<dir>\\setup.exe|/s"}, {}},
      {"readme.txt", "", false, false, 0, {"5c0||<dir>\\readme.txt|(none)"}, {1000}},
      {"readme.txt", "", false, true, 0, {"5c0||<dir>\\readme.txt|(none)"}, {7000}},
      {"readme.txt", "", true, false, 0, {"5c0||<dir>\\readme.txt|(none)"}, {200}},
      {"driver.inf", "", false, false, 0, {"5c0|Install|<dir>\\driver.inf|(none)"}, {1000}},
      {"\"my dir\\run.exe\" -q", "", false, false, 0, {"5c0||<dir>\\my dir\\run.exe| -q"}, {}},
      // A name that exists only with ".exe" added is that program of the current folder, named in
      // full: the system's own search would look beside the self-extractor first. A Presetup that
      // exists in neither form is dropped; such a Setup is left to the system's search.
      {"only", "", true, false, 0, {"5c0||<dir>\\only.exe|(none)"}, {}},
      {"only -x", " /s", false, false, 0, {"5c0||<dir>\\only.exe|-x /s"}, {}},
      {"\"my dir\\run\" -q", "", false, false, 0, {"5c0||<dir>\\my dir\\run.exe| -q"}, {}},
      {"gone.exe", "", true, false, 0, {}, {}},
      {"gone.exe", "", false, false, 0, {"5c0||gone.exe|(none)"}, {}},
      // The second attempt lets the shell report the failure. A file found here keeps its full
      // path, since the name as written would again be looked for beside the self-extractor
      // first; a file left to the system is given as written.
      {"\"my dir\\run.exe\" -q", "", false, false, 1,
       {"5c0||<dir>\\my dir\\run.exe| -q", "1c0||<dir>\\my dir\\run.exe| -q"}, {}},
      {"readme.txt", "", false, false, 2, {"5c0||<dir>\\readme.txt|(none)", "1c0||<dir>\\readme.txt|(none)"}, {}},
      {"http://example.com/a", "", false, false, 0, {"5c0||http://example.com/a|//example.com/a"}, {1000}},
      {"gone.exe -q", "", false, false, 1, {"5c0||gone.exe|-q", "1c0||gone.exe|-q"}, {}},
      // A name that is a folder as well is the program with ".exe" added; a folder alone opens.
      {"tool -x", "", false, false, 0, {"5c0||<dir>\\tool.exe|-x"}, {}},
      {"tool", "", true, false, 0, {"5c0||<dir>\\tool.exe|(none)"}, {}},
      {"docs", "", false, false, 0, {"5c0||<dir>\\docs|(none)"}, {1000}},
  };
  const std::string folder = CurrentFolder();
  for (const Row& row : rows) {
    gLaunches.clear();
    gPauses.clear();
    lstrcpyA(gCommandArgs, row.args);
    gTempMode = row.tempMode;
    gFailingLaunches = row.failures;
    char command[kSetupCommandSize];
    lstrcpyA(command, row.command);
    RunSetup(command, row.presetup);
    std::vector<std::string> expected;
    for (std::string launch : row.launches) {
      size_t at = launch.find("<dir>");
      if (at != std::string::npos)
        launch.replace(at, 5, folder);
      expected.push_back(launch);
    }
    EXPECT_EQ(expected, gLaunches) << row.command;
    EXPECT_EQ(row.pauses, gPauses) << row.command;
  }
}

// A program that the destination does not hold is looked for in the system folder, the Windows
// folder and the folders of PATH, and launched by its full path: the system's own search would look
// beside the self-extractor first, where namesakes of the system's programs may lie.
TEST_F(RunSetupTest, ProgramsOutsideTheDestinationAreNeverTakenFromBesideTheSelfExtractor)
{
  CreateDirectoryA("downloads\\sub", nullptr);
  for (const char* name : {"cmd.exe", "msiexec.exe", "notepad.exe", "regedit.exe", "helper.exe", "sub\\a:b.exe"})
    WriteFileText((std::string("downloads\\") + name).c_str(), "x");
  struct Row {
    const char* command;
    bool presetup;
    std::vector<std::string> launches;
  };
  const Row rows[] = {
      {"cmd /c echo x", false, {"5c0||<sys>\\cmd.exe|/c echo x"}},
      {"msiexec /i x.msi", false, {"5c0||<sys>\\msiexec.exe|/i x.msi"}},
      {"CMD.EXE /c", false, {"5c0||<sys>\\CMD.EXE|/c"}},
      // The system folder comes before the Windows folder, which holds another copy.
      {"notepad a.txt", false, {"5c0||<sys>\\notepad.exe|a.txt"}},
      {"regedit /s a.reg", false, {"5c0||<win>\\regedit.exe|/s a.reg"}},
      // A name that only the self-extractor's folder holds is given as the destination's: the
      // shell then reports it missing.
      {"helper -q", false, {"5c0||<dir>\\helper|-q"}},
      // A ':' past a drive letter or an address's scheme makes no name the system takes as it stands.
      {"sub\\a:b -q", false, {"5c0||<dir>\\sub\\a:b|-q"}},
      // Names that the system looks for in no folder: addresses, paths from a root or a drive.
      {"http://example.com/?q=1", false, {"5c0||http://example.com/?q=1|//example.com/?q=1"}},
      {"mailto:a@example.com", false, {"5c0||mailto:a@example.com|(none)"}},
      {"\\absent\\helper.exe -q", false, {"5c0||\\absent\\helper.exe|-q"}},
      {"C:helper.exe -q", false, {"5c0||C:helper.exe|-q"}},
      // A Presetup runs only what the destination holds.
      {"cmd /c echo x", true, {}},
  };
  for (const Row& row : rows)
    ExpectLaunches(row.command, row.presetup, row.launches);
}

TEST_F(RunSetupTest, PathFoldersAreSearchedButNeverTheSelfExtractorsFolder)
{
  for (const char* name : {"far", "rel", "holder", "holder\\tool", "downloads long name", "semi;colon"})
    CreateDirectoryA(name, nullptr);
  for (const char* name : {"downloads\\tool.exe", "rel\\tool.exe", "far\\tool.exe", "downloads long name\\tool.exe",
                           "semi;colon\\tool.exe"})
    WriteFileText(name, "x");
  char shortName[MAX_PATH];
  ASSERT_NE(0u, GetShortPathNameA("downloads long name", shortName, MAX_PATH));
  const std::string elsewhere = folder_ + "\\far";
  const std::string downloads = folder_ + "\\downloads";
  struct Row {
    std::string path;
    const char* module;  // the self-extractor, below the current folder
    std::vector<std::string> launches;
  };
  const Row rows[] = {
      {downloads + ";" + elsewhere, "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      {elsewhere + "\\", "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      // The self-extractor's folder is known by what it is, under any spelling.
      {elsewhere + "\\..\\DOWNLOADS;" + elsewhere, "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      {folder_ + "\\" + shortName + ";" + elsewhere, "downloads long name\\setup.exe",
       {"5c0||<dir>\\far\\tool.exe|-x"}},
      // Empty and relative entries name no place of their own; a folder is no program.
      {";rel;;" + folder_ + "\\holder;" + elsewhere, "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      {"rel;" + downloads, "downloads\\setup.exe", {"5c0||<dir>\\tool|-x"}},
      // PATH is read whole, however long.
      {std::string(300, ';') + elsewhere, "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      // A folder in quotes is the folder; a ';' inside the quotes is part of its name.
      {"\"" + elsewhere + "\"", "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
      {"\"" + folder_ + "\\semi;colon\";" + elsewhere, "downloads\\setup.exe",
       {"5c0||<dir>\\semi;colon\\tool.exe|-x"}},
      {"\"" + downloads + "\";\"rel\";" + elsewhere, "downloads\\setup.exe", {"5c0||<dir>\\far\\tool.exe|-x"}},
  };
  for (const Row& row : rows) {
    SetEnvironmentVariableA("PATH", row.path.c_str());
    lstrcpyA(gModulePath, (folder_ + "\\" + row.module).c_str());
    ExpectLaunches("tool -x", false, row.launches);
  }
  // A folder that the code page cannot write is none of PATH's, not even as the folder its
  // lookalike names ("far" for a fullwidth 'f').
  std::wstring lookalike(folder_.begin(), folder_.end());
  SetEnvironmentVariableW(L"PATH", (lookalike + L"\\\xFF46" L"ar").c_str());
  ExpectLaunches("tool -x", false, {"5c0||<dir>\\tool|-x"});
}

// A name without an extension takes the program extensions in the system's order (PATHEXT, by
// default .COM;.EXE;.BAT;.CMD) in each place it is looked for; ".exe" stays among them. A name with
// an extension takes ".exe" only.
TEST_F(RunSetupTest, ANameWithoutAnExtensionTakesTheProgramExtensionsInTheSystemsOrder)
{
  CreateDirectoryA("far", nullptr);
  for (const char* name : {"install.bat", "go.cmd", "go.bat", "plain.exe", "data.v2.bat", "far\\tool.cmd"})
    WriteFileText(name, "x");
  SetEnvironmentVariableA("PATH", (folder_ + "\\far").c_str());
  struct Row {
    const char* extensions;  // null: PATHEXT not set
    const char* command;
    std::vector<std::string> launches;
  };
  const Row rows[] = {
      {nullptr, "install /q", {"5c0||<dir>\\install.bat|/q"}},
      {nullptr, "go", {"5c0||<dir>\\go.bat|(none)"}},
      {".COM;.EXE;.BAT;.CMD", "go", {"5c0||<dir>\\go.bat|(none)"}},
      {".CMD;.BAT", "go", {"5c0||<dir>\\go.cmd|(none)"}},
      {";\"x\";.\\;.CMD", "go", {"5c0||<dir>\\go.cmd|(none)"}},
      {".BAT", "plain", {"5c0||<dir>\\plain.exe|(none)"}},
      {nullptr, "tool -x", {"5c0||<dir>\\far\\tool.cmd|-x"}},
      {nullptr, "data.v2", {"5c0||data.v2|(none)"}},
  };
  for (const Row& row : rows) {
    SetEnvironmentVariableA("PATHEXT", row.extensions);
    ExpectLaunches(row.command, false, row.launches);
  }
}

// Started from the download folder with no destination of its own, the self-extractor extracts into
// its own folder. What lies there is started only where this run extracted it, known by identity: a
// namesake of a system program is the system's, anything else is started not at all. A Presetup,
// which runs before the extraction, takes nothing from there.
TEST_F(RunSetupTest, ProgramsBesideTheSelfExtractorRunOnlyWhereThisRunExtractedThem)
{
  lstrcpyA(gModulePath, (folder_ + "\\setup.exe").c_str());
  for (const char* name : {"setup.exe", "notepad.exe", "cmd.exe", "msiexec.exe", "uninst.exe", "readme.txt",
                           "helper.exe", "run.exe", "install.exe", "guide.txt", "run.bat", "late.exe", "other.exe"})
    WriteFileText(name, "x");
  NoteSetupNames("Setup=install /q\r\nSetup=guide.txt\r\nSetup=run\r\nSetup=late\r\nPresetup=uninst\r\n");
  for (const char* name : {"install.exe", "guide.txt", "run.bat", "late.exe", "uninst.exe", "other.exe"})
    ReportExtracted(name);
  // What took the name of a file extracted is not that file.
  ASSERT_TRUE(MoveFileA("late.exe", "moved.exe"));
  WriteFileText("late.exe", "x");
  struct Row {
    std::string command;
    bool presetup;
    std::vector<std::string> launches;
  };
  const Row rows[] = {
      {"notepad readme.txt", false, {"5c0||<sys>\\notepad.exe|readme.txt"}},
      {"cmd /c echo x", false, {"5c0||<sys>\\cmd.exe|/c echo x"}},
      {"msiexec /i product.msi", false, {"5c0||<sys>\\msiexec.exe|/i product.msi"}},
      {"readme.txt", false, {}},
      {"helper -q", false, {}},
      {"late", false, {}},
      // Kept only under the names that the Setup commands can name.
      {"uninst /p", false, {}},
      {"other", false, {}},
      {".\\helper.exe", false, {}},
      {"\"" + folder_ + "\\helper.exe\" -q", false, {}},
      {"install /q", false, {"5c0||<dir>\\install.exe|/q"}},
      {"guide.txt", false, {"5c0||<dir>\\guide.txt|(none)"}},
      // The first form that this run extracted.
      {"run", false, {"5c0||<dir>\\run.bat|(none)"}},
      {"uninst /p", true, {}},
      {"install /q", true, {}},
  };
  for (const Row& row : rows)
    ExpectLaunches(row.command.c_str(), row.presetup, row.launches);
}

// The longest value that a script line holds, with the longest arguments that the command line
// keeps, is launched whole.
TEST_F(RunSetupTest, LongestValueWithTheLongestArgumentsLaunchesWhole)
{
  WriteFileText("setup.exe", "x");
  struct Row {
    std::string value;
    std::string args;
    std::string parameters;
  };
  const std::string spaces(kScriptLineSize - 10, ' ');
  const std::string words(kScriptLineSize - 14, 'p');
  const std::string longArgs = " /s" + std::string(kCommandArgsSize - 4, 'a');
  const Row rows[] = {
      {"setup.exe" + spaces, " /s", spaces.substr(1) + " /s"},
      {"setup.exe -q " + words, longArgs, "-q " + words + longArgs},
      {"setup.exe", "/" + std::string(kCommandArgsSize - 2, 'b'), "/" + std::string(kCommandArgsSize - 2, 'b')},
  };
  for (const Row& row : rows) {
    ASSERT_LT(row.value.size(), static_cast<size_t>(kScriptLineSize));
    ASSERT_LT(row.args.size(), static_cast<size_t>(kCommandArgsSize));
    lstrcpyA(gCommandArgs, row.args.c_str());
    char value[kScriptLineSize];
    lstrcpyA(value, row.value.c_str());
    gLaunches.clear();
    RunSetup(value, false);
    EXPECT_EQ(std::vector<std::string>{"5c0||" + folder_ + "\\setup.exe|" + row.parameters}, gLaunches);
    EXPECT_EQ(row.value, value);
  }
}

// Real launches of the marker program.
class MarkerLaunchTest : public ScratchFolderTest {
protected:
  void SetUp() override
  {
    ScratchFolderTest::SetUp();
    std::string marker = ProgramFolder() + "\\setup_marker.exe";
    ASSERT_TRUE(Exists(marker.c_str())) << marker;
    CreateDirectoryA("my dir", nullptr);
    for (const char* name : {"prepare.exe", "setup.exe", "my dir\\setup.exe"})
      ASSERT_TRUE(CopyFileA(marker.c_str(), name, FALSE)) << name;
    log_ = folder_ + "\\marker.log";
    SetEnvironmentVariableA("ZEF_MARKER_LOG", log_.c_str());
    SetEnvironmentVariableA("sfxname", "C:\\source\\setup-bundle.exe");
    gCommandArgs[0] = 0;
    gTempMode = false;
    // The self-extractor lies elsewhere than the destination, as the test program does.
    lstrcpyA(savedModule_, gModulePath);
    GetModuleFileNameA(nullptr, gModulePath, kModulePathSize);
  }

  void TearDown() override
  {
    for (const char* name : {"ZEF_MARKER_LOG", "ZEF_MARKER_WAIT_MS", "ZEF_MARKER_RELEASE", "ZEF_MARKER_WINDOW", "sfxname"})
      SetEnvironmentVariableA(name, nullptr);
    if (gMainWindow)
      DestroyWindow(gMainWindow);
    gMainWindow = nullptr;
    gCommandArgs[0] = 0;
    gTempMode = false;
    lstrcpyA(gModulePath, savedModule_);
    ScratchFolderTest::TearDown();
  }

  // The marker's log lines of one key, "NAME VALUE" each.
  std::vector<std::string> Logged(const std::string& key)
  {
    std::vector<std::string> values;
    std::string text = ReadFileText(log_.c_str());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      std::string line = text.substr(start, end - start);
      start = end == std::string::npos ? text.size() : end + 2;
      size_t space = line.find(' ');
      size_t second = line.find(' ', space + 1);
      if (space != std::string::npos && line.compare(space + 1, second - space - 1, key) == 0)
        values.push_back(line.substr(0, space) + (second == std::string::npos ? "" : line.substr(second)));
    }
    return values;
  }

  void Run(const char* text, bool presetup)
  {
    char command[kSetupCommandSize];
    lstrcpyA(command, text);
    RunSetup(command, presetup);
  }

  static bool EndsWith(const std::string& text, const std::string& tail)
  {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::string log_;
  char savedModule_[kModulePathSize];
};

TEST_F(MarkerLaunchTest, PresetupIsWaitedForWhileTheMainWindowIsHidden)
{
  gMainWindow = CreateWindowExA(0, "STATIC", "Zef marker owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, gMainWindow);
  SetEnvironmentVariableA("ZEF_MARKER_WINDOW", "Zef marker owner");
  SetEnvironmentVariableA("ZEF_MARKER_WAIT_MS", "300");
  lstrcpyA(gCommandArgs, " /s \"quoted arg\"");

  Run("prepare.exe", true);

  EXPECT_EQ(std::vector<std::string>{"prepare.exe"}, Logged("end"));  // ended before RunSetup returned
  EXPECT_EQ(std::vector<std::string>{"prepare.exe 0"}, Logged("visible"));
  EXPECT_TRUE(IsWindowVisible(gMainWindow));
  std::vector<std::string> args = Logged("args");
  ASSERT_EQ(1u, args.size());
  EXPECT_TRUE(EndsWith(args[0], " /s \"quoted arg\"")) << args[0];
  EXPECT_EQ(std::vector<std::string>{"prepare.exe " + folder_}, Logged("cwd"));
  EXPECT_EQ(std::vector<std::string>{"prepare.exe C:\\source\\setup-bundle.exe"}, Logged("sfxname"));
}

TEST_F(MarkerLaunchTest, SetupIsNotWaitedForOutsideTemporaryFolderMode)
{
  const std::string release = folder_ + "\\release";
  SetEnvironmentVariableA("ZEF_MARKER_RELEASE", release.c_str());
  lstrcpyA(gCommandArgs, " /S");

  Run("\"my dir\\setup.exe\" -q", false);

  EXPECT_TRUE(Logged("end").empty());  // still waiting for its release
  WriteFileText("release", "");
  ASSERT_TRUE(WaitUntil([&] { return !Logged("end").empty(); }, 20000));
  std::vector<std::string> args = Logged("args");
  ASSERT_EQ(1u, args.size());
  EXPECT_NE(std::string::npos, args[0].find("my dir\\setup.exe")) << args[0];
  EXPECT_TRUE(EndsWith(args[0], "-q /S")) << args[0];
}

TEST_F(MarkerLaunchTest, SetupIsWaitedForInTemporaryFolderMode)
{
  gTempMode = true;
  SetEnvironmentVariableA("ZEF_MARKER_WAIT_MS", "300");
  Run("setup.exe", false);
  EXPECT_EQ(std::vector<std::string>{"setup.exe"}, Logged("end"));
}

TEST_F(MarkerLaunchTest, MissingPresetupStartsNothing)
{
  Run("absent.exe", true);
  Run("absent", true);
  EXPECT_TRUE(Logged("start").empty());
  EXPECT_FALSE(Exists(log_.c_str()));
}

}  // namespace
