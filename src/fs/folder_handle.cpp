/*
 * Reaches files and folders through native NT calls that are looked up by name at each use,
 * opening every name relative to a folder handle that is already open. Open is the single door:
 * OpenEntry, OpenAgain, OpenNamed and OpenCurrentFolder all go through it, and ReadEntryFacts,
 * MarkForDeletion, WriteEntryAttributes and RenameEntry then act on the handle it returns.
 * FolderListing asks the system for one folder entry per call into a fixed answer buffer,
 * restarting the scan and passing the mask only on its first call. Native statuses come back raw,
 * so callers test them with IsUnsupported and IsNameTaken.
 */
#include "fs/folder_handle.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>

#include "fs/disk_file.h"
#include "fs/system_libraries.h"
#include "fs/wide_path.h"

namespace {

using CreateCall = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG,
                                 ULONG, ULONG, ULONG, void*, ULONG);
using QueryFolderCall = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, int, BOOLEAN,
                                      UNICODE_STRING*, BOOLEAN);
using InformationCall = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
using PebLockCall = void(WINAPI*)();
using QueryProcessCall = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// The system's numbers of the information classes used here.
constexpr int kFolderInformation = 1;
constexpr int kBasicInformation = 4;
constexpr int kRenameInformation = 10;
constexpr int kDispositionInformation = 13;
constexpr int kAttributeTagInformation = 35;
constexpr int kDispositionInformationEx = 64;
constexpr int kProcessBasicInformation = 0;

// kOpenExisting is the create disposition; the others are create options that are combined in
// Open.
constexpr ULONG kOpenExisting = 1;
constexpr ULONG kSynchronous = 0x20;
constexpr ULONG kNotAFolder = 0x40;
constexpr ULONG kForBackup = 0x4000;
constexpr ULONG kOpenReparsePoint = 0x200000;

constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosix = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

// SetInformation also answers kStatusNotImplemented when the native call is missing, so
// IsUnsupported treats a missing call like a missing form.
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);
constexpr LONG kStatusNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusNotSupported = static_cast<LONG>(0xC00000BB);

// The head of the process parameters up to the current folder, the same on every NT version.
struct ProcessParametersHead {
  ULONG MaximumLength;
  ULONG Length;
  ULONG Flags;
  ULONG DebugFlags;
  HANDLE ConsoleHandle;
  ULONG ConsoleFlags;
  HANDLE StandardInput;
  HANDLE StandardOutput;
  HANDLE StandardError;
  UNICODE_STRING CurrentFolderPath;
  // The only field read; the fields above exist to place it at its offset, and they follow the
  // pointer size because they are HANDLEs.
  HANDLE CurrentFolderHandle;
};

// The head of the answer for one entry of a folder's listing.
struct FolderEntryHead {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER Times[4];
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
};
// Step copies the name from answer_ + sizeof(FolderEntryHead), and answer_ in the header is sized
// from 64, so both depend on this size.
static_assert(sizeof(FolderEntryHead) == 64, "the fixed head of a listed entry");

struct BasicInformation {
  LARGE_INTEGER Times[4];
  ULONG FileAttributes;
  // Keeps the record at 40 bytes, four 8-byte times plus two ULONGs.
  ULONG Padding;
};

struct AttributeTagInformation {
  ULONG FileAttributes;
  ULONG ReparseTag;
};

// Room for a rename's record and the longest name.
struct RenameInformation {
  // Only the head and the name's bytes are passed as the size (see RenameEntry), not the whole
  // array.
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  wchar_t FileName[FolderListing::kNameSize];
};

// Each lookup is made on every call; callers test the result for null before calling through it.
CreateCall CreateFunction() { return AsCall<CreateCall>(NtFunction("NtCreateFile")); }
InformationCall SetFunction() { return AsCall<InformationCall>(NtFunction("NtSetInformationFile")); }
InformationCall QueryFunction() { return AsCall<InformationCall>(NtFunction("NtQueryInformationFile")); }
QueryFolderCall QueryFolderFunction() { return AsCall<QueryFolderCall>(NtFunction("NtQueryDirectoryFile")); }

// Counts wide characters up to the terminator with no limit, so every name passed in must be
// terminated.
int NameLength(const wchar_t* name)
{
  int length = 0;
  while (name[length])
    ++length;
  return length;
}

// Length is in bytes and is cut to USHORT: 10 characters give 20. The text is pointed to, not
// copied, so it must outlive the call that uses it.
UNICODE_STRING Counted(const wchar_t* text, int length)
{
  UNICODE_STRING counted;
  counted.Length = counted.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
  counted.Buffer = const_cast<wchar_t*>(text);
  return counted;
}

