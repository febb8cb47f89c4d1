/*
 * Wraps folder creation, attribute reading and writing, folder times, full paths and deletion by
 * name, each taking the wide call when WideCallName gives a wide text and the ANSI call otherwise.
 * CreateFolderChain creates every folder along a path one prefix at a time, walking the ANSI and
 * wide forms in step. SetFolderTimes clears a read-only mark while it opens the folder to write
 * its times, then puts the mark back.
 */
#include "fs/folders.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "fs/disk_file.h"
#include "fs/local_time.h"
#include "fs/path_names.h"

namespace {

bool Counts(const LocalTimeRecord* time)
{
  // A year of 0 marks a time that was not given.
  return time != nullptr && time->Year != 0;
}

// A time that counts and converts, or null: a damaged record leaves that time as it is.
const FILETIME* ConvertTime(const LocalTimeRecord* time, FILETIME* out)
{
  return Counts(time) && time->StoreFileTime(out) ? out : nullptr;
}

}  // namespace

FolderCreateResult CreateFolder(const char* name, const wchar_t* wideName, uint32_t attributes)
{
  const WideCallName wide(name, wideName);
  BOOL ok = wide.Text() != nullptr ? CreateDirectoryW(wide.Text(), nullptr) : CreateDirectoryA(name, nullptr);
  // Attributes are written only after the folder is created.
  if (ok) {
    WriteAttributes(name, wideName, attributes);
    return FolderCreateResult::Created;
  }
  DWORD error = GetLastError();
  // A missing parent gives BadPath; any other failure, including a folder that already exists,
  // gives Failed.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return FolderCreateResult::BadPath;
  return FolderCreateResult::Failed;
}

// For "a\b\c" this creates "a", then "a\b", then "a\b\c" unless skipLast is set; each result is
// ignored, so folders that already exist are passed over.
void CreateFolderChain(const char* path, const wchar_t* widePath, bool skipLast)
{
  const bool wideWalk = widePath != nullptr && widePath[0] != 0;
  char ansiPrefix[1024];
  wchar_t widePrefix[1024];
  size_t ansiOffset = 0;
  bool ansiEnded = false;
  // Both forms advance one character per step, so that the ANSI text before the current position
  // names the same folder as the first i wide units.
  for (size_t i = 0;; ++i) {
    // Once the ANSI text is used up or fills its buffer, each ANSI prefix comes from converting
    // the wide one instead.
    ansiEnded = ansiEnded || ansiOffset >= sizeof ansiPrefix || path[ansiOffset] == 0;
    if (wideWalk ? (i >= 1024 || widePath[i] == 0) : ansiEnded)
      break;
    // '/' separates as '\' does: a path typed with either names the same folders.
    const bool atSeparator =
        wideWalk ? widePath[i] == L'\\' || widePath[i] == L'/' : IsPathSeparator(path[ansiOffset]);
    if (atSeparator) {
      if (wideWalk) {
        std::memcpy(widePrefix, widePath, i * sizeof(wchar_t));
        widePrefix[i] = 0;
      }
      if (!ansiEnded) {
        std::memcpy(ansiPrefix, path, ansiOffset);
        ansiPrefix[ansiOffset] = 0;
      } else if (!WideToAnsi(widePrefix, ansiPrefix, sizeof ansiPrefix)) {
        ansiPrefix[0] = 0;
      }
      CreateFolder(ansiPrefix, wideWalk ? widePrefix : nullptr, 0);
    }
    if (!ansiEnded)
      ansiOffset = static_cast<size_t>(
          (gLeadBytes.Multibyte ? gLeadBytes.NextChar(path + ansiOffset) : path + ansiOffset + 1) - path);
  }
  if (!skipLast)
    CreateFolder(path, widePath, 0);
}

void SetFolderTimes(const char* name, const wchar_t* wideName, const LocalTimeRecord* modified,
                    const LocalTimeRecord* created, const LocalTimeRecord* accessed)
{
  // Outside the NT family no folder times are written.
  if (QueryNtVersion() == 0)
    return;
  uint32_t attributes = ReadAttributes(name, wideName);
  // The read-only mark is cleared before the folder is opened for writing and restored afterwards.
  bool cleared = attributes != kInvalidAttributes && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (cleared)
    WriteAttributes(name, wideName, 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Backup semantics are what let CreateFile open a folder.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  const WideCallName wide(name, wideName);
  HANDLE folder = wide.Text() != nullptr
                      ? CreateFileW(wide.Text(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr)
                      : CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    FILETIME m, c, a;
    // The order is creation, access, write; a null time leaves that time unchanged.
    SetFileTime(folder, ConvertTime(created, &c), ConvertTime(accessed, &a), ConvertTime(modified, &m));
    CloseHandle(folder);
  }
  if (cleared)
    WriteAttributes(name, wideName, attributes);
}

bool PathExists(const char* name, const wchar_t* wideName)
{
  return ReadAttributes(name, wideName) != kInvalidAttributes;
}

bool IsFolderAttributes(uint32_t attributes)
{
  return attributes != kInvalidAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ClearAttributes(const char* name, const wchar_t* wideName)
{
  return WriteAttributes(name, wideName, 0);
}

uint32_t ReadAttributes(const char* name, const wchar_t* wideName)
{
  const WideCallName wide(name, wideName);
  return wide.Text() != nullptr ? GetFileAttributesW(wide.Text()) : GetFileAttributesA(name);
}

bool WriteAttributes(const char* name, const wchar_t* wideName, uint32_t attributes)
{
  const WideCallName wide(name, wideName);
  const BOOL ok =
      wide.Text() != nullptr ? SetFileAttributesW(wide.Text(), attributes) : SetFileAttributesA(name, attributes);
  return ok != 0;
}

void ExpandFullPath(const char* source, char* destination)
{
  char full[1024];
  char* namePart = nullptr;
  DWORD length = GetFullPathNameA(source, sizeof full, full, &namePart);
  // A length as large as the buffer is the size needed, not a result, so the source is copied
  // unchanged instead; memmove allows the two to overlap.
  if (length != 0 && length < sizeof full) {
    std::memcpy(destination, full, length + 1);
  } else if (destination != source) {
    size_t n = strnlen(source, sizeof full - 1);
    std::memmove(destination, source, n);
    destination[n] = 0;
  }
}

bool DeleteByName(const char* name, const wchar_t* wideName)
{
  const WideCallName wide(name, wideName);
  // The system calls answer nonzero on success.
  return (wide.Text() != nullptr ? DeleteFileW(wide.Text()) : DeleteFileA(name)) != 0;
}
