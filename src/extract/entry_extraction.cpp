#include "extract/entry_extraction.h"

#include <windows.h>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "core/string_list.h"
#include "archive/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "extract/output_file.h"
#include "extract/security_streams.h"
#include "fs/disk_file.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "ui/messages.h"

namespace {

constexpr int kPathSize = 1024;
constexpr int kCopyBufferSize = 65536;
constexpr uint8_t kDecoderVersion = 29;

enum : unsigned {
  kTextUnknownMethod = 108,
  kTextCannotCreate = 110,
  kTextCannotCreateFolder = 111,
  kTextCrcFailedEncrypted = 112,
  kTextCrcFailed = 113,
  // Not in the string table: these reports record nothing visible.
  kTextBadName = 1110,
  kTextDeviceOutput = 1030,
};

bool SameBytes(const char* a, const char* b)
{
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Steps over a double-byte character whole, so that its second byte is never taken for a
// separator.
const char* NextChar(const char* p)
{
  return gLeadBytes.Multibyte ? gLeadBytes.NextChar(p) : p + 1;
}

const wchar_t* NextChar(const wchar_t* p) { return p + 1; }

// Windows drops trailing dots and spaces of a component, so "." and "..." and ". " name the
// folder they stand in; ".." names its parent.
template <typename Char>
bool ResolvesToDestinationOrAbove(const Char* name)
{
  int depth = 0;
  const Char* p = name;
  while (*p) {
    const Char* start = p;
    bool onlyDotsAndSpaces = true;
    while (*p && *p != '\\' && *p != '/') {
      if (*p != '.' && *p != ' ')
        onlyDotsAndSpaces = false;
      p = NextChar(p);
    }
    int length = static_cast<int>(p - start);
    if (length > 0) {
      if (!onlyDotsAndSpaces)
        ++depth;
      else if (length == 2 && start[0] == '.' && start[1] == '.' && --depth < 0)
        return true;
    }
    if (*p)
      ++p;
  }
  return depth == 0;
}

void AppendAnsi(char* target, const char* text)
{
  int used = lstrlenA(target);
  lstrcpynA(target + used, text, kPathSize - used);
}

void AppendWide(wchar_t* target, const wchar_t* text)
{
  int used = lstrlenW(target);
  lstrcpynW(target + used, text, kPathSize - used);
}

// Without high sizes, an unpacked size of 0xFFFFFFFF stands for "unknown": the data decides.
bool SizeUnknown(uint64_t size) { return size == static_cast<uint64_t>(kUnknownSizeHigh) << 32; }

// The delivered data fills the size that the entry's first header declared, and that of its last
// part: a volume of another version of the set may join data of another length. The reserved
// length of the file says nothing here, as its unwritten tail reads as zeros.
bool FilledDeclaredSizes(uint64_t written, uint64_t firstSize, uint64_t lastSize)
{
  return (SizeUnknown(firstSize) || written == firstSize) && (SizeUnknown(lastSize) || written == lastSize);
}

}  // namespace

bool WideToAnsiExact(const wchar_t* wide, char* ansi, int capacity)
{
  return WideToAnsiMarkingLost(wide, ansi, capacity) > 0 && !HoldsLostChar(ansi);
}

bool NamesDestinationItself(const char* name) { return ResolvesToDestinationOrAbove(name); }

bool NamesDestinationItselfW(const wchar_t* name) { return ResolvesToDestinationOrAbove(name); }

void CopyStoredData(ExtractStream& stream, uint64_t unpackedSize)
{
  auto* buffer = static_cast<uint8_t*>(MemAlloc(kCopyBufferSize));
  if (!buffer)
    gErrorReporter.OutOfMemory();
  uint64_t remaining = unpackedSize;
  for (;;) {
    int32_t got = stream.ReadPacked(buffer, kCopyBufferSize);
    if (got <= 0)
      break;
    const uint32_t count = static_cast<uint64_t>(got) < remaining ? static_cast<uint32_t>(got)
                                                                   : static_cast<uint32_t>(remaining);
    stream.WriteUnpacked(buffer, static_cast<int32_t>(count));
    remaining -= count;
  }
  MemFree(buffer);
}

struct ExtractJob::EntryWork {
  // The ANSI name as it will be created, and the wide one stripped the same way (empty when the
  // entry has none).
  char Name[kPathSize] = {};
  wchar_t WideName[kPathSize] = {};
  bool HasWide = false;
  // The name that the log and the questions give the entry.
  char Shown[kPathSize] = {};
  bool Selected = false;
  bool Exact = false;
  // Decoded without output, so that a solid stream goes on.
  bool SolidSkip = false;
  // No output may be made under this name.
  bool Refused = false;
  // The entry's data is read.
  bool Extract = false;
  // Read from the entry's own header before its data: the header may be another after that.
  bool Encrypted = false;
  uint64_t DeclaredSize = 0;
};

bool ExtractJob::ProcessEntry(FileSelection& selection, ArchiveReader& reader, int headerSize)
{
  const char command = selection.Command[0];
  if (headerSize <= 0 && (!Stream.ContinuesInNextVolume || !SwitchVolume(reader, command)))
    return false;
  if (reader.LastBlockType != BlockType::EntryBlock)
    return ProcessOtherBlock(selection, reader, command);

  PreviousEntryDone = false;
  if (StopRulesEndArchive(selection) || RejectPartOutOfOrder(reader))
    return false;
  EntryWork work;
  ReadEntryNames(reader.EntryHeader, work);
  SelectByMasks(selection, reader, work);
  if (reader.IsVolumeLabel())
    return true;
  reader.MapHostAttributes();
  MarkVolumeContinuation(reader.EntryHeader);
  SeekToEntryData(reader);

  if (work.Selected || work.SolidSkip) {
    if (!AnnounceEntry(selection, reader.EntryHeader, command, work))
      return false;
    SetOutputPath(selection, reader.EntryHeader, work);
    ChooseExtraction(reader.EntryHeader, work);
    if (reader.IsDirectory())
      return ExtractFolder(selection, reader.EntryHeader, work);
    ExtractFile(selection, reader, work);
  }
  return FinishEntry(reader, work);
}

bool ExtractJob::SwitchVolume(ArchiveReader& reader, char command)
{
  if (!reader.SwitchToNextVolume(nullptr, command)) {
    gErrorReporter.RecordError(ExitStatus::NonFatal);
    return false;
  }
  StopMarkSeen = false;
  Stream.ProgressTotal = static_cast<uint64_t>(reader.Length());
  return true;
}

bool ExtractJob::ProcessOtherBlock(FileSelection& selection, ArchiveReader& reader, char command)
{
  switch (reader.LastBlockType) {
  case BlockType::MarkBlock76:
  case BlockType::MarkBlock79:
    StopMarkSeen = true;
    break;
  case BlockType::ServiceBlock:
    if (SameBytes(reader.ServiceHeader.Name, "AV"))
      StopMarkSeen = true;
    // Every service block between two entries belongs to the output of the first.
    if (PreviousEntryDone)
      ApplyServiceBlock(selection, reader, OutputPath, WideOutputPath[0] ? WideOutputPath : nullptr);
    break;
  case BlockType::EndBlock:
    return ProcessEndBlock(reader, command);
  default:
    break;
  }
  reader.SeekToNextBlock();
  return true;
}

bool ExtractJob::ProcessEndBlock(ArchiveReader& reader, char command)
{
  if (!reader.EndBlockNumberFits()) {
    reader.ReportWrongVolume();
    gErrorReporter.RecordError(ExitStatus::NonFatal);
    return false;
  }
  if ((reader.EndHeader.Flags & EndBlockFlags::MoreVolumes) == 0 || !SwitchVolume(reader, command))
    return false;
  // The loop reads the header that the switch found once more.
  reader.Seek(reader.BlockStart, kSeekFromStart);
  return true;
}

// A stop mark was met, or every mask has found the entry it names exactly.
bool ExtractJob::StopRulesEndArchive(const FileSelection& selection) const
{
  return StopMarkSeen ||
         (selection.FileMasks->StringCount <= static_cast<int32_t>(MasksMatched) && AllMatchedExactly);
}

// A continued part comes only after an entry passed over while its data went on, and such an
// entry only before its continued part; any other order means another volume than the one
// required, which is named in the log and ends the archive. True when the entry was rejected.
bool ExtractJob::RejectPartOutOfOrder(ArchiveReader& reader)
{
  if (((reader.EntryHeader.Flags & EntryFlags::ContinuedFromPrevious) != 0) == Stream.ContinuesInNextVolume)
    return false;
  reader.ReportWrongVolume();
  gErrorReporter.RecordError(ExitStatus::NonFatal);
  return true;
}

void ExtractJob::ReadEntryNames(EntryRecord& entry, EntryWork& work)
{
  OemToAnsi(entry.Name, entry.Name);
  lstrcpynA(work.Name, entry.Name, kPathSize);
  work.HasWide = (entry.Flags & EntryFlags::HasWideName) != 0;
  // What the strip leaves holds no drive: a ':' there could only name an alternate stream.
  if (work.HasWide) {
    StripUnsafePathPrefixW(entry.WideName, work.WideName);
    RepairStreamColonsW(work.WideName);
    char ansi[kPathSize];
    if (WideToAnsiExact(work.WideName, ansi, kPathSize) && IsAcceptableName(ansi))
      lstrcpynA(work.Name, ansi, kPathSize);
  }
  StripUnsafePathPrefix(work.Name, work.Name);
  RepairStreamColons(work.Name);
}

void ExtractJob::SelectByMasks(FileSelection& selection, ArchiveReader& reader, EntryWork& work)
{
  const EntryRecord& entry = reader.EntryHeader;
  work.Selected = selection.SelectEntry(entry, &work.Exact, NameMatchMode::FolderPrefixWhenWild) != 0;
  if (work.Selected && !work.Exact)
    AllMatchedExactly = false;
  // A name that ends in a version number is taken only when a mask names it exactly.
  if ((entry.Flags & EntryFlags::HasVersionSuffix) && !work.Exact)
    work.Selected = false;
  if (!work.Selected)
    work.SolidSkip = reader.Solid;
}

// Whether the entry's data goes on in the next volume; none is missing yet.
void ExtractJob::MarkVolumeContinuation(const EntryRecord& entry)
{
  Stream.ContinuesInNextVolume = (entry.Flags & EntryFlags::ContinuesInNext) != 0;
  Stream.NextVolumeMissing = false;
}

void ExtractJob::SeekToEntryData(ArchiveReader& reader)
{
  reader.Seek(reader.NextBlockStart - static_cast<int64_t>(reader.EntryHeader.FullPackedSize), kSeekFromStart);
}

// The log line, then the password that an encrypted entry needs. False: the archive is done.
bool ExtractJob::AnnounceEntry(FileSelection& selection, const EntryRecord& entry, char command, EntryWork& work)
{
  // The lines and questions name the file written, which the wide name reaches where it is used.
  ShownOutputName(work.Name, work.HasWide ? work.WideName : nullptr, work.Shown, kPathSize);
  if (!NotifyFileStart(work.Shown, selection.TestOnly, command == 'I', work.SolidSkip))
    return false;
  if ((entry.Flags & EntryFlags::Encrypted) && JobPassword[0] == 0 &&
      !RequestPassword(1, work.Shown, JobPassword, sizeof(JobPassword))) {
    PasswordRefused = true;
    return false;
  }
  return true;
}

void ExtractJob::SetOutputPath(FileSelection& selection, const EntryRecord& entry, EntryWork& work)
{
  lstrcpynA(OutputPath, selection.OutputFolder, kPathSize);
  AppendAnsi(OutputPath, work.Name);
  WideOutputPath[0] = 0;
  if (work.HasWide) {
    if (selection.WideOutputFolder[0] != 0)
      lstrcpynW(WideOutputPath, selection.WideOutputFolder, kPathSize);
    else if (!AnsiToWide(selection.OutputFolder, WideOutputPath, kPathSize))
      WideOutputPath[0] = 0;
    AppendWide(WideOutputPath, work.WideName);
  }
  // No time, attribute, prompt or deletion may reach the destination folder or its parent, nor
  // another file under the cut form of a long name.
  work.Refused = NamesDestinationItself(work.Name) || (work.HasWide && NamesDestinationItselfW(work.WideName)) ||
                 entry.NameCut;
}

void ExtractJob::ChooseExtraction(const EntryRecord& entry, EntryWork& work)
{
  work.Extract = !work.SolidSkip && (entry.Flags & EntryFlags::ContinuedFromPrevious) == 0;
  if (entry.Version != kDecoderVersion && entry.Method != kMethodStored) {
    NotifyError(ArchivePath, LoadText(kTextUnknownMethod), work.Shown);
    work.Extract = false;
    gErrorReporter.RecordError(ExitStatus::NonFatal);
  }
}

wchar_t* ExtractJob::WideArgument(const EntryWork& work) { return work.HasWide ? WideOutputPath : nullptr; }

bool ExtractJob::ExtractFolder(FileSelection& selection, const EntryRecord& entry, const EntryWork& work)
{
  if (!work.Extract)
    return true;
  ++EntriesDone;
  wchar_t* wideArg = WideArgument(work);
  if (work.Refused || !MakeFolder(selection, entry, wideArg)) {
    ReportCreateFault(kTextCannotCreateFolder, wideArg);
    return true;
  }
  PreviousEntryDone = true;
  SetFolderTimes(OutputPath, wideArg, selection.RestoreModifiedTime ? &entry.ModifiedTime : nullptr,
                 selection.RestoreCreatedTime ? &entry.CreatedTime : nullptr,
                 selection.RestoreAccessedTime ? &entry.AccessedTime : nullptr);
  return true;
}

// True when the folder was created, or stood there already and took the entry's attributes.
bool ExtractJob::MakeFolder(FileSelection& selection, const EntryRecord& entry, wchar_t* wideArg)
{
  if (CreateFolder(OutputPath, wideArg, entry.Attributes) == FolderCreateResult::Created)
    return true;
  bool exists = PathExists(OutputPath, wideArg);
  if (exists && !IsFolderAttributes(ReadAttributes(OutputPath, wideArg))) {
    bool declined = false;
    CreateOutputFile(selection, nullptr, OutputPath, wideArg, selection.OverwriteMode, &declined,
                     entry.FullUnpackedSize, entry.DosTime, ArchiveFiles);
    exists = false;
  }
  CreateFolderChain(OutputPath, wideArg, true);
  if (CreateFolder(OutputPath, wideArg, entry.Attributes) == FolderCreateResult::Created)
    return true;
  if (!exists)
    return false;
  WriteAttributes(OutputPath, wideArg, entry.Attributes);
  return true;
}

void ExtractJob::ExtractFile(FileSelection& selection, ArchiveReader& reader, EntryWork& work)
{
  DiskFile output;
  CreateOutput(selection, reader.EntryHeader, output, work);
  if (!work.Extract && reader.Solid) {
    // Decoded without output, so that the next solid entry starts from the right state.
    work.SolidSkip = true;
    work.Extract = true;
  }
  if (!work.Extract)
    return;
  if (!work.SolidSkip)
    BeginOutput(output);
  ReadEntryData(selection, reader, output, work);
  if (!work.SolidSkip)
    CheckOutput(selection, reader.EntryHeader, output, work);
  // A damaged output is still open here; its DiskFile created it and deletes it now.
}

void ExtractJob::CreateOutput(FileSelection& selection, const EntryRecord& entry, DiskFile& output, EntryWork& work)
{
  if (!work.Extract)
    return;
  wchar_t* wideArg = WideArgument(work);
  if (work.Refused) {
    ReportCreateFault(kTextCannotCreate, wideArg);
    work.Extract = false;
    return;
  }
  bool declined = false;
  if (CreateOutputFile(selection, &output, OutputPath, wideArg, selection.OverwriteMode, &declined,
                       entry.FullUnpackedSize, entry.DosTime, ArchiveFiles))
    return;
  work.Extract = false;
  if (declined)
    return;
  ReportCreateFault(kTextCannotCreate, wideArg);
  // A wide name's line names it by the form its calls used, and a failed second try under the
  // repaired narrow name adds none. A narrow name's repaired form is named when it fails too.
  if (!IsAcceptableName(OutputPath))
    work.Extract = CreateUnderRepairedName(selection, entry, output, !UseWideName(wideArg));
}

bool ExtractJob::CreateUnderRepairedName(FileSelection& selection, const EntryRecord& entry, DiskFile& output,
                                         bool reportFailure)
{
  NotifyError(ArchivePath, LoadText(kTextBadName));
  RepairName(OutputPath, true);
  CreateFolderChain(OutputPath, nullptr, true);
  bool declined = false;
  if (!CreateOutputFile(selection, &output, OutputPath, nullptr, selection.OverwriteMode, &declined,
                        entry.FullUnpackedSize, entry.DosTime, ArchiveFiles)) {
    if (reportFailure)
      ReportCreateFault(kTextCannotCreate, nullptr);
    return false;
  }
  // The file exists under the repaired ANSI name only: later steps must act on it.
  WideOutputPath[0] = 0;
  return true;
}

// "Cannot create %s" or "Cannot create folder %s" for the output as it stands now (a rename leaves
// the ANSI name alone in use), named as the log names it, and exit code 9.
void ExtractJob::ReportCreateFault(unsigned textId, const wchar_t* wideArg)
{
  char shownPath[kPathSize];
  ShownOutputName(OutputPath, wideArg, shownPath, kPathSize);
  NotifyError(ArchivePath, LoadText(textId), shownPath);
  gErrorReporter.RecordError(ExitStatus::CreateFault);
}

void ExtractJob::BeginOutput(DiskFile& output)
{
  if (output.IsDeviceOrPipe()) {
    NotifyError(ArchivePath, LoadText(kTextDeviceOutput), OutputPath);
    gErrorReporter.WriteFailed(ArchivePath, OutputPath);
  }
  ++EntriesDone;
}

void ExtractJob::PrepareStream(ArchiveReader& reader, const EntryRecord& entry, DiskFile& output, bool solidSkip)
{
  Stream.PackedRead = 0;
  Stream.UnpackedWritten = 0;
  Stream.UnpackedCrc = 0xFFFFFFFF;
  Stream.PackedCrc = 0xFFFFFFFF;
  Stream.SetCipher((entry.Flags & EntryFlags::Encrypted) ? entry.Version : 0, JobPassword,
                   (entry.Flags & EntryFlags::HasSalt) ? entry.Salt : nullptr);
  Stream.PackedLeft = entry.FullPackedSize;
  Stream.AttachFiles(&reader, &output);
  Stream.TestMode = solidSkip;
  Stream.SkipUnpackedCrc = solidSkip;
}

void ExtractJob::ReserveOutput(ArchiveReader& reader, const EntryRecord& entry, DiskFile& output)
{
  const int64_t packed = static_cast<int64_t>(entry.FullPackedSize);
  const int64_t unpacked = static_cast<int64_t>(entry.FullUnpackedSize);
  // Shifted unsigned: a crafted packed size must not overflow into undefined behaviour.
  const int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(packed) << 11);
  if (scaled > unpacked && (unpacked < 100000000 || reader.Length() > packed))
    output.ReserveSize(unpacked);
}

