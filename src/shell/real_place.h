// Where the entries that Delete and the temporary folder's removal meet really lie: the system's
// calls on an entry opened through its folder's handle, what such an entry is, and the place of a
// folder by which its entries are judged.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/grow_array.h"
#include "fs/folder_handle.h"

// The calls that open an entry through its folder's handle, tell what it is and where it leads,
// and delete it. A seam: Wine opens every link as its target, marks no link to a file, gives no
// reparse tags and has no deletion that ignores a read-only attribute, so a system that opens a
// link as a file of its own, reparse points of other kinds, that deletion and names whose place
// cannot be read can only be staged.
struct LinkCalls {
  HANDLE (*OpenEntry)(HANDLE folder, const wchar_t* name, EntryUse use);
  bool (*ReadFacts)(HANDLE entry, EntryFacts* facts);
  bool (*ReadFinalPath)(HANDLE entry, GrowArray<wchar_t>* path);
  long (*MarkForDeletion)(HANDLE entry, bool ignoringReadOnly);
  bool (*WriteAttributes)(HANDLE entry, uint32_t attributes);
};
extern LinkCalls gLinkCalls;
extern const LinkCalls kSystemLinkCalls;

// What an entry opened through its folder's handle is to a deletion.
enum class EntryKind {
  Stays,   // what the listing showed is not what opened (a link followed, a name changed meanwhile)
  Link,    // a link, opened as itself: it goes as a link
  File,
  Folder,
};

// Judges an entry by the attributes that its folder's listing gave and the facts of its handle. A
// reparse point is a link where its tag stands for another name (a symbolic link, a junction, a
// mount point) or is not told; reparse points of other kinds (files kept online by a cloud
// service, deduplicated or compressed files) are the files and folders they look like.
EntryKind JudgeEntry(uint32_t listedAttributes, const EntryFacts& facts);

// Marks the open entry for deletion without changing the file under any other name: by the form
// that ignores a read-only attribute where the system has it, else with the attribute cleared for
// the moment and put back where the file keeps a name (another hard link, or this one where the
// deletion fails). The entry goes when its handle closes.
bool MarkEntryForDeletion(HANDLE entry, const EntryFacts& facts);

// Where the entries of one folder lie for real, to catch links that the system does not mark. A
// folder's final path is trusted only where it leads back to the folder and no other place can
// read the same: under Wine a trailing dot of a name is dropped, a backslash inside a Unix name
// is kept and undecodable bytes all read alike, so a twin of the folder (beside it or above it)
// could otherwise pass for it.
class FolderPlace {
public:
  // The place of the folder open as folder, checked up to its root.
  explicit FolderPlace(HANDLE folder);
  // The place of the folder open as folder, found under name in the folder of parent (open as
  // parentFolder).
  FolderPlace(const FolderPlace& parent, HANDLE parentFolder, HANDLE folder, const wchar_t* name);
  FolderPlace(const FolderPlace&) = delete;
  FolderPlace& operator=(const FolderPlace&) = delete;

  // Whether the entry open as entry, found under name in this folder, lies in this folder under
  // that name, not where a link without the link mark leads. False where the system cannot tell.
  bool LiesHere(HANDLE entry, const wchar_t* name) const;
  // The folder's final path; null where it could not be read (or the system reads none).
  const GrowArray<wchar_t>* FinalPath() const { return read_ ? &path_ : nullptr; }

private:
  void ReadPlace(HANDLE folder);
  // Whether no other name of this folder (open as folder) reads like name.
  bool NameIsOnlyOne(HANDLE folder, const wchar_t* name) const;

  bool checks_;
  bool read_;
  // The folder's final path is known, leads back to it and names no other place.
  bool trusted_;
  GrowArray<wchar_t> path_;
  // Whether every name of the folder reads as itself alone: -1 while not yet listed.
  mutable int plainNames_;
};
