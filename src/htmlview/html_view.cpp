#include "htmlview/html_view.h"

// Stand-in until the HTML viewer lands: the text becomes the control's own window text.
void HtmlView::Show(HINSTANCE, HWND control, const char* text)
{
  ShowWindow(control, SW_SHOW);
  SetWindowTextA(control, text);
}

void HtmlView::DestroyViewer() { ViewerWindow = nullptr; }
