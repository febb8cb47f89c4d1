/*
 * Exercises DiskFile in a scratch folder: opening, creating and closing, the fixed gOpenFiles list
 * that open objects enter and leave, deletion of files the object created, reads, writes and
 * seeks, write-retry prompts and error reports, devices and pipes, position guards, applied times
 * and the choice between narrow and wide names, including names past MAX_PATH. Prompts are
 * replaced through gErrorHooks.AskWriteRetry by small answer functions that count their calls in
 * gPromptCalls; some of them change the file's handle or drain a pipe before answering. Death
 * tests run a failing sequence in a child process, then check from the parent which files the
 * fatal end deleted and which it kept.
 */
#include "fs/disk_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "fs/folders.h"
#include "fs/local_time.h"
#include "scratch.h"
#include "support/recording_sink.h"

namespace {

using DiskFileTest = ScratchFolderTest;

// Returns the slot holding file, or -1; used both for membership and to see which slot a new file
// takes.
int ListedSlot(const DiskFile* file)
{
  for (int i = 0; i < kOpenFileSlots; ++i) {
    if (gOpenFiles[i] == file)
      return i;
  }
  return -1;
}

// Counts occupied slots, so a test can compare before and after without knowing which slots other
// objects hold.
int ListedCount()
{
  int listed = 0;
  for (const DiskFile* slot : gOpenFiles)
    listed += slot != nullptr ? 1 : 0;
  return listed;
}

// PromptScope resets it, so each test counts only its own prompts.
int gPromptCalls = 0;
// Answering false cancels the retry.
bool AnswerCancel(const char*, const char*)
{
  ++gPromptCalls;
  return false;
}

// Installs a prompt for one scope and puts the previous one back on exit, even when an assertion
// leaves the test early.
class PromptScope {
public:
  explicit PromptScope(WriteRetryPrompt prompt) : saved_(gErrorHooks.AskWriteRetry)
  {
    gErrorHooks.AskWriteRetry = prompt;
    gPromptCalls = 0;
  }
  ~PromptScope() { gErrorHooks.AskWriteRetry = saved_; }

private:
  WriteRetryPrompt saved_;
};

TEST_F(DiskFileTest, OpenCreateCloseAndTheOpenList)
{
  DiskFile file;
  EXPECT_EQ(kInvalidHandle, file.Handle);
  EXPECT_FALSE(file.CreatedHere);
  EXPECT_TRUE(file.MayDelete);
  EXPECT_TRUE(file.ReportErrors);
  EXPECT_FALSE(file.OpenShared);
  EXPECT_EQ(0u, file.CloseCount);

  ASSERT_TRUE(file.CreateOrTruncate("out.bin", nullptr));
  EXPECT_TRUE(file.CreatedHere);
  EXPECT_STREQ("out.bin", file.Name);
  EXPECT_STREQ(L"", file.WideName);
  int slot = ListedSlot(&file);
  ASSERT_GE(slot, 0);

  // A second file takes the first free slot, and the freed slot is reused.
  DiskFile other;
  ASSERT_TRUE(other.CreateOrTruncate("other.bin", nullptr));
  EXPECT_GT(ListedSlot(&other), slot);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(-1, ListedSlot(&file));
  EXPECT_EQ(1u, file.CloseCount);
  EXPECT_TRUE(file.Close());  // already closed: true, and still counted
  EXPECT_EQ(2u, file.CloseCount);
  // The reopen takes the slot the close freed, the lowest free one.
  ASSERT_TRUE(file.OpenExisting("out.bin", nullptr, false, false));
  EXPECT_FALSE(file.CreatedHere);
  EXPECT_EQ(slot, ListedSlot(&file));

  // A failed open keeps the handle and the names it had, and clears CreatedHere.
  DiskFile reopened;
  ASSERT_TRUE(reopened.CreateOrTruncate("kept.bin", nullptr));
  void* handle = reopened.Handle;
  reopened.Close();
  EXPECT_FALSE(reopened.OpenExisting("missing.bin", L"missing.bin", false, false));
  EXPECT_FALSE(reopened.CreatedHere);
  EXPECT_EQ(kInvalidHandle, reopened.Handle);
  EXPECT_NE(kInvalidHandle, handle);
  EXPECT_STREQ("kept.bin", reopened.Name);

  // A volume is reopened under the object's own names.
  ASSERT_TRUE(reopened.CreateOrTruncate("own.bin", L"own.bin"));
  reopened.Close();
  // The object's own Name and WideName buffers are passed as the names to open, while they are
  // also the buffers being filled.
  ASSERT_TRUE(reopened.OpenExisting(reopened.Name, reopened.WideName, false, false));
  EXPECT_STREQ("own.bin", reopened.Name);
  EXPECT_STREQ(L"own.bin", reopened.WideName);
  EXPECT_GE(ListedSlot(&reopened), 0);
}

TEST_F(DiskFileTest, FailedCreateIsNotListedAndItsDestructionDoesNothing)
{
  WriteFileText("same.bin", "data");
  {
    DiskFile file;
    // Fails because the folders don't exist; CreatedHere is still set, but with no handle and no
    // list entry the destructor deletes nothing, and the same-named file at the top survives.
    EXPECT_FALSE(file.CreateOrTruncate("no\\such\\folder\\same.bin", nullptr));
    EXPECT_EQ(kInvalidHandle, file.Handle);
    EXPECT_TRUE(file.CreatedHere);
    EXPECT_STREQ("no\\such\\folder\\same.bin", file.Name);
    EXPECT_EQ(-1, ListedSlot(&file));
  }
  EXPECT_EQ("data", ReadFileText("same.bin"));
}

TEST_F(DiskFileTest, CreateWithMessageAndOpenWithMessageReportTheirFailures)
{
  ScopedRecordingSink sink;
  gErrorReporter.Reset();
  DiskFile file;
  EXPECT_FALSE(file.OpenWithMessage("missing.zef", nullptr));
  // A failed open is reported but leaves the exit code at 0; a failed create sets CreateFault.
  EXPECT_EQ(0, gErrorReporter.ExitCode);
  EXPECT_FALSE(file.CreateWithMessage("no\\such\\x.bin", nullptr));
  EXPECT_EQ(ExitStatus::CreateFault, gErrorReporter.ExitCode);
  EXPECT_EQ("error: Cannot open missing.zef\nerror: Cannot create no\\such\\x.bin\n", sink->Joined());
  gErrorReporter.Reset();
}

TEST_F(DiskFileTest, DestructionDeletesOnlyAnOpenFileThatItCreated)
{
  WriteFileText("existing.bin", "keep");
  {
    DiskFile created, closedFirst, opened;
    ASSERT_TRUE(created.CreateOrTruncate("created.bin", nullptr));
    ASSERT_TRUE(closedFirst.CreateOrTruncate("closed.bin", nullptr));
    // Closed before destruction, so the destructor leaves this created file in place.
    closedFirst.Close();
    ASSERT_TRUE(opened.OpenExisting("existing.bin", nullptr, false, false));
  }
  EXPECT_FALSE(Exists("created.bin"));
  EXPECT_TRUE(Exists("closed.bin"));
  EXPECT_EQ("keep", ReadFileText("existing.bin"));

  DiskFile kept;
  ASSERT_TRUE(kept.CreateOrTruncate("damaged.bin", nullptr));
  kept.MayDelete = false;
  // With MayDelete false the call returns false and the handle stays open.
  EXPECT_FALSE(kept.CloseAndDelete());
  EXPECT_NE(kInvalidHandle, kept.Handle);
  kept.MayDelete = true;
  EXPECT_TRUE(kept.CloseAndDelete());
  EXPECT_FALSE(Exists("damaged.bin"));

  // A kept output whose object goes away while open is closed and unlisted, never left behind in
  // the list as a dangling entry.
  int listedBefore = ListedCount();
  void* keptHandle = nullptr;
  {
    DiskFile output;
    ASSERT_TRUE(output.CreateOrTruncate("kept.bin", nullptr));
    output.MayDelete = false;
    keptHandle = output.Handle;
  }
  EXPECT_TRUE(Exists("kept.bin"));
  EXPECT_EQ(listedBefore, ListedCount());
  DWORD flags = 0;
  // The destructor closed the handle, so the system no longer accepts it.
  EXPECT_FALSE(GetHandleInformation(keptHandle, &flags));
}

TEST_F(DiskFileTest, ReadWriteSeekAndLength)
{
  DiskFile file;
  ASSERT_TRUE(file.CreateOrTruncate("data.bin", nullptr));
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred += static_cast<char>('0' + i % 10);
  file.Write(hundred.data(), 100);
  EXPECT_EQ(100, file.CurrentPosition());
  EXPECT_EQ(100, file.Length());
  EXPECT_EQ(100, file.CurrentPosition());  // Length puts the position back

  EXPECT_TRUE(file.SeekQuiet(-10, kSeekFromEnd));
  EXPECT_EQ(90, file.CurrentPosition());
  file.Seek(50, kSeekFromStart);
  EXPECT_TRUE(file.SeekQuiet(-10, kSeekFromCurrent));
  EXPECT_EQ(40, file.CurrentPosition());
  // A negative absolute position is refused, and the position stays at 40, where the reads below
  // start.
  EXPECT_FALSE(file.SeekQuiet(-1, kSeekFromStart));

  char buffer[16] = {};
  EXPECT_EQ(5, file.Read(buffer, 5));
  EXPECT_STREQ("01234", buffer);
  EXPECT_EQ('5', file.ReadByte());
  file.Seek(0, kSeekFromEnd);
  // At the end Read answers 0, and ReadByte answers 0 too, the same as a zero byte.
  EXPECT_EQ(0, file.Read(buffer, 16));
  EXPECT_EQ(0, file.ReadByte());

  file.Seek(30, kSeekFromStart);
  EXPECT_TRUE(file.TruncateHere());
  EXPECT_EQ(30, file.Length());
  // Grows the file to 5000 bytes and leaves the position at 0, not at 30 where the truncation left
  // it.
  file.ReserveSize(5000);
  EXPECT_EQ(5000, file.Length());
  EXPECT_EQ(0, file.CurrentPosition());

  // Positions beyond 4 GiB keep their high half.
  const int64_t beyond = (int64_t{5} << 30) + 7;
  EXPECT_TRUE(file.SeekQuiet(beyond, kSeekFromStart));
  EXPECT_EQ(beyond, file.CurrentPosition());

  file.Close();
  EXPECT_TRUE(file.SeekQuiet(10, kSeekFromStart));  // closed: nothing to do
  EXPECT_FALSE(file.IsDeviceOrPipe());
}

TEST_F(DiskFileTest, WriteOfNothingMakesNoCall)
{
  PromptScope prompt(AnswerCancel);
  DiskFile file;  // no handle: any real write call would fail and ask
  file.Write("x", 0);
  EXPECT_EQ(0, gPromptCalls);
}

TEST_F(DiskFileTest, FailuresWithoutReportsAreSilent)
{
  PromptScope prompt(AnswerCancel);
  WriteFileText("ro.bin", "abc");
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting("ro.bin", nullptr, false, false));
  // A write through this open fails; with ReportErrors off, no prompt is shown and the failure is
  // dropped.
  file.ReportErrors = false;
  file.Write("xyz", 3);
  EXPECT_EQ(0, gPromptCalls);
  file.Close();
  char c;
  EXPECT_EQ(-1, file.Read(&c, 1));  // a failed read answers -1 instead of ending the run
}

