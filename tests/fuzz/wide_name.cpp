// The wide-name decoder over any name field: narrow bytes, NUL, encoded bytes.
//
// Input: one byte that picks a small capacity (1 to 16 units), then the name field (at most the
// 4095 bytes that the reader takes). The field and the outputs lie in allocations of exactly their
// size, so a read past the field or a write past the capacity is a sanitizer report.
#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/wide_name_decoder.h"
#include "support/fuzz_check.h"

namespace {

// Decodes into exactly capacity units and answers the length up to the terminator.
size_t Decode(const uint8_t* field, int fieldSize, int narrowSize, int capacity, std::unique_ptr<wchar_t[]>& wide)
{
  wide.reset(new wchar_t[size_t(capacity)]);
  WideNameDecoder decoder;
  decoder.Decode(field, fieldSize, field + narrowSize + 1, fieldSize - (narrowSize + 1), wide.get(), capacity);
  size_t length = 0;
  while (length < size_t(capacity) && wide[length] != 0)
    length++;
  FUZZ_CHECK(length < size_t(capacity));
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const int smallCapacity = 1 + data[0] % 16;
  const int fieldSize = int(std::min<size_t>(size - 1, 4095));
  std::unique_ptr<uint8_t[]> field(new uint8_t[size_t(fieldSize)]);
  std::memcpy(field.get(), data + 1, size_t(fieldSize));
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(field.get(), 0, size_t(fieldSize)));
  // A field without the narrow name's NUL holds no wide name; the reader decodes nothing then.
  if (nul == nullptr)
    return 0;
  const int narrowSize = int(nul - field.get());

  std::unique_ptr<wchar_t[]> full, small;
  const size_t fullLength = Decode(field.get(), fieldSize, narrowSize, 1024, full);
  const size_t smallLength = Decode(field.get(), fieldSize, narrowSize, smallCapacity, small);
  // A smaller buffer cuts the same name shorter.
  FUZZ_CHECK(smallLength == std::min(fullLength, size_t(smallCapacity - 1)));
  FUZZ_CHECK(std::equal(small.get(), small.get() + smallLength, full.get()));
  return 0;
}
