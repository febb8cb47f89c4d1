// The log pane on a real rich edit control inside the process (character formats cannot be read
// from another process), and the number helpers.
#include "ui/dialogs/log_pane.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_reporter.h"
#include "shell/sfx_main.h"
#include "shell/start_dialog.h"
#include "ui/messages.h"
#include "ui/dialogs/dialog_sink.h"
#include "ui/dialogs/prompts.h"

namespace {

TEST(ComputePercentTest, Table)
{
  struct Row {
    uint32_t done;
    uint32_t total;
    uint32_t percent;
  };
  const Row rows[] = {
      {0, 0, 0},
      {5, 0, 0},
      {50, 200, 25},
      {300, 200, 100},
      {200, 200, 100},
      {1000000, 4000000, 25},  // no shift yet
      {2000000, 4000000, 49},  // both shifted first: 7812 x 100 / 15625
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {1, 3, 33},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.percent, ComputePercent(row.done, row.total)) << row.done << "/" << row.total;
}

TEST(FormatNumberTest, GroupsByThreesAndKeepsSixtyFourBits)
{
  struct Row {
    int64_t value;
    const char* text;
  };
  const Row rows[] = {
      {0, "0"},
      {999, "999"},
      {1234567, "1,234,567"},
      {-5, "(5)"},
      {2147483648LL, "2,147,483,648"},
      {5368709120LL, "5,368,709,120"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
  };
  for (const Row& row : rows) {
    char out[kNumberTextSize];
    FormatNumber(row.value, out);
    EXPECT_STREQ(row.text, out) << row.value;
  }
}

TEST(FileFilterTest, WantedNameTwiceThenAllFilesWithoutOverflow)
{
  auto items = [](const char* buffer) {
    std::string joined;
    for (const char* p = buffer; *p; p += lstrlenA(p) + 1)
      joined += std::string(p) + "|";
    return joined;
  };
  char buffer[512];
  BuildFileFilter(buffer, sizeof(buffer), "disk.z02", "All files");
  EXPECT_EQ("disk.z02|disk.z02|All files|*|", items(buffer));
  BuildFileFilter(buffer, sizeof(buffer), nullptr, "All files");
  EXPECT_EQ("All files|*|", items(buffer));

  // 240 characters twice and the rest still fit; 260 would not, so the first filter goes.
  std::string fits(240, 'v');
  BuildFileFilter(buffer, sizeof(buffer), fits.c_str(), "All files");
  EXPECT_EQ(fits + "|" + fits + "|All files|*|", items(buffer));
  std::string tooLong(260, 'v');
  char guarded[512 + 16];
  memset(guarded, 0x5A, sizeof(guarded));
  BuildFileFilter(guarded, 512, tooLong.c_str(), "All files");
  EXPECT_EQ("All files|*|", items(guarded));
  for (int i = 512; i < static_cast<int>(sizeof(guarded)); ++i)
    EXPECT_EQ(0x5A, static_cast<unsigned char>(guarded[i]));
}

// The log's clock: by default every reading is far after the last, so that each line goes into the
// pane at once; a test that looks at lines waiting stops it.
uint32_t gNow = 0;
bool gClockRuns = true;
uint32_t ReadFakeClock()
{
  if (gClockRuns)
    gNow += 1000000;
  return gNow;
}

// The messages that change a control's text or look, counted by a procedure put before its own.
struct Counted {
  WNDPROC Original = nullptr;
  int Changes = 0;
  int PositionsSet = 0;
  bool RedrawHeldFirst = false;
  bool RedrawHeld = false;
};
Counted gCounted;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_SETREDRAW)
    gCounted.RedrawHeld = wparam == FALSE;
  if (message == EM_REPLACESEL || message == EM_STREAMIN || message == EM_SETCHARFORMAT || message == WM_SETTEXT) {
    if (gCounted.Changes++ == 0)
      gCounted.RedrawHeldFirst = gCounted.RedrawHeld;
  }
  if (message == PBM_SETPOS)
    ++gCounted.PositionsSet;
  return CallWindowProcA(gCounted.Original, window, message, wparam, lparam);
}

