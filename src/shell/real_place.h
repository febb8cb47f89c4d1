// Where the names that Delete and the temporary folder's removal meet really lie: the system's
// answers about links and final paths, whether a listed entry is a link, and the place of a folder
// by which its entries are judged.
#pragma once
#include <windows.h>

#include "core/grow_array.h"
#include "fs/file_identity.h"

// The calls that tell what a name is and where it leads, and that remove a link. A seam: Wine
// opens every link as its target, marks no link to a file and gives no reparse tags, so a system
// that opens a link as a file of its own, reparse points of other kinds and names whose place
// cannot be read can only be staged.
struct LinkCalls {
  bool (*ReadIdentity)(const char* name, const wchar_t* wideName, bool openLink, FileIdentity* identity);
  bool (*ReadFinalPath)(const char* name, const wchar_t* wideName, GrowArray<wchar_t>* path);
  // Whether a name whose listing gave these attributes is a reparse point, and its tag (0 where
  // the system does not tell it).
  bool (*ReadReparsePoint)(const wchar_t* name, DWORD attributes, DWORD* tag);
  bool (*RemoveFolderLink)(const wchar_t* name);
  bool (*RemoveFileLink)(const wchar_t* name);
};
extern LinkCalls gLinkCalls;
extern const LinkCalls kSystemLinkCalls;

// Whether a listed name is a link: a reparse point whose tag is a name surrogate (a symbolic link,
// a junction, a mount point) or not told. Reparse points of other kinds (files kept online by a
// cloud service, deduplicated or compressed files) are the files and folders they look like.
bool IsLinkEntry(const wchar_t* name, DWORD attributes);

// Where the entries of one folder lie for real, to catch links that the system does not mark. A
// folder's final path is trusted only where it leads back to the folder and no other place can
// read the same: under Wine a trailing dot of a name is dropped, a backslash inside a Unix name
// is kept and undecodable bytes all read alike, so a twin of the folder (beside it or above it)
// could otherwise pass for it.
class FolderPlace {
public:
  // The place of the folder at path (a long path), checked up to its root.
  explicit FolderPlace(const wchar_t* path);
  // The place of the folder at path (a long path) found in the folder of parent, whose path is the
  // first parentLength characters of it.
  FolderPlace(const FolderPlace& parent, const wchar_t* path, int parentLength);
  FolderPlace(const FolderPlace&) = delete;
  FolderPlace& operator=(const FolderPlace&) = delete;

  // Whether the entry name (this folder and found) reaches a file that lies in this folder under
  // the name found, not one that a link without the link mark leads to. False where the system
  // cannot tell.
  bool LiesHere(const wchar_t* entry, const wchar_t* found) const;

private:
  void ReadPlace(const wchar_t* path);
  // Whether no other name of this folder (at path) reads like name.
  bool NameIsOnlyOne(const wchar_t* path, const wchar_t* name) const;

  bool checks_;
  // The folder's final path is known, leads back to it and names no other place.
  bool trusted_;
  GrowArray<wchar_t> path_;
  // Whether every name of the folder reads as itself alone: -1 while not yet listed.
  mutable int plainNames_;
};
