#include "extract/extract_job.h"

#include <windows.h>

#include <new>

#include "archive/archive_reader.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "core/string_list.h"
#include "decode/lz29_decoder.h"
#include "extract/extract_options.h"
#include "fs/file_identity.h"
#include "fs/path_names.h"
#include "ui/messages.h"

namespace {

// No text in the string table: the rule records its code without a line.
constexpr unsigned kTextNothingExtracted = 835;

void FileWrittenMissing(void*, const char*, const wchar_t*) { MissingHook("gExtractJobHooks.FileWritten"); }

}  // namespace

constexpr ExtractJobHooks kUninstalledExtractJobHooks = {FileWrittenMissing};
ExtractJobHooks gExtractJobHooks = kUninstalledExtractJobHooks;

ExtractJob::ExtractJob()
{
  void* memory = MemAlloc(sizeof(Lz29Decoder));
  if (!memory)
    gErrorReporter.OutOfMemory();
  Decoder = new (memory) Lz29Decoder(Stream);
  Decoder->SetWindow();
}

ExtractJob::~ExtractJob()
{
  Decoder->~Lz29Decoder();
  MemFree(Decoder);
  SecureWipe(JobPassword, sizeof(JobPassword));
}

void ExtractJob::Run(FileSelection& selection)
{
  PasswordRefused = false;
  Stream.VolumeCommand = static_cast<uint8_t>(selection.Command[0]);

  selection.ArchiveNames->Restart();
  while (selection.NextArchiveName(ArchivePath, WideArchivePath, 1024))
    ProcessArchive(selection);

  // A refused password is the user's cancel, whether or not anything came out before it.
  if (PasswordRefused) {
    gErrorReporter.RecordError(ExitStatus::Cancelled);
  } else if (EntriesDone == 0) {
    NotifyError(ArchivePath, LoadText(kTextNothingExtracted));
    gErrorReporter.RecordError(ExitStatus::NonFatal);
  }
}

void ExtractJob::ProcessArchive(FileSelection& selection)
{
  ArchiveReader reader(&selection);
  if (!reader.OpenWithMessage(ArchivePath, WideArchivePath)) {
    gErrorReporter.RecordError(ExitStatus::OpenFault);
    return;
  }
  if (!reader.Recognize(true)) {
    if (HasExtension(ArchivePath, "zef"))
      gErrorReporter.RecordError(ExitStatus::NonFatal);
    return;
  }
  // A failed check of an encrypted header closes the archive during recognition.
  if (reader.Handle == kInvalidHandle)
    return;

  // Read once for the archive: its volumes to come exist before any output does.
  const ArchiveFileSet files(ArchivePath, (reader.MainHeader.Flags & MainBlockFlags::NewVolumeNaming) == 0);
  ArchiveFiles = &files;
  BeginArchive(selection, reader);
  while (ProcessEntry(selection, reader, reader.ReadBlockHeader())) {
  }
  ArchiveFiles = nullptr;
}

void ExtractJob::BeginArchive(FileSelection& selection, ArchiveReader& reader)
{
  Stream.ProgressTotal = static_cast<uint64_t>(reader.Length());
  MasksMatched = 0;
  if (selection.Password[0] != 0)
    lstrcpynA(JobPassword, selection.Password, sizeof(JobPassword));
  Stream.ContinuesInNextVolume = false;
  PreviousEntryDone = false;
  StopMarkSeen = false;
  AllMatchedExactly = true;
}
