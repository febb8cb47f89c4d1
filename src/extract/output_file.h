// Making room for one extracted folder or file: the overwrite question, the short-name clash, and
// the second try after clearing attributes and creating missing parent folders.
#pragma once
#include <cstdint>

class ArchiveFileSet;
class DiskFile;
class ExtractOptions;
enum class OverwriteMode : int32_t;
struct ScanEntry;

// With a file: true when it was created and is open. Without one (a folder entry blocked by a
// file): true when the blocking file was deleted. *declined is true when the user kept the file.
// A name that reaches one of archiveFiles (the archive being extracted: the running module, its
// volumes) is never replaced nor asked about, whatever the policy or a rename: the answer is
// false without declined.
bool CreateOutputFile(const ExtractOptions& options, DiskFile* file, char* name, wchar_t* wideName,
                      OverwriteMode mode, bool* declined, uint64_t size, uint32_t dosTime,
                      const ArchiveFileSet* archiveFiles = nullptr);

// The name that the log and the questions give an output, in a buffer of capacity bytes: the ANSI
// form of its wide name where the system calls use that one ('?' for what the code page lacks, no
// lookalikes; cut at a whole character), else the name itself. The two may name different files.
void ShownOutputName(const char* name, const wchar_t* wideName, char* shown, int capacity);

// True when the wanted name was only the 8.3 alias of another file, which now has another alias.
bool FixShortNameCollision(const char* name, const wchar_t* wideName);

// The file-system calls that decide a short-name clash. A seam: the clash cannot be produced on a
// file system whose aliases are hashes of the long name. CreateNew, when set, creates the file
// where nothing at all stands under the name, before any question is needed.
struct ShortNameFileSystem {
  bool (*Exists)(const char* name, const wchar_t* wideName);
  bool (*LookUp)(const char* name, const wchar_t* wideName, ScanEntry* entry);
  bool (*Move)(const char* from, const char* to);
  bool (*CreateNew)(DiskFile* file, const char* name, const wchar_t* wideName);
};
extern ShortNameFileSystem gShortNameFileSystem;
