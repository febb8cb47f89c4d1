// Character sets under UTF-8 as the ANSI code page: this program runs under code page 65001, whose
// characters take up to four bytes while the system marks no lead byte.
#include "core/charset.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "lead_byte_walks.h"
#include "text_cuts.h"

namespace {

using namespace charsettest;

class CodePage65001Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(65001u, GetACP()) << "this program runs under code page 65001";
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
  }
  void TearDown() override { gLeadBytes = saved_; }
  LeadByteTable saved_;
};

TEST_F(CodePage65001Test, FillReadsUtf8Sequences)
{
  LeadByteTable table{};
  table.Fill();
  EXPECT_EQ(1, table.Multibyte);
  EXPECT_EQ(1, table.Utf8);
  for (int c : {0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4})
    EXPECT_EQ(1, table.IsLead[c]) << c;
  for (int c : {0x00, 0x41, 0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF})
    EXPECT_EQ(0, table.IsLead[c]) << c;
  CheckUtf8Walks(table);
}

// U+0939 DEVANAGARI LETTER HA is E0 A4 B9, U+00E9 is C3 A9, U+1F600 F0 9F 98 80 (two units wide).
TEST_F(CodePage65001Test, ConversionsCountWholeCharacters)
{
  wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_FALSE(AnsiToWide("\xE0\xA4\xB9\xC3\xA9" "a", wide, 2));
  EXPECT_EQ(static_cast<wchar_t>(0x0939), wide[0]);
  EXPECT_EQ(static_cast<wchar_t>(0x00E9), wide[1]);
  EXPECT_EQ(L'#', wide[2]);
  EXPECT_FALSE(AnsiToWide("\xF0\x9F\x98\x80" "a", wide, 1));
  EXPECT_EQ(static_cast<wchar_t>(0xD83D), wide[0]) << "exactly the first units";

  const wchar_t ha[] = {L'a', 0x0939, 0};
  EXPECT_EQ(5, AnsiSizeOf(ha));
  char ansi[8];
  std::memset(ansi, '#', sizeof ansi);
  EXPECT_FALSE(WideToAnsi(ha, ansi, 4));
  EXPECT_STREQ("a", ansi) << "the three-byte character is not split";
  EXPECT_TRUE(WideToAnsi(ha, ansi, 5));
  EXPECT_STREQ("a\xE0\xA4\xB9", ansi);
}

// U+0939 DEVANAGARI LETTER HA is E0 A4 B9, U+00E9 is C3 A9.
TEST_F(CodePage65001Test, TextsAreCutAtWholeCharacters)
{
  const CutRow rows[] = {
      {5, "a\xE0\xA4\xB9" "b", "a\xE0\xA4\xB9"},
      {4, "a\xE0\xA4\xB9" "b", "a"},
      {3, "a\xE0\xA4\xB9" "b", "a"},
      {4, "\xC3\xA9\xC3\xA9", "\xC3\xA9"},
      {8, "abc\xE0\xA4\xB9\xE0\xA4\xB9", "abc\xE0\xA4\xB9"},
      {4, "abcd", "abc"},
  };
  CheckCuts(rows, sizeof rows / sizeof rows[0]);
  EXPECT_EQ(1022u, LongFormatted("\xE0\xA4\xB9").size()) << "the system's cut at 1023 bytes splits a character";
}

// UTF-8 holds every character; half a surrogate pair is none (the system writes U+FFFD for it).
TEST_F(CodePage65001Test, ExactConversionMarksOnlyHalvesOfSurrogatePairs)
{
  const wchar_t high[] = {L'a', 0xD83D, L'b', 0};
  const wchar_t low[] = {0xDE00, L'b', 0};
  const wchar_t highLast[] = {L'a', 0xD83D, 0};
  const MarkRow rows[] = {
      {L"na\u00efve\u65e5\U0001F600", "na\xC3\xAFve\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {L"\uFFFD", "\xEF\xBF\xBD"},
      {high, "a\x1A" "b"},
      {low, "\x1A" "b"},
      {highLast, "a\x1A"},
  };
  CheckMarks(rows, sizeof rows / sizeof rows[0]);
}

}  // namespace
