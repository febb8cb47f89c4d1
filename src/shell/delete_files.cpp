#include "shell/delete_files.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "core/charset.h"
#include "core/grow_array.h"
#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_answer.h"
#include "fs/system_paths.h"
#include "fs/wide_path.h"
#include "shell/real_place.h"
#include "shell/sfx_main.h"

namespace {

constexpr int kPathSize = 1024;
// The scan keeps names of at most this many characters; one that reaches it may have been cut.
constexpr int kScanNameLimit = 1023;

// A wide path as the system's calls take it: the wide name on the NT family, its ANSI form on the
// Windows 9x family (empty, reaching nothing, where it has none).
class SystemName {
public:
  explicit SystemName(const wchar_t* path) : wide_(path)
  {
    ansi_[0] = 0;
    if (QueryNtVersion() == 0) {
      wide_ = nullptr;
      if (!WideToAnsi(path, ansi_, kPathSize))
        ansi_[0] = 0;
    }
  }
  const char* Ansi() const { return ansi_; }
  const wchar_t* Wide() const { return wide_; }

private:
  char ansi_[kPathSize];
  const wchar_t* wide_;
};

bool RemoveFolderByName(const SystemName& name)
{
  return (name.Wide() ? RemoveDirectoryW(name.Wide()) : RemoveDirectoryA(name.Ansi())) != 0;
}

bool MoveByName(const SystemName& from, const SystemName& to)
{
  return (from.Wide() ? MoveFileW(from.Wide(), to.Wide()) : MoveFileA(from.Ansi(), to.Ansi())) != 0;
}

// The full form of a name in which the wide calls take names past MAX_PATH and as they stand:
// "\\?\C:\dir\name" or "\\?\UNC\server\share\name". The Windows 9x family has no such form; the
// full path is the name there.
bool LongPathOf(const char* name, WideText* path)
{
  wchar_t wide[kPathSize];
  if (!AnsiToWide(name, wide, kPathSize))
    return false;
  if (QueryNtVersion() == 0) {
    SetWide(path, wide, lstrlenW(wide));
    return true;
  }
  return ::LongPathOf(wide, 0, path);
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

// Whether the name that an ANSI path gives is a link.
bool IsLinkPath(const char* path)
{
  wchar_t wide[kPathSize];
  return AnsiToWide(path, wide, kPathSize) && IsLinkEntry(wide, GetFileAttributesA(path));
}

// Whether a full path goes through a link below its first prefixLength characters.
bool PassesThroughLink(const char* full, int prefixLength)
{
  return AnyFolderAbove(full, static_cast<size_t>(prefixLength), IsLinkPath);
}

// A drive or share root by its text, or a folder that only leads to one. Where the module cannot
// tell where the folder leads, it counts as a root.
bool IsRootFolder(const char* folder)
{
  char root[kPathSize + 1];
  CopyPathRoot(folder, root);
  AppendBackslash(root, sizeof root);
  if (lstrlenA(folder) < 4 || lstrlenA(root) >= lstrlenA(folder))
    return true;
  // Without final paths the system's links are all marked: a folder reached through none is what
  // its text says.
  if (!CanReadFinalPaths())
    return IsLinkPath(folder) || PassesThroughLink(folder, 0);
  WideText place;
  return !gLinkCalls.ReadFinalPath(folder, nullptr, &place) || IsRootPath(place.Buffer);
}

// A file in use is renamed to the first free "name.N.tmp" and, on the NT family, removed at the
// next restart.
void MoveAside(const wchar_t* name)
{
  WideText aside;
  for (int n = 0;; ++n) {
    char suffix[24];
    wchar_t wideSuffix[24];
    wsprintfA(suffix, ".%d.tmp", n);
    AnsiToWide(suffix, wideSuffix, 24);
    SetWide(&aside, name, lstrlenW(name));
    AppendWide(&aside, wideSuffix);
    const SystemName candidate(aside.Buffer);
    if (!PathExists(candidate.Ansi(), candidate.Wide()))
      break;
  }
  if (MoveByName(SystemName(name), SystemName(aside.Buffer)) && QueryNtVersion() != 0)
    MoveFileExW(aside.Buffer, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// The name-based calls act on a link itself only where the system opens the link as a file of its
// own; where it takes every link for its target, they would remove the target instead. Links are
// made on the NT family only, where the wide calls serve.
void RemoveLink(const wchar_t* name, bool isFolder)
{
  FileIdentity link, target;
  if (!gLinkCalls.ReadIdentity("", name, true, &link))
    return;
  if (gLinkCalls.ReadIdentity("", name, false, &target) && SameFile(link, target))
    return;
  if (isFolder)
    gLinkCalls.RemoveFolderLink(name);
  else
    gLinkCalls.RemoveFileLink(name);
}

// One folder's entries other than "." and "..": by the wide calls on the NT family, by the ANSI
// ones on the Windows 9x family.
class FolderEntries {
public:
  FolderEntries() : handle_(INVALID_HANDLE_VALUE), started_(false) {}
  ~FolderEntries()
  {
    if (handle_ != INVALID_HANDLE_VALUE)
      FindClose(handle_);
  }
  FolderEntries(const FolderEntries&) = delete;
  FolderEntries& operator=(const FolderEntries&) = delete;

  // The next entry of the folder whose search pattern is given; false at the end.
  bool Next(const wchar_t* pattern, WIN32_FIND_DATAW* found)
  {
    do {
      if (!Step(pattern, found))
        return false;
    } while (lstrcmpW(found->cFileName, L".") == 0 || lstrcmpW(found->cFileName, L"..") == 0);
    return true;
  }

private:
  bool Step(const wchar_t* pattern, WIN32_FIND_DATAW* found)
  {
    if (started_ && handle_ == INVALID_HANDLE_VALUE)
      return false;
    const bool first = !started_;
    started_ = true;
    if (QueryNtVersion() != 0) {
      if (first)
        return (handle_ = FindFirstFileW(pattern, found)) != INVALID_HANDLE_VALUE;
      return FindNextFileW(handle_, found) != 0;
    }
    WIN32_FIND_DATAA data;
    if (first) {
      handle_ = FindFirstFileA(SystemName(pattern).Ansi(), &data);
      if (handle_ == INVALID_HANDLE_VALUE)
        return false;
    } else if (!FindNextFileA(handle_, &data)) {
      return false;
    }
    found->dwFileAttributes = data.dwFileAttributes;
    return AnsiToWide(data.cFileName, found->cFileName, MAX_PATH);
  }

  HANDLE handle_;
  bool started_;
};

// One folder of a tree walk, on the heap: a deep tree must not exhaust the stack.
struct TreeLevel {
  TreeLevel* Parent;
  int Length;  // of the folder's path in the walk's path
  FolderPlace Place;
  FolderEntries Entries;
  WIN32_FIND_DATAW Found;

  TreeLevel(TreeLevel* parent, const FolderPlace& above, const WideText& path, int aboveLength)
      : Parent(parent), Length(WideLength(path)), Place(above, path.Buffer, aboveLength)
  {
  }
};

// The level of the folder at path, found in the folder of above, whose path is its first
// aboveLength characters.
TreeLevel* EnterLevel(TreeLevel* parent, const FolderPlace& above, const WideText& path, int aboveLength)
{
  void* memory = MemAlloc(sizeof(TreeLevel));
  return memory ? new (memory) TreeLevel(parent, above, path, aboveLength) : nullptr;
}

TreeLevel* LeaveLevel(TreeLevel* level)
{
  TreeLevel* parent = level->Parent;
  level->~TreeLevel();
  MemFree(level);
  return parent;
}

bool NextInLevel(TreeLevel* level, WideText* path)
{
  AppendWideName(path, L"*");
  const bool found = level->Entries.Next(path->Buffer, &level->Found);
  CutWide(path, level->Length);
  return found;
}

// Takes the entry found at level, whose name path now ends in: a link goes as a link or stays, a
// file goes, a folder is entered; the files of the archive and every name whose real place cannot
// be told stay. Answers the level that the walk goes on with.
TreeLevel* TakeEntry(TreeLevel* level, const WideText& path, const ArchiveFileSet* archive)
{
  const wchar_t* found = level->Found.cFileName;
  const DWORD attributes = level->Found.dwFileAttributes;
  // A found name that holds a separator (a Unix name under Wine) names no entry of the folder.
  if (std::wcschr(found, L'\\'))
    return level;
  if (IsLinkEntry(path.Buffer, attributes)) {
    RemoveLink(path.Buffer, IsFolderAttributes(attributes));
    return level;
  }
  const SystemName name(path.Buffer);
  if (!level->Place.LiesHere(path.Buffer, found) || (archive && archive->IsOne(name.Ansi(), name.Wide())))
    return level;
  ClearAttributes(name.Ansi(), name.Wide());
  if (!IsFolderAttributes(attributes)) {
    DeleteByName(name.Ansi(), name.Wide());
    return level;
  }
  TreeLevel* inner = EnterLevel(level, level->Place, path, level->Length);
  return inner ? inner : level;
}

// Removes the folder at path (in its long form) with its content, as TakeEntry takes each entry;
// answers whether the folder went. The folder lies in the folder of above, whose path is the first
// aboveLength characters of path. The path is the walk's own text, back to the folder at the end.
bool DeleteTree(WideText* path, const FolderPlace& above, int aboveLength, const ArchiveFileSet* archive)
{
  TreeLevel* level = EnterLevel(nullptr, above, *path, aboveLength);
  bool removed = false;
  while (level) {
    if (!NextInLevel(level, path)) {
      const bool gone = RemoveFolderByName(SystemName(path->Buffer));
      level = LeaveLevel(level);
      if (level)
        CutWide(path, level->Length);
      else
        removed = gone;
      continue;
    }
    AppendWideName(path, level->Found.cFileName);
    TreeLevel* next = TakeEntry(level, *path, archive);
    if (next != level)
      level = next;
    else
      CutWide(path, level->Length);
  }
  return removed;
}

// The long form of a scanned entry: folder (in its long form) and the name found, which begins at
// foundAt in the names of the scan. False for a name that the scan may have cut, and for a found
// name that holds a separator (a Unix name under Wine), which names no entry of the folder.
bool EntryPath(const WideText& folder, const ScanEntry& entry, int foundAt, WideText* path, const wchar_t** found)
{
  wchar_t converted[kPathSize];
  const wchar_t* name = entry.WideName;
  if (name[0] == 0) {
    if (!AnsiToWide(entry.Name, converted, kPathSize))
      return false;
    name = converted;
  }
  if (lstrlenW(name) >= kScanNameLimit || lstrlenA(entry.Name) >= kScanNameLimit ||
      FindNamePartW(name) != name + foundAt)
    return false;
  SetWide(path, folder.Buffer, WideLength(folder));
  AppendWideName(path, name + foundAt);
  *found = path->Buffer + WideLength(*path) - lstrlenW(name + foundAt);
  return true;
}

}  // namespace

bool DeleteFolderTree(const char* folder)
{
  WideText path;
  if (!LongPathOf(folder, &path))
    return false;
  WideText above;
  SetWide(&above, path.Buffer, static_cast<int>(FindNamePartW(path.Buffer) - path.Buffer));
  const FolderPlace place(above.Buffer);
  return DeleteTree(&path, place, WideLength(above), nullptr);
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
  int prefixLength = lstrlenA(prefix);
  if (prefixLength + lstrlenA(value) >= kPathSize)
    return false;
  lstrcpyA(mask, prefix);
  lstrcatA(mask, value);

  // '..' components are resolved the way the file system will resolve them. The full path begins
  // with the folder's own bytes unless it left the folder, so an exact comparison decides. A link
  // on the way would lead out again.
  char full[kPathSize];
  char* namePart = nullptr;
  DWORD length = GetFullPathNameA(mask, kPathSize, full, &namePart);
  if (length == 0 || length >= static_cast<DWORD>(kPathSize))
    return false;
  return static_cast<int>(length) > prefixLength && std::memcmp(full, prefix, static_cast<size_t>(prefixLength)) == 0 &&
         !PassesThroughLink(full, prefixLength);
}

void DeleteScriptFiles(const char* value)
{
  char folder[kPathSize];
  if (!ReadCurrentFolder(folder, kPathSize))
    return;
  char mask[kPathSize];
  if (!MakeDeleteMask(folder, value, mask))
    return;
  char maskFolder[kPathSize];
  lstrcpyA(maskFolder, mask);
  CutNameFromPath(maskFolder);
  WideText folderPath;
  if (!LongPathOf(maskFolder, &folderPath))
    return;
  auto entry = static_cast<ScanEntry*>(MemAlloc(sizeof(ScanEntry)));
  if (!entry)
    return;
  const FolderPlace place(folderPath.Buffer);
  // The running module and the volumes of its archive stay, whatever name reaches them.
  const ArchiveFileSet archive(gModulePath, gModuleOldNumbering);

  // Folders are removed with their content, except by a wildcard from a drive or share root. NT 4
  // removes none: there a folder only takes the rename below.
  const bool foldersWithContent = QueryNtVersion() != 4;
  const bool rootGuard = HasWildcards(value, nullptr) && IsRootFolder(folder);
  FolderScan scan;
  scan.SelectMask(mask);
  const int foundAt = static_cast<int>(FindNamePartW(scan.WideMask) - scan.WideMask);
  WideText path;
  while (scan.NextEntry(entry)) {
    // The guard comes first, so that a refused folder keeps its attributes too.
    if (entry->IsFolder && foldersWithContent && rootGuard)
      break;
    const wchar_t* found = nullptr;
    if (!EntryPath(folderPath, *entry, foundAt, &path, &found))
      continue;
    // A link goes as a link or stays; nothing is done through it.
    if (IsLinkEntry(path.Buffer, entry->Attributes)) {
      RemoveLink(path.Buffer, entry->IsFolder);
      continue;
    }
    const SystemName name(path.Buffer);
    if (!place.LiesHere(path.Buffer, found) || archive.IsOne(name.Ansi(), name.Wide()))
      continue;
    ClearAttributes(name.Ansi(), name.Wide());
    // A folder that keeps something (a link, a file in use, a name whose place cannot be told)
    // stays under its own name: the removal at the next restart could not take it either.
    if (entry->IsFolder && foldersWithContent) {
      DeleteTree(&path, place, WideLength(folderPath), &archive);
      continue;
    }
    if (PathExists(name.Ansi(), name.Wide()) && !DeleteByName(name.Ansi(), name.Wide()) &&
        !(entry->IsFolder && archive.HasFileIn(name.Ansi(), name.Wide())))
      MoveAside(path.Buffer);
  }
  MemFree(entry);
}
