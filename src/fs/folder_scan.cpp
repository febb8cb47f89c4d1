/*
 * Walks the system's find calls over a mask: the wide calls on the NT family, the ANSI calls
 * otherwise. Each found entry is written into a ScanEntry as the mask's folder part followed by
 * the found name, in both forms, with short name, size, attributes and times. SelectMask stores
 * the mask and restarts; NextEntry opens the search on its first call, reuses FindHandle after
 * that and passes over dot entries; the destructor closes the handle. LookUpOne makes a single
 * first find and closes it at once. Only the first NT find goes through gFindCalls, so a test can
 * replace it.
 */
#include "fs/folder_scan.h"

#include <cstring>

#include "core/charset.h"
#include "fs/disk_file.h"
#include "fs/folders.h"
#include "fs/path_names.h"

// The default that gFindCalls starts from and that a test can put back.
const FindCalls kSystemFindCalls = {FindFirstFileW};
FindCalls gFindCalls = kSystemFindCalls;

namespace {

// Leaves room for the terminator in the 1024-character buffers.
constexpr size_t kNameLimit = 1023;

// The folder part of the pattern followed by the found name, cut at 1023 characters.
template <typename Char>
void JoinFolderAndName(const Char* pattern, const Char* namePart, const Char* found, Char* out)
{
  size_t n = static_cast<size_t>(namePart - pattern);
  if (n > kNameLimit)
    n = kNameLimit;
  std::memcpy(out, pattern, n * sizeof(Char));
  for (size_t i = 0; n < kNameLimit && found[i] != 0; ++i)
    out[n++] = found[i];
  out[n] = 0;
}

template <typename FindData>
void FillSizesAndTimes(const FindData& data, ScanEntry* entry)
{
  // The size is joined from the two 32-bit halves; DosTime is derived from the converted write
  // time.
  entry->Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry->Attributes = data.dwFileAttributes;
  entry->RawCreationTime = data.ftCreationTime;
  entry->RawAccessTime = data.ftLastAccessTime;
  entry->RawWriteTime = data.ftLastWriteTime;
  entry->WriteTime.LoadFileTime(data.ftLastWriteTime);
  entry->CreationTime.LoadFileTime(data.ftCreationTime);
  entry->AccessTime.LoadFileTime(data.ftLastAccessTime);
  entry->DosTime = entry->WriteTime.ToDosTime();
}

bool IsDotEntry(const char* name)
{
  // Tests only the name part, since entry names carry the folder in front.
  const char* part = FindNamePart(name);
  return std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0;
}

}  // namespace

// FirstCall set to 1 makes the next NextEntry open a new search.
FolderScan::FolderScan() : FirstCall(1), FindHandle(INVALID_HANDLE_VALUE)
{
  Mask[0] = 0;
  WideMask[0] = 0;
}

FolderScan::~FolderScan()
{
  if (FindHandle != INVALID_HANDLE_VALUE)
    FindClose(FindHandle);
}

void FolderScan::SelectMask(const char* mask)
{
  // The mask is cut at 1023 bytes; if the wide conversion fails, WideMask is left empty and
  // FindStep converts the ANSI form itself.
  size_t n = strnlen(mask, kNameLimit);
  std::memcpy(Mask, mask, n);
  Mask[n] = 0;
  if (!AnsiToWide(Mask, WideMask, 1024))
    WideMask[0] = 0;
  FirstCall = 1;
}

bool FolderScan::NextEntry(ScanEntry* entry)
{
  if (Mask[0] == 0)
    return false;
  do {
    if (FirstCall != 0) {
      FindHandle = FindStep(INVALID_HANDLE_VALUE, Mask, WideMask, entry);
      if (FindHandle == INVALID_HANDLE_VALUE)
        return false;
    } else if (FindStep(FindHandle, Mask, WideMask, entry) == INVALID_HANDLE_VALUE) {
      return false;
    }
    entry->IsFolder = IsFolderAttributes(entry->Attributes);
    FirstCall = 0;
  } while (IsDotEntry(entry->Name));
  return true;
}

