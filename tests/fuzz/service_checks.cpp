// The checks of the security descriptors and stream names that service blocks hand to the system,
// each held to a model of its own rule written here: whatever the check answers, accepting or
// refusing, must be what the rule answers. The first byte picks the check; the rest is the
// block's data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/service_checks.h"
#include "support/fuzz_check.h"

namespace {

// The stream part as the system receives it: UTF-16 units from little-endian pairs, ended by a
// zero unit or by the last whole pair.
std::u16string StreamPart(const std::vector<uint8_t>& bytes)
{
  std::u16string part;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == 0)
      break;
    part += unit;
  }
  return part;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// ':', a name that names a stream of the host and nothing else (no separator, no further ':', and
// something left once the system drops its trailing dots and spaces), then nothing or the type
// ":$DATA" in any case.
bool IsStreamOfTheHost(const std::u16string& part)
{
  if (part.empty() || part[0] != u':')
    return false;
  const size_t typeAt = part.find(u':', 1);
  const std::u16string name = part.substr(1, typeAt == std::u16string::npos ? std::u16string::npos : typeAt - 1);
  if (name.find_first_of(u"\\/") != std::u16string::npos)
    return false;
  if (name.find_last_not_of(u". ") == std::u16string::npos)
    return false;
  if (typeAt == std::u16string::npos)
    return true;
  std::u16string type;
  for (char16_t c : part.substr(typeAt))
    type += Upper(c);
  return type == u":$DATA";
}

// The bytes of a self-relative security descriptor, read with every access checked.
class Descriptor {
public:
  explicit Descriptor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool IsWellFormed() const
  {
    if (!Holds(0, 20) || Byte(0) != 1 || !(Word(2) & 0x8000))
      return false;
    // Owner and group identifiers, then the system and the discretionary access lists; an offset
    // of 0 leaves one out, any other lies past the header, inside the data.
    for (size_t field = 0; field < 4; ++field) {
      const uint32_t at = Long(4 + 4 * field);
      if (at == 0)
        continue;
      if (at < 20 || at >= bytes_.size())
        return false;
      if (field < 2 ? !IsSid(at, bytes_.size()) : !IsAcl(at))
        return false;
    }
    return true;
  }

private:
  bool Holds(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  uint8_t Byte(size_t at) const { return bytes_[at]; }
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  uint32_t Long(size_t at) const { return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16; }

  // Revision 1, at most 15 sub-authorities, all of them before end.
  bool IsSid(size_t at, size_t end) const
  {
    if (end < at || end - at < 8 || Byte(at) != 1 || Byte(at + 1) > 15)
      return false;
    return 8 + 4 * size_t(Byte(at + 1)) <= end - at;
  }

  // Revision 2 to 4, a size of whole 4-byte units from its 8-byte header on, inside the data, and
  // every entry inside it; allowed, denied, audit and alarm entries hold an identifier after their
  // mask.
  bool IsAcl(size_t at) const
  {
    if (!Holds(at, 8) || Byte(at) < 2 || Byte(at) > 4)
      return false;
    const size_t size = Word(at + 2);
    if (size < 8 || size % 4 != 0 || !Holds(at, size))
      return false;
    const size_t end = at + size;
    size_t entry = at + 8;
    for (size_t n = Word(at + 4); n > 0; --n) {
      if (end - entry < 4)
        return false;
      const size_t entrySize = Word(entry + 2);
      if (entrySize < 4 || entrySize % 4 != 0 || entrySize > end - entry)
        return false;
      if (Byte(entry) <= 3 && (entrySize < 8 || !IsSid(entry + 8, entry + entrySize)))
        return false;
      entry += entrySize;
    }
    return true;
  }

  const std::vector<uint8_t>& bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  // A copy of exactly the given length, so that any read past it is caught.
  std::vector<uint8_t> body(data + 1, data + size);
  if (data[0] & 1) {
    FUZZ_CHECK(IsWellFormedSecurityDescriptor(body.data(), body.size()) == Descriptor(body).IsWellFormed());
  } else {
    const std::u16string part = StreamPart(body);
    const size_t units = StreamPartUnits(body.data(), body.size());
    FUZZ_CHECK(units == part.size());
    FUZZ_CHECK(IsSafeStreamPart(body.data(), units) == IsStreamOfTheHost(part));
  }
  return 0;
}
