// The block search, the archive comment and the unpacking of service data (comments, security
// descriptors, alternate streams) into memory or into a file.
#include <windows.h>

#include <cstring>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "ui/messages.h"

namespace {

// None of these has a text in the string table: only their exit codes show.
enum : unsigned {
  kTextServiceHeaderCorrupt = 1135,
  kTextServiceMethod = 1136,
  kTextServiceCrc = 1137,
};

constexpr uint8_t kHighestMethod = 0x35;
constexpr uint8_t kHighestVersion = 29;
constexpr int kBlocksPerPump = 128;

}  // namespace

int ArchiveReader::FindBlockOfType(uint32_t wanted)
{
  for (int count = 1;; ++count) {
    const int size = ReadBlockHeader();
    if (size == 0)
      return 0;
    if (wanted != BlockType::EndBlock && LastBlockType == BlockType::EndBlock)
      return 0;
    if (count % kBlocksPerPump == 0)
      PumpIfDue();
    if (LastBlockType == wanted)
      return size;
    SeekToNextBlock();
  }
}

int ArchiveReader::FindServiceBlock(const char* name)
{
  for (;;) {
    const int size = ReadBlockHeader();
    if (size == 0 || LastBlockType == BlockType::EndBlock)
      return 0;
    if (LastBlockType == BlockType::ServiceBlock && std::strcmp(ServiceHeader.Name, name) == 0)
      return size;
    SeekToNextBlock();
  }
}

bool ArchiveReader::ReadComment(GrowArray<uint8_t>& array)
{
  if (!HasComment)
    return false;
  FilePositionGuard guard(this);
  if (MainHeader.Flags & MainBlockFlags::EmbeddedComment) {
    // A comment inside the main header is an old form that this program does not decode.
    Seek(static_cast<int64_t>(MarkerOffset) + kSignatureSize + kMainHeaderSize, kSeekFromStart);
    ReadBlockHeader();
    if (array.Count > 0)
      OemToCharBuffA(reinterpret_cast<char*>(array.Buffer), reinterpret_cast<char*>(array.Buffer),
                     static_cast<DWORD>(array.Count));
    return array.Count > 0;
  }
  Seek(static_cast<int64_t>(MarkerOffset) + kSignatureSize + MainHeader.HeaderSize, kSeekFromStart);
  if (FindServiceBlock("CMT") == 0)
    return false;
  return ReadCommentData(array) != 0;
}

int ArchiveReader::ReadCommentData(GrowArray<uint8_t>& array)
{
  const bool wide = (ServiceHeader.Attributes & ServiceSubFlags::WideText) != 0;
  if (!ReadServiceData(&array, nullptr))
    return 0;
  if (!wide)
    return array.Count;

  // An odd last byte is no character; a NUL character ends the comment.
  const int32_t units = array.Count / 2;
  GrowArray<wchar_t> text;
  text.CreateSized(units + 1);
  LeBytesToWide(array.Buffer, text.Buffer, static_cast<size_t>(units));
  text.Buffer[units] = 0;
  // As many bytes as the conversion answers, terminator included: a character may take three in
  // UTF-8. A character that the code page cannot hold is marked as lost, never taken for a
  // look-alike: the script names files with this text. A text the system cannot convert leaves no
  // comment.
  const int size = WideToAnsiMarkingLost(text.Buffer, nullptr, 0);
  if (size <= 0) {
    array.Clear();
    return 0;
  }
  array.SetCount(size);
  WideToAnsiMarkingLost(text.Buffer, reinterpret_cast<char*>(array.Buffer), array.Count);
  array.SetCount(static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(array.Buffer))));
  return array.Count;
}

bool ArchiveReader::ReadServiceData(GrowArray<uint8_t>* array, DiskFile* file)
{
  ServiceRecord& header = ServiceHeader;
  if (LastHeaderCheck != header.Check) {
    NotifyError(Name, LoadText(kTextServiceHeaderCorrupt));
    gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
    return false;
  }
  if (header.Method < kMethodStored || header.Method > kHighestMethod || header.Version > kHighestVersion) {
    NotifyError(Name, LoadText(kTextServiceMethod));
    return false;
  }
  if (header.PackedSize == 0 && (header.Flags & EntryFlags::ContinuesInNext) == 0)
    return true;

  const bool encrypted = (header.Flags & EntryFlags::Encrypted) != 0;
  if (encrypted && Options->Password[0] == 0)
    return false;

  ExtractStream& stream = ServiceStream;
  stream.Reset();
  const bool toMemory = file == nullptr;
  if (toMemory) {
    array->SetCount(static_cast<int32_t>(header.UnpackedSize));
    stream.SetMemoryTarget(array->Buffer, header.UnpackedSize);
  }
  if (encrypted)
    stream.SetCipher(header.Version, Options->Password, (header.Flags & EntryFlags::HasSalt) ? header.Salt : nullptr);
  stream.PackedLeft = header.PackedSize;
  stream.ShowProgress = false;
  stream.AttachFiles(this, file);
  stream.ContinuesInNextVolume = (header.Flags & EntryFlags::ContinuesInNext) != 0;
  stream.CrcHeader = &header;

  const uint32_t size = header.UnpackedSize;
  gArchiveReaderHooks.UnpackServiceData(stream, header.Method, header.Version, size);

  // Data that does not fill exactly the size it announces (a short stored block, a write dropped
  // for want of room) is as damaged as data with a wrong CRC.
  const bool filled = stream.UnpackedWritten == size && (!toMemory || stream.TargetLeft == 0);
  if (!filled || stream.UnpackedCrc != ~header.DataCrc) {
    NotifyError(Name, LoadText(kTextServiceCrc), header.Name);
    gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
    if (toMemory)
      array->Clear();
    return false;
  }
  return true;
}
