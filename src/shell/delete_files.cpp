#include "shell/delete_files.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "core/charset.h"
#include "core/grow_array.h"
#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "shell/sfx_main.h"

const LinkCalls kSystemLinkCalls = {
    ReadIdentity,
    [](const wchar_t* name) { return RemoveDirectoryW(name) != 0; },
    [](const wchar_t* name) { return DeleteFileW(name) != 0; },
};
LinkCalls gLinkCalls = kSystemLinkCalls;

namespace {

constexpr int kPathSize = 1024;
// The scan keeps names of at most this many characters; one that reaches it may have been cut.
constexpr int kScanNameLimit = 1023;

// A terminated wide text whose Count includes the terminator.
using WideText = GrowArray<wchar_t>;

int TextLength(const WideText& text)
{
  return text.Count - 1;
}

void SetText(WideText* text, const wchar_t* source, int length)
{
  text->SetCount(length + 1);
  std::memcpy(text->Buffer, source, static_cast<size_t>(length) * sizeof(wchar_t));
  text->Buffer[length] = 0;
}

void AppendText(WideText* text, const wchar_t* tail)
{
  const int at = TextLength(*text);
  const int length = lstrlenW(tail);
  text->SetCount(at + length + 1);
  std::memcpy(text->Buffer + at, tail, (static_cast<size_t>(length) + 1) * sizeof(wchar_t));
}

void CutText(WideText* text, int length)
{
  text->SetCount(length + 1);
  text->Buffer[length] = 0;
}

// folder, a separator unless it ends in one, and name.
void AppendName(WideText* path, const wchar_t* name)
{
  if (TextLength(*path) > 0 && path->Buffer[TextLength(*path) - 1] != L'\\')
    AppendText(path, L"\\");
  AppendText(path, name);
}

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
    SetText(path, wide, lstrlenW(wide));
    return true;
  }
  const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
  if (needed == 0)
    return false;
  WideText full;
  full.CreateSized(static_cast<int32_t>(needed));
  const DWORD length = GetFullPathNameW(wide, needed, full.Buffer, nullptr);
  if (length == 0 || length >= needed)
    return false;
  const wchar_t* rest = full.Buffer;
  if (rest[0] == L'\\' && rest[1] == L'\\' && (rest[2] == L'?' || rest[2] == L'.') && rest[3] == L'\\') {
    SetText(path, rest, static_cast<int>(length));
  } else if (rest[0] == L'\\' && rest[1] == L'\\') {
    SetText(path, L"\\\\?\\UNC", 7);
    AppendText(path, rest + 1);
  } else {
    SetText(path, L"\\\\?\\", 4);
    AppendText(path, rest);
  }
  return true;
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

