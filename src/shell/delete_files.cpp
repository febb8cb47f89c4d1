#include "shell/delete_files.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "core/grow_array.h"
#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_handle.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "fs/wide_path.h"
#include "shell/real_place.h"
#include "shell/sfx_main.h"

namespace {

constexpr int kPathSize = 1024;
// Far more ".N.tmp" names than one file ever meets; the search ends even when every rename fails.
constexpr int kAsideLimit = 100000;

DeleteRun* gDeleteRun = nullptr;

// The wide form of an ANSI text, where every byte of it belongs to a whole character of the code
// page: a text that would take a substitute names nothing.
bool ExactWide(const char* text, WideText* wide)
{
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0)
    return false;
  wide->SetCount(units);
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide->Buffer, units) == units;
}

// A drive root ("C:\") or the root of a network share ("\\server\share\"), by its text. A path
// of neither form cannot be judged, and counts as a root.
bool IsRootPath(const wchar_t* path)
{
  if (path[0] != 0 && path[1] == L':')
    return path[2] == 0 || (path[2] == L'\\' && path[3] == 0);
  if (path[0] != L'\\' || path[1] != L'\\')
    return true;
  int inner = 0;
  for (const wchar_t* p = path + 2; *p; ++p) {
    if (*p == L'\\' && p[1] != 0)
      ++inner;
  }
  return inner <= 1;
}

// Whether the name that an ANSI path gives is marked as a link.
bool IsLinkPath(const char* path)
{
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A drive or share root by its text, or a folder that only leads to one, by its place. Where the
// module cannot tell where the folder leads, it counts as a root.
bool IsRootFolder(const char* folder, const FolderPlace& place)
{
  char root[kPathSize + 1];
  CopyPathRoot(folder, root);
  AppendBackslash(root, sizeof root);
  if (lstrlenA(folder) < 4 || lstrlenA(root) >= lstrlenA(folder))
    return true;
  // The Windows 9x family makes no links.
  if (QueryNtVersion() == 0)
    return false;
  // Without final paths the system's links are all marked: a folder reached through none is what
  // its text says.
  if (!CanReadFinalPaths())
    return IsLinkPath(folder) || AnyFolderAbove(folder, 0, IsLinkPath);
  const GrowArray<wchar_t>* path = place.FinalPath();
  return !path || IsRootPath(path->Buffer);
}

}  // namespace

