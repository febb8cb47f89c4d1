// The log pane under UTF-8 as the ANSI code page: characters of two, three and four bytes reach the
// pane whole, the error line in its format.
#include "ui/dialogs/log_pane.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <string>

#include "core/charset.h"

namespace {

TEST(LogPaneCp65001Test, CharactersOfEveryLengthReachThePaneWhole)
{
  ASSERT_EQ(65001u, GetACP());
  gLeadBytes.Fill();
  LoadLibraryA("riched20.dll");
  HWND window = CreateWindowExA(0, "STATIC", "log", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  HWND pane = CreateWindowExA(0, "RichEdit20A", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 400,
                              300, window, reinterpret_cast<HMENU>(103), nullptr, nullptr);
  ASSERT_NE(nullptr, pane);
  gMainWindow = window;
  gLogStarted = false;

  // é (two bytes), हि (three bytes each), 😀 (four bytes: a surrogate pair), a brace and a backslash.
  AppendLog(false, "Extracting caf\xC3\xA9 \xE0\xA4\xB9\xE0\xA4\xBF {\\}.txt");
  AppendLog(true, "CRC failed in \xF0\x9F\x98\x80.txt");
  FlushLog();

  wchar_t text[200] = {};
  GetWindowTextW(pane, text, 200);
  std::wstring shown;
  for (const wchar_t* c = text; *c; ++c)
    if (*c != L'\r')
      shown += *c;
  EXPECT_EQ(L"Extracting caf\x00E9 \x0939\x093F {\\}.txt\nCRC failed in \xD83D\xDE00.txt\n", shown);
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
