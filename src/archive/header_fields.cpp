// The fields of a block header, decoded from its bytes as read (and decrypted): the getters of
// HeaderBuffer, which never hand out bytes beyond those held, and the entry and service header
// fields after the prefix. Nothing here touches the file, so it also builds and is fuzzed natively.
#include "archive/header_fields.h"

#include <cstring>

#include "archive/wide_name_decoder.h"
#include "core/charset.h"
#include "core/crc32.h"

namespace {

// Times that run past the header read as absent remainders; the check value judges the header.
void ReadExtendedTimes(HeaderBuffer& header, EntryRecord& record)
{
  // The flag word holds four nibbles from the top down: bits 12-15 for the modified time, down to
  // bits 0-3 for the archived time.
  LocalTimeRecord* times[] = {&record.ModifiedTime, &record.CreatedTime, &record.AccessedTime,
                              &record.ArchivedTime};
  const unsigned flags = header.GetUint16();
  for (int i = 0; i < 4; ++i) {
    const unsigned group = flags >> (12 - 4 * i) & 15;
    if (!(group & 8))
      continue;
    // The modified time keeps the DOS time already loaded from the fixed header; the other three
    // carry their own 32-bit DOS time.
    if (i > 0)
      times[i]->LoadDosTime(header.GetUint32());
    LocalTimeRecord time = *times[i];
    // In a group, bit 2 adds one second and bits 0-1 give how many remainder bytes follow.
    if (group & 4)
      ++time.Second;
    time.Remainder = 0;
    const int count = group & 3;
    for (int j = 0; j < count; ++j)
      time.Remainder |= static_cast<uint32_t>(header.GetByte()) << (8 * (3 - count + j));
    *times[i] = time;
  }
}

}  // namespace

HeaderBuffer::HeaderBuffer(ArchiveReader* reader) : Source(reader) {}

uint8_t HeaderBuffer::GetByte()
{
  if (ReadPos < DataSize)
    return Bytes.Buffer[ReadPos++];
  // Overrun stays set, so callers can test it once after a run of getters.
  Overrun = true;
  return 0;
}

uint16_t HeaderBuffer::GetUint16()
{
  // The low byte is read in its own statement so that the two reads happen in a fixed order; the
  // first byte is the low one.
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
  // The bytes held are copied and the rest is zero-filled: n 8 with 5 left gives 5 bytes, 3 zeros
  // and Overrun.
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
  // The first two bytes are the stored check value and stay outside the CRC; two bytes or fewer
  // give the initial value unchanged.
  if (DataSize <= 2)
    return 0xFFFFFFFF;
  // With partial set, only the bytes decoded so far count, not the whole header read.
  const int end = partial ? ReadPos : DataSize;
  if (end <= 2)
    return 0xFFFFFFFF;
  return Crc32Update(0xFFFFFFFF, Bytes.Buffer + 2, static_cast<uint32_t>(end - 2));
}

bool ReadEntryFields(HeaderBuffer& header, const BlockPrefix& prefix, EntryRecord& record)
{
  record.Check = prefix.Check;
  record.Type = prefix.Type;
  record.Flags = prefix.Flags;
  record.HeaderSize = prefix.HeaderSize;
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
    // Without high sizes, an unpacked size of 0xFFFFFFFF becomes 0 with kUnknownSizeHigh above it.
    if (record.UnpackedSize == 0xFFFFFFFF) {
      record.UnpackedSize = 0;
      record.UnpackedSizeHigh = kUnknownSizeHigh;
    }
  }
  // A fixed part cut short fails the record before the 64-bit sizes are built.
  if (header.Overrun)
    return false;
  record.FullPackedSize = static_cast<uint64_t>(record.PackedSizeHigh) << 32 | record.PackedSize;
  record.FullUnpackedSize = static_cast<uint64_t>(record.UnpackedSizeHigh) << 32 | record.UnpackedSize;

  // The name, and a service block's own data, are taken only as far as the header holds them.
  uint8_t field[kNameFieldLimit + 1];
  // The name field is limited by NameLength, by kNameFieldLimit and by the bytes left in the
  // header; field has one spare byte for the terminator.
  int fieldSize = record.NameLength;
  if (fieldSize > kNameFieldLimit)
    fieldSize = kNameFieldLimit;
  if (fieldSize > header.BytesLeft())
    fieldSize = header.BytesLeft();
  header.GetBytes(field, fieldSize);
  field[fieldSize] = 0;
  // The narrow name ends at the first NUL; when there is a wide name, its encoded form follows
  // that NUL in the same field.
  const int narrowSize = static_cast<int>(std::strlen(reinterpret_cast<const char*>(field)));
  // Name keeps at most kEntryNameSize - 1 bytes, and NameCut records any cut.
  const int keep = narrowSize < kEntryNameSize - 1 ? narrowSize : kEntryNameSize - 1;
  std::memcpy(record.Name, field, static_cast<size_t>(keep));
  record.Name[keep] = 0;
  record.NameCut = keep < narrowSize;

  const bool hasSalt = (record.Flags & EntryFlags::HasSalt) != 0;
  const int saltSize = hasSalt ? kSaltBytes : 0;
  if (record.Type == BlockType::ServiceBlock) {
    // Own data is what HeaderSize leaves after the fixed part, the name and the salt. With
    // HeaderSize 50, NameLength 3 and no salt, that is 15 bytes. It is capped so that the salt can
    // still be read after it.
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
      // These are the bytes after the narrow name's terminator, 0 or less when the field holds no
      // NUL before its end.
      const int encodedSize = fieldSize - (narrowSize + 1);
      record.WideName[0] = 0;
      if (encodedSize > 0) {
        WideNameDecoder decoder;
        if (!decoder.Decode(field, fieldSize, field + narrowSize + 1, encodedSize, record.WideName, kEntryNameSize))
          record.NameCut = true;
      }
      // An empty wide name clears HasWideName, so later code sees only the narrow name.
      if (record.WideName[0] == 0)
        record.Flags &= static_cast<uint16_t>(~EntryFlags::HasWideName);
    } else {
      record.WideName[0] = 0;
    }
    NormalizeEntryRecord(record);
  }

  if (hasSalt) {
    header.GetBytes(record.Salt, kSaltBytes);
    // A salt cut short fails the record, while times cut short do not.
    if (header.Overrun)
      return false;
  }
  // All four times are set for each record, so none carry over from an earlier header.
  record.ModifiedTime.LoadDosTime(record.DosTime);
  record.CreatedTime.Clear();
  record.AccessedTime.Clear();
  record.ArchivedTime.Clear();
  if (record.Flags & EntryFlags::HasExtendedTimes)
    ReadExtendedTimes(header, record);
  return true;
}

void NormalizeEntryRecord(EntryRecord& record)
{
  const uint16_t directory = EntryFlags::DirectoryBits;
  // Below version 20, a folder is marked only by its attribute, so the directory bits are set from
  // it.
  if (record.Version < 20 && (record.Attributes & kAttributeFolder))
    record.Flags |= directory;
  // Hosts 6 and above keep only the folder or file attribute, taken from the directory bits.
  if (record.HostSystem >= 6)
    record.Attributes = (record.Flags & directory) == directory ? kAttributeFolder : kAttributeFile;
  // The trail byte of a double-byte character may be 0x5C and must stay as it is.
  for (char* p = record.Name; *p;) {
    if (*p == '/')
      *p = '\\';
    p = gLeadBytes.Multibyte ? gLeadBytes.NextChar(p) : p + 1;
  }
  for (wchar_t* p = record.WideName; *p; ++p) {
    if (*p == L'/')
      *p = L'\\';
  }
}
