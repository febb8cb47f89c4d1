// The log pane under the Japanese code page: names of double-byte characters, some of whose second
// bytes are a backslash or a brace, reach the pane whole, the error line in its format.
#include "ui/dialogs/log_pane.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <string>

#include "core/charset.h"

namespace {

TEST(LogPaneCp932Test, DoubleByteNamesReachThePaneWhole)
{
  ASSERT_EQ(932u, GetACP());
  gLeadBytes.Fill();
  LoadLibraryA("riched32.dll");
  HWND window = CreateWindowExA(0, "STATIC", "log", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  HWND pane = CreateWindowExA(0, "RichEdit", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 400,
                              300, window, reinterpret_cast<HMENU>(103), nullptr, nullptr);
  ASSERT_NE(nullptr, pane);
  gMainWindow = window;
  gLogStarted = false;

  // 0x95 0x5C is one character whose second byte reads as a backslash, 0x83 0x7B one whose second
  // byte reads as an opening brace; a lone 0x81 ends the text.
  AppendLog(false, "Extracting \x95\x5C\x8E\xA6\\{a}\x83\x7B.txt");
  AppendLog(true, "CRC failed in \x95\x5C.txt \x81");
  FlushLog();

  wchar_t text[200] = {};
  GetWindowTextW(pane, text, 200);
  std::wstring shown;
  for (const wchar_t* c = text; *c; ++c)
    if (*c != L'\r')
      shown += *c;
  const std::wstring expected = L"Extracting \x8868\x793A\\{a}\x30DC.txt\nCRC failed in \x8868.txt ";
  EXPECT_EQ(expected, shown.substr(0, expected.size()));
  EXPECT_EQ(L'\n', shown.back());
  const LONG errorAt = static_cast<LONG>(shown.find(L"CRC") + 1);  // past one \r of the line before
  SendMessageW(pane, EM_SETSEL, errorAt, errorAt + 5);
  CHARFORMATW format = {};
  format.cbSize = sizeof(format);
  SendMessageW(pane, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  EXPECT_TRUE(format.dwEffects & CFE_BOLD);
  EXPECT_EQ(RGB(160, 0, 0), format.crTextColor);

  DiscardHeldLog();
  gMainWindow = nullptr;
  DestroyWindow(window);
}

}  // namespace
