/*
 * Tests for the character-set routines: lead-byte tables and their walks and cut lengths,
 * case-insensitive comparison, ANSI, wide, OEM and little-endian conversions, and cutting
 * formatted text. DoubleByteTable and Utf8Table build their tables without the system, so those
 * tests run under any code page. Rows written for code page 1252 or OEM 437 skip elsewhere.
 * TextCutTest fills the global gLeadBytes for the running code page before each test and restores
 * it afterwards.
 */
#include "core/charset.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "lead_byte_walks.h"
#include "text_cuts.h"

namespace {

using namespace charsettest;

TEST(LeadByteTableTest, WalksKeepDoubleByteCharactersWhole)
{
  CheckWalks(DoubleByteTable());
}

TEST(LeadByteTableTest, WalksKeepUtf8SequencesWhole)
{
  CheckUtf8Walks(Utf8Table());
}

// NextChar steps one byte onto a terminator rather than two over it. So the '\\' stored after the
// terminator is reached by neither FindChar nor FindLastChar.
TEST(LeadByteTableTest, LeadByteBeforeTheTerminatorStepsOnlyOntoIt)
{
  LeadByteTable table = DoubleByteTable();
  const char text[] = {'a', '\x83', 0, '\\', 0};  // a separator hides behind the terminator
  EXPECT_EQ(text + 1, table.NextChar(text));
  EXPECT_EQ(text + 2, table.NextChar(text + 1));
  EXPECT_EQ(nullptr, table.FindChar(text, '\\'));
  EXPECT_EQ(nullptr, table.FindLastChar(text, '\\'));
}

// WholeLength gives how many of the first length bytes hold only whole characters; for example
// "\x81\x81\x81" at 3 gives 2, since the third 0x81 opens a character that was cut off.
TEST(LeadByteTableTest, WholeLengthLeavesOutACutCharacter)
{
  struct Row {
    const char* data;
    size_t length;
    size_t whole;
  };
  const Row rows[] = {
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"a\x83\x5C", 3, 3},
      {"a\x83\x5C", 2, 1},              // the cut falls inside the character
      {"\x83\x5C\x83\x5C", 3, 2},
      {"\x81\x81\x81", 3, 2},           // the third 0x81 opens a character of its own
      {"ab\x83", 3, 2},                  // a lead byte at the end has lost its second byte
      {"a\x83\"b", 4, 4},               // one before a byte that cannot follow it stands alone
      {"", 0, 0},
  };
  const LeadByteTable table = DoubleByteTable();
  // A value-initialized table has no lead bytes, so it must return every length unchanged.
  const LeadByteTable single{};
  for (const Row& row : rows) {
    EXPECT_EQ(row.whole, table.WholeLength(row.data, row.length)) << row.data << " " << row.length;
    EXPECT_EQ(row.length, single.WholeLength(row.data, row.length)) << row.data << " " << row.length;
  }

  // U+0939 is E0 A4 B9, U+1F600 F0 9F 98 80.
  const Row utf8[] = {
      {"a\xE0\xA4\xB9", 4, 4},
      {"a\xE0\xA4\xB9", 3, 1},
      {"a\xE0\xA4\xB9", 2, 1},
      {"\xC3\xA9\xC3\xA9", 3, 2},
      {"\xF0\x9F\x98\x80", 3, 0},
      {"\xE0\x41x", 3, 3},               // a first byte that no valid byte follows stands alone,
      {"\xE0\x41", 2, 0},                // but not where the bytes end before its announced length
      {"x\xF4\x90", 3, 1},
      {"\xA4\xB9", 2, 2},
      // Where the cut leaves a first byte that stood alone, the bytes it announces would take the
      // terminator: it goes too. One of a two-byte sequence announces no more than its end.
      {"x\xED\xED\xED", 4, 1},
      {"x\xC3\xED\xA9", 3, 2},
  };
  const LeadByteTable utf8Table = Utf8Table();
  for (const Row& row : utf8)
    EXPECT_EQ(row.whole, utf8Table.WholeLength(row.data, row.length)) << row.data << " " << row.length;
}

