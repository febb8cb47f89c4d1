// The log pane under the Japanese code page: names of double-byte characters, some of whose second
// bytes are a backslash or a brace, reach the pane whole, the error line in its format.
#include <gtest/gtest.h>

#include "code_page_pane.h"

namespace {

TEST(LogPaneCp932Test, DoubleByteNamesReachThePaneWhole)
{
  ASSERT_EQ(932u, GetACP());
  CodePagePane pane("riched32.dll", "RichEdit");
  ASSERT_TRUE(pane.Made());

  // 0x95 0x5C is one character whose second byte reads as a backslash, 0x83 0x7B one whose second
  // byte reads as an opening brace; a lone 0x81 ends the text.
  AppendLog(false, "Extracting \x95\x5C\x8E\xA6\\{a}\x83\x7B.txt");
  AppendLog(true, "CRC failed in \x95\x5C.txt \x81");
  FlushLog();

  const std::wstring shown = pane.Shown();
  const std::wstring expected = L"Extracting \x8868\x793A\\{a}\x30DC.txt\nCRC failed in \x8868.txt ";
  EXPECT_EQ(expected, shown.substr(0, expected.size()));
  EXPECT_EQ(L'\n', shown.back());
  pane.ExpectErrorFormatAt(shown, L"CRC");
}

}  // namespace
