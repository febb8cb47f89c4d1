// The Delete command: files and folders of the destination removed before the extraction.
#pragma once

struct FileIdentity;

// Deletes the files and folders (with their content) that value names, wildcards allowed, relative
// to the current folder. A value that leads outside the current folder, or through a link, deletes
// nothing; a link it names goes as a link or stays, and a tree is never entered through one. A name
// whose real place cannot be told stays. The running module and the volumes of its archive stay. A
// value with wildcards removes no folder from a drive or share root, also where the current folder
// only leads to one. A file that cannot be deleted is moved aside under a ".tmp" name and, on the
// NT family, removed at the next restart; a folder that keeps something stays under its own name
// (on NT 4, which removes no folder with its content, a folder is moved aside as a file in use).
// On the NT family every name is looked up once, through the handle of the folder that holds it,
// starting from the folder that the process entered: what is checked is what is deleted.
void DeleteScriptFiles(const char* value);

// The destination and the archive's own files, found at the first Delete line and kept for every
// further line while this lives, so that each line costs the same. A line run without one finds
// them for itself.
class DeleteRun {
public:
  DeleteRun();
  ~DeleteRun();
  DeleteRun(const DeleteRun&) = delete;
  DeleteRun& operator=(const DeleteRun&) = delete;

  struct Destination;
  // The destination, found on the first call; null where it cannot be had.
  Destination* Reach();

private:
  DeleteRun* outer_;
  Destination* destination_;
  bool tried_;
};

// The mask of value below folder (1024 bytes) when every name it can match lies inside the folder.
bool MakeDeleteMask(const char* folder, const char* value, char* mask);

// How the removal of a folder with its content ended.
enum class FolderRemoval {
  Gone,
  // Something in the folder, or the folder itself, is held or kept.
  Kept,
  // The name reaches another folder than the one given, or a link: it is left alone.
  Foreign,
};

// Removes the folder at the full path folder with its whole content, through one handle opened on
// it: only where that handle is the folder of the identity given and no link. Links inside go as
// links or stay, never entered. The Windows 9x family, which has no links and tells no identity of
// a folder, takes the folder by its name (identity null).
FolderRemoval RemoveFolderTree(const char* folder, const FileIdentity* identity);
