/*
 * Runs the self-extractor from its start to its exit. SfxMain connects the hooks, reads the silent
 * switch and the arguments from the command line, sets the module path as the "sfxname"
 * environment variable and loads the icon, bitmap, libraries and language block. The start dialog
 * then reads the script and extracts, and the Setup pass runs once its window is gone. Afterwards
 * the temporary folder, password, key cache, script and resources are released, and the process
 * ends with the recorded exit code.
 */
#include "shell/sfx_main.h"

#include <commctrl.h>
#include <shlobj.h>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "crypt/key_cache.h"
#include "extract/engine_hooks.h"
#include "extract/extract_job.h"
#include "fs/system_libraries.h"
#include "fs/system_paths.h"
#include "htmlview/html_view.h"
#include "shell/extracted_programs.h"
#include "shell/script.h"
#include "shell/start_dialog.h"
#include "shell/temp_folder.h"
#include "ui/language_block.h"
#include "ui/messages.h"

char gCommandArgs[kCommandArgsSize];
bool gSilentSwitch = false;
int32_t gSilentMode = SilentMode::Off;
char gModulePath[kModulePathSize];
bool gModuleOldNumbering = true;
HICON gIcon = nullptr;
HBITMAP gBitmap = nullptr;
HtmlView* gStartView = nullptr;
HtmlView* gLicenseView = nullptr;
IMalloc* gShellAllocator = nullptr;

namespace {

bool IsSilentSwitchAt(const char* text, int i)
{
  char c = text[i];
  // A '-' counts only at the start or after a space, while a '/' counts anywhere, so "a/s" holds
  // the switch too.
  bool lead = (c == '-' && (i == 0 || text[i - 1] == ' ')) || c == '/';
  if (!lead || (text[i + 1] != 's' && text[i + 1] != 'S'))
    return false;
  // The s must end the word: " /s" matches, " /sx" does not.
  return text[i + 2] == 0 || text[i + 2] == ' ';
}

}  // namespace

void ScanCommandLine(const char* commandLine, char* args, bool* switchSeen)
{
  args[0] = 0;
  *switchSeen = false;

  const char* p = commandLine;
  // A quoted program name ends at its closing quote, and without one there are no arguments at
  // all. The scan below starts on that quote and runs on to the next space or '/'.
  if (*p == '"') {
    const char* close = p + 1;
    while (*close && *close != '"')
      ++close;
    if (!*close)
      return;
    p = close;
  }
  while (*p && *p != ' ' && *p != '/')
    ++p;

  // Only text outside double quotes is searched: while the count of quotes so far is odd, a "/s"
  // inside a quoted argument is passed over.
  int quotes = 0;
  for (int i = 0; p[i]; ++i) {
    if (p[i] == '"')
      ++quotes;
    if (quotes % 2 == 0 && IsSilentSwitchAt(p, i)) {
      *switchSeen = true;
      break;
    }
  }

  // Cut by whole characters: the program that receives them reads them in the code page.
  const size_t length = CopyTextCut(args, kCommandArgsSize, p);
  // A copy of length zero also counts as only spaces.
  bool onlySpaces = true;
  for (size_t i = 0; i < length && onlySpaces; ++i)
    onlySpaces = args[i] == ' ';
  if (onlySpaces)
    args[0] = 0;
}

void UiLibraries::Load()
{
  RichEdit1 = LoadSystemLibrary("riched32.dll");
  RichEdit2 = LoadSystemLibrary("riched20.dll");
  if (HMODULE comctl = InitCommonControlClasses()) {
    using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (init) {
      INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
      init(&classes);
    }
  }
  if (SHGetMalloc(&gShellAllocator) != S_OK)
    gShellAllocator = nullptr;
}

void UiLibraries::Release()
{
  if (RichEdit1)
    FreeLibrary(RichEdit1);
  if (RichEdit2)
    FreeLibrary(RichEdit2);
  RichEdit1 = RichEdit2 = nullptr;
  if (gShellAllocator) {
    gShellAllocator->Release();
    gShellAllocator = nullptr;
  }
}

void InstallShellHooks()
{
  InstallEngineHooks();
  gErrorHooks.FinishRun = FinishAfterFatal;
  gErrorHooks.AskWriteRetry = ShowWriteRetryBox;
  gExtractJobHooks.FileWritten = KeepExtractedFile;
  // The log pane hides its window only in Hidden mode.
  gLogPaneHooks.HidesWindow = [] { return gSilentMode == SilentMode::Hidden; };
  // The start view's viewer is destroyed at the first log line; outside the dialog the pointer is
  // null and nothing happens.
  gLogPaneHooks.FirstLine = [] {
    if (gStartView)
      gStartView->DestroyViewer();
  };
}

void SfxMain()
{
  InstallShellHooks();
  gLeadBytes.Fill();

  bool switchSeen = false;
  ScanCommandLine(GetCommandLineA(), gCommandArgs, &switchSeen);
  if (switchSeen) {
    gSilentMode = SilentMode::Hidden;
    gSilentSwitch = true;
  }

  // A module that no ANSI name leads to gets its name with '?' for what cannot be written: it
  // opens nothing, so the run reads no script and extracts nothing, and ends with the open error.
  ReadModulePath(gModulePath, kModulePathSize);
  SetEnvironmentVariableA("sfxname", gModulePath);

  gModuleInstance = GetModuleHandleA(nullptr);
  gIcon = LoadIconA(gModuleInstance, MAKEINTRESOURCEA(100));
  gBitmap = LoadBitmapA(gModuleInstance, MAKEINTRESOURCEA(101));

  UiLibraries libraries;
  libraries.Load();
  gLanguageBlock.Load(gModulePath);

  {
    // The views live on the stack only while the dialog runs, so the globals are cleared before
    // this block ends and no hook reaches a destroyed view.
    HtmlView startView;
    HtmlView licenseView;
    gStartView = &startView;
    gLicenseView = &licenseView;

    RunStartDialog();

    // The dialog's window is gone, so programs of the Setup pass are waited for without hiding any
    // window.
    gMainWindow = nullptr;
    gStartView = nullptr;
    gLicenseView = nullptr;
    // The Setup pass runs only when the run was not cancelled and logged no error.
    if (gRunState == RunState::Running && gLoggedErrors == 0)
      ProcessScript(nullptr, gScript, ScriptPass::Setup);
  }  // the licence view is destroyed first, then the start view
  libraries.Release();

  if (gTempMode)
    RemoveTempFolder();
  SecureWipe(gPassword, sizeof(gPassword));
  WipeKeyCache();
  if (gScriptLength > 0) {
    MemFree(gScript);
    gScript = nullptr;
  }
  if (gIcon)
    DestroyIcon(gIcon);
  if (gBitmap)
    DeleteObject(gBitmap);

  // A run that stopped being Running without any recorded error exits as Cancelled, not Completed.
  if (gErrorReporter.ExitCode == ExitStatus::Completed && gRunState != RunState::Running)
    gErrorReporter.RecordError(ExitStatus::Cancelled);
  gRunState = RunState::Finished;
  ExitProcess(static_cast<UINT>(gErrorReporter.ExitCode));
}
