// This program holds a dialog resource named "RTL" (rtl_resource.rc).
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/dialogs/dialog_language.h"
#include "ui/language_block.h"

namespace {

// Passes each message to ApplyDialogLanguage under "MIRRORDLG" and returns TRUE for WM_INITDIALOG,
// which lets the system set the default focus.
INT_PTR CALLBACK MirrorDialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
  ApplyDialogLanguage(window, message, "MIRRORDLG");
  return message == WM_INITDIALOG;
}

TEST(RtlResource, EveryDialogIsMirroredWithoutABlock)
{
  // A path that does not exist loads no text block, yet RightToLeft is 1, so mirroring cannot come
  // from a block's text.
  gLanguageBlock.Load("C:\\no\\such\\setup.exe");
  ASSERT_EQ(nullptr, gLanguageBlock.Text);
  EXPECT_EQ(1, gLanguageBlock.RightToLeft);

  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "MIRRORDLG", nullptr, MirrorDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  EXPECT_NE(0, GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
  HWND label = GetDlgItem(dialog, 101);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  EXPECT_NE(0, GetWindowLongA(label, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
  RECT labelRect;
  RECT cancelRect;
  GetWindowRect(label, &labelRect);
  GetWindowRect(cancel, &cancelRect);
  // Both the dialog and control 101 carry WS_EX_LAYOUTRTL, and in screen coordinates the label
  // lies wholly to the right of Cancel.
  EXPECT_GT(labelRect.left, cancelRect.right);  // the label's leading edge is the right one
  DestroyWindow(dialog);
}

}  // namespace
