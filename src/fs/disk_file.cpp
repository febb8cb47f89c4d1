/*
 * Wraps one system file handle together with its ANSI and wide names, and keeps every open object
 * in gOpenFiles so that CleanUpAll can close them all. The open and create methods take
 * CreateFileW with the name that WideCallName settles on, or CreateFileA when it gives none; on
 * success they copy the names and list the object. Close removes the object from the list and
 * counts the call, which is what FilePositionGuard checks. Failures go to gErrorReporter only
 * while ReportErrors is on.
 */
#include "fs/disk_file.h"

#include <windows.h>

#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "fs/folders.h"
#include "fs/local_time.h"

// Filled by AddToOpenList and emptied by Close and CleanUpAll. A file opened while all 256 slots
// are taken stays unlisted.
DiskFile* gOpenFiles[kOpenFileSlots];
// Non-zero only while CleanUpAll runs. In that time Close keeps a file whose close failed in its
// slot.
int32_t gCleanupDepth = 0;
// A PlatformId of -1 means that the system has not been asked yet.
OsVersionCache gOsVersionCache;

namespace {

// A device or pipe that refuses a large read may still deliver a smaller one.
constexpr int32_t kDeviceReadRetrySize = 20000;

// The names may be the object's own: a volume is reopened under them.
void CopyNames(DiskFile* file, const char* name, const wchar_t* wideName)
{
  // Capped at 1023 bytes so the terminator fits. memmove is used because the source may be this
  // object's own Name.
  size_t n = strnlen(name, sizeof file->Name - 1);
  std::memmove(file->Name, name, n);
  file->Name[n] = 0;
  size_t w = 0;
  if (wideName != nullptr) {
    // At most 1023 units are copied, leaving room for the terminator. A null wide name leaves
    // WideName empty.
    while (w < 1023 && wideName[w] != 0)
      ++w;
    std::memmove(file->WideName, wideName, w * sizeof(wchar_t));
  }
  file->WideName[w] = 0;
}

const FILETIME* ConvertTime(const LocalTimeRecord* time, FILETIME* out)
{
  // Year 0 marks a time that was not given. The null answer makes SetFileTime leave that time
  // unchanged.
  return time != nullptr && time->Year != 0 && time->StoreFileTime(out) ? out : nullptr;
}

}  // namespace

uint32_t QueryNtVersion()
{
  if (gOsVersionCache.PlatformId == -1) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    gOsVersionCache.PlatformId = static_cast<int32_t>(info.dwPlatformId);
    gOsVersionCache.MajorVersion = info.dwMajorVersion;
  }
  // Example: major version 6 on the NT platform answers 6, and any 9x system answers 0.
  return gOsVersionCache.PlatformId == VER_PLATFORM_WIN32_NT ? gOsVersionCache.MajorVersion : 0;
}