DiskFile* gRetryFile = nullptr;
HANDLE gWritableHandle = INVALID_HANDLE_VALUE;

// Retry after the disk was "freed": the file's handle becomes a writable one.
bool AnswerRetryOnce(const char*, const char*)
{
  ++gPromptCalls;
  if (gPromptCalls > 1)
    return false;
  CloseHandle(gRetryFile->Handle);
  gRetryFile->Handle = gWritableHandle;
  return true;
}

TEST_F(DiskFileTest, RetriedWriteWritesTheWholeBufferAtTheSamePosition)
{
  PromptScope prompt(AnswerRetryOnce);
  WriteFileText("target.bin", "0123456789");
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting("target.bin", nullptr, true, false));
  // Shared read and write, so it can be open alongside the file's own handle.
  gWritableHandle = CreateFileA("target.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, gWritableHandle);
  // The writable handle is put at the same position 4 as the file, so writing all three bytes
  // through it gives 0123abc789.
  SetFilePointer(gWritableHandle, 4, nullptr, FILE_BEGIN);
  file.Seek(4, kSeekFromStart);
  gRetryFile = &file;
  file.Write("abc", 3);
  EXPECT_EQ(1, gPromptCalls);
  file.Close();
  EXPECT_EQ("0123abc789", ReadFileText("target.bin"));
}

