// The Delete command on real folders: what it removes, what it must never reach, and files in use.
#include "shell/delete_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_handle.h"
#include "shell/real_place.h"
#include "shell/sfx_main.h"
#include "unit/shell/shell_fixture.h"

namespace {

using Names = std::vector<std::string>;

// The scratch folder holds the destination "dest", with a sibling whose name begins like it and a
// folder beside both; Delete runs inside "dest".
class DeleteFilesTest : public ScratchFolderTest {
protected:
  void SetUp() override
  {
    ScratchFolderTest::SetUp();
    saved_ = gOsVersionCache;
    lstrcpyA(savedModule_, gModulePath);
  }
  void TearDown() override
  {
    gOsVersionCache = saved_;
    lstrcpyA(gModulePath, savedModule_);
    gModuleOldNumbering = true;
    gLinkCalls = kSystemLinkCalls;
    ScratchFolderTest::TearDown();
  }

  void MakeTree()
  {
    RemoveTree(folder_ + "\\dest");
    RemoveTree(folder_ + "\\dest2");
    RemoveTree(folder_ + "\\outside");
    for (const char* name : {"dest", "dest\\sub", "dest\\sub\\deep", "dest2", "outside"})
      CreateDirectoryA((folder_ + "\\" + name).c_str(), nullptr);
    for (const char* name : {"dest\\a.txt", "dest\\b.txt", "dest\\keep.dat", "dest\\ro.txt", "dest\\sub\\x.txt",
                             "dest\\sub\\deep\\y.txt", "dest2\\z.txt", "outside\\victim.txt"})
      WriteFileText((folder_ + "\\" + name).c_str(), name);
    SetFileAttributesA((folder_ + "\\dest\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  }

  // Runs Delete inside dest and answers what is gone from the whole scratch tree.
  Names Gone(const std::string& value)
  {
    Names before = Listing(folder_);
    EXPECT_TRUE(SetCurrentDirectoryA((folder_ + "\\dest").c_str()));
    DeleteScriptFiles(value.c_str());
    SetCurrentDirectoryA(folder_.c_str());
    Names after = Listing(folder_);
    Names gone;
    for (const std::string& name : before)
      if (std::find(after.begin(), after.end(), name) == after.end())
        gone.push_back(name);
    return gone;
  }

  OsVersionCache saved_;
  char savedModule_[kModulePathSize];
};

TEST_F(DeleteFilesTest, DeletesFilesFoldersAndWildcardsInsideTheDestination)
{
  struct Row {
    std::string value;
    Names gone;
  };
  const Row rows[] = {
      {"a.txt", {"dest\\a.txt"}},
      {"ro.txt", {"dest\\ro.txt"}},  // read-only and hidden
      {"sub", {"dest\\sub\\", "dest\\sub\\deep\\", "dest\\sub\\deep\\y.txt", "dest\\sub\\x.txt"}},
      {"*.txt", {"dest\\a.txt", "dest\\b.txt", "dest\\ro.txt"}},
      {"sub\\*", {"dest\\sub\\deep\\", "dest\\sub\\deep\\y.txt", "dest\\sub\\x.txt"}},
      {"?.txt", {"dest\\a.txt", "dest\\b.txt"}},
      {"*.*",
       {"dest\\a.txt", "dest\\b.txt", "dest\\keep.dat", "dest\\ro.txt", "dest\\sub\\", "dest\\sub\\deep\\",
        "dest\\sub\\deep\\y.txt", "dest\\sub\\x.txt"}},  // every name, as the system's own search reads it
      {"sub\\..\\keep.dat", {"dest\\keep.dat"}},  // '..' that stays inside is fine
      {"missing.txt", {}},
      {"", {}},
      {"sub\\", {}},
      {"s*\\x.txt", {}},  // a wildcard names no folder on the way
  };
  // The Windows 9x family walks by names, the NT family through handles: the same names go.
  for (int32_t platform : {VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS}) {
    gOsVersionCache.PlatformId = platform;
    gOsVersionCache.MajorVersion = platform == VER_PLATFORM_WIN32_NT ? 6 : 4;
    for (const Row& row : rows) {
      MakeTree();
      EXPECT_EQ(row.gone, Gone(row.value)) << row.value << " " << platform;
    }
  }
}

TEST_F(DeleteFilesTest, NothingOutsideTheDestinationIsReached)
{
  const std::string outside = folder_ + "\\outside";
  const std::string values[] = {
      "..\\outside\\victim.txt",
      "..\\outside",
      "..\\outside\\*",
      "..\\*",
      "sub\\..\\..\\outside\\victim.txt",
      "sub/../../outside/victim.txt",
      "..\\dest2\\z.txt",  // a sibling whose name begins with the destination's
      "..",
      ".",
      "sub\\..",
      outside + "\\victim.txt",
      outside,
      outside.substr(2) + "\\victim.txt",  // root-relative
      "Z:victim.txt",
      "\\\\server\\share\\victim.txt",
      "//server/share/victim.txt",
  };
  for (const std::string& value : values) {
    MakeTree();
    EXPECT_EQ(Names{}, Gone(value)) << value;
  }
}

TEST_F(DeleteFilesTest, MaskStaysInsideTheFolder)
{
  struct Row {
    const char* folder;
    std::string value;
    const char* mask;  // null: refused
  };
  const Row rows[] = {
      {"C:\\dest", "a.txt", "C:\\dest\\a.txt"},
      {"C:\\", "a.txt", "C:\\a.txt"},
      {"C:\\dest", "x\\..\\y\\*", "C:\\dest\\x\\..\\y\\*"},
      {"C:\\dest", "..\\dest\\a.txt", "C:\\dest\\..\\dest\\a.txt"},  // leaves and comes back
      {"C:\\dest", "..\\destx", nullptr},
      {"C:\\dest", "...", nullptr},
      {"C:\\dest", "C:\\dest\\a.txt", nullptr},
      {"C:\\dest", std::string(1020, 'a'), nullptr},
  };
  for (const Row& row : rows) {
    char mask[1024] = "";
    bool made = MakeDeleteMask(row.folder, row.value.c_str(), mask);
    EXPECT_EQ(row.mask != nullptr, made) << row.value;
    if (row.mask && made) {
      EXPECT_STREQ(row.mask, mask);
    }
  }
}

// The running module and the volumes that follow it are the archive being extracted: no value
// reaches them, whatever name it uses, and a folder that holds one keeps it and stays in place.
TEST_F(DeleteFilesTest, RunningModuleAndItsVolumesStay)
{
  struct Row {
    const char* module;  // below dest
    std::string value;   // "<short>": the module's short name
    Names kept;          // what stays in dest
  };
  const Names all = {"a.txt", "b.txt", "keep.dat", "ro.txt", "sub\\", "sub\\deep\\", "sub\\deep\\y.txt", "sub\\x.txt"};
  const Names oldSet = {"setup.exe", "setup.z00", "setup.z01"};
  const Names newSet = {"setup.part1.exe", "setup.part2.zef", "setup.part3.zef"};
  auto with = [](Names names, const Names& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  const Row rows[] = {
      {"setup.exe", "*.exe", with(all, {"setup.exe", "setup.z00", "setup.z01", "setup.z03"})},
      {"setup.exe", "setup.exe", with(all, {"old.exe", "setup.exe", "setup.z00", "setup.z01", "setup.z03"})},
      {"setup.exe", "SETUP.EXE", with(all, {"old.exe", "setup.exe", "setup.z00", "setup.z01", "setup.z03"})},
      {"setup.exe", "setup.z*", with(all, {"old.exe", "setup.exe", "setup.z00", "setup.z01"})},
      {"setup.exe", "*", oldSet},
      {"setup.part1.exe", "*.zef", with(all, {"old.exe", "setup.part1.exe", "setup.part2.zef", "setup.part3.zef",
                                              "setup.z00", "setup.z01", "setup.z03"})},
      {"setup.part1.exe", "*", newSet},
      {"long module name.exe", "<short>", with(all, {"long module name.exe", "old.exe", "setup.z00", "setup.z01",
                                                     "setup.z03"})},
      {"sub\\setup.exe", "sub", with({"a.txt", "b.txt", "keep.dat", "ro.txt", "sub\\", "sub\\setup.exe"},
                                      {"old.exe", "setup.z00", "setup.z01", "setup.z03"})},
      {"sub\\deep\\setup.exe", "*", {"sub\\", "sub\\deep\\", "sub\\deep\\setup.exe"}},
  };
  for (const Row& row : rows) {
    MakeTree();
    const std::string dest = folder_ + "\\dest\\";
    for (const char* name : {"old.exe", "setup.z00", "setup.z01", "setup.z03", "setup.part2.zef", "setup.part3.zef"})
      WriteFileText((dest + name).c_str(), name);
    if (std::string(row.module) != "setup.part1.exe") {
      DeleteFileA((dest + "setup.part2.zef").c_str());
      DeleteFileA((dest + "setup.part3.zef").c_str());
    }
    const std::string module = dest + row.module;
    WriteFileText(module.c_str(), "module");
    lstrcpyA(gModulePath, module.c_str());
    gModuleOldNumbering = std::string(row.module) != "setup.part1.exe";
    std::string value = row.value;
    if (value == "<short>") {
      char shortName[MAX_PATH];
      ASSERT_NE(0u, GetShortPathNameA(module.c_str(), shortName, MAX_PATH));
      value = std::string(shortName).substr(std::string(shortName).rfind('\\') + 1);
      ASSERT_NE(std::string(row.module), value);
    }
    Gone(value);
    EXPECT_EQ(row.kept, Listing(folder_ + "\\dest")) << row.module << " " << value;
  }
}

// A tree whose names reach past MAX_PATH and past any 1024-character buffer, with a name outside
// the code page on the way, goes whole.
TEST_F(DeleteFilesTest, TreesOfAnyDepthGoWhole)
{
  MakeTree();
  const Names kept = Listing(folder_ + "\\dest");
  std::wstring path = L"\\\\?\\";
  for (char c : folder_ + "\\dest\\deep")
    path += static_cast<wchar_t>(c);
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  for (wchar_t letter : {L'a', L'b', L'c', L'd', L'e'}) {
    path += L"\\" + std::wstring(200, letter);
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    const std::wstring name = path + L"\\\x65E5\x672C.txt";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
  }
  ASSERT_GT(path.size(), 1024u);

  Gone("deep");
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.substr(0, path.find(L"\\deep\\") + 5).c_str()));
  EXPECT_EQ(kept, Listing(folder_ + "\\dest"));
}

// A loaded library cannot be deleted but can be renamed: it is moved aside and, on the NT family,
// scheduled for removal at the next restart.
TEST_F(DeleteFilesTest, FileInUseIsMovedAsideAndScheduled)
{
  struct Row {
    int32_t platform;
    uint32_t major;
    bool scheduled;
  };
  const Row rows[] = {{VER_PLATFORM_WIN32_NT, 6, true}, {VER_PLATFORM_WIN32_WINDOWS, 4, false}};
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  for (const Row& row : rows) {
    MakeTree();
    gOsVersionCache.PlatformId = row.platform;
    gOsVersionCache.MajorVersion = row.major;
    const std::string library = folder_ + "\\dest\\lib" + std::to_string(row.platform) + ".dll";
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\msacm32.dll").c_str(), library.c_str(), FALSE));
    WriteFileText((library + ".0.tmp").c_str(), "taken");
    HMODULE loaded = LoadLibraryA(library.c_str());
    ASSERT_NE(nullptr, loaded);

    const std::string name = library.substr(library.rfind('\\') + 1);
    EXPECT_EQ(Names{"dest\\" + name}, Gone(name));
    EXPECT_EQ("taken", ReadFileText((library + ".0.tmp").c_str()));
    EXPECT_TRUE(Exists((library + ".1.tmp").c_str()));

    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                                           0, KEY_QUERY_VALUE, &key));
    std::string pending(1 << 16, '\0');
    DWORD size = static_cast<DWORD>(pending.size());
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&pending[0]), &size) != ERROR_SUCCESS)
      size = 0;
    RegCloseKey(key);
    pending.resize(size);
    EXPECT_EQ(row.scheduled, pending.find(library + ".1.tmp") != std::string::npos) << row.platform;
    FreeLibrary(loaded);
  }
}

