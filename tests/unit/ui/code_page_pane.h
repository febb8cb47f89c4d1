// A log pane of its own for the tests under other code pages: a rich edit of the given class in a
// popup that stands as the start dialog, and what the pane shows.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <string>

#include "core/charset.h"
#include "ui/dialogs/log_pane.h"

class CodePagePane {
public:
  CodePagePane(const char* library, const char* paneClass)
  {
    gLeadBytes.Fill();
    LoadLibraryA(library);
    window_ = CreateWindowExA(0, "STATIC", "log", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    pane_ = CreateWindowExA(0, paneClass, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 400, 300,
                            window_, reinterpret_cast<HMENU>(103), nullptr, nullptr);
    gMainWindow = window_;
    gLogStarted = false;
  }
  ~CodePagePane()
  {
    DiscardHeldLog();
    gMainWindow = nullptr;
    DestroyWindow(window_);
  }
  CodePagePane(const CodePagePane&) = delete;
  CodePagePane& operator=(const CodePagePane&) = delete;

  bool Made() const { return pane_ != nullptr; }

  // The pane's text, read wide, each line ending in "\n" alone.
  std::wstring Shown() const
  {
    wchar_t text[400] = {};
    GetWindowTextW(pane_, text, 400);
    std::wstring shown;
    for (const wchar_t* c = text; *c; ++c)
      if (*c != L'\r')
        shown += *c;
    return shown;
  }

  // Whether the five characters at the first place of what in the shown text are an error line's.
  void ExpectErrorFormatAt(const std::wstring& shown, const wchar_t* what) const
  {
    // Each line before it has one more character, its \r, in the control's count.
    const size_t at = shown.find(what);
    ASSERT_NE(std::wstring::npos, at);
    LONG lines = 0;
    for (size_t i = 0; i < at; ++i)
      lines += shown[i] == L'\n' ? 1 : 0;
    const LONG start = static_cast<LONG>(at) + lines;
    SendMessageW(pane_, EM_SETSEL, start, start + 5);
    CHARFORMATW format = {};
    format.cbSize = sizeof(format);
    SendMessageW(pane_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    EXPECT_TRUE(format.dwEffects & CFE_BOLD);
    EXPECT_EQ(RGB(160, 0, 0), format.crTextColor);
  }

private:
  HWND window_;
  HWND pane_;
};