bool FolderScan::LookUpOne(const char* path, const wchar_t* widePath, ScanEntry* entry)
{
  // A path with wildcards is refused, so the one find can only report the named entry.
  if (HasWildcards(path, widePath))
    return false;
  HANDLE handle = FindStep(INVALID_HANDLE_VALUE, path, widePath, entry);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FindClose(handle);
  entry->IsFolder = IsFolderAttributes(entry->Attributes);
  return true;
}

HANDLE FolderScan::FindStep(HANDLE handle, const char* mask, const wchar_t* wideMask, ScanEntry* entry)
{
  if (QueryNtVersion() != 0) {
    wchar_t converted[1024];
    const wchar_t* pattern = wideMask;
    // On the NT family the wide mask is preferred, and the ANSI mask is converted only when the
    // wide one is missing or empty.
    if (pattern == nullptr || pattern[0] == 0) {
      if (!AnsiToWide(mask != nullptr ? mask : "", converted, 1024))
        converted[0] = 0;
      pattern = converted;
    }
    WIN32_FIND_DATAW data;
    if (handle == INVALID_HANDLE_VALUE) {
      const WideCallName call(nullptr, pattern);
      // WideCallName can answer no text, in which case the pattern itself is passed.
      handle = gFindCalls.FindFirst(call.Text() != nullptr ? call.Text() : pattern, &data);
      if (handle == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    } else if (!FindNextFileW(handle, &data)) {
      return INVALID_HANDLE_VALUE;
    }
    // The folder part comes from the pattern as given, not from the form handed to the system.
    JoinFolderAndName(pattern, FindNamePartW(pattern), static_cast<const wchar_t*>(data.cFileName), entry->WideName);
    // A form that does not fit comes back cut and terminated.
    WideToAnsi(entry->WideName, entry->Name, sizeof entry->Name);
    WideToAnsi(data.cAlternateFileName, entry->ShortName, sizeof entry->ShortName);
    FillSizesAndTimes(data, entry);
    if (IsPrintableAsciiW(entry->WideName))
      entry->WideName[0] = 0;
    return handle;
  }

  char converted[1024];
  const char* pattern = mask;
  // Outside the NT family the ANSI mask is preferred, and the wide one is converted only when it
  // is needed.
  if (pattern == nullptr || pattern[0] == 0) {
    if (wideMask == nullptr || !WideToAnsi(wideMask, converted, sizeof converted))
      converted[0] = 0;
    pattern = converted;
  }
  WIN32_FIND_DATAA data;
  if (handle == INVALID_HANDLE_VALUE) {
    handle = FindFirstFileA(pattern, &data);
    if (handle == INVALID_HANDLE_VALUE)
      return INVALID_HANDLE_VALUE;
  } else if (!FindNextFileA(handle, &data)) {
    return INVALID_HANDLE_VALUE;
  }
  JoinFolderAndName(pattern, FindNamePart(pattern), static_cast<const char*>(data.cFileName), entry->Name);
  if (!AnsiToWide(entry->Name, entry->WideName, 1024))
    entry->WideName[0] = 0;
  // Bounded by the short-name array, less one for the terminator.
  size_t n = strnlen(data.cAlternateFileName, sizeof data.cAlternateFileName - 1);
  std::memcpy(entry->ShortName, data.cAlternateFileName, n);
  entry->ShortName[n] = 0;
  FillSizesAndTimes(data, entry);
  if (IsPrintableAscii(entry->Name))
    entry->WideName[0] = 0;
  return handle;
}

bool IsPrintableAscii(const char* text)
{
  for (; *text != 0; ++text) {
    // Bytes from 0x20 through 0x7F count as printable.
    auto c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c > 0x7F)
      return false;
  }
  return true;
}

bool IsPrintableAsciiW(const wchar_t* text)
{
  for (; *text != 0; ++text) {
    if (*text < 0x20 || *text > 0x7F)
      return false;
  }
  return true;
}
