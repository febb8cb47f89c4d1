// The one object over an open file: the archive, every output file, alternate streams and the
// module file. Every open file is listed in gOpenFiles so that a fatal end can close them all and
// delete what the run created.
#pragma once
#include <cstdint>

#include "fs/wide_path.h"

struct LocalTimeRecord;

// Seek methods, as the system numbers them.
enum SeekMethod : int {
  kSeekFromStart = 0,
  kSeekFromCurrent = 1,
  kSeekFromEnd = 2,
};

class DiskFile {
public:
  DiskFile();
  virtual ~DiskFile();

  bool OpenExisting(const char* name, const wchar_t* wideName, bool shareWrite, bool forUpdate);
  bool OpenWithMessage(const char* name, const wchar_t* wideName);
  bool CreateOrTruncate(const char* name, const wchar_t* wideName);
  // Creates the file only where nothing stands under the name yet; false leaves the object closed.
  bool CreateNew(const char* name, const wchar_t* wideName);
  bool CreateWithMessage(const char* name, const wchar_t* wideName);
  bool Close();
  bool CloseAndDelete();

  void Write(const void* buffer, int32_t count);
  int32_t Read(void* buffer, int32_t count);
  int32_t ReadOnce(void* buffer, int32_t count);
  uint8_t ReadByte();

  void Seek(int64_t offset, int method);
  bool SeekQuiet(int64_t offset, int method);
  int64_t CurrentPosition();
  int64_t Length();
  void ReserveSize(int64_t size);
  bool TruncateHere();
  bool IsDeviceOrPipe();

  void ApplyTimesToHandle(const LocalTimeRecord* modified, const LocalTimeRecord* created,
                          const LocalTimeRecord* accessed);
  void ApplyTimes(const LocalTimeRecord* modified, const LocalTimeRecord* created,
                  const LocalTimeRecord* accessed);
  bool ApplyAttributesByName(uint32_t attributes);

  void AddToOpenList(void* handle);

  // Closes every listed file with reports off and deletes the ones the run created (fatal end).
  // True when every listed file was closed.
  static bool CleanUpAll();

  // The system handle (HANDLE); kInvalidHandle while no file is open.
  void* Handle;
  bool CreatedHere;
  bool MayDelete;
  bool ReportErrors;
  bool OpenShared;
  char Name[1024];
  wchar_t WideName[1024];
  uint32_t CloseCount;

  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

private:
  // The answer of IsDeviceOrPipe for the handle it was asked on: the creation path and the
  // engine both ask, and the type of an open handle does not change.
  void* TypeCheckedHandle;
  bool DeviceOrPipe;
};

// INVALID_HANDLE_VALUE without <windows.h>, so that the stream code built for other hosts can
// include this header.
inline void* const kInvalidHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

constexpr int kOpenFileSlots = 256;
extern DiskFile* gOpenFiles[kOpenFileSlots];
extern int32_t gCleanupDepth;

// Puts a file's position back when the scope ends, unless the file was closed in between.
class FilePositionGuard {
public:
  explicit FilePositionGuard(DiskFile* file);
  ~FilePositionGuard();

  DiskFile* File;
  int64_t Position;
  uint32_t CloseCount;

  FilePositionGuard(const FilePositionGuard&) = delete;
  FilePositionGuard& operator=(const FilePositionGuard&) = delete;
};

// The platform the system reports, asked once per process. Tests may preset it to exercise the
// other family's branch.
struct OsVersionCache {
  int32_t PlatformId = -1;
  uint32_t MajorVersion = 0;
};
extern OsVersionCache gOsVersionCache;

// The major version on the NT platform, 0 on any other: non-zero allows the wide system calls.
uint32_t QueryNtVersion();

// Whether a name pair's wide name is given and used: on the NT family, when not empty. The name
// that the log and the questions show follows it.
bool UseWideName(const wchar_t* wideName);

// The name-pair rule: the name that a name pair's wide system call takes, or null where the ANSI
// call is taken with the ANSI name. On the NT family that is the wide name when it is used, else
// the ANSI name converted by the ANSI code page: the ANSI calls stop at MAX_PATH, and a name stored
// narrow must reach as deep as one stored wide. The 9x family, and an ANSI name that the code
// page cannot convert, keep the ANSI call. A name whose full path reaches MAX_PATH - 12 characters
// (248: a folder's path stops there, leaving room for an 8.3 name) is taken in the long form
// ("\\?\C:\...", "\\?\UNC\..."), without which Windows stops there as the ANSI calls do.
class WideCallName {
public:
  WideCallName(const char* name, const wchar_t* wideName);
  ~WideCallName();

  const wchar_t* Text() const { return text_; }

  WideCallName(const WideCallName&) = delete;
  WideCallName& operator=(const WideCallName&) = delete;

private:
  void TakeLongForm();

  // Room for every name of the name buffers; a longer conversion is allocated as its answer asks.
  wchar_t local_[1024];
  wchar_t* allocated_;
  const wchar_t* text_;
  WideText longForm_;
};