void ExtractJob::ReadEntryData(FileSelection& selection, ArchiveReader& reader, DiskFile& output, EntryWork& work)
{
  const EntryRecord& entry = reader.EntryHeader;
  PrepareStream(reader, entry, output, work.SolidSkip);
  if (!work.SolidSkip && !reader.HeaderDamaged)
    ReserveOutput(reader, entry, output);
  output.MayDelete = !selection.KeepDamagedFiles;

  // Read before the data: a volume switch that fails leaves the reader holding a header of
  // another archive, or one read in part.
  work.Encrypted = (entry.Flags & EntryFlags::Encrypted) != 0;
  work.DeclaredSize = entry.FullUnpackedSize;
  if ((entry.Flags & EntryFlags::ContinuedFromPrevious) == 0)
    DecodeData(entry);
  if (reader.Handle != kInvalidHandle)
    reader.SeekToNextBlock();
  // Without the rest of its data the solid stream cannot go on: the archive ends here as it
  // does when the next volume is refused between entries.
  if (work.SolidSkip && Stream.NextVolumeMissing)
    gErrorReporter.RecordError(ExitStatus::NonFatal);
}

void ExtractJob::DecodeData(const EntryRecord& entry)
{
  if (entry.Method == kMethodStored) {
    CopyStoredData(Stream, entry.FullUnpackedSize);
    return;
  }
  Decoder->DestinationSize = entry.FullUnpackedSize;
  Decoder->DecodeFile(entry.Version, (entry.Flags & EntryFlags::Solid) != 0);
}