HANDLE gPipeServer = INVALID_HANDLE_VALUE;

// The reader catches up, so the retried write finds room.
bool DrainPipeAndRetry(const char*, const char*)
{
  ++gPromptCalls;
  char sink[8192];
  DWORD read = 0;
  // Reads up to 8192 bytes from the server end to make room; only the first prompt asks for a
  // retry.
  ReadFile(gPipeServer, sink, sizeof sink, &read, nullptr);
  return gPromptCalls == 1;
}

// A non-blocking pipe with no room answers success with nothing written: data would be lost.
TEST_F(DiskFileTest, ShortWriteCountsAsAFailedWrite)
{
  PromptScope prompt(DrainPipeAndRetry);
  // 4096-byte buffers: one 3000-byte block fits, and a second doesn't until the first is read.
  gPipeServer = CreateNamedPipeA("\\\\.\\pipe\\zef_short_write", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                 4096, 4096, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, gPipeServer);
  DiskFile pipe;
  ASSERT_TRUE(pipe.OpenExisting("\\\\.\\pipe\\zef_short_write", nullptr, false, true));
  DWORD mode = PIPE_NOWAIT;
  // The client end is made non-blocking too, so a full pipe answers at once instead of waiting.
  ASSERT_TRUE(SetNamedPipeHandleState(pipe.Handle, &mode, nullptr, nullptr));
  EXPECT_TRUE(pipe.IsDeviceOrPipe());

  std::string block(3000, 'p');
  pipe.Write(block.data(), 3000);
  EXPECT_EQ(0, gPromptCalls);
  pipe.Write(block.data(), 3000);  // no room until the reader drains the first block
  EXPECT_EQ(1, gPromptCalls);
  char back[8192];
  DWORD read = 0;
  // After the drain and the retry, the server end holds exactly the second block.
  ASSERT_TRUE(ReadFile(gPipeServer, back, sizeof back, &read, nullptr));
  EXPECT_EQ(3000u, read);

  // The pipe holds one block again, so the next write can't fit.
  pipe.Write(block.data(), 3000);
  pipe.ReportErrors = false;
  pipe.Write(block.data(), 3000);  // silently lost without reports
  EXPECT_EQ(1, gPromptCalls);
  pipe.Close();
  CloseHandle(gPipeServer);
}

