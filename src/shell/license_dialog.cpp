#include "shell/license_dialog.h"

#include "core/memory.h"
#include "shell/script.h"
#include "ui/dialog_language.h"

// Stand-in until the licence dialog lands: it gathers the licence text in its pass and accepts it
// without showing it.
INT_PTR CALLBACK LicenseDialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
  ApplyDialogLanguage(window, message, "LICENSEDLG");
  if (message != WM_INITDIALOG)
    return FALSE;
  ProcessScript(window, gScript, ScriptPass::LicenseText);
  MemFree(gLicenseText);
  gLicenseText = nullptr;
  EndDialog(window, 1);
  return TRUE;
}
