// The Delete command: files and folders of the destination removed before the extraction.
#pragma once

// Deletes the files and folders (with their content) that value names, wildcards allowed, relative
// to the current folder. A value that leads outside the current folder, or through a link, deletes
// nothing; a link it names goes as a link or stays, and a tree is never entered through one. A name
// whose real place cannot be told stays. The running module and the volumes of its archive stay. A
// value with wildcards removes no folder from a drive or share root, also where the current folder
// only leads to one. A file that cannot be deleted is moved aside under a ".tmp" name and, on the
// NT family, removed at the next restart; a folder that keeps something stays under its own name
// (on NT 4, which removes no folder with its content, a folder is moved aside as a file in use).
void DeleteScriptFiles(const char* value);

// The mask of value below folder (1024 bytes) when every name it can match lies inside the folder
// and no link lies on its way there.
bool MakeDeleteMask(const char* folder, const char* value, char* mask);

// Removes a folder with its whole content; links inside go as links or stay, never entered.
bool DeleteFolderTree(const char* folder);