void CountMessagesOf(HWND control)
{
  gCounted = {};
  gCounted.Original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
}

// A window holding a rich edit as control 103 and a progress bar as 104, standing in for the start
// dialog. Each test starts from an empty log: the pane's runs, the waiting lines and the count of
// the error lines that stay belong to the window before, which ClearLog forgets.
class LogPaneTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    LoadLibraryA("riched32.dll");
    LoadLibraryA("comctl32.dll");
    savedTicks_ = gTickSource;
    gTickSource = ReadFakeClock;
    gClockRuns = true;
    Window = CreateWindowExA(0, "STATIC", "log", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, Window);
    Pane = CreateWindowExA(0, PaneClass(), "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0,
                           400, 280, Window, reinterpret_cast<HMENU>(103), nullptr, nullptr);
    ASSERT_NE(nullptr, Pane);
    Bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 280, 400, 20, Window,
                          reinterpret_cast<HMENU>(104), nullptr, nullptr);
    ASSERT_NE(nullptr, Bar);
    // The dialog's font, as the start dialog gives it (the system font is bold).
    SendMessageA(Pane, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    gMainWindow = Window;
    ClearLog();
    SetWindowTextA(Pane, "start text");
    gLogStarted = false;
    gLoggedErrors = 0;
    gRunState = RunState::Running;
  }
  void TearDown() override
  {
    gSilentMode = SilentMode::Off;
    DiscardHeldLog();
    gMainWindow = nullptr;
    DestroyWindow(Window);
    SetUiSink(nullptr);
    gTickSource = savedTicks_;
  }
  virtual const char* PaneClass() const { return "RichEdit"; }

  std::string Text() const
  {
    std::string result(static_cast<size_t>(GetWindowTextLengthA(Pane)) + 1, '\0');
    result.resize(static_cast<size_t>(GetWindowTextA(Pane, &result[0], static_cast<int>(result.size()))));
    std::string plain;
    for (char c : result)
      if (c != '\r')
        plain += c;
    return plain;
  }

  // Appends a line made of format and i, and notes it with its kind in logged.
  struct Logged {
    std::vector<std::string> Lines;
    std::vector<bool> IsError;
  };
  static void Log(Logged& logged, bool error, const char* format, int i)
  {
    char line[80];
    wsprintfA(line, format, i);
    AppendLog(error, line);
    logged.Lines.push_back(line);
    logged.IsError.push_back(error);
  }

  std::vector<std::string> Lines() const
  {
    std::vector<std::string> lines;
    const std::string text = Text();
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

  // The format of the characters from..to.
  CHARFORMATA FormatOf(int from, int to) const
  {
    SendMessageA(Pane, EM_SETSEL, from, to);
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    SendMessageA(Pane, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
  }

  // The format of the first characters of a line, found by its text.
  CHARFORMATA FormatOfLine(const char* line) const
  {
    std::string raw(static_cast<size_t>(GetWindowTextLengthA(Pane)) + 1, '\0');
    raw.resize(static_cast<size_t>(GetWindowTextA(Pane, &raw[0], static_cast<int>(raw.size()))));
    const int at = static_cast<int>(raw.find(line));
    EXPECT_GE(at, 0) << line;
    return FormatOf(at, at + 5);
  }

  HWND Window = nullptr;
  HWND Pane = nullptr;
  HWND Bar = nullptr;

private:
  TickSource savedTicks_ = nullptr;
};

TEST_F(LogPaneTest, FirstLineReplacesTheStartTextAndLinesAppend)
{
  AppendLog(false, "Extracting a.txt");
  EXPECT_TRUE(gLogStarted);
  EXPECT_EQ("Extracting a.txt\n", Text());
  AppendLog(false, "Extracting b.txt");
  EXPECT_EQ("Extracting a.txt\nExtracting b.txt\n", Text());
}

TEST_F(LogPaneTest, ErrorLineIsBoldDarkRedAndTheNextLineNormal)
{
  SetUiSink(nullptr);
  AppendLog(false, "normal");
  AppendLog(true, "CRC failed");
  AppendLog(false, "after");
  ASSERT_EQ("normal\nCRC failed\nafter\n", Text());
  // Character positions as the control counts them, line breaks included.
  char raw[256];
  GetWindowTextA(Pane, raw, sizeof(raw));
  const std::string all = raw;
  auto range = [&](const char* part) {
    int at = static_cast<int>(all.find(part));
    return FormatOf(at, at + lstrlenA(part));
  };
  CHARFORMATA normal = range("normal");
  CHARFORMATA error = range("CRC failed");
  CHARFORMATA after = range("after");
  EXPECT_FALSE(normal.dwEffects & CFE_BOLD);
  EXPECT_TRUE(error.dwEffects & CFE_BOLD);
  EXPECT_FALSE(error.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(RGB(160, 0, 0), error.crTextColor);
  EXPECT_FALSE(after.dwEffects & CFE_BOLD);
  EXPECT_TRUE((after.dwEffects & CFE_AUTOCOLOR) || after.crTextColor != RGB(160, 0, 0));
}

TEST_F(LogPaneTest, HiddenSilentWindowHoldsItsLinesUntilItShows)
{
  gSilentMode = SilentMode::Hidden;
  AppendLog(false, "one");
  AppendLog(false, "two");
  EXPECT_TRUE(gLogStarted);
  EXPECT_EQ("", Text()) << "the start text goes at the first line";
  // Error lines wait as well, in their place among the others.
  AppendLog(true, "CRC failed");
  AppendLog(false, "three");
  EXPECT_EQ("", Text());
  ShowWindow(Window, SW_SHOWNA);
  ShowHeldLog();
  EXPECT_EQ("one\ntwo\nCRC failed\nthree\n", Text());
  AppendLog(false, "four");
  EXPECT_EQ("one\ntwo\nCRC failed\nthree\nfour\n", Text()) << "a shown window takes lines when due";
  EXPECT_TRUE(FormatOfLine("CRC failed").dwEffects & CFE_BOLD);
  EXPECT_FALSE(FormatOfLine("three").dwEffects & CFE_BOLD);
}

// Lines of a short interval go into the pane together, in one insertion with the pane's drawing
// held, their formats with them (here error lines past the first thousand, which stay and go in
// stretches of their own).
TEST_F(LogPaneTest, LinesOfAShortIntervalGoInTogether)
{
  AppendLog(false, "first");
  ASSERT_EQ("first\n", Text());
  gClockRuns = false;
  std::string expected = "first\n";
  for (int i = 0; i < kLogKeptLines; ++i) {
    AppendLog(true, "CRC failed early");
    expected += "CRC failed early\n";
  }
  FlushLog();
  const std::string before = expected;
  CountMessagesOf(Pane);
  for (int i = 0; i < 300; ++i) {
    char line[80];
    const bool error = i % 3 == 1;
    wsprintfA(line, error ? "CRC failed in {dir}\\file %03d.txt" : "Extracting {dir}\\file %03d.txt", i);
    AppendLog(error, line);
    expected += std::string(line) + "\n";
  }
  EXPECT_EQ(before, Text()) << "lines within the interval wait";
  EXPECT_EQ(0, gCounted.Changes);
  gNow += 100000;
  AppendLog(false, "last");
  expected += "last\n";
  EXPECT_EQ(expected, Text());
  EXPECT_LE(gCounted.Changes, 3);
  EXPECT_TRUE(gCounted.RedrawHeldFirst);
  EXPECT_FALSE(gCounted.RedrawHeld) << "drawing is given back";
  SetWindowLongPtrA(Pane, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gCounted.Original));

  CHARFORMATA error = FormatOfLine("CRC failed in {dir}\\file 298.txt");
  EXPECT_TRUE(error.dwEffects & CFE_BOLD);
  EXPECT_FALSE(error.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(RGB(160, 0, 0), error.crTextColor);
  CHARFORMATA normal = FormatOfLine("Extracting {dir}\\file 299.txt");
  EXPECT_FALSE(normal.dwEffects & CFE_BOLD);
  EXPECT_TRUE((normal.dwEffects & CFE_AUTOCOLOR) || normal.crTextColor != RGB(160, 0, 0));
  EXPECT_FALSE(FormatOfLine("last").dwEffects & CFE_BOLD);
  // Nothing of it can be undone: the pane keeps no history of its lines.
  EXPECT_EQ(0, SendMessageA(Pane, EM_CANUNDO, 0, 0));
}

// Waiting lines reach the pane without another line: by the timer, or at once when asked for (a
// prompt or a message box is about to show).
TEST_F(LogPaneTest, WaitingLinesGoInByTheTimerOrWhenFlushed)
{
  AppendLog(false, "one");
  gClockRuns = false;
  AppendLog(false, "two");
  ASSERT_EQ("one\n", Text());
  const DWORD start = GetTickCount();
  while (Text() == "one\n" && GetTickCount() - start < 2000) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
    else
      Sleep(5);
  }
  EXPECT_EQ("one\ntwo\n", Text());
  AppendLog(true, "three");
  EXPECT_EQ("one\ntwo\n", Text());
  FlushLog();
  EXPECT_EQ("one\ntwo\nthree\n", Text());
}

// The bar is set at the rate of the log, not at every report, and ends where the last report put it.
TEST_F(LogPaneTest, BarMovesAtTheRateOfTheLog)
{
  AppendLog(false, "one");
  gClockRuns = false;
  CountMessagesOf(Bar);
  for (uint32_t done = 0; done <= 1000; ++done)
    SetProgressBar(1000, done);
  EXPECT_LE(gCounted.PositionsSet, 1);
  FlushLog();
  EXPECT_EQ(100, SendMessageA(Bar, PBM_GETPOS, 0, 0));
  SetWindowLongPtrA(Bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gCounted.Original));
}

