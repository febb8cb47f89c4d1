#include "extract/security_streams.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/grow_array.h"
#include "extract/extract_options.h"
#include "extract/service_checks.h"
#include "fs/disk_file.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "ui/messages.h"

bool gPrivilegesRequested = false;
bool gSaclAllowed = false;

const SecurityCalls kSystemSecurityCalls = {
    ::OpenProcessToken, ::LookupPrivilegeValueA, ::AdjustTokenPrivileges, ::GetLastError,
    ::CloseHandle,      ::SetFileSecurityA,      ::SetFileSecurityW,
};
SecurityCalls gSecurityCalls = kSystemSecurityCalls;

namespace {

enum : unsigned {
  kTextHeaderCorrupt = 104,
  // Not in the string table: a descriptor the system refuses records its code without a line.
  kTextSecurityFailed = 996,
};

constexpr int kPathSize = 1024;
constexpr uint32_t kReadOnly = FILE_ATTRIBUTE_READONLY;

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A block whose contents must not reach the system is passed over like a damaged one.
void RefuseBlock(ArchiveReader& reader, const char* shown)
{
  NotifyError(reader.Name, LoadText(kTextHeaderCorrupt), shown);
  gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
}

bool EnablePrivilege(HANDLE token, const char* privilege)
{
  TOKEN_PRIVILEGES wanted = {};
  if (!gSecurityCalls.LookupPrivilegeValueA(nullptr, privilege, &wanted.Privileges[0].Luid))
    return false;
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The call succeeds also when the privilege was not assigned; only the last error tells.
  return gSecurityCalls.AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
         gSecurityCalls.GetLastError() == ERROR_SUCCESS;
}

}  // namespace

void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& reader, const char* name, const wchar_t* wide)
{
  const char* block = reader.ServiceHeader.Name;
  if (options.RestoreSecurity && SameName(block, "ACL"))
    RestoreSecurityDescriptor(reader, name, wide);
  if (SameName(block, "STM"))
    RestoreAlternateStream(reader, name, wide);
}

void EnableSecurityPrivileges()
{
  if (gPrivilegesRequested)
    return;
  gPrivilegesRequested = true;
  HANDLE token;
  if (!gSecurityCalls.OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
    return;
  if (EnablePrivilege(token, "SeSecurityPrivilege"))
    gSaclAllowed = true;
  EnablePrivilege(token, "SeRestorePrivilege");
  gSecurityCalls.CloseHandle(token);
}

void RestoreSecurityDescriptor(ArchiveReader& reader, const char* name, const wchar_t* wide)
{
  if (QueryNtVersion() == 0)
    return;
  GrowArray<uint8_t> descriptor;
  if (!reader.ReadServiceData(&descriptor, nullptr))
    return;
  // A block without data holds no descriptor to set.
  if (descriptor.Count == 0)
    return;
  if (!IsWellFormedSecurityDescriptor(descriptor.Buffer, static_cast<size_t>(descriptor.Count))) {
    RefuseBlock(reader, name);
    return;
  }
  EnableSecurityPrivileges();
  SECURITY_INFORMATION flags = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (gSaclAllowed)
    flags |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR data = descriptor.Buffer;
  const WideCallName callName(name, wide);
  const bool set = callName.Text() != nullptr ? gSecurityCalls.SetFileSecurityW(callName.Text(), flags, data)
                                              : gSecurityCalls.SetFileSecurityA(name, flags, data);
  if (!set) {
    NotifyError(reader.Name, LoadText(kTextSecurityFailed), name);
    gErrorReporter.RecordError(ExitStatus::NonFatal);
  }
}

void RestoreAlternateStream(ArchiveReader& reader, const char* name, const wchar_t* wide)
{
  if (QueryNtVersion() == 0)
    return;
  const ServiceRecord& header = reader.ServiceHeader;

  wchar_t host[kPathSize];
  if (wide != nullptr && wide[0] != 0)
    lstrcpynW(host, wide, kPathSize);
  else if (!AnsiToWide(name, host, kPathSize))
    host[0] = 0;
  host[kPathSize - 1] = 0;
  int hostLength = lstrlenW(host);
  // 'a:s' would name a drive.
  if (hostLength == 1) {
    host[3] = 0;
    host[2] = host[0];
    host[0] = L'.';
    host[1] = L'\\';
    hostLength = 3;
  }

  // A header too short for own data leaves the last block's in the record: it names nothing here.
  const int ownSize = header.HeaderSize - kEntryFixedSize - header.NameLength -
                      ((header.Flags & EntryFlags::HasSalt) ? kSaltBytes : 0);
  const uint8_t* part = header.ServiceData.Buffer;
  const size_t units = ownSize > 0 ? StreamPartUnits(part, static_cast<size_t>(header.ServiceData.Count)) : 0;

  // The name shown when the block is refused: the host and as much of the part as fits.
  char shown[kPathSize];
  lstrcpynA(shown, name, kPathSize);
  if (units > 0) {
    wchar_t partText[kPathSize];
    const size_t keep = units < kPathSize - 1 ? units : kPathSize - 1;
    LeBytesToWide(part, partText, keep);
    partText[keep] = 0;
    const int used = lstrlenA(shown);
    WideToAnsi(partText, shown + used, kPathSize - used);
  }
  if (units == 0 || !IsSafeStreamPart(part, units)) {
    RefuseBlock(reader, shown);
    return;
  }

  // The whole path must fit as it is: a cut name would be another stream, or the host itself.
  wchar_t path[kPathSize];
  char ansiPath[kPathSize];
  if (static_cast<size_t>(hostLength) + units > kPathSize - 1) {
    RefuseBlock(reader, shown);
    return;
  }
  std::memcpy(path, host, sizeof(wchar_t) * static_cast<size_t>(hostLength));
  LeBytesToWide(part, path + hostLength, units);
  path[hostLength + units] = 0;
  if (!WideToAnsi(path, ansiPath, kPathSize)) {
    RefuseBlock(reader, shown);
    return;
  }

  ScanEntry found;
  const bool exists = FolderScan::LookUpOne(name, wide, &found);
  const bool readOnly = exists && (found.Attributes & kReadOnly) != 0;
  if (readOnly)
    WriteAttributes(name, wide, found.Attributes & ~kReadOnly);

  DiskFile stream;
  if (stream.CreateWithMessage(ansiPath, path) && reader.ReadServiceData(nullptr, &stream))
    stream.Close();

  if (exists) {
    // Writing the stream touched the host's times.
    DiskFile hostFile;
    if (hostFile.OpenExisting(name, wide, true, true))
      SetFileTime(static_cast<HANDLE>(hostFile.Handle), &found.RawCreationTime, &found.RawAccessTime,
                  &found.RawWriteTime);
  }
  if (readOnly)
    WriteAttributes(name, wide, found.Attributes);
}
