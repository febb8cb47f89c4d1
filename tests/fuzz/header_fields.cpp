// The fields of an entry or service header after its prefix, decoded from the header's bytes as
// the reader holds them (the file and the cipher stay out: only the decoding is fuzzed).
//
// Input: a whole block header as stored: check, type, flags and size, then the fields. A type
// other than an entry's or a service block's is taken as one of them by its lowest bit; the low
// two bits of the check pick the code page of the name walk.
#include <cstring>
#include <memory>

#include "archive/header_fields.h"
#include "support/fuzz_check.h"
#include "support/name_checks.h"

namespace {

bool Terminated(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

bool Terminated(const wchar_t* text, size_t capacity)
{
  for (size_t i = 0; i < capacity; i++) {
    if (text[i] == 0)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 0x10000)
    return 0;
  // Exactly the header's bytes, so that a read past them is a sanitizer report.
  HeaderBuffer header(nullptr);
  header.Bytes.CreateSized(int32_t(size));
  if (size > 0)
    std::memcpy(header.Bytes.Buffer, data, size);
  header.DataSize = int(size);

  BlockPrefix prefix;
  prefix.Check = header.GetUint16();
  prefix.Type = header.GetByte();
  prefix.Flags = header.GetUint16();
  prefix.HeaderSize = header.GetUint16();
  if (header.Overrun)
    return 0;
  if (prefix.Type != BlockType::EntryBlock && prefix.Type != BlockType::ServiceBlock)
    prefix.Type = (prefix.Type & 1) ? BlockType::ServiceBlock : BlockType::EntryBlock;
  namecheck::UseCodePage(static_cast<namecheck::CodePage>(prefix.Check % 3));

  std::unique_ptr<EntryRecord> record(new EntryRecord{});
  const bool complete = ReadEntryFields(header, prefix, *record);
  header.HeaderCrc(true);
  header.HeaderCrc(false);

  FUZZ_CHECK(header.ReadPos <= header.DataSize);
  FUZZ_CHECK(Terminated(record->Name, sizeof record->Name));
  FUZZ_CHECK(Terminated(record->WideName, sizeof record->WideName / sizeof record->WideName[0]));
  FUZZ_CHECK(record->ServiceData.Count <= int32_t(size));
  if (!complete)
    return 0;
  FUZZ_CHECK(record->FullPackedSize == (uint64_t(record->PackedSizeHigh) << 32 | record->PackedSize));
  FUZZ_CHECK(record->FullUnpackedSize == (uint64_t(record->UnpackedSizeHigh) << 32 | record->UnpackedSize));
  if (prefix.Type == BlockType::EntryBlock) {
    // A kept wide-name flag has a name behind it, and neither name keeps a '/'.
    FUZZ_CHECK(!(record->Flags & EntryFlags::HasWideName) || record->WideName[0] != 0);
    const std::vector<bool> starts = namecheck::CharacterStarts(record->Name, std::strlen(record->Name));
    for (size_t i = 0; record->Name[i] != 0; i++)
      FUZZ_CHECK(!(starts[i] && record->Name[i] == '/'));
    for (size_t i = 0; record->WideName[i] != 0; i++)
      FUZZ_CHECK(record->WideName[i] != L'/');
  }
  return 0;
}