TEST(LeadByteTableTest, KeepWholeCharactersLeavesOutLeadBytesThatOpenNone)
{
  struct Row {
    std::string text;
    std::string kept;
  };
  // A '#' follows the text so that a routine writing past the given size would show up in the
  // result; only the first kept bytes are compared.
  auto check = [](const LeadByteTable& table, const Row& row) {
    std::string text = row.text + "#";
    const size_t kept = table.KeepWholeCharacters(&text[0], row.text.size());
    EXPECT_EQ(row.kept, text.substr(0, kept)) << row.text;
  };
  // Lead bytes that open no character are taken out and the bytes after them move up, so
  // "\"XQ\x83\", XC" keeps its quote and comma.
  const Row doubleByte[] = {
      {"\"XQ\x83\", XC", "\"XQ\", XC"},
      {"a\x83\x5C\x83", "a\x83\x5C"},
      {"\x83\x83\x83", "\x83\x83"},  // the second 0x83 is a second byte, the third cut off
      {"", ""},
  };
  for (const Row& row : doubleByte)
    check(DoubleByteTable(), row);
  const Row utf8[] = {
      {"a\xE0\xA4\xB9" "b", "a\xE0\xA4\xB9" "b"},
      {"\xE0,\xC3\xA9\xF0\x9F", ",\xC3\xA9"},
      {"\xA4x", "\xA4x"},  // a byte that only follows opens nothing
  };
  for (const Row& row : utf8)
    check(Utf8Table(), row);
  // With no lead bytes nothing is taken out, not even a 0x83 before a quote.
  check(LeadByteTable{}, {"a\x83\"", "a\x83\""});
}

TEST(LeadByteTableTest, SingleByteCodePageHasNoLeadBytes)
{
  if (GetACP() != 1252)
    GTEST_SKIP() << "runs under code page 1252";
  LeadByteTable table;
  // Filling with 0xAA first means every zero checked below was written by Fill.
  std::memset(&table, 0xAA, sizeof table);
  table.Fill();
  EXPECT_EQ(0, table.Multibyte);
  EXPECT_EQ(0, table.Utf8);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(0, table.IsLead[c]) << c;
    EXPECT_EQ(0, table.NotTrail[c]) << c;
  }
}

struct CompareRow {
  const char* a;
  const char* b;
  int32_t n;  // -1: the whole strings
  bool equal;
};

TEST(CompareNoCaseTest, EqualityIgnoringCase)
{
  // "<b" followed by its terminator and stale bytes that would complete "<br>".
  static const char staleTag[] = {'<', 'b', 0, 'r', '>', 0};
  static const char staleName[] = {'a', 'b', 0, 'z', 'z', 0};
  const CompareRow rows[] = {
      {"Setup.EXE", "setup.exe", -1, true},
      {"setup.exe", "setup.ex", -1, false},
      {"", "", -1, true},
      {"a", "", -1, false},
      {"<BR>more text", "<br>", 4, true},
      {"<HtMl><body>", "<html>", 6, true},
      {"<b", "<br>", 4, false},
      {staleTag, "<br>", 4, false},
      {"<br>", staleTag, 4, false},
      {staleName, "abzz", 4, false},
      {"ab", "AB", 5, true},        // both end within n: equal with their terminators
      {"abc", "abd", 2, true},
      {"abc", "abd", 3, false},
      {"~sfx12", "~SFX", 4, true},
      {"x", "y", 0, true},
  };
  for (const CompareRow& row : rows) {
    // A negative n selects the whole-string comparison.
    int32_t result = row.n < 0 ? CompareNoCase(row.a, row.b) : CompareNoCaseN(row.a, row.b, row.n);
    EXPECT_EQ(row.equal, result == 0) << '"' << row.a << "\" vs \"" << row.b << "\" n=" << row.n << " gave " << result;
  }
}

// The results are exactly -1 and 1, and a string that is a prefix of the other sorts first: "<b"
// before "<br>".
TEST(CompareNoCaseTest, OrderFollowsTheSortAndLength)
{
  EXPECT_EQ(-1, CompareNoCase("abc", "ABD"));
  EXPECT_EQ(1, CompareNoCase("b", "A"));
  EXPECT_EQ(-1, CompareNoCaseN("<b", "<br>", 4));
  EXPECT_EQ(1, CompareNoCaseN("<br>", "<b", 4));
}

struct AnsiToWideRow {
  const char* text;
  int capacity;
  bool ok;
  const wchar_t* expected;  // the characters written (the terminator is checked when ok)
};

