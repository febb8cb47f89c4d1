#include "ui/dialogs/dialog_language.h"

#include "core/grow_array.h"
#include "ui/language_block.h"

namespace {

// A translated text keeps at most 1023 bytes, cut at a whole character.
constexpr int kDialogTextSize = 1024;
constexpr int kMaxLocalizedControls = 512;

// Texts of the dialogs are looked up with their template name as context.
constexpr char kDialogKind = '$';

// An empty caption is looked up like any text; an empty control text is left alone. The text is
// read whole, and written back only when it has a translation: through the ANSI calls, a text of
// the template would lose the characters that the code page lacks.
void TranslateWindowText(const LanguageBlock& block, HWND window, const char* name, bool evenEmpty)
{
  if (!block.Text)
    return;
  GrowArray<char> text;
  text.CreateSized(GetWindowTextLengthA(window) + 1);
  const int length = GetWindowTextA(window, text.Buffer, text.Count);
  text.Buffer[length > 0 ? length : 0] = 0;
  if (!text.Buffer[0] && !evenEmpty)
    return;
  char translated[kDialogTextSize];
  if (block.Translate(text.Buffer, translated, kDialogTextSize, name, kDialogKind))
    SetWindowTextA(window, translated);
}

// The work area of the monitor that holds most of the window. Windows 95 and NT 4 know no
// monitors, only the work area of their one screen.
RECT WorkAreaOf(HWND window)
{
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);
  using GetMonitorInfoFn = BOOL(WINAPI*)(HMONITOR, MONITORINFO*);
  HMODULE user = GetModuleHandleA("user32.dll");
  auto fromWindow =
      reinterpret_cast<MonitorFromWindowFn>(reinterpret_cast<void*>(GetProcAddress(user, "MonitorFromWindow")));
  auto monitorInfo =
      reinterpret_cast<GetMonitorInfoFn>(reinterpret_cast<void*>(GetProcAddress(user, "GetMonitorInfoA")));
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  if (fromWindow && monitorInfo && monitorInfo(fromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    work = monitor.rcWork;
  return work;
}

// A dialog placed from a mirrored owner's right edge, or grown by its scale where it stands, can
// reach past the screen; it is moved back inside the work area, its top-left corner kept in view
// when it is larger than the area.
void KeepInsideWorkArea(HWND window)
{
  RECT r;
  GetWindowRect(window, &r);
  const RECT work = WorkAreaOf(window);
  LONG x = r.left;
  LONG y = r.top;
  if (r.right > work.right)
    x -= r.right - work.right;
  if (r.bottom > work.bottom)
    y -= r.bottom - work.bottom;
  if (x < work.left)
    x = work.left;
  if (y < work.top)
    y = work.top;
  if (x != r.left || y != r.top)
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

}  // namespace

void ApplyDialogLanguage(HWND window, UINT message, const char* templateName)
{
  if (message == WM_SETFONT) {
    gLanguageBlock.ApplyDirection(window);
  } else if (message == WM_INITDIALOG) {
    gLanguageBlock.LocalizeDialog(window, templateName);
    KeepInsideWorkArea(window);
  }
}

void LanguageBlock::ApplyDirection(HWND window) const
{
  if (RightToLeft)
    SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
}

void LanguageBlock::LocalizeDialog(HWND window, const char* name) const
{
  int32_t widthPercent;
  int32_t heightPercent;
  bool resize = GetDialogScale(name, &widthPercent, &heightPercent);
  bool mirrored = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;

  RECT dialog;
  RECT client;
  GetWindowRect(window, &dialog);
  GetClientRect(window, &client);
  // The frame around the client area, as the scaled positions of the controls leave it out.
  int32_t dx = (dialog.right - dialog.left + 1) - client.right;
  int32_t dy = (dialog.bottom - dialog.top + 1) - client.bottom;
  if (resize) {
    SetWindowPos(window, nullptr, 0, 0, client.right * widthPercent / 100 + dx,
                 client.bottom * heightPercent / 100 + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    // The left and top edges stay; a mirrored dialog has taken its controls along with its right
    // edge, from which they are now measured.
    GetWindowRect(window, &dialog);
  }

  TranslateWindowText(*this, window, name, true);
  dy -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(window, GW_CHILD);
  HWND child = first;
  for (int visited = 0; child && visited < kMaxLocalizedControls; ++visited) {
    TranslateWindowText(*this, child, name, false);
    if (resize) {
      RECT r;
      GetWindowRect(child, &r);
      // A mirrored dialog places its controls from its right edge.
      int32_t fromEdge = mirrored ? dialog.right - r.right : r.left - dialog.left;
      int32_t x = (fromEdge - dx / 2) * widthPercent / 100;
      int32_t y = (r.top - dialog.top - dy) * heightPercent / 100;
      int32_t width = (r.right - r.left + 1) * widthPercent / 100;
      int32_t height = (r.bottom - r.top + 1) * heightPercent / 100;
      SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first)
      break;
  }
}
