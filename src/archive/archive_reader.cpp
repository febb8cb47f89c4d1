#include "archive/archive_reader.h"

#include <cstring>

#include "archive/header_fields.h"
#include "core/charset.h"
#include "core/crc32.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "ui/messages.h"

namespace {

void UnpackServiceDataMissing(ExtractStream&, uint8_t, uint8_t, uint32_t)
{
  MissingHook("gArchiveReaderHooks.UnpackServiceData");
}

}  // namespace

constexpr ArchiveReaderHooks kUninstalledArchiveReaderHooks = {UnpackServiceDataMissing};
ArchiveReaderHooks gArchiveReaderHooks = kUninstalledArchiveReaderHooks;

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
    int got = Source && Source->IsOpen() ? Source->Read(fresh, size) : 0;
    Cipher->DecryptInPlace(fresh, size);
    // Only whole blocks that came from the file count; a block cut by the end of the file does not.
    if (got > 0) {
      const int usable = held + (got & ~(kAesBlockSize - 1));
      DataSize += usable < n ? usable : n;
    }
    return;
  }
  Bytes.Append(n);
  int got = Source && Source->IsOpen() ? Source->Read(Bytes.Buffer + DataSize, n) : 0;
  if (got > 0)
    DataSize += got;
}

ReaderOptions::~ReaderOptions() { SecureWipe(this, sizeof(ReaderOptions)); }

ArchiveReader::ArchiveReader(ReaderOptions* options) : Options(options ? options : &OwnOptions)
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
  HeaderBuffer header(this);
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
    if (!ReadEntryFields(header, prefix, record)) {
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

void ArchiveReader::NormalizeEntry() { NormalizeEntryRecord(EntryHeader); }
