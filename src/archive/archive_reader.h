// One open archive: finds where the archive starts inside its file, reads and verifies the block
// headers one at a time (encrypted ones too) and keeps the last header of each kind decoded.
#pragma once
#include <cstdint>

#include "archive/block_format.h"
#include "archive/extract_stream.h"
#include "archive/reader_options.h"
#include "core/grow_array.h"
#include "crypt/aes.h"
#include "fs/disk_file.h"
#include "fs/local_time.h"

enum : int {
  kEntryNameSize = 1024,   // Name and WideName, terminator included
  kNameFieldLimit = 4095,  // bytes of a stored name field that are read as the name
};

struct MainBlockRecord {
  uint16_t Check;
  uint8_t Type;
  uint16_t Flags;
  uint16_t HeaderSize;
  uint16_t Reserved16;
  uint32_t Reserved32;
};

// The decoded header of an entry or of a service block.
struct EntryRecord {
  uint16_t Check;
  uint8_t Type;
  uint16_t Flags;
  uint16_t HeaderSize;
  uint32_t PackedSize;
  uint32_t UnpackedSize;
  uint8_t HostSystem;
  uint32_t DataCrc;
  uint32_t DosTime;
  uint8_t Version;
  uint8_t Method;
  uint16_t NameLength;
  uint32_t Attributes;  // service blocks: ServiceSubFlags
  uint32_t PackedSizeHigh;
  uint32_t UnpackedSizeHigh;
  char Name[kEntryNameSize];
  wchar_t WideName[kEntryNameSize];
  GrowArray<uint8_t> ServiceData;  // a service header's own data
  uint8_t Salt[kSaltBytes];
  LocalTimeRecord ModifiedTime;
  LocalTimeRecord CreatedTime;
  LocalTimeRecord AccessedTime;
  LocalTimeRecord ArchivedTime;
  uint64_t FullPackedSize;
  uint64_t FullUnpackedSize;
  // An entry's narrow or wide name was longer than the buffer keeps: what it holds is cut.
  bool NameCut;
};

using ServiceRecord = EntryRecord;

struct EndBlockRecord {
  uint16_t Check;
  uint8_t Type;
  uint16_t Flags;
  uint16_t HeaderSize;
  uint32_t ArchiveDataCrc;
  uint16_t VolumeNumber;
};

// What the reader reaches in the layers above it: the unpacking of a service block's data from its
// stream (method, unpack version, unpacked size), as the decoders sit above the reader. The
// extraction engine installs it at start; until then each ends the program at its first use
// (MissingHook).
struct ArchiveReaderHooks {
  void (*UnpackServiceData)(ExtractStream& stream, uint8_t method, uint8_t version, uint32_t size);
};
extern ArchiveReaderHooks gArchiveReaderHooks;
extern const ArchiveReaderHooks kUninstalledArchiveReaderHooks;

class ArchiveReader;

// The bytes of one header as they are read (and decrypted), and the getters that decode them.
// Getters never hand out bytes beyond DataSize: missing bytes read as zero and set Overrun.
class HeaderBuffer {
public:
  // Without a reader the buffer reads nothing: it serves a header already held in Bytes.
  explicit HeaderBuffer(ArchiveReader* reader);

  GrowArray<uint8_t> Bytes;
  ArchiveReader* Source;
  int DataSize = 0;
  int ReadPos = 0;
  AesDecryptor* Cipher = nullptr;
  bool Overrun = false;

  void ReadMore(int n);
  uint8_t GetByte();
  uint16_t GetUint16();
  uint32_t GetUint32();
  void GetBytes(void* destination, int n);
  int BytesLeft() const { return DataSize - ReadPos; }
  uint32_t HeaderCrc(bool partial) const;
};

class ArchiveReader : public DiskFile {
public:
  explicit ArchiveReader(ReaderOptions* options = nullptr);
  ~ArchiveReader() override;

  AesDecryptor HeaderCipher;
  uint8_t HeaderSalt[kSaltBytes] = {};
  ExtractStream ServiceStream;
  ReaderOptions* Options;
  ReaderOptions OwnOptions;
  uint8_t MarkerBytes[kSignatureSize] = {};
  uint32_t LastBlockType = 0;
  BlockPrefix Prefix = {};
  MainBlockRecord MainHeader = {};
  EntryRecord EntryHeader{};
  EndBlockRecord EndHeader = {};
  ServiceRecord ServiceHeader{};
  int64_t BlockStart = 0;
  int64_t NextBlockStart = 0;
  bool Solid = false;
  bool HasComment = false;
  bool EncryptedHeaders = false;
  uint32_t MarkerOffset = 0;
  bool HeaderDamaged = false;
  uint16_t LastHeaderCheck = 0;
  // Volumes entered since the first one, and the number that the first one's end block carries
  // (worked out from the first numbered end block read).
  uint32_t VolumesEntered = 0;
  bool FirstVolumeNumberKnown = false;
  uint16_t FirstVolumeNumber = 0;

  bool OpenAndRecognize(const char* name, const wchar_t* wideName);
  bool Recognize(bool tolerateDamage);
  bool RecognizeOrExit(bool tolerateDamage);
  static bool MatchesMarker(const uint8_t* bytes);
  int ReadBlockHeader();
  void SeekToNextBlock();
  bool IsDirectory() const;
  bool IsVolumeLabel() const;
  void MapHostAttributes();
  void NormalizeEntry();
  bool SwitchToNextVolume(ExtractStream* stream, char command);
  // False when the end block read last carries a volume number that does not follow the numbers
  // of the volumes read before: the volume is not the one the set has next.
  bool EndBlockNumberFits();
  // Logs that the current volume is not the one required, naming it.
  void ReportWrongVolume() const;

  // Block search from the current position: the header size of the first block of the wanted type
  // (or the first service block of that name), 0 when none comes before the end block.
  int FindBlockOfType(uint32_t wanted);
  int FindServiceBlock(const char* name);
  // The archive comment in the ANSI code page, without a terminator; true when it is not empty.
  bool ReadComment(GrowArray<uint8_t>& array);
  // Unpacks the current "CMT" block into the array; answers its byte count.
  int ReadCommentData(GrowArray<uint8_t>& array);
  // Unpacks the data of the service block read last into the array, or into the open file when
  // one is given. Call it right after ReadBlockHeader has read that header.
  bool ReadServiceData(GrowArray<uint8_t>* array, DiskFile* file);

  // False once a failed check of an encrypted header has closed the file.
  bool IsOpen() const;

private:
  bool FindSignature();
  void ReportDamaged();
  bool TailIsZero();
};
