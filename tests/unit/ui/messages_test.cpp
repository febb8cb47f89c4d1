/*
 * Tests the message layer: the LoadText table and its rotating buffers, error and message notices
 * with their gLoggedErrors count, file-start and progress notices that pump the UI, the overwrite
 * and password prompts, and the timed PumpIfDue. Every test watches a ScopedRecordingSink, which
 * records lines, progress pairs and pump counts and hands out scripted overwrite and password
 * replies. Tests set gRunState, gReplaceAll and gSkipAll directly. The row tests make a new sink
 * per row and expect gLoggedErrors to start from zero each time.
 */
#include "ui/messages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "core/error_reporter.h"
#include "support/recording_sink.h"

namespace {

TEST(LoadTextTest, ReturnsTableTextsAndEmptyForAbsentIds)
{
  EXPECT_STREQ("Extracting %s", LoadText(101));
  EXPECT_STREQ("The file \"%s\" header is corrupt", LoadText(104));
  EXPECT_STREQ("Errors encountered while performing the operation\nLook at the information window for more details",
               LoadText(127));
  // Ids 101, 104, 127 and 155 come back exactly as stored, including an embedded newline and
  // trailing markup.
  EXPECT_STREQ("created automatically before extraction.</lI></ul>", LoadText(155));
  // Absent ids, 0 included, give an empty string rather than null; the id is streamed so a failure
  // names it.
  for (unsigned absent : {122u, 516u, 835u, 996u, 1030u, 1110u, 1135u, 1136u, 1137u, 0u})
    EXPECT_STREQ("", LoadText(absent)) << absent;
}

TEST(LoadTextTest, EightBuffersRotate)
{
  // This call takes one buffer, and the seven calls for ids 102 to 108 take the other seven.
  const char* first = LoadText(101);
  const char* held[7];
  for (int i = 0; i < 7; ++i)
    held[i] = LoadText(102 + i);
  // Eight texts can be held at once: the first is still intact.
  EXPECT_STREQ("Extracting %s", first);
  for (int i = 0; i < 7; ++i)
    EXPECT_NE(first, held[i]);
  // The ninth call takes the first one's buffer again.
  const char* ninth = LoadText(126);
  // Pointer equality shows that the ninth call, for id 126, reuses the first call's slot and
  // writes "Error" over its text.
  EXPECT_EQ(first, ninth);
  EXPECT_STREQ("Error", first);
  // An absent id empties its buffer rather than leaving an old text behind.
  for (int i = 0; i < 7; ++i)
    LoadText(125);
  // The seven calls for 125 fill slots one to seven, so 516 lands on the slot that still holds
  // "Error"; the empty result shows an absent id overwrites the stale text.
  EXPECT_STREQ("", LoadText(516));
}

TEST(NotifyErrorTest, LogsOneCountedLineFormattedOnce)
{
  ScopedRecordingSink sink;
  // The name holds % sequences. It is put into the text of id 113 once, and the result is never
  // used as a format again, so the sequences survive as written.
  NotifyError("archive.zef", LoadText(113), "100%s%d.txt");
  ASSERT_EQ(1u, sink->Lines.size());
  EXPECT_EQ("CRC failed in 100%s%d.txt", sink->Lines[0].Text);  // the name is not read again
  EXPECT_TRUE(sink->Lines[0].IsError);
  EXPECT_EQ(1, gLoggedErrors);
}

TEST(NotifyErrorTest, SilentWhileNotRunningOrForAnEmptyFormat)
{
  ScopedRecordingSink sink;
  // An empty format, whether literal or from absent id 516, logs nothing. Text from id 109 is also
  // dropped while gRunState is CancelRequested or Finished, so none of the four calls logs or
  // counts.
  NotifyError(nullptr, "", "a");
  NotifyError(nullptr, LoadText(516), "a");
  gRunState = RunState::CancelRequested;
  NotifyError(nullptr, LoadText(109), "a");
  gRunState = RunState::Finished;
  NotifyError(nullptr, LoadText(109), "a");
  EXPECT_TRUE(sink->Lines.empty());
  EXPECT_EQ(0, gLoggedErrors);
}

TEST(NotifyErrorTest, KeepsTheLastErrorValue)
{
  ScopedRecordingSink sink;
  SetLastError(ERROR_ACCESS_DENIED);
  NotifyError(nullptr, LoadText(110), "locked.txt");
  // Reporting must leave the thread's last Windows error untouched, so the caller can still read
  // ERROR_ACCESS_DENIED afterwards.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ(1u, sink->Lines.size());
}

// LogError ignores the run state (the out-of-memory line must appear during a cancel), but an
// empty format is no line and no error.
TEST(LogErrorTest, CountsEveryLineButAnEmptyFormat)
{
  struct Row {
    int32_t runState;
    const char* format;
    const char* expected;  // nullptr: nothing logged
  };
  // In the Finished row the argument "5%" fills "%s left" and is not read again. Each logged line
  // gains the "error: " prefix and a newline.
  const Row rows[] = {
      {RunState::Running, "Not enough memory", "error: Not enough memory\n"},
      {RunState::CancelRequested, "Not enough memory", "error: Not enough memory\n"},
      {RunState::Finished, "%s left", "error: 5% left\n"},
      {RunState::Running, "", nullptr},
      {RunState::CancelRequested, "", nullptr},
  };
  for (const Row& row : rows) {
    // A fresh sink per row, so the joined text and the count cover only that row's call.
    ScopedRecordingSink sink;
    gRunState = row.runState;
    LogError(row.format, "5%");
    EXPECT_EQ(row.expected ? row.expected : "", sink->Joined()) << row.format;
    EXPECT_EQ(row.expected ? 1 : 0, gLoggedErrors) << row.format;
  }
}

TEST(NotifyMessageTest, ShowsTheTextUnchanged)
{
  ScopedRecordingSink sink;
  // The text is shown as it is, never used as a format; it is not an error line and adds nothing
  // to gLoggedErrors.
  NotifyMessage("Extracting from vol%s%d.zef");
  ASSERT_EQ(1u, sink->Lines.size());
  EXPECT_EQ("Extracting from vol%s%d.zef", sink->Lines[0].Text);
  EXPECT_FALSE(sink->Lines[0].IsError);
  EXPECT_EQ(0, gLoggedErrors);
}

TEST(NotifyFileStartTest, LogsAndAnswersWhetherToGoOn)
{
  ScopedRecordingSink sink;
  EXPECT_TRUE(NotifyFileStart("dir\\a.txt", false, false, false));
  // A true fourth argument turns "Extracting" into "Skipping"; both calls return true while
  // running.
  EXPECT_TRUE(NotifyFileStart("__zef_x", false, false, true));
  gRunState = RunState::CancelRequested;
  // After a cancel is requested the line is still logged, but false tells the caller to stop. Each
  // of the three calls pumps once.
  EXPECT_FALSE(NotifyFileStart("b.txt", false, false, false));
  EXPECT_EQ("Extracting dir\\a.txt\nSkipping __zef_x\nExtracting b.txt\n", sink->Joined());
  EXPECT_EQ(3, sink->Pumped);
}

// Totals of 4 GiB and more are scaled down together, so the bar keeps their proportion.
TEST(NotifyProgressTest, KeepsTheProportionOfLargeTotalsAndPumps)
{
  ScopedRecordingSink sink;
  // 6 GiB total and 3 GiB done do not fit in 32 bits, so both are halved once, to 0xC0000000 and
  // 0x60000000, which is still one half.
  NotifyProgress(0x180000000ull, 0xC0000000ull, 7, 8);  // 6 GiB total, half done
  NotifyProgress(1000, 250, 7, 8);
  // 4 GiB done of 4 GiB must scale to equal, nonzero values, so the bar reads full and not 0 of 0.
  NotifyProgress(0x100000000ull, 0x100000000ull, 0, 0);
  ASSERT_EQ(3u, sink->Progress.size());
  EXPECT_EQ(0xC0000000u, sink->Progress[0].first);
  EXPECT_EQ(0x60000000u, sink->Progress[0].second);
  EXPECT_EQ(std::make_pair(1000u, 250u), sink->Progress[1]);
  EXPECT_EQ(sink->Progress[2].first, sink->Progress[2].second);
  EXPECT_NE(0u, sink->Progress[2].first);
  EXPECT_EQ(3, sink->Pumped);
}

TEST(ConfirmOverwriteTest, AllFlagsAnswerWithoutAskingAndCancelStopsTheRun)
{
  ScopedRecordingSink sink;
  char name[1024] = "C:\\dest\\a.txt";
  char reply = 'N';
  // gReplaceAll answers 'Y' and gSkipAll answers 'N' with no prompt, which the OverwriteAsked
  // count of 0 confirms.
  gReplaceAll = true;
  ConfirmOverwrite(&reply, name, nullptr, 0, 10, false);
  EXPECT_EQ('Y', reply);
  gReplaceAll = false;
  gSkipAll = true;
  ConfirmOverwrite(&reply, name, nullptr, 0, 10, false);
  EXPECT_EQ('N', reply);
  gSkipAll = false;
  EXPECT_EQ(0, sink->OverwriteAsked);

  // "R:renamed.txt" answers Rename and writes the new name into the caller's buffer. "C" answers
  // Cancel and moves gRunState to CancelRequested.
  sink->OverwriteReplies = {"R:renamed.txt", "C"};
  ConfirmOverwrite(&reply, name, nullptr, 0, 10, false);
  EXPECT_EQ('R', reply);
  EXPECT_STREQ("renamed.txt", name);
  EXPECT_EQ(RunState::Running, gRunState);
  ConfirmOverwrite(&reply, name, nullptr, 0, 10, false);
  EXPECT_EQ('C', reply);
  EXPECT_EQ(RunState::CancelRequested, gRunState);
}

// Replacing must not be stopped by the existing file's attributes: every 'Y', from the
// replace-all flag or from the prompt, clears them; other replies leave the file as it is.
TEST(ConfirmOverwriteTest, ReplaceClearsTheExistingFilesAttributes)
{
  struct Row {
    bool replaceAll;
    const char* promptReply;  // nullptr: no prompt expected
    char reply;
    bool cleared;
  };
  const Row rows[] = {
      {true, nullptr, 'Y', true},
      {false, "Y", 'Y', true},
      {false, "N", 'N', false},
      {false, "R:other.txt", 'R', false},
      {false, "C", 'C', false},
  };
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "zef-overwrite-attributes.txt";
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const Row& row : rows) {
    ScopedRecordingSink sink;
    // Normal attributes first, because CREATE_ALWAYS fails on a file the previous row left
    // read-only and hidden.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    SetFileAttributesA(path.c_str(), kept);
    ASSERT_EQ(kept, GetFileAttributesA(path.c_str()) & kept);

    gReplaceAll = row.replaceAll;
    if (row.promptReply)
      sink->OverwriteReplies = {row.promptReply};
    char name[1024];
    // The name goes in a writable buffer because ConfirmOverwrite may write a new name into it.
    lstrcpynA(name, path.c_str(), sizeof(name));
    char reply = 'N';
    ConfirmOverwrite(&reply, name, nullptr, 0, 10, false);
    EXPECT_EQ(row.reply, reply) << row.promptReply;
    DWORD attributes = GetFileAttributesA(path.c_str()) & kept;
    EXPECT_EQ(row.cleared ? 0u : kept, attributes) << (row.promptReply ? row.promptReply : "replace all");
  }
  // Read-only must be cleared before DeleteFileA can remove the file.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

// A file reached by its wide name loses its attributes on 'Y', not the file that its ANSI name
// (the entry's narrow name, maybe another file's) would reach.
TEST(ConfirmOverwriteTest, ReplaceClearsTheAttributesOfTheFileReachedByTheWideName)
{
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string narrow = std::string(folder) + "zef-narrow-namesake.txt";
  wchar_t wideFolder[MAX_PATH];
  GetTempPathW(MAX_PATH, wideFolder);
  // A second, separate file whose name has a non-ASCII character, created through the wide API.
  const std::wstring wide = std::wstring(wideFolder) + L"zef-wide-\x0416.txt";
  const DWORD kept = FILE_ATTRIBUTE_READONLY;
  for (int i = 0; i < 2; ++i) {
    HANDLE file = i == 0 ? CreateFileA(narrow.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)
                         : CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
  }
  SetFileAttributesA(narrow.c_str(), kept);
  SetFileAttributesW(wide.c_str(), kept);

  ScopedRecordingSink sink;
  sink->OverwriteReplies = {"Y"};
  char name[1024];
  lstrcpynA(name, narrow.c_str(), sizeof(name));
  char reply = 'N';
  // name reaches the narrow file and the wide argument reaches the other. After 'Y', only the wide
  // file loses its read-only bit.
  ConfirmOverwrite(&reply, name, wide.c_str(), 0, 10, false);
  EXPECT_EQ('Y', reply);
  EXPECT_EQ(0u, GetFileAttributesW(wide.c_str()) & kept);
  EXPECT_EQ(kept, GetFileAttributesA(narrow.c_str()) & kept);
  SetFileAttributesA(narrow.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(narrow.c_str());
  DeleteFileW(wide.c_str());
}

TEST(RequestPasswordTest, AsksOnceAndReusesTheFirstPassword)
{
  ScopedRecordingSink sink;
  char buffer[128];

  sink->PasswordOk = true;
  sink->Password = "secret";
  // The first request prompts and copies "secret". The second, for another entry, gets "secret"
  // again although the sink now offers "other", and only one prompt is counted.
  EXPECT_TRUE(RequestPassword(1, "a.txt", buffer, sizeof(buffer)));
  EXPECT_STREQ("secret", buffer);
  sink->Password = "other";
  std::memset(buffer, 0, sizeof(buffer));
  EXPECT_TRUE(RequestPassword(2, "b.txt", buffer, sizeof(buffer)));
  EXPECT_STREQ("secret", buffer);
  EXPECT_EQ(1, sink->PasswordAsked);
  EXPECT_EQ(RunState::Running, gRunState);
}

// No password can open an encrypted entry: OK on an empty field is a Cancel, so a run that leaves
// encrypted entries out never passes for a complete one.
TEST(RequestPasswordTest, CancelOrAnEmptyPasswordEmptiesTheBufferAndRequestsACancel)
{
  const struct {
    const char* Name;
    bool Ok;
  } rows[] = {{"cancel", false}, {"ok on an empty field", true}};
  for (const auto& row : rows) {
    ScopedRecordingSink sink;
    // The buffer starts with stale text to show that the failure path empties it.
    char buffer[128] = "stale";
    sink->PasswordOk = row.Ok;
    EXPECT_FALSE(RequestPassword(1, "a.txt", buffer, sizeof(buffer))) << row.Name;
    EXPECT_STREQ("", buffer) << row.Name;
    EXPECT_EQ(RunState::CancelRequested, gRunState) << row.Name;

    // The next request asks again.
    gRunState = RunState::Running;
    sink->PasswordOk = true;
    sink->Password = "pw";
    EXPECT_TRUE(RequestPassword(1, "b.txt", buffer, sizeof(buffer))) << row.Name;
    EXPECT_STREQ("pw", buffer) << row.Name;
    EXPECT_EQ(2, sink->PasswordAsked) << row.Name;
  }
}

uint32_t gFakeTicks = 0;
// Installed through gTickSource, so tests set the elapsed milliseconds themselves.
uint32_t FakeTicks() { return gFakeTicks; }

class PumpIfDueTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    saved_ = gTickSource;
    gTickSource = FakeTicks;
    gFirstTickTaken = false;
    // 0xFFFFFFC0 is 64 ticks short of wrapping, so adding 100 gives 0x24, and the elapsed time
    // must still work out to 100 across zero. Clearing gFirstTickTaken makes the next PumpIfDue
    // take its starting tick.
    gFakeTicks = 0xFFFFFFC0u;  // the tick count wraps inside the window
  }
  // Puts the real tick source back for later tests.
  void TearDown() override { gTickSource = saved_; }

