// One extraction run over the archives of a FileSelection: every archive is opened in turn and
// read block by block, and each block is handed to ProcessEntry.
#pragma once
#include <cstdint>

#include "archive/extract_stream.h"

class ArchiveFileSet;
class ArchiveReader;
class Lz29Decoder;
class FileSelection;

class ExtractJob {
public:
  ExtractStream Stream;
  // One decoder for the whole run, so that a solid entry continues from the one before.
  Lz29Decoder* Decoder = nullptr;
  int32_t EntriesDone = 0;
  uint32_t MasksMatched = 0;
  bool AllMatchedExactly = true;
  char ArchivePath[1024] = {};
  wchar_t WideArchivePath[1024] = {};
  char JobPassword[128] = {};
  // The last entry was written completely: the service blocks after it apply to its output.
  bool PreviousEntryDone = false;
  // A stop mark was met; the next entry ends the archive.
  bool StopMarkSeen = false;
  char OutputPath[1024] = {};
  wchar_t WideOutputPath[1024] = {};
  bool PasswordRefused = false;
  // The files of the archive being extracted, which no output may replace; set while it is read.
  const ArchiveFileSet* ArchiveFiles = nullptr;

  ExtractJob();
  ~ExtractJob();
  ExtractJob(const ExtractJob&) = delete;
  ExtractJob& operator=(const ExtractJob&) = delete;

  void Run(FileSelection& selection);
  void ProcessArchive(FileSelection& selection);
  void BeginArchive(FileSelection& selection, ArchiveReader& reader);
  // True: read the next block header; false: the archive is done.
  bool ProcessEntry(FileSelection& selection, ArchiveReader& reader, int headerSize);
};