// NT 4 removes no folder with its content: a folder takes the rename of a file in use.
TEST_F(DeleteFilesTest, NtFourMovesFoldersAside)
{
  MakeTree();
  gOsVersionCache.PlatformId = VER_PLATFORM_WIN32_NT;
  gOsVersionCache.MajorVersion = 4;
  EXPECT_EQ((Names{"dest\\sub\\", "dest\\sub\\deep\\", "dest\\sub\\deep\\y.txt", "dest\\sub\\x.txt"}), Gone("sub"));
  EXPECT_TRUE(Exists((folder_ + "\\dest\\sub.0.tmp\\deep\\y.txt").c_str()));
}

std::string Narrow(const wchar_t* text)
{
  std::string narrow;
  for (const wchar_t* p = text; p && *p; ++p)
    narrow += static_cast<char>(*p);
  return narrow;
}

// The final path of an open entry as text; empty where it cannot be read.
std::string FinalPathText(HANDLE entry)
{
  GrowArray<wchar_t> path;
  return ReadFinalPathOf(entry, &path) ? Narrow(path.Buffer) : std::string();
}

bool EndsWith(const std::string& text, const std::string& tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The deletion that ignores a read-only attribute, which Wine lacks, staged where the system has
// it; and every attribute that Delete writes, recorded.
bool gIgnoresReadOnly;
std::vector<uint32_t> gWritten;

long StagedMarkForDeletion(HANDLE entry, bool ignoringReadOnly)
{
  if (!ignoringReadOnly || !gIgnoresReadOnly)
    return MarkForDeletion(entry, ignoringReadOnly);
  EntryFacts facts;
  if (!ReadEntryFacts(entry, &facts))
    return MarkForDeletion(entry, false);
  const uint32_t kept = facts.Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  WriteEntryAttributes(entry, kept & ~FILE_ATTRIBUTE_READONLY);
  const long status = MarkForDeletion(entry, false);
  WriteEntryAttributes(entry, kept);
  return status;
}

// Records the read-only mark of each attribute write.
bool RecordedWrite(HANDLE entry, uint32_t attributes)
{
  gWritten.push_back(attributes & FILE_ATTRIBUTE_READONLY);
  return WriteEntryAttributes(entry, attributes);
}

// A file of the destination with another name outside it (a hard link): its name in the destination
// goes, and the file stays as it was under its other name, read-only included. Where the system
// deletes a read-only file as it is, no attribute is written at all; elsewhere read-only is
// cleared for the deletion and put back.
TEST_F(DeleteFilesTest, HardLinkLeavesTheFileAsItWasUnderItsOtherName)
{
  struct Row {
    bool ignoresReadOnly;
    const char* value;
    std::vector<uint32_t> written;
  };
  const Row rows[] = {
      {false, "link.txt", {0, FILE_ATTRIBUTE_READONLY}},
      {true, "link.txt", {}},
      {false, "ro.txt", {0}},  // no other name: nothing put back
      {true, "ro.txt", {}},
  };
  const std::string kept = folder_ + "\\outside\\kept.txt";
  for (const Row& row : rows) {
    MakeTree();
    WriteFileText(kept.c_str(), "kept");
    ASSERT_TRUE(SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateHardLinkA((folder_ + "\\dest\\link.txt").c_str(), kept.c_str(), nullptr));
    gIgnoresReadOnly = row.ignoresReadOnly;
    gWritten.clear();
    gLinkCalls.MarkForDeletion = StagedMarkForDeletion;
    gLinkCalls.WriteAttributes = RecordedWrite;
    EXPECT_EQ(Names{std::string("dest\\") + row.value}, Gone(row.value)) << row.value;
    EXPECT_EQ(row.written, gWritten) << row.value << " " << row.ignoresReadOnly;
    EXPECT_EQ("kept", ReadFileText(kept.c_str()));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), GetFileAttributesA(kept.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(kept.c_str());
  }
}

// Every Delete line of a run costs the same: the destination's place is read once for all of them.
int gFinalPathCalls;

bool CountedFinalPath(HANDLE entry, GrowArray<wchar_t>* path)
{
  ++gFinalPathCalls;
  return ReadFinalPathOf(entry, path);
}

TEST_F(DeleteFilesTest, LinesOfOneRunShareTheDestinationsPlace)
{
  MakeTree();
  gLinkCalls.ReadFinalPath = CountedFinalPath;
  ASSERT_TRUE(SetCurrentDirectoryA((folder_ + "\\dest").c_str()));
  int calls[2];
  for (int lines : {1, 10}) {
    gFinalPathCalls = 0;
    const DeleteRun run;
    for (int i = 0; i < lines; ++i)
      DeleteScriptFiles("absent.txt");
    calls[lines == 1 ? 0 : 1] = gFinalPathCalls;
  }
  SetCurrentDirectoryA(folder_.c_str());
  EXPECT_EQ(calls[0], calls[1]);
}

// Final paths staged: one name's as unreadable (the name stays, and where it is a folder's own,
// everything in that folder stays), or every path in the destination as if it lay in "dest2".
std::string gUnreadable;
bool gDestReadsAsDest2;

bool StagedFinalPath(HANDLE entry, GrowArray<wchar_t>* path)
{
  const std::string text = FinalPathText(entry);
  if (!gUnreadable.empty() && EndsWith(text, "\\" + gUnreadable))
    return false;
  if (!ReadFinalPathOf(entry, path))
    return false;
  const size_t at = text.find("\\dest");
  if (gDestReadsAsDest2 && at != std::string::npos && (at + 5 == text.size() || text[at + 5] == '\\')) {
    std::wstring moved(path->Buffer, path->Buffer + text.size());
    moved.insert(at + 5, L"2");
    path->SetCount(static_cast<int32_t>(moved.size()) + 1);
    std::copy(moved.begin(), moved.end(), path->Buffer);
    path->Buffer[moved.size()] = 0;
  }
  return true;
}

TEST_F(DeleteFilesTest, NamesWhosePlaceCannotBeReadStay)
{
  struct Row {
    const char* unreadable;
    std::string value;
    Names gone;
  };
  const Row rows[] = {
      {"dest\\a.txt", "*.txt", {"dest\\b.txt", "dest\\ro.txt"}},
      {"dest\\sub\\x.txt", "sub", {"dest\\sub\\deep\\", "dest\\sub\\deep\\y.txt"}},
      {"dest", "*.txt", {}},
      {"dest\\sub", "sub\\*", {}},
      {"dest\\sub\\deep", "*", {"dest\\a.txt", "dest\\b.txt", "dest\\keep.dat", "dest\\ro.txt", "dest\\sub\\x.txt"}},
  };
  for (const Row& row : rows) {
    MakeTree();
    gUnreadable = row.unreadable;
    gLinkCalls.ReadFinalPath = StagedFinalPath;
    EXPECT_EQ(row.gone, Gone(row.value)) << row.unreadable;
  }
  gUnreadable.clear();
}

// A destination whose final path names another existing folder ("dest2", beside it): the path
// does not lead back to the folder, so no path read in it tells where a name lies.
TEST_F(DeleteFilesTest, AFinalPathThatLeadsElsewhereTellsNothing)
{
  for (const char* value : {"*.txt", "sub", "sub\\*"}) {
    MakeTree();
    gDestReadsAsDest2 = true;
    gLinkCalls.ReadFinalPath = StagedFinalPath;
    EXPECT_EQ(Names{}, Gone(value)) << value;
    gDestReadsAsDest2 = false;
  }
}

// Right after a folder has been checked, another program moves it away and puts a folder of its
// own under the name: the walk goes on through the folder it checked, never into the newcomer.
std::string gSwapFolder;

void SwapOnce(const std::string& reached)
{
  if (gSwapFolder.empty() || !EndsWith(reached, "\\dest\\sub"))
    return;
  const std::string folder = gSwapFolder;
  gSwapFolder.clear();
  ASSERT_TRUE(MoveFileA(folder.c_str(), (folder + "-moved").c_str()));
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  HANDLE file = CreateFileA((folder + "\\x.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  WriteFile(file, "theirs", 6, &written, nullptr);
  CloseHandle(file);
}

bool SwappingFinalPath(HANDLE entry, GrowArray<wchar_t>* path)
{
  const bool read = ReadFinalPathOf(entry, path);
  SwapOnce(read ? Narrow(path->Buffer) : std::string());
  return read;
}

TEST_F(DeleteFilesTest, AFolderSwappedAfterItsCheckIsNeverEnteredByName)
{
  for (const char* value : {"sub", "sub\\*"}) {
    MakeTree();
    RemoveTree(folder_ + "\\dest\\sub-moved");
    gSwapFolder = folder_ + "\\dest\\sub";
    gLinkCalls.ReadFinalPath = SwappingFinalPath;
    Gone(value);
    EXPECT_TRUE(gSwapFolder.empty()) << value;
    EXPECT_EQ("theirs", ReadFileText((folder_ + "\\dest\\sub\\x.txt").c_str())) << value;
  }
}

// Plain names staged as reparse points with one tag, opened as themselves: a file, a folder, and a
// folder and a file of the tree below it. A link goes by its own handle: recorded, not deleted.
DWORD gStagedTag;
Names gRemovedLinks;

bool IsStagedReparsePoint(HANDLE entry)
{
  const std::string text = FinalPathText(entry);
  const std::string tail = text.substr(text.rfind('\\') + 1);
  return tail == "a.txt" || tail == "sub" || tail == "deep" || tail == "y.txt";
}

bool StagedReparseFacts(HANDLE entry, EntryFacts* facts)
{
  if (!ReadEntryFacts(entry, facts))
    return false;
  if (IsStagedReparsePoint(entry)) {
    facts->Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    facts->ReparseTag = gStagedTag;
  }
  return true;
}

long RecordLinkRemoval(HANDLE entry, bool ignoringReadOnly)
{
  EntryFacts facts;
  if (!StagedReparseFacts(entry, &facts) || (facts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      (facts.ReparseTag != 0 && (facts.ReparseTag & 0x20000000) == 0))
    return MarkForDeletion(entry, ignoringReadOnly);
  const std::string text = FinalPathText(entry);
  gRemovedLinks.push_back(text.substr(text.find("\\dest\\") + 6));
  return 0;
}

// Only reparse points that stand for another name are links; files kept online by a cloud service,
// deduplicated and compressed files are deleted like any other, also below a folder of their kind.
TEST_F(DeleteFilesTest, OnlyNameSurrogatesAreLinks)
{
  struct Row {
    DWORD tag;
    bool link;
  };
  const Row rows[] = {
      {0x9000001A, false},  // a file or folder kept online by a cloud service
      {0x9000701A, false},  // the same, of another provider
      {0x80000013, false},  // deduplicated
      {0x80000017, false},  // compressed by the overlay filter
      {0xA000000C, true},   // a symbolic link
      {0xA0000003, true},   // a junction or mount point
      {0, true},            // a tag the system does not tell
  };
  for (const Row& row : rows) {
    MakeTree();
    gStagedTag = row.tag;
    gRemovedLinks.clear();
    gLinkCalls.ReadFacts = StagedReparseFacts;
    gLinkCalls.MarkForDeletion = RecordLinkRemoval;
    auto goneUnlessLink = [&](Names names) { return row.link ? Names{} : names; };
    EXPECT_EQ(goneUnlessLink({"dest\\a.txt"}), Gone("a.txt")) << std::hex << row.tag;
    EXPECT_EQ(goneUnlessLink({"dest\\sub\\x.txt"}), Gone("sub\\x.txt")) << std::hex << row.tag;
    EXPECT_EQ(goneUnlessLink({"dest\\sub\\", "dest\\sub\\deep\\", "dest\\sub\\deep\\y.txt"}), Gone("sub"))
        << std::hex << row.tag;
    // A link on the way to a name reaches nothing; one that a value names goes by itself.
    EXPECT_EQ(row.link ? Names({"a.txt", "sub"}) : Names{}, gRemovedLinks) << std::hex << row.tag;
  }
}

// Folder links made on the host, which Wine marks as reparse points in a listing and opens as their
// targets. A system that opens a link as a file of its own is staged: such a link goes by its own
// handle, and nothing is done through it.
class DeleteLinksTest : public DeleteFilesTest {
protected:
  void SetUp() override
  {
    DeleteFilesTest::SetUp();
    gLinkCalls.OpenEntry = RecordOpen;
    gLinkCalls.ReadFacts = StagedFacts;
    gLinkCalls.MarkForDeletion = RecordRemoval;
    removed_.clear();
  }
  void TearDown() override
  {
    gLinkCalls = kSystemLinkCalls;
    DeleteFilesTest::TearDown();
    // Wine removes a link's target, never the link: the host removes the test's links.
    RemoveOnHost(folder_);
  }

  // Wine starts a host program given by its path (Wine itself has no call that makes a link), but
  // gives nothing to wait on: the caller waits until done sees its effect.
  template <typename Done>
  static void RunOnHost(const std::string& commandLine, Done done)
  {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    const std::string program = "Z:" + commandLine.substr(0, commandLine.find(' '));
    ASSERT_TRUE(CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    for (HANDLE handle : {process.hThread, process.hProcess})
      if (handle)
        CloseHandle(handle);
    EXPECT_TRUE(WaitUntil(done, 10000)) << commandLine;
  }

  static void RemoveOnHost(const std::string& path)
  {
    RunOnHost("/bin/rm -rf \"" + HostPath(path) + "\"", [&] { return !Exists(path.c_str()); });
  }

  static std::string HostPath(std::string path)
  {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.substr(2);
  }

  void Link(const std::string& target, const std::string& link)
  {
    const std::string name = folder_ + "\\" + link;
    RunOnHost("/bin/ln -s \"" + HostPath(folder_ + "\\" + target) + "\" \"" + HostPath(name) + "\"", [&] {
      const DWORD attributes = GetFileAttributesA(name.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    });
  }

  // Where each handle was opened: its folder's final path and the name, relative to dest.
  static HANDLE RecordOpen(HANDLE folder, const wchar_t* name, EntryUse use)
  {
    HANDLE entry = OpenEntry(folder, name, use);
    if (entry) {
      const std::string place = FinalPathText(folder) + "\\";
      opened_[entry] = place.substr(place.find("\\dest\\") + 6) + Narrow(name);
    }
    return entry;
  }
  static bool IsLink(HANDLE entry)
  {
    const auto found = opened_.find(entry);
    return found != opened_.end() && EndsWith(found->second, "cache");
  }
  // The link itself opens as a file of its own where opensLinks_ is set.
  static bool StagedFacts(HANDLE entry, EntryFacts* facts)
  {
    if (!ReadEntryFacts(entry, facts))
      return false;
    if (opensLinks_ && IsLink(entry)) {
      facts->Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      facts->ReparseTag = 0xA000000C;
      facts->Identity.IndexLow ^= 0x5A5A5A5Au;
    }
    return true;
  }
  static long RecordRemoval(HANDLE entry, bool ignoringReadOnly)
  {
    if (!opensLinks_ || !IsLink(entry))
      return MarkForDeletion(entry, ignoringReadOnly);
    removed_.push_back(opened_[entry] + "\\");
    return 0;
  }

  static bool opensLinks_;
  static Names removed_;
  static std::map<HANDLE, std::string> opened_;
};

bool DeleteLinksTest::opensLinks_ = false;
Names DeleteLinksTest::removed_;
std::map<HANDLE, std::string> DeleteLinksTest::opened_;

TEST_F(DeleteLinksTest, LinksGoByTheirOwnNameOrStay)
{
  struct Row {
    const char* value;
    bool opensLinks;
    Names removed;  // the links removed, by their own names
    Names gone;
  };
  const Names treeContent = {"dest\\sub\\deep\\y.txt", "dest\\sub\\x.txt"};
  const Row rows[] = {
      {"cache", true, {"cache\\"}, {}},
      {"sub", true, {"sub\\deep\\cache\\"}, treeContent},
      {"c*", true, {"cache\\"}, {}},
      {"cache\\*", true, {}, {}},  // nothing is reached through a link
      {"cache", false, {}, {}},
      {"sub", false, {}, treeContent},
  };
  for (const Row& row : rows) {
    MakeTree();
    Link("outside", "dest\\cache");
    Link("outside", "dest\\sub\\deep\\cache");
    opensLinks_ = row.opensLinks;
    removed_.clear();
    SetCurrentDirectoryA((folder_ + "\\dest").c_str());
    DeleteScriptFiles(row.value);
    SetCurrentDirectoryA(folder_.c_str());
    EXPECT_EQ(row.removed, removed_) << row.value;
    EXPECT_EQ("outside\\victim.txt", ReadFileText((folder_ + "\\outside\\victim.txt").c_str())) << row.value;
    // The folders that keep a link stay under their own names.
    EXPECT_TRUE(Exists((folder_ + "\\dest\\sub\\deep\\cache").c_str())) << row.value;
    for (const std::string& name : treeContent) {
      const bool gone = std::find(row.gone.begin(), row.gone.end(), name) != row.gone.end();
      EXPECT_EQ(!gone, Exists((folder_ + "\\" + name).c_str())) << row.value << " " << name;
    }
    RemoveOnHost(folder_ + "\\dest");
  }
}

}  // namespace
