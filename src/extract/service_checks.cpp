/*
 * Checks outside bytes before the system is given them: the name part of an alternate stream, and
 * a self-relative security descriptor. Every field is read little-endian byte by byte, so the data
 * needs no alignment. The descriptor check follows the four offsets in its header: the owner and
 * group are checked as security identifiers, and the two access lists entry by entry, each within
 * the bytes from its offset to the end.
 */
#include "extract/service_checks.h"

namespace {

constexpr uint16_t kSelfRelative = 0x8000;
constexpr size_t kDescriptorHeaderSize = 20;
constexpr size_t kSidHeaderSize = 8;
constexpr uint8_t kMaxSubAuthorities = 15;
constexpr size_t kAclHeaderSize = 8;
constexpr size_t kAceHeaderSize = 4;
// Allowed, denied, audit and alarm entries: header, access mask, then the identifier.
constexpr uint8_t kLastPlainAceType = 3;
constexpr size_t kPlainAceSidOffset = 8;

uint16_t Unit(const uint8_t* bytes, size_t index)
{
  // The index counts UTF-16 units: unit 1 is bytes 2 and 3, low byte first, so the bytes 0x3A 0x00
  // read as ':'.
  return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool IsStreamNameUnit(uint16_t c) { return c != 0 && c != ':' && c != '\\' && c != '/'; }

bool MatchesDataType(const uint8_t* bytes, size_t from, size_t units)
{
  static const char kType[] = ":$DATA";
  const size_t length = sizeof(kType) - 1;
  // Only an exact six-unit tail matches. For ":s:$data" the name ends at unit 2 and 8 - 2 = 6
  // units remain, which are compared after folding a-z to upper case.
  if (units - from != length)
    return false;
  for (size_t i = 0; i < length; ++i) {
    uint16_t c = Unit(bytes, from + i);
    if (c >= 'a' && c <= 'z')
      c = static_cast<uint16_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(kType[i]))
      return false;
  }
  return true;
}

// A security identifier within size bytes: its length follows from its count of sub-authorities.
bool IsWellFormedSid(const uint8_t* sid, size_t size)
{
  if (size < kSidHeaderSize || sid[0] != 1 || sid[1] > kMaxSubAuthorities)
    return false;
  // Each sub-authority takes 4 bytes, so an identifier with two of them needs 8 + 8 = 16 bytes.
  return kSidHeaderSize + 4u * sid[1] <= size;
}

bool IsWellFormedAcl(const uint8_t* acl, size_t size)
{
  if (size < kAclHeaderSize)
    return false;
  const uint8_t revision = acl[0];
  const size_t aclSize = Get16(acl + 2);
  const size_t aceCount = Get16(acl + 4);
  if (revision < 2 || revision > 4 || aclSize < kAclHeaderSize || aclSize > size || aclSize % 4 != 0)
    return false;
  size_t offset = kAclHeaderSize;
  for (size_t i = 0; i < aceCount; ++i) {
    // offset never passes aclSize, because each entry's size was checked against the room left, so
    // this subtraction cannot wrap.
    if (aclSize - offset < kAceHeaderSize)
      return false;
    const uint8_t* ace = acl + offset;
    const size_t aceSize = Get16(ace + 2);
    if (aceSize < kAceHeaderSize || aceSize % 4 != 0 || aceSize > aclSize - offset)
      return false;
    // Only entry types 0 to 3 have their identifier checked at byte 8; any other type is accepted
    // on its size alone.
    if (ace[0] <= kLastPlainAceType &&
        (aceSize < kPlainAceSidOffset || !IsWellFormedSid(ace + kPlainAceSidOffset, aceSize - kPlainAceSidOffset)))
      return false;
    offset += aceSize;
  }
  return true;
}

}  // namespace

size_t StreamPartUnits(const uint8_t* bytes, size_t size)
{
  // An odd last byte is not a unit: 7 bytes give 3 units.
  const size_t pairs = size / 2;
  for (size_t i = 0; i < pairs; ++i) {
    if (Unit(bytes, i) == 0)
      return i;
  }
  return pairs;
}

bool IsSafeStreamPart(const uint8_t* bytes, size_t units)
{
  if (units < 2 || Unit(bytes, 0) != ':')
    return false;
  size_t end = 1;
  while (end < units && IsStreamNameUnit(Unit(bytes, end)))
    ++end;
  // The system drops trailing dots and spaces from a name: one made of nothing else would name
  // the host's main data.
  size_t kept = end;
  // Example: ":. ." falls back to kept = 1 and is refused, while ":a." keeps 2.
  while (kept > 1 && (Unit(bytes, kept - 1) == '.' || Unit(bytes, kept - 1) == ' '))
    --kept;
  // A name of its own, then nothing or the stream type.
  return kept > 1 && (end == units || MatchesDataType(bytes, end, units));
}

bool IsWellFormedSecurityDescriptor(const uint8_t* data, size_t size)
{
  // Revision 1 with the self-relative bit set; the header's four 32-bit offsets sit at bytes 4, 8,
  // 12 and 16.
  if (size < kDescriptorHeaderSize || data[0] != 1 || (Get16(data + 2) & kSelfRelative) == 0)
    return false;
  for (int part = 0; part < 4; ++part) {
    const uint32_t offset = Get32(data + 4 + 4 * part);
    // A zero offset marks a part that the descriptor leaves out.
    if (offset == 0)
      continue;
    // An offset below 20 would point into the header itself.
    if (offset < kDescriptorHeaderSize || offset >= size)
      return false;
    const bool isSid = part < 2;  // owner and group; then the system and the discretionary list
    if (isSid ? !IsWellFormedSid(data + offset, size - offset) : !IsWellFormedAcl(data + offset, size - offset))
      return false;
  }
  return true;
}