void ExtractJob::CheckOutput(FileSelection& selection, const EntryRecord& entry, DiskFile& output,
                             const EntryWork& work)
{
  // Data not read to its end is damaged whatever its CRC: only the header of its last part
  // holds the CRC of the whole, and that part was never reached. So is data of another
  // length than declared.
  const bool complete = !Stream.NextVolumeMissing && !Stream.ContinuesInNextVolume &&
                        FilledDeclaredSizes(Stream.UnpackedWritten, work.DeclaredSize, entry.FullUnpackedSize);
  if (!complete || Stream.UnpackedCrc != ~entry.DataCrc) {
    NotifyError(ArchivePath, LoadText(work.Encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed), work.Shown);
    gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
    return;
  }
  output.ApplyTimes(selection.RestoreModifiedTime ? &entry.ModifiedTime : nullptr,
                    selection.RestoreCreatedTime ? &entry.CreatedTime : nullptr,
                    selection.RestoreAccessedTime ? &entry.AccessedTime : nullptr);
  gExtractJobHooks.FileWritten(output.Handle, OutputPath, WideOutputPath[0] ? WideOutputPath : nullptr);
  output.Close();
  output.ApplyAttributesByName(entry.Attributes);
  PreviousEntryDone = true;
}

bool ExtractJob::FinishEntry(ArchiveReader& reader, const EntryWork& work)
{
  if (work.Selected)
    ++MasksMatched;
  if (Stream.NextVolumeMissing || reader.Handle == kInvalidHandle)
    return false;
  // An extracted entry's data was read to the next block.
  if (!work.Extract)
    reader.SeekToNextBlock();
  return true;
}
