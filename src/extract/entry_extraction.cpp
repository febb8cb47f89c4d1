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
  BOOL usedDefault = FALSE;
  int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, capacity, nullptr,
                                    &usedDefault);
  return written > 0 && !usedDefault;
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

bool ExtractJob::ProcessEntry(FileSelection& selection, ArchiveReader& reader, int headerSize)
{
  const char command = selection.Command[0];
  const char* archiveName = ArchivePath;

  if (headerSize <= 0) {
    if (!Stream.ContinuesInNextVolume)
      return false;
    if (!reader.SwitchToNextVolume(nullptr, command)) {
      gErrorReporter.RecordError(ExitStatus::NonFatal);
      return false;
    }
    StopMarkSeen = false;
    Stream.ProgressTotal = static_cast<uint64_t>(reader.Length());
  }

  if (reader.LastBlockType != BlockType::EntryBlock) {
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
      if (!reader.EndBlockNumberFits()) {
        reader.ReportWrongVolume();
        gErrorReporter.RecordError(ExitStatus::NonFatal);
        return false;
      }
      if ((reader.EndHeader.Flags & EndBlockFlags::MoreVolumes) == 0)
        return false;
      if (!reader.SwitchToNextVolume(nullptr, command)) {
        gErrorReporter.RecordError(ExitStatus::NonFatal);
        return false;
      }
      StopMarkSeen = false;
      Stream.ProgressTotal = static_cast<uint64_t>(reader.Length());
      // The loop reads the header that the switch found once more.
      reader.Seek(reader.BlockStart, kSeekFromStart);
      return true;
    default:
      break;
    }
    reader.SeekToNextBlock();
    return true;
  }

  EntryRecord& entry = reader.EntryHeader;
  PreviousEntryDone = false;
  if (StopMarkSeen)
    return false;
  if (selection.FileMasks->StringCount <= static_cast<int32_t>(MasksMatched) && AllMatchedExactly)
    return false;
  // A continued part comes only after an entry passed over while its data went on, and such an
  // entry only before its continued part; any other order means another volume than the one
  // required.
  if (((entry.Flags & EntryFlags::ContinuedFromPrevious) != 0) != Stream.ContinuesInNextVolume) {
    reader.ReportWrongVolume();
    gErrorReporter.RecordError(ExitStatus::NonFatal);
    return false;
  }

  OemToAnsi(entry.Name, entry.Name);
  char name[kPathSize];
  lstrcpynA(name, entry.Name, kPathSize);
  wchar_t wideName[kPathSize];
  wideName[0] = 0;

  bool exact = false;
  bool selected = selection.SelectEntry(entry, &exact, NameMatchMode::FolderPrefixWhenWild) != 0;
  if (selected && !exact)
    AllMatchedExactly = false;

  bool hasWide = (entry.Flags & EntryFlags::HasWideName) != 0;
  // What the strip leaves holds no drive: a ':' there could only name an alternate stream.
  if (hasWide) {
    StripUnsafePathPrefixW(entry.WideName, wideName);
    RepairStreamColonsW(wideName);
    char ansi[kPathSize];
    if (WideToAnsiExact(wideName, ansi, kPathSize) && IsAcceptableName(ansi))
      lstrcpynA(name, ansi, kPathSize);
  }
  StripUnsafePathPrefix(name, name);
  RepairStreamColons(name);

  if (reader.IsVolumeLabel())
    return true;
  if ((entry.Flags & EntryFlags::HasVersionSuffix) && !exact)
    selected = false;

  reader.MapHostAttributes();
  Stream.ContinuesInNextVolume = (entry.Flags & EntryFlags::ContinuesInNext) != 0;
  Stream.NextVolumeMissing = false;
  reader.Seek(reader.NextBlockStart - static_cast<int64_t>(entry.FullPackedSize), kSeekFromStart);

  bool extract = false;
  bool solidSkip = false;
  if (!selected)
    solidSkip = reader.Solid;

  if (selected || solidSkip) {
    // The lines and questions name the file written, which the wide name reaches where it is used.
    char shown[kPathSize];
    ShownOutputName(name, hasWide ? wideName : nullptr, shown, kPathSize);
    if (!NotifyFileStart(shown, selection.TestOnly, command == 'I', solidSkip))
      return false;
    if ((entry.Flags & EntryFlags::Encrypted) && JobPassword[0] == 0 &&
        !RequestPassword(1, shown, JobPassword, sizeof(JobPassword))) {
      PasswordRefused = true;
      return false;
    }

    lstrcpynA(OutputPath, selection.OutputFolder, kPathSize);
    AppendAnsi(OutputPath, name);
    WideOutputPath[0] = 0;
    if (hasWide) {
      if (selection.WideOutputFolder[0] != 0)
        lstrcpynW(WideOutputPath, selection.WideOutputFolder, kPathSize);
      else if (!AnsiToWide(selection.OutputFolder, WideOutputPath, kPathSize))
        WideOutputPath[0] = 0;
      AppendWide(WideOutputPath, wideName);
    }
    char shownPath[kPathSize];
    ShownOutputName(OutputPath, WideOutputPath, shownPath, kPathSize);
    // No time, attribute, prompt or deletion may reach the destination folder or its parent, nor
    // another file under the cut form of a long name.
    bool refused = NamesDestinationItself(name) || (hasWide && NamesDestinationItselfW(wideName)) || entry.NameCut;

    extract = !solidSkip && (entry.Flags & EntryFlags::ContinuedFromPrevious) == 0;
    if (entry.Version != kDecoderVersion && entry.Method != kMethodStored) {
      NotifyError(archiveName, LoadText(kTextUnknownMethod), shown);
      extract = false;
      gErrorReporter.RecordError(ExitStatus::NonFatal);
    }

    if (reader.IsDirectory()) {
      if (!extract)
        return true;
      ++EntriesDone;
      wchar_t* wideArg = hasWide ? WideOutputPath : nullptr;
      if (refused) {
        NotifyError(archiveName, LoadText(kTextCannotCreateFolder), shownPath);
        gErrorReporter.RecordError(ExitStatus::CreateFault);
        return true;
      }
      FolderCreateResult result = CreateFolder(OutputPath, wideArg, entry.Attributes);
      bool exists = false;
      if (result != FolderCreateResult::Created) {
        exists = PathExists(OutputPath, wideArg);
        if (exists && !IsFolderAttributes(ReadAttributes(OutputPath, wideArg))) {
          bool declined = false;
          CreateOutputFile(selection, nullptr, OutputPath, wideArg, selection.OverwriteMode, &declined,
                           entry.FullUnpackedSize, entry.DosTime, ArchiveFiles);
          exists = false;
        }
        CreateFolderChain(OutputPath, wideArg, true);
        result = CreateFolder(OutputPath, wideArg, entry.Attributes);
      }
      bool done = true;
      if (result != FolderCreateResult::Created) {
        if (exists) {
          WriteAttributes(OutputPath, wideArg, entry.Attributes);
        } else {
          ShownOutputName(OutputPath, wideArg, shownPath, kPathSize);
          NotifyError(archiveName, LoadText(kTextCannotCreateFolder), shownPath);
          gErrorReporter.RecordError(ExitStatus::CreateFault);
          done = false;
        }
      }
      if (done) {
        PreviousEntryDone = true;
        SetFolderTimes(OutputPath, wideArg, selection.RestoreModifiedTime ? &entry.ModifiedTime : nullptr,
                       selection.RestoreCreatedTime ? &entry.CreatedTime : nullptr,
                       selection.RestoreAccessedTime ? &entry.AccessedTime : nullptr);
      }
      return true;
    }

    DiskFile output;
    wchar_t* wideArg = hasWide ? WideOutputPath : nullptr;
    if (extract && refused) {
      gErrorReporter.ShowCreateFailedIn(archiveName, shownPath);
      gErrorReporter.RecordError(ExitStatus::CreateFault);
      extract = false;
    } else if (extract) {
      bool declined = false;
      if (!CreateOutputFile(selection, &output, OutputPath, wideArg, selection.OverwriteMode, &declined,
                            entry.FullUnpackedSize, entry.DosTime, ArchiveFiles)) {
        extract = false;
        if (!declined) {
          // A rename leaves the ANSI name alone in use.
          ShownOutputName(OutputPath, wideArg, shownPath, kPathSize);
          gErrorReporter.ShowCreateFailedIn(archiveName, shownPath);
          gErrorReporter.RecordError(ExitStatus::CreateFault);
          if (!IsAcceptableName(OutputPath)) {
            NotifyError(archiveName, LoadText(kTextBadName));
            RepairName(OutputPath, true);
            CreateFolderChain(OutputPath, nullptr, true);
            if (CreateOutputFile(selection, &output, OutputPath, nullptr, selection.OverwriteMode,
                                 &declined, entry.FullUnpackedSize, entry.DosTime, ArchiveFiles)) {
              extract = true;
              // The file exists under the repaired ANSI name only: later steps must act on it.
              WideOutputPath[0] = 0;
            } else {
              gErrorReporter.ShowCreateFailedIn(archiveName, OutputPath);
            }
          }
        }
      }
    }

    if (!extract && reader.Solid) {
      // Decoded without output, so that the next solid entry starts from the right state.
      solidSkip = true;
      extract = true;
    }

    if (extract) {
      if (!solidSkip) {
        if (output.IsDeviceOrPipe()) {
          NotifyError(archiveName, LoadText(kTextDeviceOutput), OutputPath);
          gErrorReporter.WriteFailed(archiveName, OutputPath);
        }
        ++EntriesDone;
      }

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

      if (!solidSkip && !reader.HeaderDamaged) {
        const int64_t packed = static_cast<int64_t>(entry.FullPackedSize);
        const int64_t unpacked = static_cast<int64_t>(entry.FullUnpackedSize);
        // Shifted unsigned: a crafted packed size must not overflow into undefined behaviour.
        const int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(packed) << 11);
        if (scaled > unpacked && (unpacked < 100000000 || reader.Length() > packed))
          output.ReserveSize(unpacked);
      }
      output.MayDelete = !selection.KeepDamagedFiles;

      // Read before the data: a volume switch that fails leaves the reader holding a header of
      // another archive, or one read in part.
      const bool encrypted = (entry.Flags & EntryFlags::Encrypted) != 0;
      const uint64_t declaredSize = entry.FullUnpackedSize;
      if ((entry.Flags & EntryFlags::ContinuedFromPrevious) == 0) {
        if (entry.Method == kMethodStored) {
          CopyStoredData(Stream, entry.FullUnpackedSize);
        } else {
          Decoder->DestinationSize = entry.FullUnpackedSize;
          Decoder->DecodeFile(entry.Version, (entry.Flags & EntryFlags::Solid) != 0);
        }
      }
      if (reader.Handle != kInvalidHandle)
        reader.SeekToNextBlock();
      // Without the rest of its data the solid stream cannot go on: the archive ends here as it
      // does when the next volume is refused between entries.
      if (solidSkip && Stream.NextVolumeMissing)
        gErrorReporter.RecordError(ExitStatus::NonFatal);

      if (!solidSkip) {
        // Data not read to its end is damaged whatever its CRC: only the header of its last part
        // holds the CRC of the whole, and that part was never reached. So is data of another
        // length than declared.
        const bool complete = !Stream.NextVolumeMissing && !Stream.ContinuesInNextVolume &&
                              FilledDeclaredSizes(Stream.UnpackedWritten, declaredSize, entry.FullUnpackedSize);
        if (!complete || Stream.UnpackedCrc != ~entry.DataCrc) {
          NotifyError(archiveName, LoadText(encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed), shown);
          gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
        } else {
          output.ApplyTimes(selection.RestoreModifiedTime ? &entry.ModifiedTime : nullptr,
                            selection.RestoreCreatedTime ? &entry.CreatedTime : nullptr,
                            selection.RestoreAccessedTime ? &entry.AccessedTime : nullptr);
          output.Close();
          output.ApplyAttributesByName(entry.Attributes);
          PreviousEntryDone = true;
        }
      }
    }
    // A damaged output is still open here; its DiskFile created it and deletes it now.
  }

  if (selected)
    ++MasksMatched;
  if (Stream.NextVolumeMissing || reader.Handle == kInvalidHandle)
    return false;
  if (!extract)
    reader.SeekToNextBlock();
  return true;
}
