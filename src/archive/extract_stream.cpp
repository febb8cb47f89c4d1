/*
 * Packed bytes come in through ReadPacked from the attached ArchiveReader, limited by PackedLeft
 * and decrypted in whole 16-byte blocks. When the data goes on in the next volume, they are also
 * added to PackedCrc, and the stream switches volumes once this one's share is used up. Decoded
 * bytes leave through WriteUnpacked, which adds to UnpackedWritten and UnpackedCrc. Callers Reset
 * the stream, then set the target, cipher, PackedLeft and files before the first read.
 */
#include "archive/extract_stream.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "core/crc32.h"
#include "ui/messages.h"

void ExtractStream::AttachFiles(ArchiveReader* source, DiskFile* output)
{
  // A null argument keeps the source or output already attached, so a call can replace just one of
  // them.
  if (source)
    Source = source;
  if (output)
    Output = output;
}

void ExtractStream::SetCipher(uint32_t version, const char* password, const uint8_t* salt)
{
  // A null or empty password leaves ReadCipherMethod at 0, and ReadPacked then does no decryption.
  ReadCipherMethod = password && password[0] ? version : 0;
  ReadCipher.SetKeyFromPassword(password, salt, false, version < 29);
}

void ExtractStream::SetMemoryTarget(void* address, uint32_t size)
{
  MemoryTarget = true;
  TargetAddress = static_cast<uint8_t*>(address);
  TargetLeft = size;
}

int32_t ExtractStream::ReadPacked(void* buffer, int32_t n)
{
  uint8_t* position = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  int32_t last = 0;
  while (n > 0) {
    // For example, with PackedLeft 10 and n 32, only 10 bytes are asked of the file.
    const int32_t size = PackedLeft < static_cast<uint64_t>(n) ? static_cast<int32_t>(PackedLeft) : n;
    // An empty source is as good as a closed archive.
    if (!Source || !Source->IsOpen())
      return -1;
    last = Source->Read(position, size);
    if (last == -1)
      break;
    const EntryRecord& header = CrcHeader ? *CrcHeader : Source->EntryHeader;
    if (header.Flags & EntryFlags::ContinuesInNext)
      PackedCrc = Crc32Update(PackedCrc, position, static_cast<uint32_t>(last));
    PackedRead += static_cast<uint32_t>(last);
    position += last;
    total += last;
    n -= last;
    PackedLeft -= static_cast<uint32_t>(last);
    // One pass answers unless this volume's packed bytes are used up and the data continues in the
    // next volume; a short read with bytes still left also ends the loop.
    if (PackedLeft != 0 || !ContinuesInNextVolume)
      break;
    if (!Source->SwitchToNextVolume(this, VolumeCommand)) {
      NextVolumeMissing = true;
      return -1;
    }
  }
  if (Source)
    ReportProgress(ProgressTotal, static_cast<uint64_t>(Source->BlockStart) + PackedRead);
  int32_t answer = -1;
  if (last != -1) {
    // Decryption covers the total rounded up to 16, so a total of 10 decrypts 16 bytes, and the
    // buffer must hold them.
    if (ReadCipherMethod != 0)
      ReadCipher.DecryptInPlace(static_cast<uint8_t*>(buffer), (total + 15) & ~15);
    answer = total;
  }
  PumpIfDue();
  return answer;
}

void ExtractStream::ReportProgress(uint64_t total, uint64_t done)
{
  if (ShowProgress && Source)
    NotifyProgress(total, done, Source->EntryHeader.FullUnpackedSize, UnpackedWritten);
}

void ExtractStream::WriteUnpacked(const void* data, int32_t n)
{
  if (n < 0)
    return;
  if (MemoryTarget) {
    // A write that does not fit whole is dropped whole.
    if (static_cast<uint32_t>(n) <= TargetLeft) {
      std::memcpy(TargetAddress, data, static_cast<size_t>(n));
      TargetAddress += n;
      TargetLeft -= static_cast<uint32_t>(n);
    }
  } else if (!TestMode && Output) {
    Output->Write(data, n);
  }
  // A memory write that was dropped still counts here, so callers compare this with the expected
  // size and with TargetLeft.
  UnpackedWritten += static_cast<uint32_t>(n);
  if (!SkipUnpackedCrc)
    UnpackedCrc = Crc32Update(UnpackedCrc, static_cast<const uint8_t*>(data), static_cast<uint32_t>(n));
  PumpIfDue();
}