// What every Delete line of a run deletes in.
struct DeleteRun::Destination {
  explicit Destination(const char* text)
      : Handle(QueryNtVersion() != 0 ? OpenCurrentFolder() : nullptr), Place(Handle),
        Archive(gModulePath, gModuleOldNumbering)
  {
    lstrcpynA(Text, text, kPathSize);
    Root = IsRootFolder(Text, Place);
  }
  ~Destination()
  {
    if (Handle)
      CloseHandle(Handle);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // The current folder, in an ANSI form that leads to it: the folder that values are relative to.
  char Text[kPathSize];
  // The folder that the run entered, open for passage; null on the Windows 9x family.
  HANDLE Handle;
  FolderPlace Place;
  bool Root;
  // The running module and the volumes of its archive stay, whatever name reaches them.
  const ArchiveFileSet Archive;
};

namespace {

using Destination = DeleteRun::Destination;

// ---- The NT family: every name looked up once, through the handle of the folder that holds it.

// An entry of a folder's listing opened through the folder's handle, and what it is to the deletion.
struct Entry {
  Entry() : Handle(nullptr), Facts(), Kind(EntryKind::Stays) {}
  ~Entry()
  {
    if (Handle)
      CloseHandle(Handle);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  HANDLE Release()
  {
    HANDLE handle = Handle;
    Handle = nullptr;
    return handle;
  }

  HANDLE Handle;
  EntryFacts Facts;
  EntryKind Kind;
};

// Opens the entry that the listing of the folder (open as folder, its place given) stands at, and
// judges it: a link opened as itself, or a file or folder that lies in the folder under the listed
// name and is none of the archive's files. Everything else stays.
void OpenListed(HANDLE folder, const FolderPlace& place, const FolderListing& listing, const ArchiveFileSet* archive,
                Entry* entry)
{
  const wchar_t* name = listing.Name();
  // A listed name that holds a separator (a Unix name under Wine) names no entry of the folder.
  if (std::wcschr(name, L'\\'))
    return;
  const uint32_t listed = listing.Attributes();
  entry->Handle = gLinkCalls.OpenEntry(folder, name, IsFolderAttributes(listed) ? EntryUse::Folder : EntryUse::File);
  if (!entry->Handle || !gLinkCalls.ReadFacts(entry->Handle, &entry->Facts))
    return;
  const EntryKind kind = JudgeEntry(listed, entry->Facts);
  if (kind == EntryKind::Link ||
      (kind != EntryKind::Stays && place.LiesHere(entry->Handle, name) && !(archive && archive->IsOne(entry->Facts.Identity))))
    entry->Kind = kind;
}

// One folder of a tree walk, on the heap: a deep tree must not exhaust the stack. The handle that
// the folder was judged by lists it, opens its entries and deletes it at the end.
struct TreeLevel {
  // The first folder of a walk, checked up to its root.
  TreeLevel(HANDLE folder, const EntryFacts& facts)
      : Parent(nullptr), Folder(folder), Facts(facts), Place(folder), Listing(folder, nullptr)
  {
  }
  // A folder found under name in the folder of parent.
  TreeLevel(TreeLevel* parent, HANDLE folder, const EntryFacts& facts, const FolderPlace& above, HANDLE aboveFolder,
            const wchar_t* name)
      : Parent(parent), Folder(folder), Facts(facts), Place(above, aboveFolder, folder, name), Listing(folder, nullptr)
  {
  }
  ~TreeLevel() { CloseHandle(Folder); }
  TreeLevel(const TreeLevel&) = delete;
  TreeLevel& operator=(const TreeLevel&) = delete;

  TreeLevel* Parent;
  HANDLE Folder;
  EntryFacts Facts;
  FolderPlace Place;
  FolderListing Listing;
};

TreeLevel* EnterLevel(TreeLevel* parent, Entry* entry, const FolderPlace& above, HANDLE aboveFolder,
                      const wchar_t* name)
{
  void* memory = MemAlloc(sizeof(TreeLevel));
  if (!memory)
    return nullptr;
  const EntryFacts facts = entry->Facts;
  return new (memory) TreeLevel(parent, entry->Release(), facts, above, aboveFolder, name);
}

TreeLevel* LeaveLevel(TreeLevel* level)
{
  TreeLevel* parent = level->Parent;
  level->~TreeLevel();
  MemFree(level);
  return parent;
}

// Takes the entry that level's listing stands at: a link goes as a link, a file goes, a folder is
// entered; what cannot be told stays. Answers the level that the walk goes on with.
TreeLevel* TakeEntry(TreeLevel* level, const ArchiveFileSet* archive)
{
  Entry entry;
  OpenListed(level->Folder, level->Place, level->Listing, archive, &entry);
  if (entry.Kind == EntryKind::Folder) {
    if (TreeLevel* inner = EnterLevel(level, &entry, level->Place, level->Folder, level->Listing.Name()))
      return inner;
  } else if (entry.Kind != EntryKind::Stays) {
    MarkEntryForDeletion(entry.Handle, entry.Facts);
  }
  return level;
}

// Removes the folder that the walk's first level holds with its content, each entry as TakeEntry
// takes it; answers whether the folder was marked for deletion (it goes when its handle closes,
// here). A folder that keeps something stays under its own name.
bool DeleteTree(TreeLevel* level, const ArchiveFileSet* archive)
{
  bool marked = false;
  while (level) {
    if (level->Listing.Next()) {
      level = TakeEntry(level, archive);
      continue;
    }
    const bool last = level->Parent == nullptr;
    const bool gone = level->Listing.Ended() && MarkEntryForDeletion(level->Folder, level->Facts);
    level = LeaveLevel(level);
    if (last)
      marked = gone;
  }
  return marked;
}

// The folder that a value's mask lies in, reached from the destination one folder at a time, each
// through the handle of the folder before it.
class MaskFolder {
public:
  explicit MaskFolder(Destination& destination)
      : handle_(OpenAgain(destination.Handle, EntryUse::Passage)), place_(&destination.Place), ownPlace_(false)
  {
  }
  ~MaskFolder()
  {
    if (handle_)
      CloseHandle(handle_);
    DropPlace();
  }
  MaskFolder(const MaskFolder&) = delete;
  MaskFolder& operator=(const MaskFolder&) = delete;