TEST_F(DiskFileTest, PositionGuardRestoresUnlessTheFileWasClosed)
{
  WriteFileText("a.bin", std::string(64, 'a'));
  WriteFileText("b.bin", std::string(64, 'b'));
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting("a.bin", nullptr, false, false));
  file.Seek(10, kSeekFromStart);
  {
    FilePositionGuard guard(&file);
    file.Seek(40, kSeekFromStart);
  }
  EXPECT_EQ(10, file.CurrentPosition());
  {
    // Closing and reopening inside the scope makes the guard leave the new position alone: 7 on
    // b.bin, not 10.
    FilePositionGuard guard(&file);
    file.Close();
    ASSERT_TRUE(file.OpenExisting("b.bin", nullptr, false, false));
    file.Seek(7, kSeekFromStart);
  }
  EXPECT_EQ(7, file.CurrentPosition());
}

TEST_F(DiskFileTest, DevicesAndFilesAreToldApart)
{
  WriteFileText("plain.bin", "x");
  DiskFile device, plain;
  ASSERT_TRUE(device.OpenExisting("NUL", nullptr, true, true));
  ASSERT_TRUE(plain.OpenExisting("plain.bin", nullptr, false, false));
  EXPECT_TRUE(device.IsDeviceOrPipe());
  EXPECT_FALSE(plain.IsDeviceOrPipe());

  // The answer belongs to the open handle: the same object reopened on the other kind says so.
  device.Close();
  plain.Close();
  ASSERT_TRUE(device.OpenExisting("plain.bin", nullptr, false, false));
  // CreateNew succeeds on NUL and leaves the object as having created it.
  ASSERT_TRUE(plain.CreateNew("NUL", nullptr));
  EXPECT_FALSE(device.IsDeviceOrPipe());
  EXPECT_TRUE(plain.IsDeviceOrPipe());
  // Each is asked twice, to show that repeated calls keep giving the answer for the handle now
  // open.
  EXPECT_FALSE(device.IsDeviceOrPipe());
  EXPECT_TRUE(plain.IsDeviceOrPipe());
  // Stops destruction from trying to delete NUL as a file this object created.
  plain.MayDelete = false;
}

