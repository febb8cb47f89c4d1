#include "shell/delete_files.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "shell/sfx_main.h"

namespace {

constexpr int kPathSize = 1024;

// A drive root or the root of a network share.
bool IsRootFolder(const char* folder)
{
  char root[kPathSize + 1];
  CopyPathRoot(folder, root);
  AppendBackslash(root, sizeof root);
  return lstrlenA(folder) < 4 || lstrlenA(root) >= lstrlenA(folder);
}

// A file in use is renamed to the first free "name.N.tmp" and, on the NT family, removed at the
// next restart.
void MoveAside(const char* name)
{
  char aside[kPathSize];
  // Room for the longest suffix, so that wsprintfA never cuts the name.
  if (lstrlenA(name) > kPathSize - 16)
    return;
  for (int n = 0;; ++n) {
    wsprintfA(aside, "%s.%d.tmp", name, n);
    if (!PathExists(aside, nullptr))
      break;
  }
  if (MoveFileA(name, aside) && QueryNtVersion() != 0)
    MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool IsLinkAttributes(DWORD attributes)
{
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The name-based calls act on a link itself only where the system opens the link as a file of its
// own; where it takes every link for its target, they would remove or move the target instead.
void RemoveLink(const ScanEntry& entry)
{
  FileIdentity link, target;
  if (!ReadIdentity(entry.Name, nullptr, true, &link))
    return;
  if (ReadIdentity(entry.Name, nullptr, false, &target) && SameFile(link, target))
    return;
  if (entry.IsFolder)
    RemoveDirectoryA(entry.Name);
  else
    DeleteFileA(entry.Name);
}

using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// The path of what a name reaches once every link on its way is followed, into kPathSize bytes.
// False where the system cannot tell (before Vista) or the name does not open.
bool ReadFinalPath(const char* name, char* path)
{
  // Looked up on each call: a function-local static would bring in the thread-safe guard and with
  // it much of the C++ runtime.
  const auto call = reinterpret_cast<FinalPathCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (!call)
    return false;
  HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD length = call(file, path, kPathSize, 0);
  CloseHandle(file);
  return length != 0 && length < static_cast<DWORD>(kPathSize);
}

// Where the entries of one folder lie for real, to catch links that the system does not mark.
struct FolderPlace {
  bool Known;
  char Path[kPathSize];

  explicit FolderPlace(const char* folder)
  {
    Known = ReadFinalPath(folder, Path);
    // A root ends in its separator, any other folder without one.
    if (Known && !AppendBackslash(Path, kPathSize))
      Known = false;
  }

  // Whether the entry's name reaches the entry in this folder, not something that a link
  // without the link attribute points at.
  bool Holds(const ScanEntry& entry) const
  {
    char reached[kPathSize];
    char expected[kPathSize];
    const char* name = FindNamePart(entry.Name);
    if (!Known || lstrlenA(Path) + lstrlenA(name) >= kPathSize || !ReadFinalPath(entry.Name, reached))
      return true;
    lstrcpyA(expected, Path);
    lstrcatA(expected, name);
    return CompareNoCase(reached, expected) == 0;
  }
};

// One level of a tree walk, on the heap: a deep tree must not exhaust the stack.
struct TreeLevel {
  FolderScan Scan;
  ScanEntry Entry;
  char Mask[kPathSize];
};

bool DeleteTree(const char* folder, const ArchiveFileSet* archive)
{
  void* memory = MemAlloc(sizeof(TreeLevel));
  if (!memory)
    return false;
  auto level = new (memory) TreeLevel;
  lstrcpynA(level->Mask, folder, kPathSize);
  if (AppendBackslash(level->Mask, kPathSize) && lstrlenA(level->Mask) + 1 < kPathSize) {
    lstrcatA(level->Mask, "*");
    const FolderPlace place(folder);
    level->Scan.SelectMask(level->Mask);
    while (level->Scan.NextEntry(&level->Entry)) {
      const ScanEntry& entry = level->Entry;
      if (IsLinkAttributes(entry.Attributes)) {
        RemoveLink(entry);
        continue;
      }
      if (!place.Holds(entry) || (archive && archive->IsOne(entry.Name, nullptr)))
        continue;
      ClearAttributes(entry.Name, nullptr);
      if (entry.IsFolder)
        DeleteTree(entry.Name, archive);
      else
        DeleteFileA(entry.Name);
    }
  }
  level->~TreeLevel();
  MemFree(memory);
  return RemoveDirectoryA(folder) != 0;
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

}  // namespace

bool DeleteFolderTree(const char* folder)
{
  return DeleteTree(folder, nullptr);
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
  auto entry = static_cast<ScanEntry*>(MemAlloc(sizeof(ScanEntry)));
  if (!entry)
    return;
  char maskFolder[kPathSize];
  lstrcpyA(maskFolder, mask);
  CutNameFromPath(maskFolder);
  const FolderPlace place(maskFolder);
  // The running module and the volumes of its archive stay, whatever name reaches them.
  const ArchiveFileSet archive(gModulePath);

  // Folders are removed with their content, except by a wildcard from a drive or share root. NT 4
  // removes none: there a folder only takes the rename below.
  const bool foldersWithContent = QueryNtVersion() != 4;
  const bool rootGuard = IsRootFolder(folder) && HasWildcards(value, nullptr);
  FolderScan scan;
  scan.SelectMask(mask);
  while (scan.NextEntry(entry)) {
    // The guard comes first, so that a refused folder keeps its attributes too.
    if (entry->IsFolder && foldersWithContent && rootGuard)
      break;
    // A link goes as a link or stays; nothing is done through it.
    if (IsLinkAttributes(entry->Attributes)) {
      RemoveLink(*entry);
      continue;
    }
    if (!place.Holds(*entry) || archive.IsOne(entry->Name, nullptr))
      continue;
    ClearAttributes(entry->Name, nullptr);
    if (entry->IsFolder && foldersWithContent)
      DeleteTree(entry->Name, &archive);
    if (PathExists(entry->Name, nullptr) && !DeleteFileA(entry->Name) &&
        !(entry->IsFolder && archive.IsInside(entry->Name, nullptr)))
      MoveAside(entry->Name);
  }
  MemFree(entry);
}