// Opens name relative to the open root (name empty: the root itself), or without a root the
// object name name.
HANDLE Open(HANDLE root, const wchar_t* name, EntryUse use)
{
  const CreateCall create = CreateFunction();
  const int length = NameLength(name);
  // UNICODE_STRING counts bytes in a USHORT, so 32767 characters (65534 bytes) is the longest name
  // that fits.
  if (!create || length * sizeof(wchar_t) > 0xFFFE)
    return nullptr;
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG options = kSynchronous | kForBackup;
  if (use == EntryUse::File) {
    access |= DELETE | FILE_WRITE_ATTRIBUTES;
    options |= kNotAFolder;
  } else {
    access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
    options |= FILE_DIRECTORY_FILE;
    if (use == EntryUse::Folder)
      access |= DELETE | FILE_WRITE_ATTRIBUTES;
  }
  // NT 4 knows no reparse points, nor the option that opens one as itself.
  if (QueryNtVersion() >= 5)
    options |= kOpenReparsePoint;
  UNICODE_STRING counted = Counted(name, length);
  OBJECT_ATTRIBUTES attributes;
  // OBJ_CASE_INSENSITIVE lets a name in another case find the entry; a null root makes name a full
  // object name, as OpenNamed passes.
  InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE opened = nullptr;
  const LONG result = create(&opened, access, &attributes, &status, nullptr, 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kOpenExisting, options, nullptr, 0);
  // Only status 0 counts as opened; any other status answers null.
  return result == 0 ? opened : nullptr;
}

LONG SetInformation(HANDLE handle, void* information, ULONG size, int kind)
{
  const InformationCall set = SetFunction();
  IO_STATUS_BLOCK status;
  return set ? set(handle, &status, information, size, kind) : kStatusNotImplemented;
}

}  // namespace

bool CanOpenByHandle()
{
  return QueryNtVersion() != 0 && CreateFunction() && SetFunction() && QueryFunction() && QueryFolderFunction();
}

HANDLE OpenEntry(HANDLE folder, const wchar_t* name, EntryUse use)
{
  // An empty name would open the folder itself.
  return folder && name[0] ? Open(folder, name, use) : nullptr;
}

// An empty name relative to the handle opens the same object again, so the new handle starts its
// own listing.
HANDLE OpenAgain(HANDLE handle, EntryUse use) { return handle ? Open(handle, L"", use) : nullptr; }