TEST_F(DiskFileTest, FullListStillOpensFilesButDoesNotListThem)
{
  std::vector<std::unique_ptr<DiskFile>> files;
  int free = 0;
  // Counts the free slots first, since other objects may already be listed.
  for (DiskFile* slot : gOpenFiles)
    free += slot == nullptr ? 1 : 0;
  for (int i = 0; i < free; ++i) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->CreateOrTruncate(("f" + std::to_string(i)).c_str(), nullptr));
  }
  DiskFile extra;
  ASSERT_TRUE(extra.CreateOrTruncate("extra.bin", nullptr));
  // A full list doesn't stop the open; the file works but stays unlisted, so a cleanup that walks
  // the list can't reach it.
  EXPECT_EQ(-1, ListedSlot(&extra));
  extra.Write("works", 5);
  EXPECT_EQ(5, extra.Length());
  // Notes one listed file's slot, then frees it so the next create can be checked to take exactly
  // that slot; needs at least four free slots.
  int freed = ListedSlot(files[3].get());
  files[3]->Close();
  DiskFile late;
  ASSERT_TRUE(late.CreateOrTruncate("late.bin", nullptr));
  EXPECT_EQ(freed, ListedSlot(&late));
}

TEST_F(DiskFileTest, CleanUpKeepsAFileWhoseCloseFailedListed)
{
  WriteFileText("broken.bin", "b");
  DiskFile broken;
  ASSERT_TRUE(broken.OpenExisting("broken.bin", nullptr, false, false));
  int slot = ListedSlot(&broken);
  ASSERT_GE(slot, 0);
  CloseHandle(broken.Handle);  // closed behind the object's back: its own close fails
  // A failed close makes cleanup answer false; that entry stays listed, with reports turned off
  // and the handle marked invalid.
  EXPECT_FALSE(DiskFile::CleanUpAll());
  EXPECT_EQ(&broken, gOpenFiles[slot]);
  EXPECT_FALSE(broken.ReportErrors);
  EXPECT_EQ(kInvalidHandle, broken.Handle);
  // Emptied by hand so the rest of the test, and later tests, don't find the broken object listed.
  gOpenFiles[slot] = nullptr;

  DiskFile created, opened;
  WriteFileText("in.bin", "in");
  ASSERT_TRUE(created.CreateOrTruncate("out.bin", nullptr));
  ASSERT_TRUE(opened.OpenExisting("in.bin", nullptr, false, false));
  // Cleanup closes and unlists every entry, deleting the file created here and keeping the opened
  // input.
  EXPECT_TRUE(DiskFile::CleanUpAll());
  EXPECT_EQ(-1, ListedSlot(&created));
  EXPECT_EQ(-1, ListedSlot(&opened));
  EXPECT_FALSE(Exists("out.bin"));
  EXPECT_TRUE(Exists("in.bin"));
}