// AnsiToWide writes at most capacity characters. When the text and its terminator do not fit, it
// returns false and writes no terminator: "abc" with capacity 3 gives a, b, c and nothing more.
TEST(CharsetConversionTest, AnsiToWideTruncatesToCapacityWithoutTerminator)
{
  const AnsiToWideRow rows[] = {
      {"abc", 4, true, L"abc"},
      {"abc", 3, false, L"abc"},
      {"abcdef", 2, false, L"ab"},
      {"", 1, true, L""},
      {"x", 1, false, L"x"},
      {"\xE9t\xE9", 4, true, L"\x00E9t\x00E9"},
  };
  if (GetACP() != 1252)
    GTEST_SKIP() << "rows written for code page 1252";
  for (const AnsiToWideRow& row : rows) {
    wchar_t target[16];
    for (wchar_t& c : target)
      c = L'#';
    EXPECT_EQ(row.ok, AnsiToWide(row.text, target, row.capacity)) << row.text;
    // The terminator counts as written only when the conversion fitted; the slot after it must
    // still hold '#'.
    size_t written = std::wcslen(row.expected) + (row.ok ? 1 : 0);
    EXPECT_EQ(0, std::wmemcmp(row.expected, target, written)) << row.text;
    EXPECT_EQ(L'#', target[written]) << row.text << ": wrote past the characters it keeps";
    EXPECT_EQ(L'#', target[row.capacity]) << row.text << ": wrote past the capacity";
  }
}

// The first 127 characters are kept and no terminator is written, so the caller adds one at
// wide[127]. 'Q' at 126 survives, and 'R' at 127 is left out.
TEST(CharsetConversionTest, KeyDerivationTakesTheLeadingCharactersOfALongPassword)
{
  std::string password(200, 'p');
  password[126] = 'Q';
  password[127] = 'R';
  wchar_t wide[128];
  EXPECT_FALSE(AnsiToWide(password.c_str(), wide, 127));
  wide[127] = 0;
  EXPECT_EQ(127u, std::wcslen(wide));
  EXPECT_EQ(L'Q', wide[126]);
}

struct WideToAnsiRow {
  const wchar_t* wide;
  int capacity;
  bool ok;
  const char* expected;
};

// WideToAnsi always terminates inside the capacity: "abc" with capacity 3 gives "ab" and false,
// and capacity 1 gives "".
TEST(CharsetConversionTest, WideToAnsiAlwaysTerminatesWithinCapacity)
{
  const WideToAnsiRow rows[] = {
      {L"abc", 4, true, "abc"},
      {L"abc", 3, false, "ab"},
      {L"abc", 1, false, ""},
      {L"", 1, true, ""},
      {L"\x00E9", 2, true, "\xE9"},
  };
  if (GetACP() != 1252)
    GTEST_SKIP() << "rows written for code page 1252";
  for (const WideToAnsiRow& row : rows) {
    char target[16];
    std::memset(target, '#', sizeof target);
    EXPECT_EQ(row.ok, WideToAnsi(row.wide, target, row.capacity)) << row.expected;
    EXPECT_STREQ(row.expected, target);
    EXPECT_EQ('#', target[row.capacity]) << row.expected << ": wrote past the capacity";
  }

  // 1500 characters into 1024 bytes keep 1023 and the terminator, and the sentinel at name[1024]
  // stays '#'.
  char name[1024 + 1];
  name[1024] = '#';
  std::wstring longName(1500, L'n');
  EXPECT_FALSE(WideToAnsi(longName.c_str(), name, 1024));
  EXPECT_EQ(1023u, std::strlen(name));
  EXPECT_EQ('#', name[1024]);
}

TEST(CharsetConversionTest, LittleEndianByteForm)
{
  uint8_t bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  // Each character is written low byte first, followed by a zero character; the third argument
  // limits the characters written.
  WideToLeBytes(L"Ab", bytes, 100);
  const uint8_t whole[] = {0x41, 0x00, 0x62, 0x00, 0x00, 0x00, 0xEE};
  EXPECT_EQ(0, std::memcmp(whole, bytes, sizeof whole));

  std::memset(bytes, 0xEE, sizeof bytes);
  const wchar_t high[] = {0xFEFF, 0x1234, 0};
  // A limit of 1 writes only the two bytes of 0xFEFF, with no zero after them.
  WideToLeBytes(high, bytes, 1);
  const uint8_t limited[] = {0xFF, 0xFE, 0xEE};
  EXPECT_EQ(0, std::memcmp(limited, bytes, sizeof limited));

  const uint8_t stored[] = {0x41, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0x42, 0x00};
  wchar_t wide[5] = {L'#', L'#', L'#', L'#', L'#'};
  // Pairs are read low byte first, and the copy stops after the zero character although the
  // capacity is 4.
  LeBytesToWide(stored, wide, 4);
  EXPECT_EQ(L'A', wide[0]);
  EXPECT_EQ(static_cast<wchar_t>(0xFEFF), wide[1]);
  EXPECT_EQ(0, wide[2]);
  EXPECT_EQ(L'#', wide[3]) << "the copy ends after the zero character";

  wchar_t cut[3] = {L'#', L'#', L'#'};
  // Capacity 2 takes two characters and leaves the third slot alone.
  LeBytesToWide(stored, cut, 2);
  EXPECT_EQ(L'#', cut[2]);
}