  // Passes into the folder named name: one entry of the folder that the listing gives for it,
  // which opens as a folder, no link. False where there is none such, or more than one.
  bool Pass(const wchar_t* name)
  {
    if (!handle_ || HasWildcards(nullptr, name))
      return false;
    FolderListing listing(handle_, name);
    if (!listing.Next())
      return false;
    wchar_t found[FolderListing::kNameSize + 1];
    lstrcpynW(found, listing.Name(), FolderListing::kNameSize + 1);
    const uint32_t listed = listing.Attributes();
    // Two names that the system takes for the same (Wine lists a Unix name in two cases) reach no
    // one folder.
    if (listing.Next() || !listing.Ended())
      return false;
    Entry entry;
    entry.Handle = gLinkCalls.OpenEntry(handle_, found, EntryUse::Passage);
    if (!entry.Handle || !gLinkCalls.ReadFacts(entry.Handle, &entry.Facts) ||
        JudgeEntry(listed, entry.Facts) != EntryKind::Folder)
      return false;
    void* memory = MemAlloc(sizeof(FolderPlace));
    if (!memory)
      return false;
    FolderPlace* inner = new (memory) FolderPlace(*place_, handle_, entry.Handle, found);
    DropPlace();
    place_ = inner;
    ownPlace_ = true;
    CloseHandle(handle_);
    handle_ = entry.Release();
    return true;
  }

  HANDLE Handle() const { return handle_; }
  const FolderPlace& Place() const { return *place_; }

private:
  void DropPlace()
  {
    if (!ownPlace_)
      return;
    place_->~FolderPlace();
    MemFree(place_);
    ownPlace_ = false;
  }