TEST_F(DiskFileTest, TimesThatDoNotConvertAreLeftAlone)
{
  DiskFile file;
  ASSERT_TRUE(file.CreateOrTruncate("times.bin", nullptr));
  LocalTimeRecord good{};
  // DOS packing: years since 1980 from bit 25, month from bit 21, day from bit 16, hours from bit
  // 11; 30 gives 2010.
  good.LoadDosTime((30u << 25) | (6u << 21) | (15u << 16) | (12u << 11));  // 2010-06-15 12:00
  LocalTimeRecord damaged{};
  damaged.LoadDosTime((30u << 25) | (13u << 21) | (31u << 16));  // month 13
  FILETIME expected;
  ASSERT_TRUE(good.StoreFileTime(&expected));
  FILETIME ignored;
  // Month 13 doesn't convert, so StoreFileTime fails.
  ASSERT_FALSE(damaged.StoreFileTime(&ignored));

  file.ApplyTimes(&good, nullptr, nullptr);
  // A time that fails to convert must leave the last-write time as the good call set it.
  file.ApplyTimes(&damaged, nullptr, nullptr);
  FILETIME written;
  ASSERT_TRUE(GetFileTime(file.Handle, nullptr, nullptr, &written));
  EXPECT_EQ(0, CompareFileTime(&expected, &written));
}

TEST_F(DiskFileTest, NamePairRuleChoosesByPlatformAndWideName)
{
  OsVersionCache saved = gOsVersionCache;
  struct Row {
    int32_t platform;
    const wchar_t* wide;
    const char* created;
  };
  // Platform 2 with a non-empty wide name creates under the wide name; an empty or null wide name,
  // or platform 1, falls back to the ANSI name.
  const Row rows[] = {
      {2, L"wide.txt", "wide.txt"},
      {2, L"", "ansi.txt"},
      {2, nullptr, "ansi.txt"},
      {1, L"wide.txt", "ansi.txt"},
  };
  for (const Row& row : rows) {
    gOsVersionCache.PlatformId = row.platform;
    gOsVersionCache.MajorVersion = row.platform == 2 ? 5 : 4;
    DiskFile file;
    ASSERT_TRUE(file.CreateOrTruncate("ansi.txt", row.wide));
    file.Close();
    EXPECT_TRUE(Exists(row.created)) << row.platform;
    // Exactly one of the two names may exist, so the object never creates both.
    EXPECT_EQ(1, Exists("ansi.txt") + Exists("wide.txt")) << row.platform;
    DeleteFileA(row.created);
  }
  // On platform 1, QueryNtVersion answers 0.
  gOsVersionCache.PlatformId = 1;
  EXPECT_EQ(0u, QueryNtVersion());
  gOsVersionCache = saved;
  gOsVersionCache.PlatformId = -1;
  EXPECT_GE(QueryNtVersion(), 5u);  // the prefix reports an NT system
}

// Widens byte by byte, which is correct only for ASCII; the checks use it to reach files through
// the wide calls without going through the conversion under test.
std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The ANSI calls stop at MAX_PATH. On the NT family a name pair without a wide name takes the wide
// calls with its ANSI name converted, so that every operation reaches a narrow name as deep as a
// wide one.
TEST_F(DiskFileTest, NarrowNamesPastMaxPathReachAsDeepAsWideOnes)
{
  LocalTimeRecord when{};
  when.LoadDosTime((20u << 25) | (7u << 21) | (4u << 16));  // 2000-07-04
  FILETIME expected;
  ASSERT_TRUE(when.StoreFileTime(&expected));
  // Both lengths exceed MAX_PATH (260): one just past it and one far beyond.
  for (size_t length : {300u, 1000u}) {
    const std::string name = DeepName(length);
    const std::string folder = name.substr(0, name.rfind('\\'));
    const std::string sub = folder + "\\sub";
    // Creates every folder on the path up to the file name, so the sub folder and the file can be
    // made.
    CreateFolderChain(name.c_str(), nullptr, true);
    EXPECT_TRUE(IsFolderAttributes(GetFileAttributesW(Widened(folder).c_str()))) << length;
    EXPECT_EQ(FolderCreateResult::Created, CreateFolder(sub.c_str(), nullptr, 0)) << length;
    EXPECT_TRUE(IsFolderAttributes(GetFileAttributesW(Widened(sub).c_str()))) << length;
    SetFolderTimes(folder.c_str(), nullptr, &when, nullptr, nullptr);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Widened(folder).c_str(), GetFileExInfoStandard, &data)) << length;
    EXPECT_EQ(0, CompareFileTime(&expected, &data.ftLastWriteTime)) << length;

    DiskFile file;
    ASSERT_TRUE(file.CreateNew(name.c_str(), nullptr)) << length;
    file.Write("deep", 4);
    file.Close();
    ASSERT_TRUE(file.OpenExisting(name.c_str(), nullptr, false, false)) << length;
    char read[8] = {};
    EXPECT_EQ(4, file.Read(read, sizeof read)) << length;
    EXPECT_STREQ("deep", read);
    file.Close();
    EXPECT_TRUE(PathExists(name.c_str(), nullptr)) << length;
    EXPECT_TRUE(WriteAttributes(name.c_str(), nullptr, FILE_ATTRIBUTE_READONLY)) << length;
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, ReadAttributes(name.c_str(), nullptr) & FILE_ATTRIBUTE_READONLY) << length;
    EXPECT_TRUE(ClearAttributes(name.c_str(), nullptr)) << length;
    EXPECT_EQ(0u, GetFileAttributesW(Widened(name).c_str()) & FILE_ATTRIBUTE_READONLY) << length;
    // Created again through the same narrow name, then deleted through it.
    ASSERT_TRUE(file.CreateOrTruncate(name.c_str(), nullptr)) << length;
    EXPECT_TRUE(file.CloseAndDelete()) << length;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Widened(name).c_str())) << length;
  }
}