bool UseWideName(const wchar_t* wideName)
{
  return QueryNtVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

WideCallName::WideCallName(const char* name, const wchar_t* wideName) : allocated_(nullptr), text_(nullptr)
{
  if (UseWideName(wideName)) {
    text_ = wideName;
    TakeLongForm();
    return;
  }
  // On the 9x family, or with no ANSI name, text_ stays null and callers take the ANSI call.
  if (QueryNtVersion() == 0 || name == nullptr || name[0] == 0)
    return;
  // Invalid sequences fail the conversion rather than turn into substitutes that would name
  // another file.
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (units <= 0)
    return;
  wchar_t* target = local_;
  // local_ holds 1024 units; a 1500-unit name gets its own buffer instead. A failed allocation
  // leaves text_ null, so the ANSI call is taken.
  if (static_cast<size_t>(units) > sizeof local_ / sizeof local_[0]) {
    allocated_ = static_cast<wchar_t*>(MemAlloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    target = allocated_;
  }
  // The name is used only when the second conversion yields exactly the measured count.
  if (target != nullptr && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, target, units) == units) {
    text_ = target;
    TakeLongForm();
  }
}

// A folder stops 12 characters before MAX_PATH (room for an 8.3 name), so the long form starts there.
void WideCallName::TakeLongForm()
{
  // longForm_ lives as long as this object, so Text stays valid after the switch.
  if (LongPathOf(text_, MAX_PATH - 12, &longForm_))
    text_ = longForm_.Buffer;
}

WideCallName::~WideCallName() { MemFree(allocated_); }

DiskFile::DiskFile()
    : Handle(INVALID_HANDLE_VALUE), CreatedHere(false), MayDelete(true), ReportErrors(true), OpenShared(false),
      CloseCount(0), TypeCheckedHandle(INVALID_HANDLE_VALUE), DeviceOrPipe(false)
{
  Name[0] = 0;
  WideName[0] = 0;
}

DiskFile::~DiskFile()
{
  if (Handle == INVALID_HANDLE_VALUE)
    return;
  // CloseAndDelete leaves the handle open when MayDelete is false.
  if (CreatedHere)
    CloseAndDelete();
  // An output kept despite its failure is still closed: the list must not point at a destroyed
  // object.
  if (Handle != INVALID_HANDLE_VALUE)
    Close();
}

bool DiskFile::OpenExisting(const char* name, const wchar_t* wideName, bool shareWrite, bool forUpdate)
{
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  // OpenShared adds write sharing to every open of this object, whatever the caller asks.
  DWORD sharing = FILE_SHARE_READ | (shareWrite || OpenShared ? FILE_SHARE_WRITE : 0);
  const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
  const WideCallName wide(name, wideName);
  HANDLE handle = wide.Text() != nullptr
                      ? CreateFileW(wide.Text(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr)
                      : CreateFileA(name, access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
  // Reset even on failure, so that closing or cleaning up never deletes a file that was merely
  // opened.
  CreatedHere = false;
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  Handle = handle;
  // The names are copied only after success, so a failed open keeps the previous ones.
  CopyNames(this, name, wideName);
  AddToOpenList(handle);
  return true;
}

bool DiskFile::OpenWithMessage(const char* name, const wchar_t* wideName)
{
  if (OpenExisting(name, wideName, false, false))
    return true;
  gErrorReporter.ShowOpenFailed(name);
  return false;
}

namespace {

// An output file, readable by others while it is written.
HANDLE CreateForWriting(const char* name, const wchar_t* wideName, DWORD disposition)
{
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  const WideCallName wide(name, wideName);
  return wide.Text() != nullptr ? CreateFileW(wide.Text(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr)
                                : CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
}

}  // namespace

bool DiskFile::CreateOrTruncate(const char* name, const wchar_t* wideName)
{
  // The names and CreatedHere are set even when creation fails. AddToOpenList ignores the invalid
  // handle, so the object then stays unlisted.
  Handle = CreateForWriting(name, wideName, CREATE_ALWAYS);
  CreatedHere = true;
  CopyNames(this, name, wideName);
  AddToOpenList(Handle);
  return Handle != INVALID_HANDLE_VALUE;
}

bool DiskFile::CreateNew(const char* name, const wchar_t* wideName)
{
  HANDLE handle = CreateForWriting(name, wideName, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  Handle = handle;
  CreatedHere = true;
  CopyNames(this, name, wideName);
  AddToOpenList(Handle);
  return true;
}

bool DiskFile::CreateWithMessage(const char* name, const wchar_t* wideName)
{
  if (CreateOrTruncate(name, wideName))
    return true;
  // The exit status is recorded before the message is shown.
  gErrorReporter.RecordError(ExitStatus::CreateFault);
  gErrorReporter.ShowCreateFailed(name);
  return false;
}

void DiskFile::AddToOpenList(void* handle)
{
  if (handle == INVALID_HANDLE_VALUE)
    return;
  for (DiskFile*& slot : gOpenFiles) {
    if (slot == nullptr) {
      slot = this;
      return;
    }
  }
}

bool DiskFile::Close()
{
  bool ok = true;
  if (Handle != INVALID_HANDLE_VALUE) {
    // During clean-up a failed close keeps the object listed, and with it the result of CleanUpAll
    // false.
    ok = CloseHandle(Handle) != 0;
    // During the clean-up a file whose close failed stays listed.
    if (ok || gCleanupDepth == 0) {
      for (DiskFile*& slot : gOpenFiles) {
        if (slot == this) {
          slot = nullptr;
          break;
        }
      }
    }
    // Reset even when the close failed, so the object reads as closed and the cached type no
    // longer applies.
    Handle = INVALID_HANDLE_VALUE;
    TypeCheckedHandle = INVALID_HANDLE_VALUE;
    if (!ok && ReportErrors)
      gErrorReporter.CloseFailed(Name);
  }
  // Counted on every call, including one on an already closed object.
  ++CloseCount;
  return ok;
}

bool DiskFile::CloseAndDelete()
{
  // With deletion barred, nothing is closed either and the answer is false; CleanUpAll then keeps
  // the slot.
  if (!MayDelete)
    return false;
  if (Handle != INVALID_HANDLE_VALUE)
    Close();
  // Deletes by the stored names, which outlive Close.
  return DeleteByName(Name, WideName);
}

void DiskFile::Write(const void* buffer, int32_t count)
{
  if (count <= 0)
    return;
  // Repeats the whole write until it succeeds. With reports off, a failure returns silently.
  for (;;) {
    DWORD written = 0;
    BOOL ok = WriteFile(Handle, buffer, static_cast<DWORD>(count), &written, nullptr);
    // A call that wrote less than asked lost data as surely as one that failed.
    if (ok && written == static_cast<DWORD>(count))
      return;
    if (!ReportErrors)
      return;
    if (!gErrorReporter.OfferWriteRetry(Name))
      gErrorReporter.WriteFailed(nullptr, Name);
    // Moves back over a partial write so that the retry starts where the failed write did.
    // Example: 1024 bytes written from 8192 leave the position at 9216, and it goes back to 8192.
    if (written > 0 && written < static_cast<DWORD>(count))
      Seek(CurrentPosition() - static_cast<int64_t>(written), kSeekFromStart);
  }
}

int32_t DiskFile::ReadOnce(void* buffer, int32_t count)
{
  DWORD read = 0;
  if (ReadFile(Handle, buffer, static_cast<DWORD>(count), &read, nullptr))
    return static_cast<int32_t>(read);
  // Recurses at most once: the retried count of 20000 is no longer above the limit. Example: a
  // 65536-byte read refused by a pipe is asked again as 20000.
  if (count > kDeviceReadRetrySize && IsDeviceOrPipe())
    return ReadOnce(buffer, kDeviceReadRetrySize);
  return -1;
}

int32_t DiskFile::Read(void* buffer, int32_t count)
{
  // -1 marks a failure; 0 is the end of the data.
  int32_t read = ReadOnce(buffer, count);
  if (read == -1 && ReportErrors) {
    gErrorReporter.OfferReadRetry(Name);
    gErrorReporter.ReadFailed(Name);
  }
  return read;
}

uint8_t DiskFile::ReadByte()
{
  uint8_t byte = 0;
  // A failed read leaves the byte at 0, which cannot be told apart from a real zero.
  Read(&byte, 1);
  return byte;
}

bool DiskFile::SeekQuiet(int64_t offset, int method)
{
  // A closed file answers success without moving.
  if (Handle == INVALID_HANDLE_VALUE)
    return true;
  // A negative offset from the current position or the end becomes an absolute one. Example: -10
  // from the end of a 100-byte file becomes 90 from the start.
  if (offset < 0 && method != kSeekFromStart) {
    offset += method == kSeekFromCurrent ? CurrentPosition() : Length();
    method = kSeekFromStart;
  }
  LONG high = static_cast<LONG>(offset >> 32);
  // A position whose low half is 0xFFFFFFFF is told from a failure by the last error alone.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(Handle, static_cast<LONG>(static_cast<uint32_t>(offset)), &high, static_cast<DWORD>(method));
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

void DiskFile::Seek(int64_t offset, int method)
{
  if (!SeekQuiet(offset, method) && ReportErrors)
    gErrorReporter.SeekFailed(Name);
}

int64_t DiskFile::CurrentPosition()
{
  LONG high = 0;
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(Handle, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    if (ReportErrors)
      gErrorReporter.SeekFailed(Name);
    return -1;
  }
  // The high half goes through uint32_t so that it is not sign-extended before the shift.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t DiskFile::Length()
{
  // The guard restores the position once the end has been read.
  FilePositionGuard guard(this);
  Seek(0, kSeekFromEnd);
  return CurrentPosition();
}

void DiskFile::ReserveSize(int64_t size)
{
  // The end of file is set at size and the position returns to the start. A failed seek changes
  // nothing.
  if (SeekQuiet(size, kSeekFromStart)) {
    TruncateHere();
    Seek(0, kSeekFromStart);
  }
}

bool DiskFile::TruncateHere()
{
  return SetEndOfFile(Handle) != 0;
}

bool DiskFile::IsDeviceOrPipe()
{
  if (Handle == INVALID_HANDLE_VALUE)
    return false;
  // GetFileType is asked only once per handle, because a new handle differs from the one cached.
  if (TypeCheckedHandle != Handle) {
    DWORD type = GetFileType(Handle);
    DeviceOrPipe = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
    TypeCheckedHandle = Handle;
  }
  return DeviceOrPipe;
}

void DiskFile::ApplyTimesToHandle(const LocalTimeRecord* modified, const LocalTimeRecord* created,
                                  const LocalTimeRecord* accessed)
{
  FILETIME m, c, a;
  // SetFileTime takes the creation, access and write times in that order, so modified goes last.
  SetFileTime(Handle, ConvertTime(created, &c), ConvertTime(accessed, &a), ConvertTime(modified, &m));
}

void DiskFile::ApplyTimes(const LocalTimeRecord* modified, const LocalTimeRecord* created,
                          const LocalTimeRecord* accessed)
{
  ApplyTimesToHandle(modified, created, accessed);
}

bool DiskFile::ApplyAttributesByName(uint32_t attributes)
{
  // Works by name, so it also applies after the handle is closed.
  return WriteAttributes(Name, WideName, attributes);
}

bool DiskFile::CleanUpAll()
{
  // Raised first, so that each Close in the loop keeps an object whose close failed.
  ++gCleanupDepth;
  bool all = true;
  for (DiskFile*& slot : gOpenFiles) {
    DiskFile* file = slot;
    if (file == nullptr)
      continue;
    // Reports are turned off so that a fatal end shows no message and asks no retry question.
    file->ReportErrors = false;
    bool closed = file->CreatedHere ? file->CloseAndDelete() : file->Close();
    if (closed)
      slot = nullptr;
    else
      all = false;
  }
  --gCleanupDepth;
  return all;
}

FilePositionGuard::FilePositionGuard(DiskFile* file)
    : File(file), Position(file->CurrentPosition()), CloseCount(file->CloseCount)
{
}

FilePositionGuard::~FilePositionGuard()
{
  // The position is restored only when no Close happened since the guard was made.
  if (File->CloseCount == CloseCount)
    File->Seek(Position, kSeekFromStart);
}
