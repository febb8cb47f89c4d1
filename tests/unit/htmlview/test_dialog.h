// A small modeless dialog made at run time with one multi-line edit control: the control that a
// view covers. A posted WM_APP runs the probe, so a test sees when messages are dispatched. The
// dialog itself stays hidden (Wine waits two seconds for a window manager whenever a shown
// top-level window goes), so "shown" below means a window's own WS_VISIBLE style.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class TestDialog {
public:
  static constexpr int kControlId = 103;

  TestDialog()
  {
    std::vector<WORD> words;
    auto put = [&words](DWORD value, int count) {
      for (int i = 0; i < count; ++i, value >>= 16)
        words.push_back(static_cast<WORD>(value));
    };
    auto putText = [&words](const wchar_t* text) {
      do
        words.push_back(static_cast<WORD>(*text));
      while (*text++);
    };
    // The template: style, extended style, one item, position and size in dialog units.
    put(WS_POPUP, 2);
    put(0, 2);
    put(1, 1);
    put(0, 1), put(0, 1), put(200, 1), put(140, 1);
    put(0, 1);  // no menu
    put(0, 1);  // the dialog class
    putText(L"View test");
    if (words.size() % 2)
      words.push_back(0);  // items start on a DWORD
    put(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, 2);
    put(0, 2);
    put(10, 1), put(10, 1), put(180, 1), put(100, 1);
    put(kControlId, 1);
    put(0x0081FFFF, 2);  // the predefined edit class
    putText(L"");
    put(0, 1);  // no creation data

    Window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(words.data()),
                                        nullptr, Procedure, 0);
    Control = GetDlgItem(Window, kControlId);
    SetWindowTextA(Control, "text before");
  }

  ~TestDialog()
  {
    if (IsWindow(Window))
      DestroyWindow(Window);
    Probe = nullptr;
  }

  TestDialog(const TestDialog&) = delete;
  TestDialog& operator=(const TestDialog&) = delete;

  std::string ControlText() const
  {
    char text[4096] = {};
    GetWindowTextA(Control, text, sizeof text);
    return text;
  }

  static bool Shown(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

  // The control's rectangle in the dialog's client area.
  RECT ControlRect() const { return RectInDialog(Control); }

  RECT RectInDialog(HWND window) const
  {
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // The viewer windows standing on the dialog.
  std::vector<HWND> Viewers() const
  {
    std::vector<HWND> found;
    for (HWND child = nullptr; (child = FindWindowExA(Window, child, "ZefHtmlClassName", nullptr)) != nullptr;)
      found.push_back(child);
    return found;
  }

  HWND Window = nullptr;
  HWND Control = nullptr;
  static inline std::function<void()> Probe;
  static inline int Probes = 0;

private:
  static INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM)
  {
    if (message == WM_INITDIALOG)
      return TRUE;
    if (message == WM_APP) {
      ++Probes;
      if (Probe)
        Probe();
      return TRUE;
    }
    return FALSE;
  }
};
