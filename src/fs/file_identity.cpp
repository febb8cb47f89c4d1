#include "fs/file_identity.h"

#include <windows.h>

#include <initializer_list>

#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/volume_name.h"

namespace {

constexpr int kPathSize = 1024;
// A chain of existing names could only come back to its start after thousands of files.
constexpr int kMaxVolumes = 4096;

HANDLE OpenForIdentity(const char* name, const wchar_t* wideName, DWORD flags)
{
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  flags |= FILE_FLAG_BACKUP_SEMANTICS;
  if (wideName && wideName[0])
    return CreateFileW(wideName, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return CreateFileA(name, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The volume after name, found the way the volume switch finds it: by the numbering asked for,
// else by the old one.
bool NextVolume(char* name, bool oldNumbering)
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

void Keep(GrowArray<FileIdentity>& list, const char* name)
{
  FileIdentity identity;
  if (!ReadIdentity(name, nullptr, false, &identity))
    return;
  list.Append(1);
  list[list.Count - 1] = identity;
}

bool Holds(const GrowArray<FileIdentity>& list, const char* name, const wchar_t* wideName)
{
  FileIdentity identity;
  if (list.Count == 0 || !ReadIdentity(name, wideName, false, &identity))
    return false;
  for (int32_t i = 0; i < list.Count; ++i)
    if (SameFile(identity, list[i]))
      return true;
  return false;
}

}  // namespace

bool ReadIdentity(const char* name, const wchar_t* wideName, bool openLink, FileIdentity* identity)
{
  HANDLE file = OpenForIdentity(name, wideName, openLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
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

ArchiveFileSet::ArchiveFileSet(const char* firstVolume)
{
  if (!firstVolume || firstVolume[0] == 0)
    return;
  Add(firstVolume);
  for (bool oldNumbering : {true, false}) {
    char name[kPathSize];
    lstrcpynA(name, firstVolume, kPathSize);
    for (int step = 0; step < kMaxVolumes && NextVolume(name, oldNumbering); ++step)
      Add(name);
  }
}

bool ArchiveFileSet::IsOne(const char* name, const wchar_t* wideName) const
{
  return Holds(files_, name, wideName);
}

bool ArchiveFileSet::IsInside(const char* folder, const wchar_t* wideFolder) const
{
  return Holds(folders_, folder, wideFolder);
}

void ArchiveFileSet::Add(const char* name)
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