TEST(CharsetConversionTest, OemCodePage)
{
  if (GetOEMCP() != 437 || GetACP() != 1252)
    GTEST_SKIP() << "runs under OEM 437 and ANSI 1252";
  EXPECT_EQ('A', OemCharUpper('a'));
  EXPECT_EQ('7', OemCharUpper('7'));
  EXPECT_EQ(0x9A, OemCharUpper(0x81));  // u with diaeresis in OEM 437

  char name[] = "\x81" "ber\\\x87";
  // The conversion works in place: 0x81 and 0x87 become their code page 1252 forms, and the
  // backslash stays.
  OemToAnsi(name, name);
  EXPECT_STREQ("\xFC" "ber\\\xE7", name);

  std::string longName(1500, '\x81');
  // The scratch conversion keeps 1023 bytes of a 1500-byte name.
  const char* converted = OemToAnsiScratch(longName.c_str());
  EXPECT_EQ(1023u, std::strlen(converted));
  EXPECT_EQ('\xFC', converted[1022]);
}

TEST(CharsetConversionTest, WideOrEmpty)
{
  const wchar_t* text = L"x";
  EXPECT_EQ(text, WideOrEmpty(text));
  // A null pointer gives an empty string; any other pointer comes back unchanged.
  EXPECT_STREQ(L"", WideOrEmpty(nullptr));
}

class TextCutTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
  }
  void TearDown() override { gLeadBytes = saved_; }
  LeadByteTable saved_;
};

TEST_F(TextCutTest, SingleByteTextsAreCutAtTheBuffer)
{
  if (GetACP() != 1252)
    GTEST_SKIP() << "runs under code page 1252";
  // Under a single-byte code page, 0x82 is a character of its own, so the cut at 4 keeps it.
  const CutRow rows[] = {
      {4, "abc", "abc"},
      {4, "abcd", "abc"},
      {1, "abc", ""},
      {4, "ab\x82\xA0", "ab\x82"},
  };
  CheckCuts(rows, sizeof rows / sizeof rows[0]);
  char out[8];
  // The result is the bytes written: "12 bytes" is 8 bytes, and a buffer of 8 holds 7 and the
  // terminator.
  EXPECT_EQ(7u, FormatTextCut(out, sizeof out, "%d %s", 12, "bytes"));
  EXPECT_STREQ("12 byte", out);
  EXPECT_EQ(3u, FormatTextCut(out, 4, "%d", 123456));
  EXPECT_STREQ("123", out);
  EXPECT_EQ(1023u, LongFormatted().size());
}

// Look-alikes (fullwidth letters) and characters that code page 1252 lacks are marked, never
// replaced by a best fit or by '?', which a name would read as a wildcard.
TEST(CharsetConversionTest, ExactConversionMarksWhatTheCodePageCannotHold)
{
  if (GetACP() != 1252)
    GTEST_SKIP() << "rows written for code page 1252";
  // 0x1A marks each character the code page lacks. The emoji outside the basic plane is a
  // surrogate pair, and each of its halves gets its own mark, giving two.
  const MarkRow rows[] = {
      {L"caf\u00e9.txt", "caf\xE9.txt"},
      {L"\u65e5\u672c.txt", "\x1A\x1A.txt"},
      {L"\uff46oo", "\x1Aoo"},
      {L"\u2215x", "\x1Ax"},
      {L"r\U0001F600", "r\x1A\x1A"},
      {L"", ""},
  };
  CheckMarks(rows, sizeof rows / sizeof rows[0]);
}

}  // namespace
