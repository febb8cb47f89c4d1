#include "fs/file_identity.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_answer.h"
#include "fs/system_libraries.h"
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

// Appends the identity of what the name reaches, where it can be read.
void AppendIdentity(GrowArray<FileIdentity>& list, const char* name)
{
  FileIdentity identity;
  if (!ReadIdentity(name, nullptr, false, &identity))
    return;
  list.Append(1);
  list[list.Count - 1] = identity;
}

using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using QueryObjectCall = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// The counted string at the start of what NtQueryObject answers for ObjectNameInformation.
struct CountedName {
  USHORT Length;
  USHORT MaximumLength;
  const wchar_t* Buffer;
};

constexpr int kObjectNameInformation = 1;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
// Room for the wide calls' longest path, with the prefixes and the counted-string head.
constexpr DWORD kLongestAnswer = 65600;

// Looked up on each call: a function-local static would bring in the thread-safe guard and with it
// much of the C++ runtime.
FinalPathCall FinalPathFunction() { return AsCall<FinalPathCall>(KernelFunction("GetFinalPathNameByHandleW")); }

// A path with one of the system's prefixes for a DOS path, "\\?\" (the long-path form) or "\??\"
// (an object name), as a plain DOS path: "C:\..." or, for "UNC\", "\\server\...". Any other form
// (a device path, a volume name) answers false.
bool KeepDosForm(const wchar_t* text, int length, GrowArray<wchar_t>* path)
{
  if (length < 6 || text[0] != L'\\' || (text[1] != L'\\' && text[1] != L'?') || text[2] != L'?' ||
      text[3] != L'\\')
    return false;
  text += 4;
  length -= 4;
  int lead = 0;
  if (length > 4 && (text[0] | 0x20) == L'u' && (text[1] | 0x20) == L'n' && (text[2] | 0x20) == L'c' &&
      text[3] == L'\\') {
    text += 4;
    length -= 4;
    lead = 2;
  } else if (text[1] != L':' || !((text[0] | 0x20) >= L'a' && (text[0] | 0x20) <= L'z')) {
    return false;
  }
  path->CreateSized(lead + length + 1);
  path->Buffer[0] = path->Buffer[1] = L'\\';
  std::memcpy(path->Buffer + lead, text, static_cast<size_t>(length) * sizeof(wchar_t));
  path->Buffer[lead + length] = 0;
  return true;
}

bool AskFinalPath(FinalPathCall call, HANDLE file, GrowArray<wchar_t>* path)
{
  GrowArray<wchar_t> text;
  const uint32_t got = AskGrowing(&text, MAX_PATH + 1, kLongestAnswer, [&](wchar_t* buffer, uint32_t size) {
    return static_cast<uint32_t>(call(file, buffer, size, 0));
  });
  return got != 0 && KeepDosForm(text.Buffer, static_cast<int>(got), path);
}

// Wine's GetFinalPathNameByHandleW gives up on a path longer than MAX_PATH; the object name that
// it is made of has no such limit there. Windows answers a device path here, which is refused.
bool AskObjectName(HANDLE file, GrowArray<wchar_t>* path)
{
  const auto query = AsCall<QueryObjectCall>(NtFunction("NtQueryObject"));
  if (!query)
    return false;
  GrowArray<uint8_t> answer;
  const uint32_t got = AskGrowing(&answer, 1024, kLongestAnswer, [&](uint8_t* buffer, uint32_t size) -> uint32_t {
    ULONG needed = 0;
    const LONG status = query(file, kObjectNameInformation, buffer, size, &needed);
    // What fits is the counted name at the head of the buffer.
    if (status == 0)
      return sizeof(CountedName);
    return (status == kStatusBufferOverflow || status == kStatusInfoLengthMismatch) && needed > size ? needed : 0;
  });
  const auto* name = reinterpret_cast<const CountedName*>(answer.Buffer);
  return got != 0 && name->Buffer && KeepDosForm(name->Buffer, name->Length / 2, path);
}

bool IsListed(const GrowArray<FileIdentity>& list, const FileIdentity& identity)
{
  for (int32_t i = 0; i < list.Count; ++i)
    if (SameFile(identity, list[i]))
      return true;
  return false;
}

// Whether the name reaches one of the files whose identities the list holds.
bool ReachesListed(const GrowArray<FileIdentity>& list, const char* name, const wchar_t* wideName)
{
  FileIdentity identity;
  return list.Count != 0 && ReadIdentity(name, wideName, false, &identity) && IsListed(list, identity);
}

}  // namespace

bool ReadIdentity(const char* name, const wchar_t* wideName, bool openLink, FileIdentity* identity)
{
  HANDLE file = OpenForIdentity(name, wideName, openLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool read = ReadOpenIdentity(file, identity);
  CloseHandle(file);
  return read;
}

bool ReadOpenIdentity(void* handle, FileIdentity* identity)
{
  BY_HANDLE_FILE_INFORMATION information = {};
  const bool read = GetFileInformationByHandle(handle, &information) != 0;
  *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return read && (identity->IndexHigh != 0 || identity->IndexLow != 0);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
  return a.Volume == b.Volume && a.IndexHigh == b.IndexHigh && a.IndexLow == b.IndexLow;
}

bool CanReadFinalPaths()
{
  return FinalPathFunction() != nullptr;
}

bool ReadFinalPath(const char* name, const wchar_t* wideName, GrowArray<wchar_t>* path)
{
  if (!CanReadFinalPaths())
    return false;
  HANDLE file = OpenForIdentity(name, wideName, 0);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool read = ReadFinalPathOf(file, path);
  CloseHandle(file);
  return read;
}

bool ReadFinalPathOf(void* handle, GrowArray<wchar_t>* path)
{
  const FinalPathCall call = FinalPathFunction();
  return call && (AskFinalPath(call, handle, path) || AskObjectName(handle, path));
}

ArchiveFileSet::ArchiveFileSet(const char* firstVolume, bool oldNumbering)
{
  if (!firstVolume || firstVolume[0] == 0)
    return;
  AddFileAndFolders(firstVolume);
  char name[kPathSize];
  lstrcpynA(name, firstVolume, kPathSize);
  for (int step = 0; step < kMaxVolumes && NextVolume(name, oldNumbering); ++step)
    AddFileAndFolders(name);
}

bool ArchiveFileSet::IsOne(const char* name, const wchar_t* wideName) const
{
  return ReachesListed(files_, name, wideName);
}

bool ArchiveFileSet::HasFileIn(const char* folder, const wchar_t* wideFolder) const
{
  return ReachesListed(folders_, folder, wideFolder);
}

bool ArchiveFileSet::IsOne(const FileIdentity& identity) const { return IsListed(files_, identity); }

bool ArchiveFileSet::HasFileIn(const FileIdentity& folder) const { return IsListed(folders_, folder); }

void ArchiveFileSet::AddFileAndFolders(const char* name)
{
  AppendIdentity(files_, name);
  AnyFolderAbove(name, 0, [this](const char* folder) {
    AppendIdentity(folders_, folder);
    return false;
  });
}
