// The path and name helpers over any stored name: the strip with the oracle that the name the
// engine creates stays inside the destination and names no stream, the checks and repairs, the
// walks that take a path apart, and the next-volume names (tests/fuzz/support/name_checks.h).
//
// Input: one byte that picks the code page (single-byte, or one of two double-byte lead-byte
// tables), then the name up to its first NUL, at most 1023 bytes.
#include <cstring>
#include <memory>

#include "support/fuzz_check.h"
#include "support/name_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  namecheck::UseCodePage(static_cast<namecheck::CodePage>(data[0] % uint8_t(namecheck::CodePage::Count)));
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = 0;
  while (length < size - 1 && length < 1023 && text[length] != 0)
    length++;
  std::unique_ptr<char[]> name(new char[length + 1]);
  std::memcpy(name.get(), text, length);
  name[length] = 0;
  const char* failure = namecheck::Check(name.get());
  if (failure != nullptr)
    std::fprintf(stderr, "%s\n", failure);
  FUZZ_CHECK(failure == nullptr);
  return 0;
}
