/*
 * Builds little-endian security descriptors, access lists and entries byte by byte, and checks
 * IsWellFormedSecurityDescriptor against one sound descriptor and against copies of it with a
 * single byte changed at a known offset. A second table turns UTF-16 stream-name parts into bytes
 * and runs them through StreamPartUnits and then IsSafeStreamPart. The privilege tests swap
 * gSecurityCalls for recorders that write into a PrivilegeLog reached through gLog. They clear
 * gPrivilegesRequested and gSaclAllowed around each test and put back kSystemSecurityCalls
 * afterwards, so later tests get the real calls.
 */
#include "extract/security_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/service_checks.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// Low byte first; the caller must already have sized b, since indexing doesn't grow the vector.
void Put16(Bytes& b, size_t at, uint16_t v)
{
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Two little-endian halves, the low half at at, so 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& b, size_t at, uint32_t v)
{
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// S-1-1-0 (everyone) and S-1-5-32-544 (administrators).
const Bytes kEveryone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const Bytes kAdministrators = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

// Lays out an 8-byte entry header: type at 0, byte 1 left zero, total size (header plus
// identifier) at 2, mask at 4, then the identifier; with kEveryone the size is 8 + 12 = 20.
Bytes Ace(uint8_t type, uint32_t mask, const Bytes& sid)
{
  Bytes ace(8);
  ace[0] = type;
  Put16(ace, 2, static_cast<uint16_t>(8 + sid.size()));
  Put32(ace, 4, mask);
  ace.insert(ace.end(), sid.begin(), sid.end());
  return ace;
}

// Revision at 0, total size at 2 and entry count at 4, written after the entries are appended so
// the size covers them: one 20-byte entry gives 28.
Bytes Acl(const std::vector<Bytes>& aces)
{
  Bytes acl(8);
  acl[0] = 2;
  for (const Bytes& ace : aces)
    acl.insert(acl.end(), ace.begin(), ace.end());
  Put16(acl, 2, static_cast<uint16_t>(acl.size()));
  Put16(acl, 4, static_cast<uint16_t>(aces.size()));
  return acl;
}

// A self-relative descriptor: header, owner, group, system list, discretionary list.
Bytes Descriptor(const Bytes& owner, const Bytes& group, const Bytes& sacl, const Bytes& dacl)
{
  // Four 32-bit offsets sit at 4, 8, 12 and 16; an empty part keeps offset 0 and takes no bytes,
  // so Sound() puts the owner at 20, group at 36, system list at 48 and discretionary list at 76,
  // 128 bytes in all.
  Bytes d(20);
  d[0] = 1;
  uint16_t control = 0x8000;
  const Bytes* parts[] = {&owner, &group, &sacl, &dacl};
  for (int i = 0; i < 4; ++i) {
    if (parts[i]->empty())
      continue;
    Put32(d, 4 + 4 * i, static_cast<uint32_t>(d.size()));
    d.insert(d.end(), parts[i]->begin(), parts[i]->end());
  }
  // Acl({}) is 8 bytes, not empty, so an empty list still sets its control bit.
  if (!sacl.empty())
    control |= 0x0010;
  if (!dacl.empty())
    control |= 0x0004;
  Put16(d, 2, control);
  return d;
}

Bytes Sound()
{
  return Descriptor(kAdministrators, kEveryone, Acl({Ace(2, 0x00100000, kEveryone)}),
                    Acl({Ace(0, 0x001F01FF, kAdministrators), Ace(1, 0x00010000, kEveryone)}));
}

TEST(SecurityDescriptorCheckTest, SoundFormsPassAndEveryDamageIsRefused)
{
  struct Case {
    const char* What;
    Bytes Data;
    bool Sound;
  };
  // Every damaged case copies this descriptor and changes one byte, so the offsets below depend on
  // the layout Descriptor gives Sound().
  const Bytes sound = Sound();
  std::vector<Case> cases = {
      {"owner, group and both lists", sound, true},
      {"header only (nothing set)", Descriptor({}, {}, {}, {}), true},
      {"empty discretionary list", Descriptor(kEveryone, {}, {}, Acl({})), true},
      {"cut header", Bytes(sound.begin(), sound.begin() + 19), false},
      {"cut in the last entry", Bytes(sound.begin(), sound.end() - 1), false},
  };
  auto changed = [](const char* what, size_t at, uint8_t value) {
    Bytes d = Sound();
    d[at] = value;
    return Case{what, d, false};
  };
  cases.push_back(changed("revision 2", 0, 2));
  // Byte 3 is the high byte of the control word written at 2, so 0x00 clears the bit Descriptor
  // always sets.
  cases.push_back(changed("absolute form", 3, 0x00));
  // Byte 4 is the low byte of the owner offset; 8 points into the 20-byte header.
  cases.push_back(changed("owner offset inside the header", 4, 8));
  // 0x10 in byte 5 turns the owner offset 20 into 0x1014, far past 128 bytes.
  cases.push_back(changed("owner offset past the end", 5, 0x10));
  cases.push_back(changed("group offset past the end", 9, 0x10));
  cases.push_back(changed("system list offset past the end", 14, 0x10));
  // Byte 19 is the top byte of the offset 76, making it 0x0100004C.
  cases.push_back(changed("discretionary list offset past the end", 19, 0x01));
  // The owner at 20 is administrators (16 bytes): revision, then the count of sub-authorities.
  cases.push_back(changed("identifier revision 0", 20, 0));
  cases.push_back(changed("16 sub-authorities", 21, 16));
  // The system list follows owner (16) and group (12) at 48.
  cases.push_back(changed("list revision 1", 48, 1));
  // 50 is the low byte of the system list's size (48 + 2): 28 becomes 240, or 21.
  cases.push_back(changed("list larger than the data", 50, 0xF0));
  cases.push_back(changed("list size not a multiple of 4", 50, 21));
  // The count at 52 claims two entries where the 28-byte list has room for one.
  cases.push_back(changed("more entries than the list holds", 52, 2));
  // The first entry starts at 56 with its size at 58: 0x40 overruns the list, and 2 is below the
  // 8-byte entry header.
  cases.push_back(changed("entry larger than its list", 58, 0x40));
  cases.push_back(changed("entry smaller than its header", 58, 2));
  // The identifier starts at 64, its sub-authority count at 65; five would need 8 + 4 * 5 = 28
  // bytes where the entry leaves 12.
  cases.push_back(changed("identifier too long for its entry", 65, 5));
  for (const Case& c : cases)
    EXPECT_EQ(c.Sound, IsWellFormedSecurityDescriptor(c.Data.data(), c.Data.size())) << c.What;
  EXPECT_FALSE(IsWellFormedSecurityDescriptor(nullptr, 0));
}

// Each unit goes low byte first; units above 0xFF keep their high byte, so the Cyrillic case
// checks real two-byte units.
Bytes Utf16(const std::u16string& text)
{
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

TEST(StreamPartCheckTest, OnlyANameOfTheHostsOwnStreamPasses)
{
  struct Case {
    std::u16string Part;
    size_t Units;  // up to the first zero pair
    bool Safe;
  } cases[] = {
      {u":author", 7, true},
      {u":author:$DATA", 13, true},
      {u":author:$data", 13, true},
      {u":\x0416\x0443\x0440", 4, true},
      {u":a\0..\\..\\x"s, 2, true},  // a zero pair ends the part
      {u":.a", 3, true},
      {u":a. .", 5, true},  // the system drops the trailing dots and spaces: still "a"
      {u":", 1, false},
      // Names that lose every unit to that drop name the host's main data.
      {u":.", 2, false},
      {u":..", 3, false},
      {u": ", 2, false},
      {u":. .", 4, false},
      {u":...", 4, false},
      {u": :$DATA", 8, false},
      {u":..:$DATA", 9, false},
      {u"::$DATA", 7, false},
      {u":a:", 3, false},
      {u":a:b", 4, false},
      {u":a:$DATAX", 9, false},
      {u":a::$DATA", 9, false},
      {u":..\\..\\x", 8, false},
      {u"\\..\\x", 5, false},
      {u":a/b", 4, false},
      {u":a\\b", 4, false},
      {u"author", 6, false},
      {u"", 0, false},
      {u"\0:a"s, 0, false},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Utf16(c.Part);
    // Counting stops at the first zero pair, so ":a\0..." is checked only as ":a" and "\0:a" as
    // nothing.
    const size_t units = StreamPartUnits(bytes.data(), bytes.size());
    EXPECT_EQ(c.Units, units) << bytes.size();
    EXPECT_EQ(c.Safe, IsSafeStreamPart(bytes.data(), units)) << bytes.size();
  }
  // A trailing odd byte can't form a unit and is not counted: five bytes give two units.
  const uint8_t odd[] = {':', 0, 'a', 0, 'b'};
  EXPECT_EQ(2u, StreamPartUnits(odd, sizeof(odd)));
}

// Recorders in place of the privilege calls.
struct PrivilegeLog {
  // Answers the recorders hand back, set per case before the call.
  BOOL OpenResult = TRUE;
  BOOL LookupResult = TRUE;
  DWORD LastError = ERROR_SUCCESS;
  // Counters and call-order lists the recorders append to, so a test can compare whole sequences.
  int Opened = 0;
  int Closed = 0;
  DWORD Access = 0;
  std::vector<std::string> Looked;
  std::vector<DWORD> Attributes;
  std::vector<DWORD> Counts;
  std::vector<BOOL> DisableAll;
};
// Set to the fixture's Log between SetUp and TearDown; the recorders are plain functions and reach
// the log only through it.
PrivilegeLog* gLog = nullptr;

BOOL WINAPI RecordOpen(HANDLE, DWORD access, PHANDLE token)
{
  ++gLog->Opened;
  gLog->Access = access;
  *token = reinterpret_cast<HANDLE>(0x1234);
  return gLog->OpenResult;
}

BOOL WINAPI RecordLookup(LPCSTR system, LPCSTR name, PLUID luid)
{
  EXPECT_EQ(nullptr, system);
  gLog->Looked.push_back(name);
  // Each LUID carries its lookup's ordinal (1, then 2), so RecordAdjust can check that each
  // adjustment passes the LUID from the lookup just before it.
  luid->LowPart = static_cast<DWORD>(gLog->Looked.size());
  luid->HighPart = 0;
  return gLog->LookupResult;
}

BOOL WINAPI RecordAdjust(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES wanted, DWORD, PTOKEN_PRIVILEGES previous,
                         PDWORD)
{
  EXPECT_EQ(reinterpret_cast<HANDLE>(0x1234), token);
  EXPECT_EQ(nullptr, previous);
  gLog->DisableAll.push_back(disableAll);
  gLog->Counts.push_back(wanted->PrivilegeCount);
  gLog->Attributes.push_back(wanted->Privileges[0].Attributes);
  EXPECT_EQ(gLog->Looked.size(), wanted->Privileges[0].Luid.LowPart);
  return TRUE;
}

DWORD WINAPI RecordLastError() { return gLog->LastError; }

BOOL WINAPI RecordClose(HANDLE token)
{
  EXPECT_EQ(reinterpret_cast<HANDLE>(0x1234), token);
  ++gLog->Closed;
  return TRUE;
}

class PrivilegeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    gLog = &Log;
    gSecurityCalls.OpenProcessToken = RecordOpen;
    gSecurityCalls.LookupPrivilegeValueA = RecordLookup;
    gSecurityCalls.AdjustTokenPrivileges = RecordAdjust;
    gSecurityCalls.GetLastError = RecordLastError;
    gSecurityCalls.CloseHandle = RecordClose;
    // Clearing the flags lets EnableSecurityPrivileges run again; with gPrivilegesRequested set, a
    // second call opens no token.
    gPrivilegesRequested = false;
    gSaclAllowed = false;
  }
  void TearDown() override
  {
    // Restores the real calls so no later test reaches the recorders through a gLog that is null
    // by then.
    gSecurityCalls = kSystemSecurityCalls;
    gLog = nullptr;
    gPrivilegesRequested = false;
    gSaclAllowed = false;
  }

  PrivilegeLog Log;
};

