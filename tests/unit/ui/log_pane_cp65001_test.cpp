// The log pane under UTF-8 as the ANSI code page: characters of two, three and four bytes reach the
// pane whole, the error line in its format.
#include <gtest/gtest.h>

#include "code_page_pane.h"

namespace {

TEST(LogPaneCp65001Test, CharactersOfEveryLengthReachThePaneWhole)
{
  ASSERT_EQ(65001u, GetACP());
  CodePagePane pane("riched20.dll", "RichEdit20A");
  ASSERT_TRUE(pane.Made());

  // é (two bytes), हि (three bytes each), 😀 (four bytes: a surrogate pair), braces and a backslash.
  AppendLog(false, "Extracting caf\xC3\xA9 \xE0\xA4\xB9\xE0\xA4\xBF {\\}.txt");
  AppendLog(true, "CRC failed in \xF0\x9F\x98\x80.txt");
  FlushLog();

  const std::wstring shown = pane.Shown();
  EXPECT_EQ(L"Extracting caf\x00E9 \x0939\x093F {\\}.txt\nCRC failed in \xD83D\xDE00.txt\n", shown);
  pane.ExpectErrorFormatAt(shown, L"CRC");
}

}  // namespace
