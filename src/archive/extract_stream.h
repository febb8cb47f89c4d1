// The channel through which the data of one entry or service block passes: packed bytes in from
// the archive (bounded by the packed size, decrypted, CRC-checked across volumes), decoded bytes out
// to a file or to memory with their count and CRC-32.
#pragma once
#include <cstdint>

#include "crypt/aes.h"

class ArchiveReader;
class DiskFile;
struct EntryRecord;

class ExtractStream {
public:

  bool MemoryTarget = false;
  uint32_t TargetLeft = 0;
  uint8_t* TargetAddress = nullptr;
  uint64_t PackedLeft = 0;
  bool ShowProgress = true;
  bool TestMode = false;
  bool SkipUnpackedCrc = false;
  ArchiveReader* Source = nullptr;
  DiskFile* Output = nullptr;
  // Whose flags decide whether packed bytes are CRC-checked; none means the source's entry.
  const EntryRecord* CrcHeader = nullptr;
  AesDecryptor ReadCipher;
  uint32_t ReadCipherMethod = 0;
  char VolumeCommand = 0;
  bool ContinuesInNextVolume = false;
  bool NextVolumeMissing = false;
  uint64_t ProgressTotal = 0;
  uint64_t PackedRead = 0;
  uint64_t UnpackedWritten = 0;
  uint32_t UnpackedCrc = 0xFFFFFFFF;
  uint32_t PackedCrc = 0xFFFFFFFF;

  // The state for the next entry; the memory target and the progress total stay.
  void Reset()
  {
    MemoryTarget = false;
    PackedLeft = 0;
    ShowProgress = true;
    TestMode = false;
    SkipUnpackedCrc = false;
    Source = nullptr;
    Output = nullptr;
    CrcHeader = nullptr;
    ReadCipherMethod = 0;
    VolumeCommand = 0;
    ContinuesInNextVolume = false;
    NextVolumeMissing = false;
    PackedRead = 0;
    UnpackedWritten = 0;
    UnpackedCrc = 0xFFFFFFFF;
    PackedCrc = 0xFFFFFFFF;
  }

  void AttachFiles(ArchiveReader* source, DiskFile* output);
  void SetCipher(uint32_t version, const char* password, const uint8_t* salt);
  void SetMemoryTarget(void* address, uint32_t size);
  // Up to n packed bytes (callers ask for multiples of 16, and with encryption the buffer holds the
  // count rounded up to 16); 0 when nothing is left, -1 on failure.
  int32_t ReadPacked(void* buffer, int32_t n);
  void WriteUnpacked(const void* data, int32_t n);
  void ReportProgress(uint64_t total, uint64_t done);
};