// What the pane showed when a prompt opened; the prompt is then cancelled.
HWND gWatchedPane = nullptr;
std::string gShownAtPrompt;

LRESULT CALLBACK CancelPromptOnOpening(int code, WPARAM wparam, LPARAM lparam)
{
  if (code == HCBT_ACTIVATE && gShownAtPrompt.empty()) {
    char text[256] = {};
    GetWindowTextA(gWatchedPane, text, sizeof(text));
    gShownAtPrompt = text[0] ? text : "(empty)";
    PostMessageA(reinterpret_cast<HWND>(wparam), WM_COMMAND, IDCANCEL, 0);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A prompt shows with the lines that led to it already in the pane.
TEST_F(LogPaneTest, WaitingLinesGoInBeforeAPromptShows)
{
  struct Row {
    const char* name;
    void (*ask)();
  };
  const Row rows[] = {
      {"overwrite", [] {
         char reply = 'N';
         char name[1024] = "a.txt";
         DialogSink().AskOverwrite(&reply, name, nullptr, 0, 5);
       }},
      {"password", [] {
         char password[128] = {};
         DialogSink().AskPassword("a.txt", password, sizeof(password));
       }},
      {"next volume", [] {
         char name[1024] = "disk.z02";
         DialogSink().AskNextVolume(name);
       }},
  };
  gModuleInstance = GetModuleHandleA(nullptr);
  gWatchedPane = Pane;
  HHOOK hook = SetWindowsHookExA(WH_CBT, CancelPromptOnOpening, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  for (const Row& row : rows) {
    gLogStarted = false;
    gClockRuns = true;
    AppendLog(false, "one");
    gClockRuns = false;
    AppendLog(false, row.name);
    ASSERT_EQ("one\n", Text()) << row.name;
    gShownAtPrompt.clear();
    row.ask();
    EXPECT_EQ(std::string("one\r\n") + row.name + "\r\n", gShownAtPrompt) << row.name;
    gRunState = RunState::Running;
  }
  UnhookWindowsHookEx(hook);
}

// Where no rich edit could be made, the template's plain edit is the pane and takes the lines too.
class PlainLogPaneTest : public LogPaneTest {
protected:
  const char* PaneClass() const override { return "EDIT"; }
};

TEST_F(PlainLogPaneTest, LinesAppendInAPlainEdit)
{
  AppendLog(false, "one");
  gClockRuns = false;
  AppendLog(true, "two");
  AppendLog(false, "three");
  FlushLog();
  EXPECT_EQ("one\ntwo\nthree\n", Text());
}

TEST_F(LogPaneTest, HeldLinesBeyondTheBufferKeepTheirOrderAndDiscardedOnesNeverShow)
{
  gSilentMode = SilentMode::Hidden;
  std::string expected;
  // As many lines as the pane keeps, longer together than the held buffer.
  for (int i = 0; i < kLogKeptLines; ++i) {
    char line[120];
    wsprintfA(line, "Extracting folder\\file number %05d with a longer name, past the held buffer.txt", i);
    AppendLog(false, line);
    expected += std::string(line) + "\n";
  }
  ShowHeldLog();
  EXPECT_EQ(expected, Text());

  // Lines emptied away with the pane (a new Install) or left when the window ends unseen.
  AppendLog(false, "dropped");
  DiscardHeldLog();
  ShowHeldLog();
  EXPECT_EQ(expected, Text());
  gLogStarted = false;
  AppendLog(false, "again");
  ShowHeldLog();
  EXPECT_EQ("again\n", Text());
}

// A long run's log keeps every error line and the last normal lines, in their order: what the
// pane holds, and the memory the control takes for it, stops growing with the number of entries.
TEST_F(LogPaneTest, LongLogKeepsEveryErrorLineAndTheLastNormalLines)
{
  struct Row {
    const char* name;
    int silentMode;
  };
  // One insertion per line, or a silent run's hidden window holding them.
  const Row rows[] = {{"line by line", SilentMode::Off}, {"held", SilentMode::Hidden}};
  constexpr int kLines = 6000;
  for (const Row& row : rows) {
    gLogStarted = false;
    gSilentMode = row.silentMode;
    Logged logged;
    for (int i = 0; i < kLines; ++i) {
      if (i % 1500 == 0 || i == kLines - 2)
        Log(logged, true, "CRC failed in folder\\file %05d.txt", i);
      Log(logged, false, "Extracting folder\\file %05d.txt", i);
    }
    const std::vector<std::string>& all = logged.Lines;
    const std::vector<bool>& isError = logged.IsError;
    ShowWindow(Window, SW_SHOWNA);
    ShowHeldLog();
    ShowWindow(Window, SW_HIDE);

    const std::vector<std::string> shown = Lines();
    ASSERT_FALSE(shown.empty()) << row.name;
    // The normal lines kept are the last ones; every error line stays where it was.
    auto firstNormal = std::find_if(shown.begin(), shown.end(),
                                    [](const std::string& line) { return line.rfind("Extracting", 0) == 0; });
    ASSERT_NE(shown.end(), firstNormal) << row.name;
    const size_t firstKept = std::find(all.begin(), all.end(), *firstNormal) - all.begin();
    size_t normal = 0;
    std::vector<std::string> expected;
    for (size_t k = 0; k < all.size(); ++k) {
      if (isError[k] || k >= firstKept)
        expected.push_back(all[k]);
      if (!isError[k] && k >= firstKept)
        ++normal;
    }
    EXPECT_EQ(expected, shown) << row.name;
    // The dropped lines took no format with them: the first error line, now followed by the first
    // kept normal line, is still bold, that normal line not.
    std::string raw(static_cast<size_t>(GetWindowTextLengthA(Pane)) + 1, '\0');
    raw.resize(static_cast<size_t>(GetWindowTextA(Pane, &raw[0], static_cast<int>(raw.size()))));
    const int error = static_cast<int>(raw.find(all[0]));
    const int next = static_cast<int>(raw.find(*firstNormal));
    EXPECT_TRUE(FormatOf(error, error + 10).dwEffects & CFE_BOLD) << row.name;
    EXPECT_FALSE(FormatOf(next, next + 10).dwEffects & CFE_BOLD) << row.name;
    EXPECT_GE(normal, static_cast<size_t>(kLogKeptLines)) << row.name;
    EXPECT_LE(normal, static_cast<size_t>(2 * kLogKeptLines)) << row.name;
  }
}

// A run where every entry fails (a wrong password, say) keeps the first error lines, which tell
// how it began, and the last lines; what lies between goes, so the pane stays bounded too. The
// first error lines are counted from the pane's last emptying: a log before it leaves no count.
TEST_F(LogPaneTest, ManyErrorLinesKeepTheFirstOnesAndTheLastLines)
{
  struct Row {
    const char* name;
    bool earlierLog;
    int flushEvery;  // 1: every line at once; N: the lines of N entries wait; 0: all until the end
  };
  const Row rows[] = {
      {"line by line", false, 1},
      {"after an earlier log", true, 1},
      {"in intervals", false, 97},
      {"all at the end", false, 0},
  };
  for (const Row& row : rows) {
    gSilentMode = SilentMode::Off;
    gClockRuns = true;
    if (row.earlierLog) {
      gLogStarted = false;
      for (int i = 0; i < 5; ++i)
        AppendLog(true, "CRC failed in an earlier log");
    }
    gLogStarted = false;
    gClockRuns = row.flushEvery == 1;
    constexpr int kEntries = 3000;
    Logged logged;
    for (int i = 0; i < kEntries; ++i) {
      Log(logged, false, "Extracting folder\\file %05d.txt", i);
      Log(logged, true, "CRC failed in folder\\file %05d.txt", i);
      if (row.flushEvery > 1 && i % row.flushEvery == 0)
        gNow += 100000;
    }
    FlushLog();
    const std::vector<std::string>& all = logged.Lines;
    const std::vector<bool>& isError = logged.IsError;
    const std::vector<std::string> shown = Lines();
    ASSERT_LE(shown.size(), static_cast<size_t>(3 * kLogKeptLines + 500)) << row.name;

    // The first error lines stay, with the normal lines among them dropped; then the last lines whole.
    std::vector<std::string> firstErrors;
    for (size_t k = 0; k < all.size() && firstErrors.size() < static_cast<size_t>(kLogKeptLines); ++k)
      if (isError[k])
        firstErrors.push_back(all[k]);
    std::vector<std::string> shownErrors;
    for (const std::string& line : shown)
      if (line.rfind("CRC failed", 0) == 0 && shownErrors.size() < firstErrors.size())
        shownErrors.push_back(line);
    EXPECT_EQ(firstErrors, shownErrors) << row.name;
    const size_t tail = static_cast<size_t>(kLogKeptLines);
    ASSERT_GE(shown.size(), tail) << row.name;
    EXPECT_TRUE(std::equal(all.end() - static_cast<std::ptrdiff_t>(tail), all.end(),
                           shown.end() - static_cast<std::ptrdiff_t>(tail)))
        << row.name;
    EXPECT_TRUE(FormatOfLine(all.back().c_str()).dwEffects & CFE_BOLD) << row.name;
    EXPECT_FALSE(FormatOfLine(all[all.size() - 2].c_str()).dwEffects & CFE_BOLD) << row.name;
  }
}

using LogPaneDeathTest = LogPaneTest;

// A program that forgot to install the log's hooks ends at their first use, naming the hook.
TEST_F(LogPaneDeathTest, AMissingHookEndsTheProgramAtItsFirstUse)
{
  struct Row {
    bool logStarted;
    const char* named;
  };
  const Row rows[] = {{false, "gLogPaneHooks.FirstLine"}, {true, "gLogPaneHooks.HidesWindow"}};
  for (const Row& row : rows) {
    EXPECT_EXIT(
        {
          gLogPaneHooks = kUninstalledLogPaneHooks;
          gLogStarted = row.logStarted;
          AppendLog(false, "Extracting a.txt");
        },
        ::testing::ExitedWithCode(kMissingHookExitCode), std::string(row.named) + " was used before it was installed")
        << row.named;
  }
}

TEST_F(LogPaneTest, WithoutAWindowNothingChanges)
{
  gMainWindow = nullptr;
  AppendLog(true, "lost");
  EXPECT_FALSE(gLogStarted);
  EXPECT_EQ("start text", Text());
}

}  // namespace