HANDLE OpenNamed(const wchar_t* path, EntryUse use)
{
  // "\\?\C:\dir" is the object name "\??\C:\dir".
  if (!(path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\'))
    return nullptr;
  WideText name;
  SetWide(&name, path, NameLength(path));
  name.Buffer[1] = L'?';
  return Open(nullptr, name.Buffer, use);
}

// The system's own handle on the current folder is read from the process parameters and opened
// again under the PEB lock, since the system may close it while changing folders; the caller owns
// only the new Passage handle.
HANDLE OpenCurrentFolder()
{
  const auto query = AsCall<QueryProcessCall>(NtFunction("NtQueryInformationProcess"));
  const auto lock = AsCall<PebLockCall>(NtFunction("RtlAcquirePebLock"));
  const auto unlock = AsCall<PebLockCall>(NtFunction("RtlReleasePebLock"));
  PROCESS_BASIC_INFORMATION process = {};
  if (QueryNtVersion() == 0 || !query || !lock || !unlock ||
      query(GetCurrentProcess(), kProcessBasicInformation, &process, sizeof process, nullptr) != 0 ||
      !process.PebBaseAddress)
    return nullptr;
  // The lock under which the system changes its current folder and closes the handle it kept.
  lock();
  const auto* parameters = reinterpret_cast<const ProcessParametersHead*>(process.PebBaseAddress->ProcessParameters);
  HANDLE opened = parameters ? OpenAgain(parameters->CurrentFolderHandle, EntryUse::Passage) : nullptr;
  unlock();
  return opened;
}

bool ReadEntryFacts(HANDLE entry, EntryFacts* facts)
{
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(entry, &information))
    return false;
  facts->Attributes = information.dwFileAttributes;
  facts->Links = information.nNumberOfLinks;
  facts->Identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  facts->ReparseTag = 0;
  // The reparse tag is asked for only when the reparse attribute is set; it stays 0 if the query
  // is missing or fails.
  const InformationCall query = QueryFunction();
  AttributeTagInformation tag = {};
  IO_STATUS_BLOCK status;
  if ((facts->Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && query &&
      query(entry, &status, &tag, sizeof tag, kAttributeTagInformation) == 0)
    facts->ReparseTag = tag.ReparseTag;
  // A file without an index cannot be told from another.
  return facts->Identity.IndexHigh != 0 || facts->Identity.IndexLow != 0;
}

long MarkForDeletion(HANDLE entry, bool ignoringReadOnly)
{
  if (ignoringReadOnly) {
    // The extended form adds POSIX semantics, which take the name away at once, and lets a
    // read-only file be deleted; the plain form below sets the single delete flag.
    ULONG flags = kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly;
    return SetInformation(entry, &flags, sizeof flags, kDispositionInformationEx);
  }
  BOOLEAN remove = TRUE;
  return SetInformation(entry, &remove, sizeof remove, kDispositionInformation);
}

bool IsUnsupported(long status)
{
  return status == kStatusNotImplemented || status == kStatusInvalidInfoClass || status == kStatusInvalidParameter ||
         status == kStatusNotSupported;
}

bool WriteEntryAttributes(HANDLE entry, uint32_t attributes)
{
  // Zero times are left as they are; zero attributes too, so none is written as the normal mark.
  BasicInformation basic = {};
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetInformation(entry, &basic, sizeof basic, kBasicInformation) == 0;
}

long RenameEntry(HANDLE entry, HANDLE folder, const wchar_t* name)
{
  const int length = NameLength(name);
  if (length > FolderListing::kNameSize)
    return kStatusInvalidParameter;
  // ReplaceIfExists is false, so a name already in the folder answers the name-collision status
  // that IsNameTaken recognises; the name is relative to folder, given as RootDirectory.
  RenameInformation rename = {};
  rename.ReplaceIfExists = FALSE;
  rename.RootDirectory = folder;
  rename.FileNameLength = static_cast<ULONG>(length * sizeof(wchar_t));
  std::memcpy(rename.FileName, name, rename.FileNameLength);
  // Head plus name bytes only: a 5-character name adds 10 bytes to the offset of FileName.
  const ULONG size = static_cast<ULONG>(offsetof(RenameInformation, FileName) + rename.FileNameLength);
  return SetInformation(entry, &rename, size, kRenameInformation);
}

bool IsNameTaken(long status) { return status == kStatusNameCollision; }

// mask is kept as a pointer and read again at each Step, so it must outlive the listing.
FolderListing::FolderListing(HANDLE folder, const wchar_t* mask)
    : folder_(folder), mask_(mask), started_(false), stopped_(false), ended_(false), attributes_(0)
{
  name_[0] = 0;
}

bool FolderListing::Next()
{
  while (Step()) {
    // Skips exactly "." and ".."; a name such as "..." is returned.
    if (!(name_[0] == L'.' && (name_[1] == 0 || (name_[1] == L'.' && name_[2] == 0))))
      return true;
  }
  return false;
}

bool FolderListing::Step()
{
  const QueryFolderCall query = QueryFolderFunction();
  if (stopped_ || !query || !folder_)
    return false;
  UNICODE_STRING mask;
  if (mask_)
    mask = Counted(mask_, NameLength(mask_));
  IO_STATUS_BLOCK status;
  // One entry per call (ReturnSingleEntry TRUE); the scan restarts and takes the mask only on the
  // first call, since the system keeps the first mask for the handle.
  const LONG result = query(folder_, nullptr, nullptr, nullptr, &status, answer_, sizeof answer_, kFolderInformation,
                            TRUE, mask_ && !started_ ? &mask : nullptr, started_ ? FALSE : TRUE);
  started_ = true;
  const auto* head = reinterpret_cast<const FolderEntryHead*>(answer_);
  // FileNameLength is in bytes. An empty name or one longer than kNameSize stops the listing as a
  // failure, because Ended stays false while the status is 0.
  const ULONG length = head->FileNameLength / sizeof(wchar_t);
  if (result != 0 || length == 0 || length > static_cast<ULONG>(kNameSize)) {
    stopped_ = true;
    // No-more-files follows the last entry; no-such-file is the answer when a first call matches
    // nothing.
    ended_ = result == kStatusNoMoreFiles || result == kStatusNoSuchFile;
    return false;
  }
  std::memcpy(name_, answer_ + sizeof(FolderEntryHead), length * sizeof(wchar_t));
  name_[length] = 0;
  attributes_ = head->FileAttributes;
  return true;
}