bool IsLinkAttributes(DWORD attributes)
{
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether a full path goes through a link below its first prefixLength characters.
bool PassesThroughLink(const char* full, int prefixLength)
{
  char path[kPathSize];
  lstrcpynA(path, full, kPathSize);
  for (int length = lstrlenA(path);;) {
    CutNameFromPath(path);
    const int cut = lstrlenA(path);
    if (cut == length || cut < prefixLength)
      return false;
    length = cut;
    if (IsLinkAttributes(GetFileAttributesA(path)))
      return true;
  }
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
    return IsLinkAttributes(GetFileAttributesA(folder)) || PassesThroughLink(folder, 0);
  WideText place;
  return !ReadFinalPath(folder, nullptr, &place) || IsRootPath(place.Buffer);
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
    SetText(&aside, name, lstrlenW(name));
    AppendText(&aside, wideSuffix);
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

// Where the entries of one folder lie for real, to catch links that the system does not mark.
class FolderPlace {
public:
  explicit FolderPlace(const wchar_t* folder) : checks_(CanReadFinalPaths()), known_(false)
  {
    if (checks_)
      known_ = ReadFinalPath("", folder, &path_);
  }

  // Whether the entry name (this folder and found) reaches the entry found here, not something
  // that a link without the link mark points at. False where the system cannot tell.
  bool Holds(const wchar_t* entry, const wchar_t* found) const
  {
    if (!checks_)
      return true;
    WideText reached;
    if (!known_ || !ReadFinalPath("", entry, &reached))
      return false;
    WideText expected;
    SetText(&expected, path_.Buffer, TextLength(path_));
    AppendName(&expected, found);
    const size_t length = static_cast<size_t>(TextLength(expected));
    return static_cast<size_t>(lstrlenW(reached.Buffer)) == length &&
           std::memcmp(reached.Buffer, expected.Buffer, length * sizeof(wchar_t)) == 0;
  }

private:
  bool checks_;
  bool known_;
  WideText path_;
};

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

  TreeLevel(TreeLevel* parent, const WideText& path) : Parent(parent), Length(TextLength(path)), Place(path.Buffer) {}
};

TreeLevel* EnterLevel(TreeLevel* parent, const WideText& path)
{
  void* memory = MemAlloc(sizeof(TreeLevel));
  return memory ? new (memory) TreeLevel(parent, path) : nullptr;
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
  AppendName(path, L"*");
  const bool found = level->Entries.Next(path->Buffer, &level->Found);
  CutText(path, level->Length);
  return found;
}

// Removes the folder at path (in its long form) with its content, the files of the archive and
// every name whose real place cannot be told excepted; answers whether the folder went. The path
// is the walk's own text, back to the folder at the end.
bool DeleteTree(WideText* path, const ArchiveFileSet* archive)
{
  TreeLevel* level = EnterLevel(nullptr, *path);
  bool removed = false;
  while (level) {
    if (!NextInLevel(level, path)) {
      const bool gone = RemoveFolderByName(SystemName(path->Buffer));
      level = LeaveLevel(level);
      if (level)
        CutText(path, level->Length);
      else
        removed = gone;
      continue;
    }
    AppendName(path, level->Found.cFileName);
    const DWORD attributes = level->Found.dwFileAttributes;
    const SystemName name(path->Buffer);
    if (IsLinkAttributes(attributes)) {
      RemoveLink(path->Buffer, IsFolderAttributes(attributes));
    } else if (level->Place.Holds(path->Buffer, level->Found.cFileName) &&
               !(archive && archive->IsOne(name.Ansi(), name.Wide()))) {
      ClearAttributes(name.Ansi(), name.Wide());
      if (IsFolderAttributes(attributes)) {
        if (TreeLevel* inner = EnterLevel(level, *path)) {
          level = inner;
          continue;
        }
      } else {
        DeleteByName(name.Ansi(), name.Wide());
      }
    }
    CutText(path, level->Length);
  }
  return removed;
}

// The long form of a scanned entry: folder (in its long form) and the name found. False for a name
// that the scan may have cut.
bool EntryPath(const WideText& folder, const ScanEntry& entry, WideText* path, const wchar_t** found)
{
  wchar_t converted[kPathSize];
  const wchar_t* name = entry.WideName;
  if (name[0] == 0) {
    if (!AnsiToWide(entry.Name, converted, kPathSize))
      return false;
    name = converted;
  }
  if (lstrlenW(name) >= kScanNameLimit || lstrlenA(entry.Name) >= kScanNameLimit)
    return false;
  SetText(path, folder.Buffer, TextLength(folder));
  AppendName(path, FindNamePartW(name));
  *found = path->Buffer + TextLength(*path) - lstrlenW(FindNamePartW(name));
  return true;
}

}  // namespace

bool DeleteFolderTree(const char* folder)
{
  WideText path;
  return LongPathOf(folder, &path) && DeleteTree(&path, nullptr);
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
  const ArchiveFileSet archive(gModulePath);

  // Folders are removed with their content, except by a wildcard from a drive or share root. NT 4
  // removes none: there a folder only takes the rename below.
  const bool foldersWithContent = QueryNtVersion() != 4;
  const bool rootGuard = HasWildcards(value, nullptr) && IsRootFolder(folder);
  FolderScan scan;
  scan.SelectMask(mask);
  WideText path;
  while (scan.NextEntry(entry)) {
    // The guard comes first, so that a refused folder keeps its attributes too.
    if (entry->IsFolder && foldersWithContent && rootGuard)
      break;
    const wchar_t* found = nullptr;
    if (!EntryPath(folderPath, *entry, &path, &found))
      continue;
    // A link goes as a link or stays; nothing is done through it.
    if (IsLinkAttributes(entry->Attributes)) {
      RemoveLink(path.Buffer, entry->IsFolder);
      continue;
    }
    const SystemName name(path.Buffer);
    if (!place.Holds(path.Buffer, found) || archive.IsOne(name.Ansi(), name.Wide()))
      continue;
    ClearAttributes(name.Ansi(), name.Wide());
    // A folder that keeps something (a link, a file in use, a name whose place cannot be told)
    // stays under its own name: the removal at the next restart could not take it either.
    if (entry->IsFolder && foldersWithContent) {
      DeleteTree(&path, &archive);
      continue;
    }
    if (PathExists(name.Ansi(), name.Wide()) && !DeleteByName(name.Ansi(), name.Wide()) &&
        !(entry->IsFolder && archive.IsInside(name.Ansi(), name.Wide())))
      MoveAside(path.Buffer);
  }
  MemFree(entry);
}