  HANDLE handle_;
  FolderPlace* place_;
  bool ownPlace_;
};

// Removes the name of a file in use at the next restart, by the path that its new name has in the
// folder: the folder's final path where the system reads one, else its text.
void ScheduleRemoval(const MaskFolder& folder, const char* folderText, const wchar_t* name)
{
  WideText path;
  if (const GrowArray<wchar_t>* final = folder.Place().FinalPath()) {
    LongFormOf(final->Buffer, WideLength(*final), &path);
  } else {
    WideText text;
    if (!ExactWide(folderText, &text) || !LongPathOf(text.Buffer, 0, &path))
      return;
  }
  AppendWideName(&path, name);
  MoveFileExW(path.Buffer, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// A file in use is renamed, through its handle, to the first free "name.N.tmp" of its folder and
// removed at the next restart.
void MoveAside(HANDLE entry, const MaskFolder& folder, const char* folderText, const wchar_t* name)
{
  WideText aside;
  for (int n = 0; n < kAsideLimit; ++n) {
    wchar_t suffix[24];
    wsprintfW(suffix, L".%d.tmp", n);
    SetWide(&aside, name, lstrlenW(name));
    AppendWide(&aside, suffix);
    const long status = RenameEntry(entry, folder.Handle(), aside.Buffer);
    if (status == 0)
      ScheduleRemoval(folder, folderText, aside.Buffer);
    if (!IsNameTaken(status))
      return;
  }
}

// Takes the entry that the mask's listing stands at: a link goes as a link, a file goes or is moved
// aside when it is in use, a folder goes with its content (on NT 4 it is moved aside).
void TakeMatch(const MaskFolder& folder, const FolderListing& listing, const Destination& destination,
               const char* folderText)
{
  Entry entry;
  OpenListed(folder.Handle(), folder.Place(), listing, &destination.Archive, &entry);
  switch (entry.Kind) {
  case EntryKind::Stays:
    return;
  case EntryKind::Link:
    MarkEntryForDeletion(entry.Handle, entry.Facts);
    return;
  case EntryKind::File:
    if (!MarkEntryForDeletion(entry.Handle, entry.Facts))
      MoveAside(entry.Handle, folder, folderText, listing.Name());
    return;
  case EntryKind::Folder:
    // NT 4 removes no folder with its content; a folder that holds one of the archive's files
    // stays where it is.
    if (QueryNtVersion() == 4) {
      if (!destination.Archive.HasFileIn(entry.Facts.Identity))
        MoveAside(entry.Handle, folder, folderText, listing.Name());
      return;
    }
    if (TreeLevel* level = EnterLevel(nullptr, &entry, folder.Place(), folder.Handle(), listing.Name()))
      DeleteTree(level, &destination.Archive);
    return;
  }
}

// The mask of a listing as the system's own search would take it: "*.*" is every name, and "?"
// also matches no character before a dot or at the end.
void SystemMask(const wchar_t* mask, WideText* system)
{
  SetWide(system, mask, lstrlenW(mask));
  if (lstrcmpW(mask, L"*.*") == 0)
    CutWide(system, 1);
  for (int i = 0; i < WideLength(*system); ++i) {
    if (system->Buffer[i] == L'?')
      system->Buffer[i] = L'>';
  }
}

// The folders from the destination to the one that the mask lies in, "\\" between them, and the
// mask's name as written (a trailing dot or space means what it says): false where the mask's
// folder, resolved, is not the destination or below it.
bool SplitMask(const char* destination, const char* mask, WideText* folders, WideText* name)
{
  char folder[kPathSize];
  lstrcpyA(folder, mask);
  CutNameFromPath(folder);
  char full[kPathSize];
  char* namePart = nullptr;
  const DWORD length = GetFullPathNameA(folder, kPathSize, full, &namePart);
  const int base = lstrlenA(destination);
  const int root = destination[base - 1] == '\\' ? base - 1 : base;
  if (length == 0 || length >= static_cast<DWORD>(kPathSize) || static_cast<int>(length) < root ||
      std::memcmp(full, destination, static_cast<size_t>(root)) != 0 || (full[root] != 0 && full[root] != '\\'))
    return false;
  const char* below = full + root;
  while (*below == '\\')
    ++below;
  return ExactWide(below, folders) && ExactWide(FindNamePart(mask), name);
}

void DeleteThroughHandles(Destination& destination, const char* mask)
{
  WideText folders;
  WideText name;
  if (!SplitMask(destination.Text, mask, &folders, &name) || name.Buffer[0] == 0)
    return;
  MaskFolder folder(destination);
  for (wchar_t* component = folders.Buffer; component[0] != 0;) {
    wchar_t* separator = std::wcschr(component, L'\\');
    if (separator)
      *separator = 0;
    if (!folder.Pass(component))
      return;
    component = separator ? separator + 1 : component + lstrlenW(component);
  }
  if (!folder.Handle())
    return;
  char folderText[kPathSize];
  lstrcpyA(folderText, mask);
  CutNameFromPath(folderText);
  const bool rootGuard = HasWildcards(nullptr, name.Buffer) && destination.Root;
  WideText system;
  SystemMask(name.Buffer, &system);
  FolderListing listing(folder.Handle(), system.Buffer);
  while (listing.Next()) {
    // The guard comes first, so that a refused folder is left as it is.
    if (IsFolderAttributes(listing.Attributes()) && QueryNtVersion() != 4 && rootGuard)
      return;
    TakeMatch(folder, listing, destination, folderText);
  }
}

// ---- The Windows 9x family: no links, no handles on folders; names in their ANSI form, as listed.

struct AnsiLevel {
  AnsiLevel* Parent;
  HANDLE Search;
  int Length;  // of the folder's path
};

AnsiLevel* EnterAnsiLevel(AnsiLevel* parent, const char* path)
{
  auto level = static_cast<AnsiLevel*>(MemAlloc(sizeof(AnsiLevel)));
  if (level)
    *level = {parent, INVALID_HANDLE_VALUE, lstrlenA(path)};
  return level;
}

// The next entry but "." and ".." of the level's folder, whose path is the first Length bytes of
// path; false at the end.
bool NextAnsiEntry(AnsiLevel* level, char* path, WIN32_FIND_DATAA* found)
{
  for (;;) {
    if (level->Search == INVALID_HANDLE_VALUE) {
      if (level->Length + 2 >= kPathSize)
        return false;
      lstrcpyA(path + level->Length, "\\*");
      level->Search = FindFirstFileA(path, found);
      path[level->Length] = 0;
      if (level->Search == INVALID_HANDLE_VALUE)
        return false;
    } else if (!FindNextFileA(level->Search, found)) {
      return false;
    }
    if (lstrcmpA(found->cFileName, ".") != 0 && lstrcmpA(found->cFileName, "..") != 0)
      return true;
  }
}

// Removes the folder at path with its content by the names found; the archive's files stay, and
// so does every folder that keeps one.
bool DeleteAnsiTree(const char* folder, const ArchiveFileSet* archive)
{
  char path[kPathSize];
  lstrcpynA(path, folder, kPathSize);
  AnsiLevel* level = EnterAnsiLevel(nullptr, path);
  bool removed = false;
  while (level) {
    WIN32_FIND_DATAA found;
    if (!NextAnsiEntry(level, path, &found)) {
      if (level->Search != INVALID_HANDLE_VALUE)
        FindClose(level->Search);
      path[level->Length] = 0;
      const bool gone = RemoveDirectoryA(path) != 0;
      AnsiLevel* parent = level->Parent;
      MemFree(level);
      level = parent;
      if (level)
        path[level->Length] = 0;
      else
        removed = gone;
      continue;
    }
    if (level->Length + 1 + lstrlenA(found.cFileName) >= kPathSize)
      continue;
    path[level->Length] = '\\';
    lstrcpyA(path + level->Length + 1, found.cFileName);
    if (!(archive && archive->IsOne(path, nullptr))) {
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      if (IsFolderAttributes(found.dwFileAttributes)) {
        if (AnsiLevel* inner = EnterAnsiLevel(level, path)) {
          level = inner;
          continue;
        }
      } else {
        DeleteFileA(path);
      }
    }
    path[level->Length] = 0;
  }
  return removed;
}

// A file in use is renamed to the first free "name.N.tmp".
void MoveAsideByName(const char* name)
{
  char aside[kPathSize + 24];
  for (int n = 0; n < kAsideLimit; ++n) {
    wsprintfA(aside, "%s.%d.tmp", name, n);
    if (GetFileAttributesA(aside) == INVALID_FILE_ATTRIBUTES) {
      MoveFileA(name, aside);
      return;
    }
  }
}

void DeleteByNames(const Destination& destination, const char* mask, bool rootGuard)
{
  auto entry = static_cast<ScanEntry*>(MemAlloc(sizeof(ScanEntry)));
  if (!entry)
    return;
  FolderScan scan;
  scan.SelectMask(mask);
  while (scan.NextEntry(entry)) {
    if (entry->IsFolder && rootGuard)
      break;
    if (lstrlenA(entry->Name) >= kPathSize - 1 || destination.Archive.IsOne(entry->Name, nullptr))
      continue;
    SetFileAttributesA(entry->Name, FILE_ATTRIBUTE_NORMAL);
    if (entry->IsFolder)
      DeleteAnsiTree(entry->Name, &destination.Archive);
    else if (!DeleteFileA(entry->Name))
      MoveAsideByName(entry->Name);
  }
  MemFree(entry);
}

}  // namespace

DeleteRun::DeleteRun() : outer_(gDeleteRun), destination_(nullptr), tried_(false) { gDeleteRun = this; }

DeleteRun::~DeleteRun()
{
  if (destination_) {
    destination_->~Destination();
    MemFree(destination_);
  }
  gDeleteRun = outer_;
}

DeleteRun::Destination* DeleteRun::Reach()
{
  if (tried_)
    return destination_;
  tried_ = true;
  char text[kPathSize];
  if (!ReadCurrentFolder(text, kPathSize))
    return nullptr;
  if (void* memory = MemAlloc(sizeof(Destination)))
    destination_ = new (memory) Destination(text);
  return destination_;
}

bool MakeDeleteMask(const char* folder, const char* value, char* mask)
{
  // Absolute, root-relative, UNC and drive forms name places of their own, never the folder's.
  if (value[0] == '\\' || value[0] == '/' || (value[0] != 0 && value[1] == ':'))
    return false;
  char prefix[kPathSize];
  lstrcpynA(prefix, folder, kPathSize);
  if (!AppendBackslash(prefix, kPathSize))
    return false;
  const int prefixLength = lstrlenA(prefix);
  if (prefixLength + lstrlenA(value) >= kPathSize)
    return false;
  lstrcpyA(mask, prefix);
  lstrcatA(mask, value);

  // '..' components are resolved the way the file system will resolve them. The full path begins
  // with the folder's own bytes unless it left the folder, so an exact comparison decides.
  char full[kPathSize];
  char* namePart = nullptr;
  const DWORD length = GetFullPathNameA(mask, kPathSize, full, &namePart);
  return length != 0 && length < static_cast<DWORD>(kPathSize) && static_cast<int>(length) > prefixLength &&
         std::memcmp(full, prefix, static_cast<size_t>(prefixLength)) == 0;
}

void DeleteScriptFiles(const char* value)
{
  if (!gDeleteRun) {
    const DeleteRun run;
    DeleteScriptFiles(value);
    return;
  }
  Destination* destination = gDeleteRun->Reach();
  char mask[kPathSize];
  if (!destination || !MakeDeleteMask(destination->Text, value, mask))
    return;
  // Folders are removed with their content, except by a wildcard from a drive or share root.
  if (QueryNtVersion() == 0)
    DeleteByNames(*destination, mask, HasWildcards(value, nullptr) && destination->Root);
  else if (destination->Handle && CanOpenByHandle())
    DeleteThroughHandles(*destination, mask);
}

FolderRemoval RemoveFolderTree(const char* folder, const FileIdentity* identity)
{
  if (QueryNtVersion() == 0) {
    DeleteAnsiTree(folder, nullptr);
    return GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES ? FolderRemoval::Gone : FolderRemoval::Kept;
  }
  WideText wide;
  WideText path;
  if (!identity || !CanOpenByHandle() || !ExactWide(folder, &wide) || !LongPathOf(wide.Buffer, 0, &path))
    return FolderRemoval::Foreign;
  Entry entry;
  entry.Handle = OpenNamed(path.Buffer, EntryUse::Folder);
  if (!entry.Handle)
    return FolderRemoval::Kept;
  if (!gLinkCalls.ReadFacts(entry.Handle, &entry.Facts) || !SameFile(entry.Facts.Identity, *identity) ||
      (entry.Facts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return FolderRemoval::Foreign;
  void* memory = MemAlloc(sizeof(TreeLevel));
  if (!memory)
    return FolderRemoval::Kept;
  const EntryFacts facts = entry.Facts;
  DeleteTree(new (memory) TreeLevel(entry.Release(), facts), nullptr);
  return GetFileAttributesW(path.Buffer) == INVALID_FILE_ATTRIBUTES ? FolderRemoval::Gone : FolderRemoval::Kept;
}
