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
// that the script can hold.
void InitDialog(HWND window)
{
  if (gBitmap)
    SendDlgItemMessageA(window, kPictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(gBitmap));
  ProcessScript(window, gScript, ScriptPass::LicenseText);
  if (!gLicenseText) {
    // A script without a licence passes as accepted.
    EndDialog(window, 1);
    return;
  }
  if (gLicenseView)
    gLicenseView->Show(nullptr, GetDlgItem(window, kTextId), gLicenseText);
  MemFree(gLicenseText);
  gLicenseText = nullptr;
}

}  // namespace

INT_PTR CALLBACK LicenseDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
  ApplyDialogLanguage(window, message, "LICENSEDLG");
  if (message == WM_INITDIALOG) {
    InitDialog(window);
    return TRUE;
  }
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
