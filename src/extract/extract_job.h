// One extraction run over the archives of a FileSelection: every archive is opened in turn and
// read block by block, and each block is handed to ProcessEntry.
#pragma once
#include <cstdint>

#include "archive/extract_stream.h"

class ArchiveFileSet;
class ArchiveReader;
class DiskFile;
class Lz29Decoder;
class FileSelection;
struct EntryRecord;

// What the engine reaches in the shell above it: the report of a file written whole and checked,
// its handle still open, under the path the job gave it (relative to the current folder where the
// run names no output folder) and its wide form where that was used. The shell installs it at start;
// a program without a shell installs InstallEngineHooks' answer, which keeps nothing. Until then it
// ends the program at its first use (MissingHook).
struct ExtractJobHooks {
  void (*FileWritten)(void* handle, const char* path, const wchar_t* widePath);
};
extern ExtractJobHooks gExtractJobHooks;
extern const ExtractJobHooks kUninstalledExtractJobHooks;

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

private:
  // What the steps of one entry hand on to each other.
  struct EntryWork;

  bool SwitchVolume(ArchiveReader& reader, char command);
  bool ProcessOtherBlock(FileSelection& selection, ArchiveReader& reader, char command);
  bool ProcessEndBlock(ArchiveReader& reader, char command);
  bool StopRulesEndArchive(const FileSelection& selection) const;
  bool RejectPartOutOfOrder(ArchiveReader& reader);
  void ReadEntryNames(EntryRecord& entry, EntryWork& work);
  void SelectByMasks(FileSelection& selection, ArchiveReader& reader, EntryWork& work);
  void MarkVolumeContinuation(const EntryRecord& entry);
  void SeekToEntryData(ArchiveReader& reader);
  bool AnnounceEntry(FileSelection& selection, const EntryRecord& entry, char command, EntryWork& work);
  void SetOutputPath(FileSelection& selection, const EntryRecord& entry, EntryWork& work);
  void ChooseExtraction(const EntryRecord& entry, EntryWork& work);
  wchar_t* WideArgument(const EntryWork& work);
  bool ExtractFolder(FileSelection& selection, const EntryRecord& entry, const EntryWork& work);
  bool MakeFolder(FileSelection& selection, const EntryRecord& entry, wchar_t* wideArg);
  void ExtractFile(FileSelection& selection, ArchiveReader& reader, EntryWork& work);
  void CreateOutput(FileSelection& selection, const EntryRecord& entry, DiskFile& output, EntryWork& work);
  bool CreateUnderRepairedName(FileSelection& selection, const EntryRecord& entry, DiskFile& output,
                               bool reportFailure);
  void ReportCreateFault(unsigned textId, const wchar_t* wideArg);
  void BeginOutput(DiskFile& output);
  void PrepareStream(ArchiveReader& reader, const EntryRecord& entry, DiskFile& output, bool solidSkip);
  void ReserveOutput(ArchiveReader& reader, const EntryRecord& entry, DiskFile& output);
  void ReadEntryData(FileSelection& selection, ArchiveReader& reader, DiskFile& output, EntryWork& work);
  void DecodeData(const EntryRecord& entry);
  void CheckOutput(FileSelection& selection, const EntryRecord& entry, DiskFile& output, const EntryWork& work);
  bool FinishEntry(ArchiveReader& reader, const EntryWork& work);
};
