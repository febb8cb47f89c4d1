// Character sets under a double-byte code page: this program runs under the Japanese code page.
#include "core/charset.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "lead_byte_walks.h"
#include "text_cuts.h"

namespace {

using namespace charsettest;

class CodePage932Test : public ::testing::Test {
protected:
  // The expected lead bytes and conversions hold only under code page 932; the assertion stops the
  // test under any other.
  void SetUp() override { ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page"; }
};

TEST_F(CodePage932Test, FillReadsTheDoubleByteTable)
{
  // A zeroed table, so every entry checked here was set by Fill.
  LeadByteTable table{};
  table.Fill();
  EXPECT_EQ(1, table.Multibyte);
  for (int c : {0x81, 0x83, 0x9F, 0xE0, 0xFC})
    EXPECT_EQ(1, table.IsLead[c]) << c;
  for (int c : {0x00, 0x41, 0x5C, 0x80, 0xA1, 0xDF, 0xFD})
    EXPECT_EQ(0, table.IsLead[c]) << c;
  EXPECT_EQ(0, table.Utf8);
  // The second bytes of the code page are 0x40-0x7E and 0x80-0xFC.
  for (int c : {0x40, 0x5C, 0x7E, 0x80, 0xA0, 0xFC})
    EXPECT_EQ(0, table.NotTrail[c]) << c;
  for (int c : {0x00, 0x0D, 0x22, 0x25, 0x2C, 0x3F, 0x7F, 0xFD, 0xFF})  // '"', '%', ','
    EXPECT_EQ(1, table.NotTrail[c]) << c;
  CheckWalks(table);
}

TEST_F(CodePage932Test, ConversionsCountWholeCharacters)
{
  // 0x83 0x5C is KATAKANA LETTER SO, U+30BD.
  wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
  // The two bytes 0x83 0x5C make one wide character, so a capacity of 2 holds it and 'a'. The
  // result is false and wide[2] stays untouched, with no terminator written.
  EXPECT_FALSE(AnsiToWide("\x83\x5C" "ab", wide, 2));
  EXPECT_EQ(static_cast<wchar_t>(0x30BD), wide[0]);
  EXPECT_EQ(L'a', wide[1]);
  EXPECT_EQ(L'#', wide[2]);

  const wchar_t so[] = {L'a', 0x30BD, 0};
  char ansi[8];
  std::memset(ansi, '#', sizeof ansi);
  // Capacity 3 holds 'a' and a terminator but not the two-byte character with it; 4 holds all
  // three bytes and the terminator.
  EXPECT_FALSE(WideToAnsi(so, ansi, 3));
  EXPECT_STREQ("a", ansi) << "the double-byte character is not split";
  EXPECT_TRUE(WideToAnsi(so, ansi, 4));
  EXPECT_STREQ("a\x83\x5C", ansi);

  EXPECT_EQ(0, CompareNoCase("\x83\x5C" "A", "\x83\x5C" "a"));
  // With n of 3, the shorter string's terminator meets 'x', so the two differ.
  EXPECT_NE(0, CompareNoCaseN("\x83\x5C", "\x83\x5C" "x", 3));
}

TEST_F(CodePage932Test, TextsAreCutAtWholeCharacters)
{
  // The cut checks run against the global table, so it is filled for this code page here and
  // restored at the end.
  LeadByteTable saved = gLeadBytes;
  gLeadBytes.Fill();
  const CutRow rows[] = {
      {4, "a\x82\xA0" "b", "a\x82\xA0"},
      {3, "a\x82\xA0" "b", "a"},
      {4, "ab\x82\xA0", "ab"},
      {5, "ab\x82\xA0", "ab\x82\xA0"},
      {4, "\x82\xA0\x82\xA0", "\x82\xA0"},
      {2, "\x82\xA0", ""},
      {4, "abcd", "abc"},
  };
  CheckCuts(rows, sizeof rows / sizeof rows[0]);
  char out[8];
  // "12 " and two double-byte characters make 7 bytes, and a buffer of 7 holds 6 plus the
  // terminator. The sixth byte would split the second character, so it is dropped and 5 bytes
  // remain.
  EXPECT_EQ(5u, FormatTextCut(out, 7, "%s %s", "12", "\x82\xA0\x82\xA0"));
  EXPECT_STREQ("12 \x82\xA0", out);
  EXPECT_EQ(1022u, LongFormatted().size()) << "the system's cut at 1023 bytes splits a character";
  gLeadBytes = saved;
}

// Code page 932 holds no 'i' with a diaeresis: the system's best fit would be 'i'.
TEST_F(CodePage932Test, ExactConversionMarksWhatTheCodePageCannotHold)
{
  const MarkRow rows[] = {
      {L"na\u00efve", "na\x1Ave"},
      {L"\u65e5\u672c", "\x93\xFA\x96\x7B"},
      {L"\u30BD\u00e9", "\x83\x5C\x1A"},
  };
  CheckMarks(rows, sizeof rows / sizeof rows[0]);
}

}  // namespace
