// A text shown as an HTML document inside a dialog.
#pragma once
#include <windows.h>

class HtmlView {
public:
  HtmlView() = default;
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;
  ~HtmlView() { DestroyViewer(); }

  // Shows the text over the control (instance null: the program's own module); the text is read
  // only while the call runs.
  void Show(HINSTANCE instance, HWND control, const char* text);
  // Removes the viewer window, when there is one.
  void DestroyViewer();

  HWND ViewerWindow = nullptr;
  // Show plain text only.
  bool HtmlDisabled = false;
};
