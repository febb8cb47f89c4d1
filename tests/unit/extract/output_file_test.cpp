// Output creation: the overwrite question and its replies, the second try after a failed
// creation, and the short-name clash (behind the file-system seam, since Wine's aliases are
// hashes of the long name and never clash this way).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/error_reporter.h"
#include "extract/extract_options.h"
#include "extract/output_file.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "support/file_tree.h"
#include "support/recording_sink.h"

namespace {

// Widens byte by byte, which is exact only for the ASCII names these tests build.
std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Read by the wide name, which reaches past MAX_PATH too.
std::string ReadAll(const std::string& name)
{
  std::string data;
  HANDLE h = CreateFileW(Widened(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // "<missing>" never equals expected content, so a file that is absent fails the comparison
  // instead of passing as empty.
  if (h == INVALID_HANDLE_VALUE)
    return "<missing>";
  char buffer[256];
  DWORD got = 0;
  // Reads in 256-byte chunks until ReadFile fails or reports zero bytes at end of file.
  while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    data.append(buffer, got);
  CloseHandle(h);
  return data;
}

void WriteAll(const char* name, const std::string& data)
{
  // CREATE_ALWAYS replaces any existing content; the file is not shared while open.
  HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD put = 0;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
  CloseHandle(h);
}

// True for files, folders and devices alike; any name with attributes counts.
bool Exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// Each test works in a fresh folder of its own, made the current folder.
class OutputFileTest : public ::testing::Test {
protected:
  // Saves the current folder, then builds the test folder from the suite and test names.
  // Parameterized suite names carry a '/', replaced here by '_'. Any tree left from an earlier run
  // is removed before the folder is created and entered.
  void SetUp() override
  {
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string("out_") + info->test_suite_name() + "_" + info->name();
    for (char& c : folder)
      if (c == '/')
        c = '_';
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    folder_ = folder;
  }

  // Steps back out first, since the folder being removed is the current one.
  void TearDown() override
  {
    SetCurrentDirectoryA(previous_);
    RemoveTree(folder_);
  }

  // Creates name with the replies given; the file is closed again before the answer.
  bool Create(char* name, std::vector<std::string> replies, bool* declined)
  {
    // Replies are queued on the recording sink, and each overwrite question takes the next one in
    // order.
    for (auto& r : replies)
      sink_->OverwriteReplies.push_back(r);
    DiskFile file;
    // On success "fresh" is written, so ReadAll can tell a newly created file from the old
    // content.
    bool ok = CreateOutputFile(options_, &file, name, nullptr, OverwriteMode::Ask, declined, 5, 0);
    if (ok) {
      file.Write("fresh", 5);
      file.Close();
    }
    return ok;
  }

  // Records overwrite questions and supplies the queued replies.
  ScopedRecordingSink sink_;
  ExtractOptions options_;
  // Folder that was current before SetUp; TearDown returns to it.
  char previous_[MAX_PATH] = {};
  std::string folder_;
};

// The folders "a" and "a\b" are made as needed, and declined is cleared from its true start.
TEST_F(OutputFileTest, FreeNameIsCreatedWithItsMissingFoldersWithoutAQuestion)
{
  char name[1024] = "a\\b\\new.txt";
  bool declined = true;
  ASSERT_TRUE(Create(name, {}, &declined));
  EXPECT_FALSE(declined);
  EXPECT_EQ(sink_->OverwriteAsked, 0);
  EXPECT_EQ(ReadAll("a\\b\\new.txt"), "fresh");
}

TEST_F(OutputFileTest, FreeNameInAnExistingFolderIsCreatedAndAnythingStandingThereIsAskedAbout)
{
  CreateDirectoryA("docs", nullptr);
  CreateDirectoryA("docs\\sub", nullptr);
  WriteAll("docs\\old.txt", "old");
  char free[1024] = "docs\\new.txt";
  bool declined = true;
  ASSERT_TRUE(Create(free, {}, &declined));
  EXPECT_FALSE(declined);
  EXPECT_EQ(sink_->OverwriteAsked, 0);
  EXPECT_EQ(ReadAll("docs\\new.txt"), "fresh");

  // Another case of an existing name, a folder and a device all stand under the name.
  const char* taken[] = {"docs\\OLD.TXT", "docs\\sub", "NUL"};
  // Each taken name must raise exactly one question; reply "N" makes the call fail with declined
  // set. "docs\OLD.TXT" differs from the existing file only in case, and "NUL" is a device.
  for (const char* name : taken) {
    char buffer[1024];
    lstrcpynA(buffer, name, sizeof(buffer));
    sink_->OverwriteAsked = 0;
    declined = false;
    EXPECT_FALSE(Create(buffer, {"N"}, &declined)) << name;
    EXPECT_TRUE(declined) << name;
    EXPECT_EQ(sink_->OverwriteAsked, 1) << name;
  }
  // After the three refusals, the original file and folder are unchanged.
  EXPECT_EQ(ReadAll("docs\\old.txt"), "old");
  EXPECT_EQ(GetFileAttributesA("docs\\sub") & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// One reply scenario: the replies queued, expected return and declined flag, number of questions,
// name buffer afterwards, and the content each listed file must have.
struct ReplyCase {
  const char* label;
  std::vector<std::string> replies;
  bool created;
  bool declined;
  int asked;
  const char* finalName;           // the buffer after the call
  std::vector<std::pair<const char*, const char*>> files;  // name -> content afterwards
};

class OverwriteReplyTest : public OutputFileTest, public ::testing::WithParamInterface<ReplyCase> {};

// Every case starts with "docs\old.txt" and "docs\taken.txt" present. The final check shows that
// no reply here moves the reporter's exit status away from Completed.
TEST_P(OverwriteReplyTest, ReplyDecidesWhatHappensToTheTakenName)
{
  const ReplyCase& c = GetParam();
  CreateDirectoryA("docs", nullptr);
  WriteAll("docs\\old.txt", "old");
  WriteAll("docs\\taken.txt", "taken");
  char name[1024] = "docs\\old.txt";
  bool declined = false;
  EXPECT_EQ(Create(name, c.replies, &declined), c.created);
  EXPECT_EQ(declined, c.declined);
  EXPECT_EQ(sink_->OverwriteAsked, c.asked);
  EXPECT_STREQ(name, c.finalName);
  for (const auto& file : c.files)
    EXPECT_EQ(ReadAll(file.first), file.second) << file.first;
  EXPECT_EQ(gErrorReporter.ExitCode, ExitStatus::Completed);
}

// A reply "R:" plus a name renames. A bare name stays in the entry's folder; a name with a folder
// replaces the folder; renaming onto an existing file asks again; an unknown letter asks again.
// The 1019-byte rename is one byte beyond the room stated above. The lambda turns each label into
// the instance's name.
INSTANTIATE_TEST_SUITE_P(
    Replies, OverwriteReplyTest,
    ::testing::Values(
        ReplyCase{"Yes", {"Y"}, true, false, 1, "docs\\old.txt", {{"docs\\old.txt", "fresh"}}},
        ReplyCase{"No", {"N"}, false, true, 1, "docs\\old.txt", {{"docs\\old.txt", "old"}}},
        ReplyCase{"RenameKeepsTheFolder", {"R:new.txt"}, true, false, 1, "docs\\new.txt",
                  {{"docs\\old.txt", "old"}, {"docs\\new.txt", "fresh"}}},
        ReplyCase{"RenameWithAFolderLeavesIt", {"R:other\\new.txt"}, true, false, 1, "other\\new.txt",
                  {{"docs\\old.txt", "old"}, {"other\\new.txt", "fresh"}}},
        ReplyCase{"RenameToATakenNameAsksAgain", {"R:taken.txt", "N"}, false, true, 2, "docs\\taken.txt",
                  {{"docs\\old.txt", "old"}, {"docs\\taken.txt", "taken"}}},
        // Under the entry's folder a bare name has 1018 bytes of room: it is asked for again, not cut.
        ReplyCase{"BareRenameLongerThanTheFolderLeavesRoomAsksAgain", {"R:" + std::string(1019, 'n'), "N"}, false,
                  true, 2, "docs\\old.txt", {{"docs\\old.txt", "old"}}},
        ReplyCase{"UnknownLetterAsksAgain", {"?", "Y"}, true, false, 2, "docs\\old.txt",
                  {{"docs\\old.txt", "fresh"}}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

// A prompt that cannot be shown leaves the reply as the caller set it.
class SilentSink final : public UiSink {
public:
  // Counts AskOverwrite calls; AskPassword and AskNextVolume always refuse.
  int Asked = 0;
  void AddLine(const char*, bool) override {}
  void SetProgress(uint32_t, uint32_t) override {}
  void AskOverwrite(char*, char*, const wchar_t*, uint32_t, uint64_t) override { ++Asked; }
  bool AskPassword(const char*, char*, int) override { return false; }
  bool AskNextVolume(char*) override { return false; }
  void PumpOne() override {}
};

// With the reply buffer never changed, CreateOutputFile is expected to ask exactly once, then
// decline and keep the old file. Asking again on the same unchanged reply would push Asked past 1.
TEST_F(OutputFileTest, PromptThatCannotBeShownKeepsTheFileInsteadOfAskingForEver)
{
  SilentSink silent;
  SetUiSink(&silent);
  WriteAll("x.txt", "old");
  char name[1024] = "x.txt";
  bool declined = false;
  DiskFile file;
  EXPECT_FALSE(CreateOutputFile(options_, &file, name, nullptr, OverwriteMode::Ask, &declined, 1, 0));
  EXPECT_TRUE(declined);
  EXPECT_EQ(silent.Asked, 1);
  EXPECT_EQ(ReadAll("x.txt"), "old");
}

// With a null DiskFile the call only clears the way for the name. "Y" deletes d1 and returns true;
// "N" returns false with declined set and d2 untouched.
TEST_F(OutputFileTest, WithoutAFileYesDeletesTheBlockingFileAndNoKeepsIt)
{
  WriteAll("d1", "blocking");
  WriteAll("d2", "blocking");
  sink_->OverwriteReplies = {"Y", "N"};
  char first[1024] = "d1";
  char second[1024] = "d2";
  bool declined = false;
  EXPECT_TRUE(CreateOutputFile(options_, nullptr, first, nullptr, OverwriteMode::Ask, &declined, 0, 0));
  EXPECT_FALSE(Exists("d1"));
  EXPECT_FALSE(CreateOutputFile(options_, nullptr, second, nullptr, OverwriteMode::Ask, &declined, 0, 0));
  EXPECT_TRUE(declined);
  EXPECT_EQ(ReadAll("d2"), "blocking");
}

// The files of the archive being extracted stand beside the output: none is replaced, deleted or
// asked about, however it is named or reached.
struct OwnFileCase {
  const char* label;
  const char* name;
  bool withFile;  // false: a folder entry that the file blocks
  std::vector<std::string> replies;
  bool created;
  int asked;
};

// ".\.\...\set.z00": a narrow name past MAX_PATH that reaches a volume.
std::string Repeated(const char* part, int count)
{
  // Joins count copies of part.
  std::string text;
  for (int i = 0; i < count; ++i)
    text += part;
  return text;
}
// 140 copies of ".\" make 280 bytes, plus 7 for "set.z00" gives 287, beyond MAX_PATH's 260, yet
// the name still reaches set.z00 in the current folder.
const std::string kDeepVolume = Repeated(".\\", 140) + "set.z00";

class ArchiveFileTest : public OutputFileTest, public ::testing::WithParamInterface<OwnFileCase> {};

TEST_P(ArchiveFileTest, FilesOfTheArchiveAreNeverReplaced)
{
  const OwnFileCase& c = GetParam();
  const char* volumes[] = {"set.zef", "set.z00", "set.z01"};
  for (const char* volume : volumes)
    WriteAll(volume, volume);
  WriteAll("other.txt", "other");
  // Built from the first volume; the cases below expect set.z00 and set.z01 to be covered as well.
  const ArchiveFileSet archive("set.zef", true);
  for (auto& r : c.replies)
    sink_->OverwriteReplies.push_back(r);

  char name[1024];
  lstrcpynA(name, c.name, sizeof(name));
  bool declined = true;
  DiskFile file;
  // The archive set is the last argument. In every case declined must turn false from its true
  // start, and every volume keeps its own name as content.
  EXPECT_EQ(CreateOutputFile(options_, c.withFile ? &file : nullptr, name, nullptr, OverwriteMode::Ask, &declined,
                             5, 0, &archive),
            c.created);
  file.Close();
  EXPECT_FALSE(declined);
  EXPECT_EQ(sink_->OverwriteAsked, c.asked);
  for (const char* volume : volumes)
    EXPECT_EQ(ReadAll(volume), volume);
  // This path writes nothing into the created file, so a replaced "other.txt" reads back empty.
  EXPECT_EQ(ReadAll("other.txt"), c.created ? "" : "other");
}

// Volumes reached directly, in another case, through ".\", through a rename reply, as the blocker
// of a folder entry, or through the 287-byte name are all refused. The only question asked is the
// one before the rename. Only "other.txt" is replaced, after one question.
INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ArchiveFileTest,
    ::testing::Values(OwnFileCase{"NextVolume", "set.z00", true, {"Y"}, false, 0},
                      OwnFileCase{"InAnotherCase", "SET.Z01", true, {"Y"}, false, 0},
                      OwnFileCase{"FirstVolume", ".\\set.zef", true, {"Y"}, false, 0},
                      OwnFileCase{"RenamedOntoAVolume", "other.txt", true, {"R:set.z01", "Y"}, false, 1},
                      OwnFileCase{"FolderBlockedByAVolume", "set.z00", false, {"Y"}, false, 0},
                      OwnFileCase{"ReachedPastMaxPath", kDeepVolume.c_str(), true, {"Y"}, false, 0},
                      OwnFileCase{"AnyOtherFile", "other.txt", true, {"Y"}, true, 1}),
    [](const ::testing::TestParamInfo<OwnFileCase>& info) { return std::string(info.param.label); });

// A narrow name past MAX_PATH goes the way of any other: created with its folders, asked about
// when it stands there, and replaced, read-only or not.
TEST_F(OutputFileTest, NarrowNamesPastMaxPathAreCreatedAskedAboutAndReplaced)
{
  // For each length the name is first created fresh, then made read-only and asked about twice:
  // "N" keeps it, and "Y" replaces it and clears read-only. OverwriteAsked is reset each round, so
  // it reaches 2.
  for (size_t length : {300u, 1000u}) {
    const std::string deep = DeepName(length);
    char name[1024];
    lstrcpynA(name, deep.c_str(), sizeof(name));
    sink_->OverwriteAsked = 0;
    bool declined = true;
    ASSERT_TRUE(Create(name, {}, &declined)) << length;
    EXPECT_FALSE(declined);
    EXPECT_EQ(ReadAll(deep), "fresh") << length;
    // The wide call is used because this name may be longer than MAX_PATH.
    SetFileAttributesW(Widened(deep).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(Create(name, {"N"}, &declined)) << length;
    EXPECT_TRUE(declined);
    EXPECT_TRUE(Create(name, {"Y"}, &declined)) << length;
    EXPECT_EQ(sink_->OverwriteAsked, 2) << length;
    EXPECT_STREQ(name, deep.c_str());
    EXPECT_EQ(0u, GetFileAttributesW(Widened(deep).c_str()) & FILE_ATTRIBUTE_READONLY) << length;
  }
}

// The calls behind the short-name clash seam move a file aside and back, and make the placeholder,
// past MAX_PATH too.
TEST_F(OutputFileTest, ShortNameClashCallsReachNamesPastMaxPath)
{
  const std::string deep = DeepName(300);
  // The aside name "rtmp0" sits in the same folder as deep.
  const std::string aside = deep.substr(0, deep.rfind('\\')) + "\\rtmp0";
  CreateFolderChain(deep.c_str(), nullptr, true);
  const ShortNameFileSystem& fs = gShortNameFileSystem;
  DiskFile placeholder;
  // The placeholder is created empty, so after the move the aside file reads "".
  ASSERT_TRUE(fs.CreateNew(&placeholder, deep.c_str(), nullptr));
  placeholder.Close();
  EXPECT_TRUE(fs.Exists(deep.c_str(), nullptr));
  ScanEntry entry;
  EXPECT_TRUE(fs.LookUp(deep.c_str(), nullptr, &entry));
  EXPECT_TRUE(fs.Move(deep.c_str(), aside.c_str()));
  EXPECT_FALSE(fs.Exists(deep.c_str(), nullptr));
  EXPECT_EQ(ReadAll(aside), "");
}

// A rename reply clears the first unit of the wide buffer, so the new narrow name is the one used,
// and file.Name carries it.
TEST_F(OutputFileTest, RenameEmptiesTheWideNameSoTheAnsiNameIsUsed)
{
  WriteAll("w.txt", "old");
  sink_->OverwriteReplies = {"R:plain.txt"};
  char name[1024] = "w.txt";
  wchar_t wide[1024] = L"w.txt";
  bool declined = false;
  DiskFile file;
  ASSERT_TRUE(CreateOutputFile(options_, &file, name, wide, OverwriteMode::Ask, &declined, 0, 0));
  file.Close();
  EXPECT_EQ(wide[0], 0);
  EXPECT_STREQ(file.Name, "plain.txt");
  EXPECT_TRUE(Exists("plain.txt"));
}

using OutputFileDeathTest = OutputFileTest;

// Reply "C" ends the child process with 255 before anything is written; the parent then finds the
// old content still in place.
TEST_F(OutputFileDeathTest, CancelEndsTheRunWith255AndCreatesNothing)
{
  WriteAll("c.txt", "old");
  EXPECT_EXIT(
      {
        sink_->OverwriteReplies = {"C"};
        char name[1024] = "c.txt";
        bool declined = false;
        DiskFile file;
        CreateOutputFile(options_, &file, name, nullptr, OverwriteMode::Ask, &declined, 0, 0);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(ReadAll("c.txt"), "old");
}

// A file system on which "LONGFI~1.TXT" is the alias of "longfilename.txt" until the file is moved
// away and back while the alias is taken.
class AliasFileSystem {
public:
  // The seam takes plain functions, which reach the fixture's instance only through this static.
  static AliasFileSystem* Current;
  bool AliasActive = true;
  bool FailFirstMove = false;
  std::vector<std::pair<std::string, std::string>> Moves;

  // Compares only the text after the last backslash, ignoring case.
  static bool IsAlias(const char* name)
  {
    const char* leaf = name;
    for (const char* p = name; *p; ++p)
      if (*p == '\\')
        leaf = p + 1;
    return lstrcmpiA(leaf, "LONGFI~1.TXT") == 0;
  }

  // The alias counts as present only while AliasActive is set and the long file exists; every
  // other name goes to the real file system.
  static bool FakeExists(const char* name, const wchar_t*)
  {
    if (IsAlias(name) && Current->AliasActive && Exists("longfilename.txt"))
      return true;
    return Exists(name);
  }

  // For the alias, the long file's scan entry is returned with its short name set to the alias.
  static bool FakeLookUp(const char* name, const wchar_t* wide, ScanEntry* entry)
  {
    if (IsAlias(name) && Current->AliasActive && Exists("longfilename.txt")) {
      bool found = FolderScan::LookUpOne("longfilename.txt", nullptr, entry);
      lstrcpynA(entry->ShortName, "LONGFI~1.TXT", sizeof(entry->ShortName));
      return found;
    }
    return FolderScan::LookUpOne(name, wide, entry);
  }

  // Every attempt is recorded before any failure, and with FailFirstMove only the first attempt
  // fails. Moving a file back to "longfilename.txt" while a file named "LONGFI~1.TXT" exists
  // clears AliasActive, so the long file no longer holds that alias.
  static bool FakeMove(const char* from, const char* to)
  {
    Current->Moves.emplace_back(from, to);
    if (Current->FailFirstMove && Current->Moves.size() == 1)
      return false;
    bool ok = MoveFileA(from, to) != FALSE;
    if (ok && lstrcmpiA(to, "longfilename.txt") == 0 && Exists("LONGFI~1.TXT"))
      Current->AliasActive = false;
    return ok;
  }
};

AliasFileSystem* AliasFileSystem::Current = nullptr;

class ShortNameTest : public OutputFileTest {
protected:
  // Saves the global seam before swapping in the fake, then creates the long file so the alias is
  // active from the start.
  void SetUp() override
  {
    OutputFileTest::SetUp();
    saved_ = gShortNameFileSystem;
    AliasFileSystem::Current = &fs_;
    // No exclusive create: the fake aliases exist only for the calls above.
    gShortNameFileSystem = {AliasFileSystem::FakeExists, AliasFileSystem::FakeLookUp,
                            AliasFileSystem::FakeMove, nullptr};
    WriteAll("longfilename.txt", "long content");
  }

  // The real seam is restored before the base TearDown removes the folder.
  void TearDown() override
  {
    gShortNameFileSystem = saved_;
    OutputFileTest::TearDown();
  }

  AliasFileSystem fs_;
  ShortNameFileSystem saved_ = {};
};

// The long file moves to "rtmp0" and back, which frees the alias. The create then goes ahead with
// no question, leaving both files with their own content and no "rtmp0".
TEST_F(ShortNameTest, AliasClashMovesTheFileAsideAndBackThenCreatesWithoutAQuestion)
{
  char name[1024] = "LONGFI~1.TXT";
  bool declined = false;
  ASSERT_TRUE(Create(name, {}, &declined));
  EXPECT_EQ(sink_->OverwriteAsked, 0);
  using Move = std::pair<std::string, std::string>;
  EXPECT_EQ(fs_.Moves, (std::vector<Move>{{"longfilename.txt", "rtmp0"}, {"rtmp0", "longfilename.txt"}}));
  EXPECT_EQ(ReadAll("longfilename.txt"), "long content");
  EXPECT_EQ(ReadAll("LONGFI~1.TXT"), "fresh");
  EXPECT_FALSE(Exists("rtmp0"));
}

// With "rtmp0" and "rtmp123" taken, the first move is expected to use "rtmp246", and the long file
// keeps its content.
TEST_F(ShortNameTest, TakenTemporaryNamesAreSteppedOver)
{
  WriteAll("rtmp0", "");
  WriteAll("rtmp123", "");
  EXPECT_TRUE(FixShortNameCollision("LONGFI~1.TXT", nullptr));
  ASSERT_FALSE(fs_.Moves.empty());
  EXPECT_EQ(fs_.Moves[0].second, "rtmp246");
  EXPECT_EQ(ReadAll("longfilename.txt"), "long content");
}

// The real long name is an ordinary taken name: one question and no moves.
TEST_F(ShortNameTest, LongNameOfAnExistingFileIsNoClash)
{
  char name[1024] = "longfilename.txt";
  bool declined = false;
  EXPECT_FALSE(Create(name, {"N"}, &declined));
  EXPECT_EQ(sink_->OverwriteAsked, 1);
  EXPECT_TRUE(fs_.Moves.empty());
}

// When the move aside fails, the clash is treated like any taken name: the question is asked, "N"
// declines, and the long file keeps its content.
TEST_F(ShortNameTest, FailedMoveFallsBackToTheQuestion)
{
  fs_.FailFirstMove = true;
  char name[1024] = "LONGFI~1.TXT";
  bool declined = false;
  EXPECT_FALSE(Create(name, {"N"}, &declined));
  EXPECT_TRUE(declined);
  EXPECT_EQ(sink_->OverwriteAsked, 1);
  EXPECT_EQ(ReadAll("longfilename.txt"), "long content");
}

}  // namespace
