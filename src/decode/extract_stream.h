// The channel for the data of one entry or service block: packed bytes in (from the archive,
// decrypted, across volumes, with progress), decoded bytes out (to a file or to memory, counted
// and checksummed). The callers set most fields directly between calls.
#pragma once
#include <cstdint>

#include "crypt/aes.h"

class ArchiveReader;
class DiskFile;
struct EntryRecord;

class ExtractStream {
public:
  ExtractStream();

  // Sets every field to its start value except the memory target's room and address, the progress
  // total and the cipher's state.
  void Reset();
  // A null argument leaves its field unchanged.
  void AttachFiles(ArchiveReader* source, DiskFile* output);
  // Version 0 for an entry that is not encrypted.
  void SetCipher(uint32_t version, const char* password, const uint8_t* salt);
  void SetMemoryTarget(uint8_t* address, uint32_t size);

  // Up to n packed bytes into the buffer: the count delivered, 0 at the end of the data, or -1.
  // Encrypted data needs room for the count rounded up to a multiple of 16.
  int32_t ReadPacked(uint8_t* buffer, int32_t n);
  void WriteUnpacked(const uint8_t* data, uint32_t n);
  void ReportProgress(uint64_t total, uint64_t done);

  bool MemoryTarget;
  uint32_t TargetLeft = 0;
  uint8_t* TargetAddress = nullptr;
  uint64_t PackedLeft;
  bool ShowProgress;
  bool TestMode;
  bool SkipUnpackedCrc;
  ArchiveReader* Source;
  DiskFile* Output;
  const EntryRecord* CrcHeader;
  AesDecryptor ReadCipher;
  uint32_t ReadCipherMethod;
  uint8_t VolumeCommand;
  bool ContinuesInNextVolume;
  bool NextVolumeMissing;
  uint64_t ProgressTotal = 0;
  uint64_t PackedRead;
  uint64_t UnpackedWritten;
  uint32_t UnpackedCrc;
  uint32_t PackedCrc;
};
