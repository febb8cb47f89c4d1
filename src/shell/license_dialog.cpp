#include "shell/license_dialog.h"

#include "core/memory.h"
#include "htmlview/html_view.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "ui/dialogs/dialog_language.h"

namespace {

constexpr int kTextId = 101;
constexpr int kPictureId = 102;

// The text control is the template's read-only edit: it paints on the button face by itself, and
// text set by the program is not bound by its typing limit, so it shows a licence of any length
// that the script can hold. Answers whether the dialog manager is to give the first focus.
bool InitDialog(HWND window)
{
  if (gBitmap)
    SendDlgItemMessageA(window, kPictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(gBitmap));
  ProcessScript(window, gScript, ScriptPass::LicenseText);
  if (!gLicenseText) {
    // A script without a licence passes as accepted.
    EndDialog(window, 1);
    return true;
  }
  HWND text = GetDlgItem(window, kTextId);
  if (gLicenseView)
    gLicenseView->Show(nullptr, text, gLicenseText);
  MemFree(gLicenseText);
  gLicenseText = nullptr;
  // The dialog itself is not shown yet: the control's own style says whether it shows the text.
  if (!(GetWindowLongA(text, GWL_STYLE) & WS_VISIBLE))
    return true;
  // The dialog manager would select the whole text of the edit it focuses first; the licence
  // opens to be read from its start.
  SetFocus(text);
  SendMessageA(text, EM_SETSEL, 0, 0);
  return false;
}

}  // namespace

INT_PTR CALLBACK LicenseDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
  ApplyDialogLanguage(window, message, "LICENSEDLG");
  if (message == WM_INITDIALOG)
    return InitDialog(window) ? TRUE : FALSE;
  if (message != WM_COMMAND)
    return FALSE;
  switch (LOWORD(wparam)) {
  case IDOK:
    EndDialog(window, 1);
    return TRUE;
  case IDCANCEL:
    EndDialog(window, 0);
    return TRUE;
  default:
    return FALSE;
  }
}
