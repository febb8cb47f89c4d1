// Enumerating the entries that match a mask, and looking up one existing path.
#pragma once
#include <windows.h>

#include <cstdint>

#include "fs/local_time.h"

struct ScanEntry {
  // The folder part of the mask or path followed by the found name.
  char Name[1024];
  // Empty when the name is printable ASCII, so that name pairs built from it take the ANSI call.
  wchar_t WideName[1024];
  uint64_t Size;
  uint32_t Attributes;
  uint32_t DosTime;
  bool IsFolder;
  LocalTimeRecord WriteTime;
  LocalTimeRecord CreationTime;
  LocalTimeRecord AccessTime;
  char ShortName[1024];
  FILETIME RawCreationTime;
  FILETIME RawAccessTime;
  FILETIME RawWriteTime;
};

// The system's first find of a scan on the NT family. A seam: Wine takes a pattern past MAX_PATH in
// either form, so only a test can see that it is handed over in the long form.
struct FindCalls {
  HANDLE(WINAPI* FindFirst)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
};
extern FindCalls gFindCalls;
extern const FindCalls kSystemFindCalls;

class FolderScan {
public:
  FolderScan();
  ~FolderScan();

  void SelectMask(const char* mask);
  // The next entry; '.' and '..' are passed over.
  bool NextEntry(ScanEntry* entry);

  static bool LookUpOne(const char* path, const wchar_t* widePath, ScanEntry* entry);
  // One step of a search: the first one for INVALID_HANDLE_VALUE, else the next one. Answers the
  // search handle, INVALID_HANDLE_VALUE when nothing more was found.
  static HANDLE FindStep(HANDLE handle, const char* mask, const wchar_t* wideMask, ScanEntry* entry);

  char Mask[1024];
  wchar_t WideMask[1024];
  uint32_t FirstCall;
  HANDLE FindHandle;

  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;
};

bool IsPrintableAscii(const char* text);
bool IsPrintableAsciiW(const wchar_t* text);
