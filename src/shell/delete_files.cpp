#include "shell/delete_files.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/charset.h"
#include "core/grow_array.h"
#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/volume_name.h"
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

struct FileIdentity {
  DWORD Volume;
  DWORD IndexHigh;
  DWORD IndexLow;
};

// A system without file indexes answers none, and nothing is taken for the same file.
bool ReadIdentity(const char* name, DWORD flags, FileIdentity* identity)
{
  HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION information = {};
  const bool read = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return read && (identity->IndexHigh != 0 || identity->IndexLow != 0);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
  return a.Volume == b.Volume && a.IndexHigh == b.IndexHigh && a.IndexLow == b.IndexLow;
}

// The name-based calls act on a link itself only where the system opens the link as a file of its
// own; where it takes every link for its target, they would remove or move the target instead.
void RemoveLink(const ScanEntry& entry)
{
  FileIdentity link, target;
  if (!ReadIdentity(entry.Name, FILE_FLAG_OPEN_REPARSE_POINT, &link))
    return;
  if (ReadIdentity(entry.Name, 0, &target) && SameFile(link, target))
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

// The archive being extracted: the running module and every existing volume that may follow it,
// under either numbering (the volume switch tries the old one when the other is missing). Their
// identities and those of the folders above them are read once, not for every entry compared.
class ArchiveFiles {
public:
  ArchiveFiles()
  {
    if (gModulePath[0] == 0)
      return;
    Add(gModulePath);
    for (bool oldNumbering : {true, false}) {
      char name[kPathSize];
      lstrcpynA(name, gModulePath, kPathSize);
      // A chain of existing names could only come back to its start after thousands of files.
      for (int step = 0; step < kMaxVolumes && NextVolume(name, oldNumbering); ++step)
        Add(name);
    }
  }

  bool IsOne(const char* name) const { return Holds(files_, name); }

  bool IsInside(const char* folder) const { return Holds(folders_, folder); }

private:
  static constexpr int kMaxVolumes = 4096;

  // The volume after name, found the way the volume switch finds it: by the numbering asked for,
  // else by the old one.
  static bool NextVolume(char* name, bool oldNumbering)
  {
    for (bool numbering : {oldNumbering, true}) {
      char next[kPathSize];
      lstrcpyA(next, name);
      if (AdvanceVolumeName(next, numbering) && PathExists(next, nullptr)) {
        lstrcpyA(name, next);
        return true;
      }
    }
    return false;
  }

  static void Keep(GrowArray<FileIdentity>& list, const char* name)
  {
    FileIdentity identity;
    if (!ReadIdentity(name, 0, &identity))
      return;
    list.Append(1);
    list[list.Count - 1] = identity;
  }

  static bool Holds(const GrowArray<FileIdentity>& list, const char* name)
  {
    FileIdentity identity;
    if (list.Count == 0 || !ReadIdentity(name, 0, &identity))
      return false;
    for (int32_t i = 0; i < list.Count; ++i)
      if (SameFile(identity, list[i]))
        return true;
    return false;
  }

  void Add(const char* name)
  {
    Keep(files_, name);
    char path[kPathSize];
    lstrcpynA(path, name, kPathSize);
    for (int length = lstrlenA(path);;) {
      CutNameFromPath(path);
      const int cut = lstrlenA(path);
      if (cut == length)
        break;
      length = cut;
      Keep(folders_, path);
    }
  }

  GrowArray<FileIdentity> files_;
  GrowArray<FileIdentity> folders_;
};

// One level of a tree walk, on the heap: a deep tree must not exhaust the stack.
struct TreeLevel {
  FolderScan Scan;
  ScanEntry Entry;
  char Mask[kPathSize];
};

bool DeleteTree(const char* folder, const ArchiveFiles* archive)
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
      if (!place.Holds(entry) || (archive && archive->IsOne(entry.Name)))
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
  DWORD folderLength = GetCurrentDirectoryA(kPathSize, folder);
  if (folderLength == 0 || folderLength >= static_cast<DWORD>(kPathSize))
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
  const ArchiveFiles archive;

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
    if (!place.Holds(*entry) || archive.IsOne(entry->Name))
      continue;
    ClearAttributes(entry->Name, nullptr);
    if (entry->IsFolder && foldersWithContent)
      DeleteTree(entry->Name, &archive);
    if (PathExists(entry->Name, nullptr) && !DeleteFileA(entry->Name) &&
        !(entry->IsFolder && archive.IsInside(entry->Name)))
      MoveAside(entry->Name);
  }
  MemFree(entry);
}
