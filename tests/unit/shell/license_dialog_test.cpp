// The licence dialog run modally on a script, answered from a second thread.
#include "shell/license_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "htmlview/html_view.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "shell/start_dialog.h"
#include "unit/shell/shell_fixture.h"

namespace {

// Counts the dialogs of this thread that are shown, however briefly.
int gDialogsShown = 0;

LRESULT CALLBACK CountShownDialogs(int code, WPARAM wparam, LPARAM lparam)
{
  auto* message = reinterpret_cast<CWPSTRUCT*>(lparam);
  if (code >= 0 && message->message == WM_SHOWWINDOW && message->wParam && !GetParent(message->hwnd))
    ++gDialogsShown;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Each test points the shared licence globals (gBitmap, gLicenseView, gScript) at fixture-owned
// objects and clears them again in TearDown, so no test sees another's state.
class LicenseDialogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ResetScriptState();
    // Loads the program's bitmap resource into gBitmap so the dialog has a picture to set;
    // TearDown deletes it only if the load succeeded.
    gBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
    // Plain text at once: the browser control has nothing to show under test.
    view_.HtmlDisabled = true;
    gLicenseView = &view_;
  }

  void TearDown() override
  {
    // gScript pointed into the string of the last Run, which no longer exists, so it is cleared
    // before the state reset.
    gScript = nullptr;
    ResetScriptState();
    gLicenseView = nullptr;
    if (gBitmap)
      DeleteObject(gBitmap);
    gBitmap = nullptr;
  }

  INT_PTR Run(const std::string& script, int button)
  {
    // The script string must outlive the modal loop, since gScript points into its buffer rather
    // than holding a copy.
    gScript = const_cast<char*>(script.c_str());
    DialogWatch watch(button);
    INT_PTR result = RunModalDialog("LICENSEDLG", nullptr, LicenseDialogProc);
    // seen_ is replaced on every Run, so each row checks only the dialogs of its own run.
    seen_ = watch.Taken();
    return result;
  }

  HtmlView view_;
  std::vector<DialogWatch::Seen> seen_;
};

TEST_F(LicenseDialogTest, AcceptAndDecline)
{
  struct Row {
    std::string script;
    int button;
    INT_PTR result;
    const char* caption;
  };
  // The rows cover CRLF lines with a named caption, a bare key that falls back to "License", and
  // an empty name with no closing brace.
  const Row rows[] = {
      {"Title=Demo\r\nLicense=Terms of use\r\n{\r\nFirst clause\r\n\r\nSecond clause\r\n}\r\nPath=x", IDOK, 1,
       "Terms of use"},
      {"License\n{\nFirst clause\n\nSecond clause\n}", IDCANCEL, 0, "License"},
      {"License=\n{\nFirst clause\n\nSecond clause", IDOK, 1, "License"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, Run(row.script, row.button)) << row.script;
    ASSERT_EQ(1u, seen_.size()) << row.script;
    EXPECT_EQ(row.caption, seen_[0].Caption);
    EXPECT_NE(std::string::npos, seen_[0].Text101.find("First clause")) << seen_[0].Text101;
    EXPECT_NE(std::string::npos, seen_[0].Text101.find("Second clause")) << seen_[0].Text101;
    EXPECT_TRUE(seen_[0].PictureSet);
    EXPECT_EQ(nullptr, gLicenseText);  // freed once shown
    EXPECT_TRUE(gLicenseGiven);
  }
}

TEST_F(LicenseDialogTest, NoLicenseIsAcceptedUnseen)
{
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, CountShownDialogs, nullptr, GetCurrentThreadId());
  for (const char* script : {"Title=Demo\nText=Welcome", "", "Text\n{\nLicensed to everyone\n}"}) {
    ResetScriptState();
    gDialogsShown = 0;
    // A shown dialog answered with IDCANCEL would return 0, so 1 here means the licence was
    // accepted without asking.
    EXPECT_EQ(1, Run(script, IDCANCEL)) << script;
    EXPECT_EQ(0, gDialogsShown) << script;
  }
  // The hook is released even after a failed EXPECT, because EXPECT does not leave the test.
  UnhookWindowsHookEx(hook);
}

TEST_F(LicenseDialogTest, LongLicenseIsShownWhole)
{
  // A thousand clauses of about sixty bytes each make a text near 60 KB, and finding the last
  // clause shows it was not cut short.
  std::string script = "License=Long terms\n{\n";
  for (int i = 0; i < 1000; ++i)
    script += "Clause " + std::to_string(i) + ": the licensee shall read every line of this text.\n";
  script += "}\n";
  EXPECT_EQ(1, Run(script, IDOK));
  ASSERT_EQ(1u, seen_.size());
  EXPECT_NE(std::string::npos, seen_[0].Text101.find("Clause 999: the licensee")) << seen_[0].Text101.size();
}

}  // namespace
