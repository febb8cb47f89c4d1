#include "shell/delete_files.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"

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

}  // namespace

bool DeleteFolderTree(const char* folder)
{
  // The shell's file operations take a list of names ended by an empty one.
  char names[kPathSize + 1];
  int length = lstrlenA(folder);
  if (length >= kPathSize)
    return false;
  CopyMemory(names, folder, static_cast<size_t>(length) + 1);
  names[length + 1] = 0;
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationA(&operation) == 0;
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
  // with the folder's own bytes unless it left the folder, so an exact comparison decides.
  char full[kPathSize];
  char* namePart = nullptr;
  DWORD length = GetFullPathNameA(mask, kPathSize, full, &namePart);
  if (length == 0 || length >= static_cast<DWORD>(kPathSize))
    return false;
  return static_cast<int>(length) > prefixLength && std::memcmp(full, prefix, static_cast<size_t>(prefixLength)) == 0;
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
    ClearAttributes(entry->Name, nullptr);
    if (entry->IsFolder && foldersWithContent)
      DeleteFolderTree(entry->Name);
    if (PathExists(entry->Name, nullptr) && !DeleteFileA(entry->Name))
      MoveAside(entry->Name);
  }
  MemFree(entry);
}
