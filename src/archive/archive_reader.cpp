#include "archive/archive_reader.h"

#include <cstring>

#include "archive/wide_name_decoder.h"
#include "core/charset.h"
#include "core/crc32.h"
#include "core/error_reporter.h"
#include "ui/messages.h"

namespace {

enum : unsigned {
  kTextUnexpectedEnd = 103,
  kTextHeaderCorrupt = 104,
  kTextWrongPassword = 112,
  kTextUnknownFormat = 120,
  kTextArchiveHeaderCorrupt = 124,
};

enum : int {
  kPasswordKindHeaders = 2,
  kSearchBufferSize = 0x80000,
  kSearchLength = kSearchBufferSize - 16,
};

const uint8_t kDirectoryBits = EntryFlags::DirectoryBits;

// The signature is kept shifted, and unshifted through a volatile, so that the program's own image
// never holds it: the search takes the first match, and the archive stands behind the program.
const uint8_t kShiftedSignature[kSignatureSize] = {0xB5, 0xC0, 0xC1, 0x7C, 0x75, 0x62, 0x5B};
volatile uint8_t gSignatureShift = 0x5B;

void BuildSignature(uint8_t* signature)
{
  const uint8_t shift = gSignatureShift;
  for (int i = 0; i < kSignatureSize; ++i)
    signature[i] = static_cast<uint8_t>(kShiftedSignature[i] - shift);
}

void CopyPrefix(const BlockPrefix& prefix, uint16_t& check, uint8_t& type, uint16_t& flags, uint16_t& size)
{
  check = prefix.Check;
  type = prefix.Type;
  flags = prefix.Flags;
  size = prefix.HeaderSize;
}

uint16_t CheckValue(uint32_t crc) { return static_cast<uint16_t>(~crc & 0xFFFF); }

// Positions add up in unsigned 64 bits; anything that wraps or leaves the signed range is broken.
bool AddPosition(uint64_t& position, uint64_t amount)
{
  if (amount > static_cast<uint64_t>(INT64_MAX) - position)
    return false;
  position += amount;
  return true;
}

}  // namespace

HeaderBuffer::HeaderBuffer(ArchiveReader& reader) : Source(reader) {}

void HeaderBuffer::ReadMore(int n)
{
  if (n <= 0)
    return;
  if (Cipher) {
    const int held = Bytes.Count - DataSize;
    const int need = n - held;
    if (need <= 0) {
      DataSize += n;
      return;
    }
    const int size = (need + kAesBlockSize - 1) & ~(kAesBlockSize - 1);
    const int old = Bytes.Count;
    Bytes.Append(size);
    uint8_t* fresh = Bytes.Buffer + old;
    std::memset(fresh, 0, static_cast<size_t>(size));
    int got = Source.IsOpen() ? Source.Read(fresh, size) : 0;
    Cipher->DecryptInPlace(fresh, size);
    // Only whole blocks that came from the file count; a block cut by the end of the file does not.
    if (got > 0) {
      const int usable = held + (got & ~(kAesBlockSize - 1));
      DataSize += usable < n ? usable : n;
    }
    return;
  }
  Bytes.Append(n);
  int got = Source.IsOpen() ? Source.Read(Bytes.Buffer + DataSize, n) : 0;
  if (got > 0)
    DataSize += got;
}

uint8_t HeaderBuffer::GetByte()
{
  if (ReadPos < DataSize)
    return Bytes.Buffer[ReadPos++];
  Overrun = true;
  return 0;
}

uint16_t HeaderBuffer::GetUint16()
{
  const unsigned low = GetByte();
  return static_cast<uint16_t>(low | GetByte() << 8);
}

uint32_t HeaderBuffer::GetUint32()
{
  const uint32_t low = GetUint16();
  return low | static_cast<uint32_t>(GetUint16()) << 16;
}

void HeaderBuffer::GetBytes(void* destination, int n)
{
  if (n <= 0)
    return;
  int available = BytesLeft();
  if (available > n)
    available = n;
  uint8_t* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, Bytes.Buffer + ReadPos, static_cast<size_t>(available));
  std::memset(out + available, 0, static_cast<size_t>(n - available));
  ReadPos += available;
  if (available < n)
    Overrun = true;
}

