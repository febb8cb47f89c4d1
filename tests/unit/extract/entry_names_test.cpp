// Which stripped entry names would act on the destination folder itself or above it, and the
// exact ANSI form of wide names.
#include <gtest/gtest.h>

#include "extract/entry_extraction.h"

namespace {

// One table row: a wide entry name, and whether both NamesDestinationItself forms are expected to
// refuse it.
struct NameCase {
  const wchar_t* name;
  bool refused;
};

class DestinationNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DestinationNameTest, AnsiAndWideFormsAgree)
{
  // The narrow copy keeps only the low byte of each unit. Every name in the table is plain ASCII,
  // so both forms spell the same text, and 256 bytes is ample for them.
  const NameCase& c = GetParam();
  char ansi[256];
  int i = 0;
  for (; c.name[i]; ++i)
    ansi[i] = static_cast<char>(c.name[i]);
  ansi[i] = 0;
  // Both checks stream the narrow copy, so a failure names the row that broke.
  EXPECT_EQ(NamesDestinationItself(ansi), c.refused) << ansi;
  EXPECT_EQ(NamesDestinationItselfW(c.name), c.refused) << ansi;
}

// Refused rows are the empty name, bare runs of dots (with or without a space or separator between
// them), a lone separator, and dot segments that climb back to the start or above it; '/' also
// counts as a separator. Accepted rows keep a real component: "a\b\.." still ends at "a", dots
// inside or in front of a name are plain characters, and a trailing separator after a folder is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, DestinationNameTest,
    ::testing::Values(NameCase{L"", true}, NameCase{L".", true}, NameCase{L"..", true},
                      NameCase{L"...", true}, NameCase{L". .", true}, NameCase{L".\\.", true},
                      NameCase{L"a\\..", true}, NameCase{L"a/b\\..\\..", true},
                      NameCase{L"a\\..\\..\\b", true}, NameCase{L"\\", true},
                      NameCase{L"a", false}, NameCase{L"a\\.", false}, NameCase{L"a\\.\\b.txt", false},
                      NameCase{L"a..b", false}, NameCase{L"..x", false}, NameCase{L".profile", false},
                      NameCase{L"a\\b\\..", false}, NameCase{L"dir\\", false}));

TEST(WideToAnsiExactTest, LookalikesAndUnmappableCharactersFail)
{
  char out[16];
  // The accented name converts to its single-byte form and fits the 16-byte buffer.
  EXPECT_TRUE(WideToAnsiExact(L"caf\u00e9.txt", out, sizeof(out)));
  EXPECT_STREQ(out, "caf\xe9.txt");
  // Fullwidth dots and backslash would otherwise come out as "..\".
  EXPECT_FALSE(WideToAnsiExact(L"\uff0e\uff0e\uff3cx", out, sizeof(out)));
  EXPECT_FALSE(WideToAnsiExact(L"\u2215x", out, sizeof(out)));
  EXPECT_FALSE(WideToAnsiExact(L"\u041f.txt", out, sizeof(out)));
  // Seventeen characters plus a terminator need 18 bytes, more than the 16 given, so a name that
  // does not fit fails rather than being cut.
  EXPECT_FALSE(WideToAnsiExact(L"0123456789abcdefg", out, sizeof(out)));
}

}  // namespace