std::wstring LongForm(const std::wstring& name)
{
  // A first call with no buffer returns the size needed including the terminator; the second
  // returns the length without it, and resize drops the terminator from the string.
  std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr));
  return L"\\\\?\\" + full;
}

// The conversion is sized from its own answer: a name longer than the name buffers comes out whole,
// in the long form that Windows takes past MAX_PATH without a long-path setting (Wine takes any).
TEST_F(DiskFileTest, WideCallNameTakesTheWholeNameOnTheNtFamilyOnly)
{
  const std::string name = DeepName(3000);
  // 3000 characters is longer than the name buffers, yet the whole name must come out in long
  // form.
  EXPECT_EQ(LongForm(Widened(name)), WideCallName(name.c_str(), nullptr).Text());
  EXPECT_STREQ(L"wide.txt", WideCallName("ansi.txt", L"wide.txt").Text());
  // An empty ANSI name with no wide name gives no wide call name.
  EXPECT_EQ(nullptr, WideCallName("", nullptr).Text());
  OsVersionCache saved = gOsVersionCache;
  // On platform 1 there is no wide call name, whatever names are given.
  gOsVersionCache.PlatformId = 1;
  EXPECT_EQ(nullptr, WideCallName(name.c_str(), nullptr).Text());
  EXPECT_EQ(nullptr, WideCallName("ansi.txt", L"wide.txt").Text());
  gOsVersionCache = saved;
}

// Names whose full path reaches MAX_PATH take the long form, wide or converted; shorter ones, devices
// and names in a long form already stay as given.
TEST_F(DiskFileTest, WideCallNamePastMaxPathTakesTheLongForm)
{
  const std::string deep = DeepName(300);
  const std::wstring wideDeep = Widened(deep);
  EXPECT_EQ(LongForm(wideDeep), WideCallName(deep.c_str(), nullptr).Text());
  EXPECT_EQ(LongForm(wideDeep), WideCallName("x", wideDeep.c_str()).Text());
  const std::wstring already = LongForm(wideDeep);
  // A name already in long form is passed on unchanged, not prefixed again.
  EXPECT_EQ(already, WideCallName("x", already.c_str()).Text());
  // A trailing dot or space, and a pattern "*.", mean what they say in the long form.
  for (const wchar_t* tail : {L"\\x.", L"\\x ", L"\\*."}) {
    const std::wstring kept = already + tail;
    EXPECT_EQ(kept, WideCallName("x", kept.c_str()).Text());
  }
  // A short relative name and a device name stay as given.
  EXPECT_STREQ(L"short\\a.txt", WideCallName("short\\a.txt", nullptr).Text());
  EXPECT_STREQ(L"nul", WideCallName("nul", nullptr).Text());
}

// The fatal end: every listed file is closed, those the run created are deleted.
enum class Failure { NegativeSeek, BadClose, ReadOnlyWrite, HugeAllocation };