uint32_t HeaderBuffer::HeaderCrc(bool partial) const
{
  if (DataSize <= 2)
    return 0xFFFFFFFF;
  const int end = partial ? ReadPos : DataSize;
  if (end <= 2)
    return 0xFFFFFFFF;
  return Crc32Update(0xFFFFFFFF, Bytes.Buffer + 2, static_cast<uint32_t>(end - 2));
}

ArchiveReader::ArchiveReader(ExtractOptions* options) : Options(options ? options : &OwnOptions)
{
  OpenShared = Options->OpenShared;
  MainHeader.Type = BlockType::MainBlock;
  MainHeader.HeaderSize = kMainHeaderSize;
  EntryRecord* records[] = {&EntryHeader, &ServiceHeader};
  for (EntryRecord* record : records) {
    record->ModifiedTime.Clear();
    record->CreatedTime.Clear();
    record->AccessedTime.Clear();
    record->ArchivedTime.Clear();
  }
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::IsOpen() const { return Handle != kInvalidHandle; }

bool ArchiveReader::MatchesMarker(const uint8_t* bytes)
{
  uint8_t signature[kSignatureSize];
  BuildSignature(signature);
  return std::memcmp(bytes, signature, kSignatureSize) == 0;
}

bool ArchiveReader::OpenAndRecognize(const char* name, const wchar_t* wideName)
{
  if (!OpenWithMessage(name, wideName))
    return false;
  if (!Recognize(false)) {
    NotifyError(Name, LoadText(kTextUnknownFormat));
    Close();
    return false;
  }
  // A wrong header password closed the file during recognition and said so already.
  return IsOpen();
}

bool ArchiveReader::RecognizeOrExit(bool tolerateDamage)
{
  if (!Recognize(tolerateDamage)) {
    NotifyError(Name, LoadText(kTextUnknownFormat));
    gErrorReporter.Quit(ExitStatus::FatalFault);
  }
  return true;
}

bool ArchiveReader::FindSignature()
{
  const int64_t start = CurrentPosition();
  GrowArray<uint8_t> window;
  window.CreateSized(kSearchBufferSize);
  const int got = Read(window.Buffer, kSearchLength);
  uint8_t signature[kSignatureSize];
  BuildSignature(signature);
  const uint8_t* bytes = window.Buffer;
  for (int i = 0; i + kSignatureSize <= got; ++i) {
    if (bytes[i] == signature[0] && std::memcmp(bytes + i, signature, kSignatureSize) == 0) {
      MarkerOffset = static_cast<uint32_t>(start + i);
      Seek(MarkerOffset, kSeekFromStart);
      Read(MarkerBytes, kSignatureSize);
      return true;
    }
  }
  return false;
}

bool ArchiveReader::Recognize(bool tolerateDamage)
{
  EncryptedHeaders = false;
  if (!IsOpen() || Read(MarkerBytes, kSignatureSize) != kSignatureSize)
    return false;
  MarkerOffset = 0;
  if (!MatchesMarker(MarkerBytes) && !FindSignature())
    return false;
  // A main header that cannot be read leaves nothing to recognise.
  if (ReadBlockHeader() == 0)
    return false;
  SeekToNextBlock();
  if (LastHeaderCheck != MainHeader.Check) {
    NotifyError(Name, LoadText(kTextArchiveHeaderCorrupt));
    FinishErrorNotice();
    if (!tolerateDamage)
      return false;
  }
  Solid = (MainHeader.Flags & MainBlockFlags::Solid) != 0;
  HasComment = (MainHeader.Flags & MainBlockFlags::EmbeddedComment) != 0;
  EncryptedHeaders = (MainHeader.Flags & MainBlockFlags::EncryptedHeaders) != 0;

  // Only a comment among the service blocks right after the main header counts. With encrypted
  // headers this reads the first of them, so the password is asked for here.
  {
    FilePositionGuard guard(this);
    const int64_t savedStart = BlockStart;
    const int64_t savedNext = NextBlockStart;
    while (ReadBlockHeader() != 0 && LastBlockType == BlockType::ServiceBlock) {
      if (std::strcmp(ServiceHeader.Name, "CMT") == 0)
        HasComment = true;
      SeekToNextBlock();
    }
    BlockStart = savedStart;
    NextBlockStart = savedNext;
  }
  return true;
}

void ArchiveReader::ReportDamaged()
{
  NotifyError(Name, LoadText(kTextHeaderCorrupt), "???");
  HeaderDamaged = true;
  gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
}

bool ArchiveReader::TailIsZero()
{
  const int64_t position = CurrentPosition();
  if (position - kSignatureSize < BlockStart)
    return false;
  uint8_t tail[kSignatureSize];
  Seek(position - kSignatureSize, kSeekFromStart);
  const int got = Read(tail, kSignatureSize);
  Seek(position, kSeekFromStart);
  if (got != kSignatureSize)
    return false;
  for (uint8_t byte : tail) {
    if (byte != 0)
      return false;
  }
  return true;
}

int ArchiveReader::ReadBlockHeader()
{
  // Nothing is read from a file that a failed password check has closed.
  if (!IsOpen())
    return 0;
  HeaderBuffer header(*this);
  BlockStart = CurrentPosition();
  const bool encrypted =
      EncryptedHeaders && BlockStart >= static_cast<int64_t>(MarkerOffset) + kFirstEncryptedOffset;
  if (encrypted) {
    // A salt cut short is how an encrypted archive without an end block ends.
    if (Read(HeaderSalt, kSaltBytes) != kSaltBytes)
      return 0;
    if (Options->Password[0] == 0 &&
        !RequestPassword(kPasswordKindHeaders, Name, Options->Password, sizeof(Options->Password))) {
      Close();
      gErrorReporter.Quit(ExitStatus::Cancelled);
    }
    HeaderCipher.SetKeyFromPassword(Options->Password, HeaderSalt, false, false);
    header.Cipher = &HeaderCipher;
  }

  header.ReadMore(kPrefixSize);
  if (header.DataSize == 0) {
    const int64_t length = Length();
    if (BlockStart > length || NextBlockStart > length) {
      NotifyError(Name, LoadText(kTextUnexpectedEnd));
      gErrorReporter.RecordError(ExitStatus::NonFatal);
    }
    return 0;
  }
  BlockPrefix prefix;
  prefix.Check = header.GetUint16();
  prefix.Type = header.GetByte();
  prefix.Flags = header.GetUint16();
  prefix.HeaderSize = header.GetUint16();
  if (header.Overrun || prefix.HeaderSize < kPrefixSize) {
    ReportDamaged();
    return 0;
  }
  Prefix = prefix;

  const bool shortHead = prefix.Type == BlockType::CommentBlock ||
                         (prefix.Type == BlockType::MainBlock && (prefix.Flags & MainBlockFlags::EmbeddedComment));
  header.ReadMore(shortHead ? kCommentHeadSize - kPrefixSize : prefix.HeaderSize - kPrefixSize);

  uint64_t next = static_cast<uint64_t>(BlockStart) + prefix.HeaderSize;
  bool forward = true;
  switch (prefix.Type) {
  case BlockType::MainBlock: {
    MainBlockRecord main;
    CopyPrefix(prefix, main.Check, main.Type, main.Flags, main.HeaderSize);
    main.Reserved16 = header.GetUint16();
    main.Reserved32 = header.GetUint32();
    if (header.Overrun) {
      ReportDamaged();
      return 0;
    }
    MainHeader = main;
    break;
  }
  case BlockType::EntryBlock:
  case BlockType::ServiceBlock: {
    EntryRecord& record = prefix.Type == BlockType::EntryBlock ? EntryHeader : ServiceHeader;
    if (!ReadEntryFields(header, record)) {
      ReportDamaged();
      return 0;
    }
    // A packed size with its top bit set cannot be a position in any file.
    forward = (record.FullPackedSize >> 63) == 0 && AddPosition(next, record.FullPackedSize);
    LastHeaderCheck = CheckValue(header.HeaderCrc((record.Flags & EntryFlags::PartialHeaderCrc) != 0));
    if (LastHeaderCheck != record.Check) {
      if (prefix.Type == BlockType::ServiceBlock) {
        // A damaged service block must not be found by a search for its name.
        const size_t length = std::strlen(record.Name);
        const char mark[] = "- ???";
        if (length + sizeof(mark) <= sizeof(record.Name))
          std::memcpy(record.Name + length, mark, sizeof(mark));
        else
          std::memcpy(record.Name + sizeof(record.Name) - sizeof(mark), mark, sizeof(mark));
      }
      HeaderDamaged = true;
      gErrorReporter.RecordError(ExitStatus::NonFatal);
      NotifyError(Name, LoadText(kTextHeaderCorrupt), OemToAnsiScratch(record.Name));
    }
    break;
  }
  case BlockType::EndBlock: {
    EndBlockRecord end = EndHeader;
    CopyPrefix(prefix, end.Check, end.Type, end.Flags, end.HeaderSize);
    if (prefix.Flags & EndBlockFlags::HasDataCrc)
      end.ArchiveDataCrc = header.GetUint32();
    if (prefix.Flags & EndBlockFlags::HasVolumeNumber)
      end.VolumeNumber = header.GetUint16();
    if (header.Overrun) {
      ReportDamaged();
      return 0;
    }
    EndHeader = end;
    break;
  }
  default:
    if (prefix.Flags & BlockFlags::HasDataSize) {
      const uint32_t dataSize = header.GetUint32();
      if (header.Overrun) {
        ReportDamaged();
        return 0;
      }
      forward = AddPosition(next, dataSize);
    }
    break;
  }

  LastHeaderCheck = CheckValue(header.HeaderCrc(false));
  LastBlockType = prefix.Type;

  if (encrypted) {
    // The whole header is stored padded to whole cipher blocks, also when only its head was read
    // (a comment block): the padding follows from HeaderSize, not from the bytes decrypted.
    const int padding = -prefix.HeaderSize & (kAesBlockSize - 1);
    forward = forward && AddPosition(next, kSaltBytes + static_cast<uint64_t>(padding));
    if (prefix.Check != LastHeaderCheck &&
        !(prefix.Type == BlockType::EndBlock && (prefix.Flags & EndBlockFlags::ZeroTail) && TailIsZero())) {
      NotifyError(Name, LoadText(kTextWrongPassword), Name);
      Close();
      HeaderDamaged = true;
      gErrorReporter.RecordError(ExitStatus::ChecksumMismatch);
      return 0;
    }
  }

  if (!forward || next <= static_cast<uint64_t>(BlockStart)) {
    NextBlockStart = BlockStart;
    ReportDamaged();
    return 0;
  }
  NextBlockStart = static_cast<int64_t>(next);
  return header.DataSize;
}

bool ArchiveReader::ReadEntryFields(HeaderBuffer& header, EntryRecord& record)
{
  CopyPrefix(Prefix, record.Check, record.Type, record.Flags, record.HeaderSize);
  record.PackedSize = header.GetUint32();
  record.UnpackedSize = header.GetUint32();
  record.HostSystem = header.GetByte();
  record.DataCrc = header.GetUint32();
  record.DosTime = header.GetUint32();
  record.Version = header.GetByte();
  record.Method = header.GetByte();
  record.NameLength = header.GetUint16();
  record.Attributes = header.GetUint32();
  if (record.Flags & EntryFlags::HasHighSizes) {
    record.PackedSizeHigh = header.GetUint32();
    record.UnpackedSizeHigh = header.GetUint32();
  } else {
    record.PackedSizeHigh = 0;
    record.UnpackedSizeHigh = 0;
    if (record.UnpackedSize == 0xFFFFFFFF) {
      record.UnpackedSize = 0;
      record.UnpackedSizeHigh = kUnknownSizeHigh;
    }
  }
  if (header.Overrun)
    return false;
  record.FullPackedSize = static_cast<uint64_t>(record.PackedSizeHigh) << 32 | record.PackedSize;
  record.FullUnpackedSize = static_cast<uint64_t>(record.UnpackedSizeHigh) << 32 | record.UnpackedSize;

  // The name, and a service block's own data, are taken only as far as the header holds them.
  uint8_t field[kNameFieldLimit + 1];
  int fieldSize = record.NameLength;
  if (fieldSize > kNameFieldLimit)
    fieldSize = kNameFieldLimit;
  if (fieldSize > header.BytesLeft())
    fieldSize = header.BytesLeft();
  header.GetBytes(field, fieldSize);
  field[fieldSize] = 0;
  const int narrowSize = static_cast<int>(std::strlen(reinterpret_cast<const char*>(field)));
  const int keep = narrowSize < kEntryNameSize - 1 ? narrowSize : kEntryNameSize - 1;
  std::memcpy(record.Name, field, static_cast<size_t>(keep));
  record.Name[keep] = 0;

  const bool hasSalt = (record.Flags & EntryFlags::HasSalt) != 0;
  const int saltSize = hasSalt ? kSaltBytes : 0;
  if (record.Type == BlockType::ServiceBlock) {
    int ownSize = record.HeaderSize - record.NameLength - kEntryFixedSize - saltSize;
    const int room = header.BytesLeft() - saltSize;
    if (ownSize > room)
      ownSize = room;
    if (ownSize > 0) {
      record.ServiceData.SetCount(ownSize);
      header.GetBytes(record.ServiceData.Buffer, ownSize);
    }
  } else {
    if (record.Flags & EntryFlags::HasWideName) {
      const int encodedSize = fieldSize - (narrowSize + 1);
      record.WideName[0] = 0;
      if (encodedSize > 0) {
        WideNameDecoder decoder;
        decoder.Decode(field, fieldSize, field + narrowSize + 1, encodedSize, record.WideName, kEntryNameSize);
      }
      if (record.WideName[0] == 0)
        record.Flags &= static_cast<uint16_t>(~EntryFlags::HasWideName);
    } else {
      record.WideName[0] = 0;
    }
    NormalizeEntry();
  }

  if (hasSalt) {
    header.GetBytes(record.Salt, kSaltBytes);
    if (header.Overrun)
      return false;
  }
  record.ModifiedTime.LoadDosTime(record.DosTime);
  record.CreatedTime.Clear();
  record.AccessedTime.Clear();
  record.ArchivedTime.Clear();
  if (record.Flags & EntryFlags::HasExtendedTimes)
    ReadExtendedTimes(header, record);
  return true;
}

// Times that run past the header read as absent remainders; the check value judges the header.
void ArchiveReader::ReadExtendedTimes(HeaderBuffer& header, EntryRecord& record)
{
  LocalTimeRecord* times[] = {&record.ModifiedTime, &record.CreatedTime, &record.AccessedTime,
                              &record.ArchivedTime};
  const unsigned flags = header.GetUint16();
  for (int i = 0; i < 4; ++i) {
    const unsigned group = flags >> (12 - 4 * i) & 15;
    if (!(group & 8))
      continue;
    if (i > 0)
      times[i]->LoadDosTime(header.GetUint32());
    LocalTimeRecord time = *times[i];
    if (group & 4)
      ++time.Second;
    time.Remainder = 0;
    const int count = group & 3;
    for (int j = 0; j < count; ++j)
      time.Remainder |= static_cast<uint32_t>(header.GetByte()) << (8 * (3 - count + j));
    *times[i] = time;
  }
}

void ArchiveReader::SeekToNextBlock()
{
  if (!IsOpen())
    return;
  // A damaged size can put the next block further than any file reaches; the system refuses such
  // a seek. Standing at the end instead, the next read reports the archive as cut short.
  if (!SeekQuiet(NextBlockStart, kSeekFromStart))
    Seek(0, kSeekFromEnd);
}

bool ArchiveReader::IsDirectory() const { return (EntryHeader.Flags & kDirectoryBits) == kDirectoryBits; }

bool ArchiveReader::IsVolumeLabel() const
{
  return EntryHeader.HostSystem <= 2 && (EntryHeader.Attributes & kAttributeVolumeLabel) != 0;
}

void ArchiveReader::MapHostAttributes()
{
  if (EntryHeader.HostSystem >= 3)
    EntryHeader.Attributes = IsDirectory() ? kAttributeFolder : kAttributeFile;
}

void ArchiveReader::NormalizeEntry()
{
  if (EntryHeader.Version < 20 && (EntryHeader.Attributes & kAttributeFolder))
    EntryHeader.Flags |= kDirectoryBits;
  if (EntryHeader.HostSystem >= 6)
    EntryHeader.Attributes = IsDirectory() ? kAttributeFolder : kAttributeFile;
  // The trail byte of a double-byte character may be 0x5C and must stay as it is.
  for (char* p = EntryHeader.Name; *p;) {
    if (*p == '/')
      *p = '\\';
    p = gLeadBytes.Multibyte ? gLeadBytes.NextChar(p) : p + 1;
  }
  for (wchar_t* p = EntryHeader.WideName; *p; ++p) {
    if (*p == L'/')
      *p = L'\\';
  }
}
