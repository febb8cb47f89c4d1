/*
 * Checks which exit code the error reporter keeps, and how each report ends, logs or asks. Plain
 * tests call RecordError on a local ErrorReporter or on the shared gErrorReporter, whose kept code
 * ResetRunState clears. Fatal reports run as death tests: the child echoes its log to standard
 * error, where the expected text and exit code are matched. Hooks in gErrorHooks are either
 * swapped for a scripted prompt and put back, or reset to kUninstalledErrorHooks inside the child
 * only.
 */
#include "core/error_reporter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/recording_sink.h"

namespace {

struct PrecedenceRow {
  int32_t kept;
  int32_t recorded;
  int32_t expected;
};

// In these rows, a recorded 0 or a code of 3 or more replaces the kept code. A recorded 1, 2 or
// 255 replaces only a kept 0, and a 2 also replaces a kept 1. So kept 2 with 255 recorded stays 2,
// and kept 255 with 2 recorded stays 255.
TEST(ErrorReporterTest, PrecedenceRule)
{
  const PrecedenceRow rows[] = {
      {0, 1, 1},   {3, 1, 3},     {1, 2, 2},   {3, 2, 3},   {255, 2, 255}, {1, 255, 1},
      {255, 3, 3}, {9, 3, 3},     {0, 255, 255}, {0, 2, 2}, {2, 1, 2},     {2, 255, 2},
      {1, 1, 1},   {8, 9, 9},     {9, 8, 8},   {5, 6, 6},   {255, 5, 5},   {3, 0, 0},
      {2, 2, 2},   {0, 4, 4},     {1, 3, 3},   {2, 9, 9},
  };
  for (const PrecedenceRow& row : rows) {
    ErrorReporter reporter;
    reporter.ExitCode = row.kept;
    reporter.RecordError(row.recorded);
    EXPECT_EQ(row.expected, reporter.ExitCode) << "kept " << row.kept << ", recorded " << row.recorded;
  }
}

TEST(ErrorReporterTest, LastOfTheReplacingCodesWins)
{
  // Traced: 0 becomes 1, then 9. Neither 2 nor 255 displaces the 9, but 3 does. The next 1 cannot
  // displace the 3, and 5 replaces it.
  ErrorReporter reporter;
  for (int32_t code : {1, 9, 2, 255, 3, 1, 5})
    reporter.RecordError(code);
  EXPECT_EQ(5, reporter.ExitCode);
  reporter.Reset();
  EXPECT_EQ(0, reporter.ExitCode);
}

TEST(ErrorReporterTest, ResetRunStateClearsTheKeptCode)
{
  // gErrorReporter is shared by every test in the process, so its kept code must be back at 0 for
  // the tests that follow.
  gErrorReporter.RecordError(ExitStatus::CreateFault);
  ResetRunState();
  EXPECT_EQ(0, gErrorReporter.ExitCode);
}

// Runs a fatal report in a child whose log lines reach its standard error.
template <typename Fatal>
void RunLogged(Fatal fatal, bool cancelPending = false)
{
  ScopedRecordingSink sink;  // never destroyed: the fatal end does not return
  // Echoing puts the log lines on the child's standard error, where EXPECT_EXIT matches them.
  sink->EchoToStderr = true;
  if (cancelPending)
    gRunState = RunState::CancelRequested;
  fatal();
}

using ErrorReporterDeathTest = ::testing::Test;

TEST(ErrorReporterDeathTest, FatalReportsEndWithTheirOwnCode)
{
  // A seek failure ends with code 2 and prints nothing. Each report ends its process, so each gets
  // its own child.
  EXPECT_EXIT(RunLogged([] { gErrorReporter.SeekFailed("a.txt"); }), ::testing::ExitedWithCode(2), "^$");
  EXPECT_EXIT(RunLogged([] { gErrorReporter.OutOfMemory(); }), ::testing::ExitedWithCode(8),
              "error: Not enough memory");
  EXPECT_EXIT(RunLogged([] { gErrorReporter.ReadFailed("in.dat"); }), ::testing::ExitedWithCode(2),
              "error: Read error in the file in.dat");
  EXPECT_EXIT(RunLogged([] { gErrorReporter.WriteFailed(nullptr, "out.dat"); }), ::testing::ExitedWithCode(5),
              "error: Write error in the file out.dat. Probably the disk is full");
  EXPECT_EXIT(RunLogged([] { gErrorReporter.CloseFailed("x"); }), ::testing::ExitedWithCode(2),
              "error: File close error");
}

TEST(ErrorReporterDeathTest, ProcessEndsWithTheFatalCodeNotTheKeptOne)
{
  // The kept code stays 9 by precedence; the process still ends with the read failure's 2.
  EXPECT_EXIT(RunLogged([] {
                // This record lands only in the child's gErrorReporter.
                gErrorReporter.RecordError(ExitStatus::CreateFault);
                gErrorReporter.ReadFailed("in.dat");
              }),
              ::testing::ExitedWithCode(2), "");
  // The child cannot report its kept code, so the precedence is checked here on a local reporter.
  ErrorReporter reporter;
  reporter.RecordError(ExitStatus::CreateFault);
  reporter.RecordError(ExitStatus::FatalFault);
  EXPECT_EQ(9, reporter.ExitCode);
}

TEST(ErrorReporterDeathTest, OutOfMemoryIsLoggedEvenWhileACancelIsPending)
{
  EXPECT_EXIT(RunLogged([] { gErrorReporter.OutOfMemory(); }, true), ::testing::ExitedWithCode(8),
              "error: Not enough memory");
  EXPECT_EXIT(RunLogged([] { gErrorReporter.ReadFailed("in.dat"); }, true), ::testing::ExitedWithCode(2), "^$");
}

// A program that forgot to install a hook ends at the first use of that hook, naming it, instead of
// dropping the report or skipping the clean-up of a fatal end. Each row leaves one hook as it is
// before installation, the others installed.
TEST(ErrorReporterDeathTest, AMissingHookEndsTheProgramAtItsFirstUse)
{
  // Each row names one hook by a pointer to a member of ErrorReporterHooks: Text for a hook that
  // returns text, Step for one that takes nothing. Only one of the two is set, and action is a
  // report that reaches that hook.
  struct Row {
    const char* (*ErrorReporterHooks::*Text)(unsigned);
    void (*ErrorReporterHooks::*Step)();
    void (*action)();
    const char* named;
  };
  auto openFailed = [] { gErrorReporter.ShowOpenFailed("a.zef"); };
  auto outOfMemory = [] { gErrorReporter.OutOfMemory(); };
  const Row rows[] = {
      {&ErrorReporterHooks::LoadText, nullptr, openFailed, "gErrorHooks.LoadText"},
      {nullptr, &ErrorReporterHooks::CloseFiles, outOfMemory, "gErrorHooks.CloseFiles"},
      {nullptr, &ErrorReporterHooks::FinishRun, outOfMemory, "gErrorHooks.FinishRun"},
  };
  for (const Row& row : rows) {
    // The hook is reset inside the death-test statement, so only the child loses it and the
    // parent's hooks stay installed for the next rows.
    EXPECT_EXIT(
        {
          if (row.Text)
            gErrorHooks.*row.Text = kUninstalledErrorHooks.*row.Text;
          if (row.Step)
            gErrorHooks.*row.Step = kUninstalledErrorHooks.*row.Step;
          row.action();
        },
        ::testing::ExitedWithCode(kMissingHookExitCode), std::string(row.named) + " was used before it was installed")
        << row.named;
  }
  // The two variadic reports.
  EXPECT_EXIT(
      {
        gErrorHooks.NotifyError = kUninstalledErrorHooks.NotifyError;
        gErrorReporter.ShowOpenFailed("a.zef");
      },
      ::testing::ExitedWithCode(kMissingHookExitCode), "gErrorHooks.NotifyError was used before it was installed");
  EXPECT_EXIT(
      {
        gErrorHooks.LogError = kUninstalledErrorHooks.LogError;
        gErrorReporter.ShowOutOfMemory();
      },
      ::testing::ExitedWithCode(kMissingHookExitCode), "gErrorHooks.LogError was used before it was installed");
  // The retry question, which no program may leave unanswered.
  EXPECT_EXIT(
      {
        gErrorHooks.AskWriteRetry = kUninstalledErrorHooks.AskWriteRetry;
        gErrorReporter.OfferWriteRetry("C:\\out\\big.bin");
      },
      ::testing::ExitedWithCode(kMissingHookExitCode), "gErrorHooks.AskWriteRetry was used before it was installed");
}

// ScriptedPrompt is a plain function, so it hands what it saw back to the test through these
// globals.
std::string gPromptText;
std::string gPromptCaption;
bool gPromptAnswer = false;
DWORD gErrorSeenByPrompt = 0;

bool ScriptedPrompt(const char* text, const char* caption)
{
  gPromptText = text;
  gPromptCaption = caption;
  gErrorSeenByPrompt = GetLastError();
  SetLastError(0);  // a box clobbers the value; the reporter must restore it
  return gPromptAnswer;
}

TEST(ErrorReporterTest, WriteRetryAsksAndKeepsTheLastError)
{
  ScopedRecordingSink sink;
  // gErrorHooks is shared, so the installed prompt is kept and put back when the test ends.
  WriteRetryPrompt saved = gErrorHooks.AskWriteRetry;
  gErrorHooks.AskWriteRetry = ScriptedPrompt;
  for (bool answer : {true, false}) {
    gPromptAnswer = answer;
    SetLastError(ERROR_DISK_FULL);
    // The reporter must return the prompt's answer as given and leave ERROR_DISK_FULL as the last
    // error, even though the prompt cleared it.
    EXPECT_EQ(answer, gErrorReporter.OfferWriteRetry("C:\\out\\big.bin"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
    EXPECT_EQ("Write error in the file C:\\out\\big.bin. Probably the disk is full", gPromptText);
    EXPECT_EQ("Error", gPromptCaption);
  }
  gErrorHooks.AskWriteRetry = saved;
  // Asking to retry logs nothing and records no exit code, whichever answer comes back.
  EXPECT_TRUE(sink->Lines.empty());
  EXPECT_EQ(0, gErrorReporter.ExitCode);
}

TEST(ErrorReporterTest, RecoverableReportsLogWithoutRecording)
{
  ScopedRecordingSink sink;
  // OfferReadRetry adds no line here; only the four Show reports are logged and counted.
  EXPECT_FALSE(gErrorReporter.OfferReadRetry("in.dat"));
  gErrorReporter.ShowOpenFailed("a.zef");
  gErrorReporter.ShowCreateFailedIn("arc.zef", "b.txt");
  gErrorReporter.ShowReadFailed(nullptr, "c.txt");
  gErrorReporter.ShowWriteFailed("arc.zef", "d.txt");
  EXPECT_EQ("error: Cannot open a.zef\n"
            "error: Cannot create b.txt\n"
            "error: Read error in the file c.txt\n"
            "error: Write error in the file d.txt. Probably the disk is full\n",
            sink->Joined());
  EXPECT_EQ(4, gLoggedErrors);
  EXPECT_EQ(0, gErrorReporter.ExitCode);
}

}  // namespace
