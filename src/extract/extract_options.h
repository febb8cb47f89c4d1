// The description of one extraction run: its settings, the command, the masks that select entries
// and the archives to read.
#pragma once
#include <cstdint>
#include <cstring>

#include "archive/reader_options.h"
#include "fs/wildcard.h"

class DualStringList;

enum class ExtractCommand : char {
  Extract = 'X',
  ExtractFlat = 'E',
  Test = 'T',
  TestQuiet = 'I',
  Print = 'P',
};

// What happens to an output name that exists already.
enum class OverwriteMode : int32_t {
  Ask = 0,
  OverwriteAll = 1,
  SkipAll = 2,
};

class ExtractOptions : public ReaderOptions {
public:
  ExtractOptions();
  // Wipes the whole record: it may hold a password.
  ~ExtractOptions();
  void SetDefaults();

  char OutputFolder[1024];
  wchar_t WideOutputFolder[1024];
  ::OverwriteMode OverwriteMode;
  int32_t PathMode;
  int32_t ProcessAllEntries;
  bool AssumeYes;
  bool RestoreSecurity;
  bool KeepDamagedFiles;
  bool TestOnly;
  int32_t VersionMode;
  int32_t RestoreModifiedTime;
  int32_t RestoreCreatedTime;
  int32_t RestoreAccessedTime;

  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
};

class FileSelection : public ExtractOptions {
public:
  FileSelection();
  ~FileSelection();
  void Reset();
  void ReleaseLists();

  void AddArchiveName(const char* name, const wchar_t* wideName);
  bool NextArchiveName(char* name, wchar_t* wideName, int32_t size);

  // The 1-based number of the first file mask that selects the entry, 0 when none does. The
  // entry is an archive entry header: only its Name and WideName are read.
  template <typename Entry>
  uint32_t SelectEntry(const Entry& entry, bool* exact, NameMatchMode mode)
  {
    static_assert(sizeof(entry.Name) == 1024 && sizeof(entry.WideName) / sizeof(entry.WideName[0]) == 1024,
                  "names are read from 1024-character buffers");
    size_t wideLength = 0;
    while (wideLength < 1024 && entry.WideName[wideLength] != 0)
      ++wideLength;
    if (strnlen(entry.Name, 1024) >= 1024 || wideLength >= 1024)
      return 0;
    return SelectName(entry.Name, exact, mode);
  }

  bool IsExcluded(const char* name);
  bool MatchesAnyMask(DualStringList* list, const char* name, NameMatchMode mode);

  char Command[8];
  DualStringList* FileMasks;
  DualStringList* ExcludeMasks;
  DualStringList* IncludeMasks;
  DualStringList* ArchiveNames;

private:
  uint32_t SelectName(const char* name, bool* exact, NameMatchMode mode);
};