TEST_F(PrivilegeTest, BothPrivilegesAreAskedForOnceWithTheEnabledFlag)
{
  EnableSecurityPrivileges();
  EnableSecurityPrivileges();
  EXPECT_EQ(1, Log.Opened);
  EXPECT_EQ(static_cast<DWORD>(TOKEN_ADJUST_PRIVILEGES), Log.Access);
  EXPECT_EQ((std::vector<std::string>{"SeSecurityPrivilege", "SeRestorePrivilege"}), Log.Looked);
  EXPECT_EQ((std::vector<DWORD>{SE_PRIVILEGE_ENABLED, SE_PRIVILEGE_ENABLED}), Log.Attributes);
  EXPECT_EQ((std::vector<DWORD>{1, 1}), Log.Counts);
  EXPECT_EQ((std::vector<BOOL>{FALSE, FALSE}), Log.DisableAll);
  EXPECT_EQ(1, Log.Closed);
  EXPECT_TRUE(gPrivilegesRequested);
  EXPECT_TRUE(gSaclAllowed);
}

TEST_F(PrivilegeTest, SystemListOnlyWhenTheSecurityPrivilegeWasAssigned)
{
  struct Case {
    const char* What;
    BOOL Open;
    BOOL Lookup;
    DWORD LastError;
    bool SaclAllowed;
    int Closed;
  } cases[] = {
      {"granted", TRUE, TRUE, ERROR_SUCCESS, true, 1},
      {"not all assigned", TRUE, TRUE, ERROR_NOT_ALL_ASSIGNED, false, 1},
      {"unknown privilege", TRUE, FALSE, ERROR_SUCCESS, false, 1},
      {"no token", FALSE, TRUE, ERROR_SUCCESS, false, 0},
  };
  for (const Case& c : cases) {
    // The log and both flags survive from the previous case, so each case starts afresh.
    Log = PrivilegeLog();
    Log.OpenResult = c.Open;
    Log.LookupResult = c.Lookup;
    Log.LastError = c.LastError;
    gPrivilegesRequested = false;
    gSaclAllowed = false;
    EnableSecurityPrivileges();
    EXPECT_EQ(c.SaclAllowed, gSaclAllowed) << c.What;
    EXPECT_TRUE(gPrivilegesRequested) << c.What;
    EXPECT_EQ(c.Closed, Log.Closed) << c.What;
    // The restore privilege is asked for whatever became of the first.
    EXPECT_EQ(c.Open ? 2u : 0u, Log.Looked.size()) << c.What;
  }
}

}  // namespace
