// Files and folders reached through the handle of the folder that holds them: each name is looked
// up once, in a folder already open, and the file that this opens is the one whose facts are read
// and that is deleted or renamed. The native calls of the NT family, looked up when used; the
// Windows 9x family has none of them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "fs/file_identity.h"

// Whether the system has the calls that open, list, delete and rename through a folder's handle.
bool CanOpenByHandle();

// What an open file or folder is.
struct EntryFacts {
  uint32_t Attributes;
  // The reparse tag of a reparse point; 0 where the system does not tell it.
  uint32_t ReparseTag;
  // The number of names the file has: more than one for a file with hard links.
  uint32_t Links;
  FileIdentity Identity;
};

// How an entry is opened: a file or a folder that is to be deleted (a folder also listed), or a
// folder that is only passed through and listed.
enum class EntryUse { File, Folder, Passage };

// Opens the entry name in the folder open as folder, as itself: a link is opened as a file of its
// own where the system can (Wine opens every link as its target), and nothing is followed on
// purpose. Null where it does not open, or is not the kind asked for.
HANDLE OpenEntry(HANDLE folder, const wchar_t* name, EntryUse use);
// The folder or file that handle is open on, opened again as use says: a handle of its own, whose
// listing starts afresh. Null where it does not open.
HANDLE OpenAgain(HANDLE handle, EntryUse use);
// Opens the file or folder at path (a full path in the long form) as OpenEntry opens an entry.
HANDLE OpenNamed(const wchar_t* path, EntryUse use);
// The folder that the process has entered, for passage: opened again through the handle that the
// system keeps on its current folder, so that it is the folder entered, wherever its name leads
// now. Null where the system keeps none that can be read.
HANDLE OpenCurrentFolder();

bool ReadEntryFacts(HANDLE entry, EntryFacts* facts);

// Marks the open entry for deletion, which takes effect when its last handle closes, and answers
// the system's status (0 for success). ignoringReadOnly asks for the form that also deletes a
// read-only file and takes the name away at once; not every system has it (IsUnsupported).
long MarkForDeletion(HANDLE entry, bool ignoringReadOnly);
// Whether a status says that the system has no such call or form.
bool IsUnsupported(long status);
bool WriteEntryAttributes(HANDLE entry, uint32_t attributes);
// Gives the open entry the name in the folder open as folder, where no entry has it; answers the
// system's status (0 for success, see IsNameTaken).
long RenameEntry(HANDLE entry, HANDLE folder, const wchar_t* name);
bool IsNameTaken(long status);

// Closes a handle when it goes out of scope.
class HandleCloser {
public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser()
  {
    if (handle_)
      CloseHandle(handle_);
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

private:
  HANDLE handle_;
};

// The names of a folder, listed through a handle opened for listing (the system takes the mask of
// a handle's first listing for all of them), one at a time. Room for one entry of the longest name.
class FolderListing {
public:
  // Lists the folder open as folder: the names that mask matches (with the system's wildcards),
  // every name where there is none.
  FolderListing(HANDLE folder, const wchar_t* mask);
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // The next name but "." and ".."; false at the end, and where the listing fails.
  bool Next();
  // Whether the listing has come to its end rather than failed.
  bool Ended() const { return ended_; }
  const wchar_t* Name() const { return name_; }
  uint32_t Attributes() const { return attributes_; }

  static constexpr int kNameSize = 512;

private:
  bool Step();

  HANDLE folder_;
  const wchar_t* mask_;
  bool started_;
  bool stopped_;
  bool ended_;
  uint32_t attributes_;
  wchar_t name_[kNameSize + 1];
  // One answer of the system: a fixed head of 64 bytes and the name.
  alignas(8) unsigned char answer_[64 + kNameSize * sizeof(wchar_t)];
};