  TickSource saved_ = nullptr;
};

TEST_F(PumpIfDueTest, DoesNothingInTheFirst100Milliseconds)
{
  ScopedRecordingSink sink;
  gRunState = RunState::CancelRequested;
  // The first call only takes the starting tick. At exactly 100 ms nothing is due yet, so even a
  // pending cancel neither pumps nor exits.
  PumpIfDue();
  gFakeTicks += 100;
  PumpIfDue();
  EXPECT_EQ(0, sink->Pumped);
  EXPECT_EQ(0, gErrorReporter.ExitCode);
}

TEST_F(PumpIfDueTest, PumpsOnceDueWhileRunning)
{
  ScopedRecordingSink sink;
  PumpIfDue();
  gFakeTicks += 101;
  // Past the window at 101 ms and still running, the calls pump, and two pumps are counted in all.
  PumpIfDue();
  PumpIfDue();
  EXPECT_EQ(2, sink->Pumped);
}

using PumpIfDueDeathTest = PumpIfDueTest;

TEST_F(PumpIfDueDeathTest, EndsTheRunWith255WhenACancelIsPending)
{
  // Past the window with a cancel pending, the process exits with 255 although a CreateFault was
  // recorded. EXPECT_EXIT runs the block in a child process, so the exit does not end the suite.
  EXPECT_EXIT(
      {
        ScopedRecordingSink sink;
        PumpIfDue();
        gFakeTicks += 101;
        gErrorReporter.RecordError(ExitStatus::CreateFault);
        gRunState = RunState::CancelRequested;
        PumpIfDue();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
