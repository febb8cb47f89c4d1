// Files known by what they are rather than by how they are named: a name in another case, a
// short name, a mask or a link all reach the same identity.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

struct FileIdentity {
  uint32_t Volume;
  uint32_t IndexHigh;
  uint32_t IndexLow;
};

// The identity of what the name opens (the link itself with openLink, where the system opens links
// as files of their own). False where the name does not open or the system keeps no file indexes,
// so that nothing is ever taken for the same file by mistake. The wide name is used when given.
bool ReadIdentity(const char* name, const wchar_t* wideName, bool openLink, FileIdentity* identity);
// The identity of the file that the handle holds open; false as ReadIdentity.
bool ReadOpenIdentity(void* handle, FileIdentity* identity);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Whether the system can tell where a name leads past links that carry no link mark (a link to a
// file under Wine). A system that cannot makes no such links: its links and junctions are all
// marked as reparse points.
bool CanReadFinalPaths();

// The full path ("C:\dir\name", "\\server\share\name") of what the name reaches once every link
// on its way is followed, terminated, in path. False where the system cannot tell, also for a name
// that does not open. The wide name is used when given; no length is too long.
bool ReadFinalPath(const char* name, const wchar_t* wideName, GrowArray<wchar_t>* path);
// The same for what an open handle (a HANDLE) reaches.
bool ReadFinalPathOf(void* handle, GrowArray<wchar_t>* path);

// The files of one archive: its first file and every existing volume that the volume switch would
// open after it (by the archive's numbering, else by the old one), together with the folders above
// them. Read once, when built.
class ArchiveFileSet {
public:
  ArchiveFileSet(const char* firstVolume, bool oldNumbering);

  // Whether the name, or the identity, is one of the archive's files.
  bool IsOne(const char* name, const wchar_t* wideName) const;
  bool IsOne(const FileIdentity& identity) const;
  // Whether one of them lies in the folder, at any depth.
  bool HasFileIn(const char* folder, const wchar_t* wideFolder) const;
  bool HasFileIn(const FileIdentity& folder) const;

private:
  void AddFileAndFolders(const char* name);

  GrowArray<FileIdentity> files_;
  GrowArray<FileIdentity> folders_;
};