[[noreturn]] void OpenFilesThenFail(Failure failure)
{
  auto* sink = new ScopedRecordingSink;  // never destroyed: the fatal end does not return
  (*sink)->EchoToStderr = true;
  // Heap objects that are never freed, so no destructor runs before the fatal end; only the fatal
  // end decides what is deleted.
  auto* created = new DiskFile;
  created->CreateOrTruncate("created.bin", nullptr);
  created->Write("partial", 7);
  auto* opened = new DiskFile;
  opened->OpenExisting("existing.bin", nullptr, false, false);
  auto* closed = new DiskFile;
  closed->CreateOrTruncate("closed.bin", nullptr);
  closed->Write("done", 4);
  // Closed before the failure, so the fatal end must leave it with its content.
  closed->Close();
  switch (failure) {
  case Failure::NegativeSeek:
    created->Seek(-5, kSeekFromStart);
    break;
  case Failure::BadClose: {
    auto* broken = new DiskFile;
    broken->OpenExisting("existing.bin", nullptr, false, false);
    // The handle is closed behind the object's back, so the object's own Close fails.
    CloseHandle(broken->Handle);
    broken->Close();
    break;
  }
  case Failure::ReadOnlyWrite:
    // The write through the opened file fails, and cancelling the prompt leads to the fatal end.
    gErrorHooks.AskWriteRetry = AnswerCancel;
    opened->Write("x", 1);
    break;
  case Failure::HugeAllocation:
    // Asks for nearly 2 GiB; if that fails, OutOfMemory ends the run.
    if (MemAlloc(0x7FFFFFF0u) == nullptr)
      gErrorReporter.OutOfMemory();
    break;
  }
  // Reached only if the failure didn't end the process; 99 matches no row, so the expectation
  // fails.
  ExitProcess(99);
}

using DiskFileDeathTest = ScratchFolderTest;

TEST_F(DiskFileDeathTest, FatalEndDeletesCreatedFilesAndKeepsTheOthers)
{
  struct Row {
    Failure failure;
    int code;
    const char* log;
  };
  // Each row pairs a failure with its exit code and a pattern for the stderr text; "^$" asks for
  // an empty output.
  const Row rows[] = {
      {Failure::NegativeSeek, 2, "^$"},
      {Failure::BadClose, 2, "error: File close error"},
      {Failure::ReadOnlyWrite, 5, "error: Write error in the file existing.bin. Probably the disk is full"},
      {Failure::HugeAllocation, 8, "error: Not enough memory"},
  };
  for (const Row& row : rows) {
    // Reset before each child runs, since every child reuses these names.
    WriteFileText("existing.bin", "keep");
    DeleteFileA("closed.bin");
    EXPECT_EXIT(OpenFilesThenFail(row.failure), ::testing::ExitedWithCode(row.code), row.log);
    EXPECT_FALSE(Exists("created.bin")) << row.code;
    EXPECT_EQ("keep", ReadFileText("existing.bin")) << row.code;
    EXPECT_EQ("done", ReadFileText("closed.bin")) << row.code;
  }
}

[[noreturn]] void FillTheListThenFail()
{
  CreateDirectoryA("many", nullptr);
  DiskFile* last = nullptr;
  // Makes kOpenFileSlots + 1 files; the last one finds the list full and stays unlisted.
  for (int i = 0; i <= kOpenFileSlots; ++i) {
    char name[32];
    wsprintfA(name, "many\\f%03d", i);
    last = new DiskFile;
    last->CreateOrTruncate(name, nullptr);
  }
  // A negative absolute seek ends the run with code 2.
  last->Seek(-1, kSeekFromStart);
  ExitProcess(99);
}

TEST_F(DiskFileDeathTest, TheFileBeyondTheListSurvivesTheFatalEnd)
{
  EXPECT_EXIT(FillTheListThenFail(), ::testing::ExitedWithCode(2), "");
  // Every listed file is deleted; only the one past the list, at index kOpenFileSlots, is left.
  for (int i = 0; i < kOpenFileSlots; ++i) {
    char name[32];
    wsprintfA(name, "many\\f%03d", i);
    EXPECT_FALSE(Exists(name)) << name;
  }
  EXPECT_TRUE(Exists("many\\f256"));
}

}  // namespace
