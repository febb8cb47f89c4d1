#include "shell/start_dialog.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/grow_array.h"
#include "core/memory.h"
#include "core/string_list.h"
#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "fs/disk_file.h"
#include "fs/folders.h"
#include "fs/system_paths.h"
#include "htmlview/html_view.h"
#include "shell/delete_files.h"
#include "shell/extracted_programs.h"
#include "shell/license_dialog.h"
#include "shell/saved_destination.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "shell/temp_folder.h"
#include "ui/dialogs/dialog_language.h"
#include "ui/dialogs/dialog_sink.h"
#include "ui/dialogs/log_pane.h"
#include "ui/messages.h"

HWND gErrorBoxOwner = nullptr;
bool gExtracting = false;
bool gFinished = false;
bool gFatalStop = false;

namespace {

enum : int {
  kDestinationId = 101,
  kBrowseId = 102,
  kPaneId = 103,
  kPictureId = 105,
};

enum : unsigned {
  kTextSelectFolder = 100,
  kTextClose = 125,
  kTextError = 126,
  kTextSummary = 127,
  kTextNotAccessible = 130,
  kTextCreateSummary = 131,
  kTextChecksumSummary = 132,
  kTextHelpFirst = 150,
  kTextHelpLast = 155,
};

constexpr int kPathSize = 1024;
constexpr int kHelpTextSize = 8192;
// Child, visible, border, vscroll, tabstop, read-only, multi-line; and the selection kept, so that the
// dialog giving the pane its focus back (when the window shows or a message box closes) leaves the
// caret after the last line instead of selecting the whole log.
constexpr DWORD kRichEditStyle = 0x50A10844 | ES_SAVESEL;
constexpr int kLogCapacity = 4194304;

// The plain edit of the template gives way to a rich edit pane with the same place and id.
void MakeRichEditPane(HWND window)
{
  HWND edit = GetDlgItem(window, kPaneId);
  if (!edit)
    return;
  RECT place;
  GetWindowRect(edit, &place);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  // Setting a child's menu does not change its id under Wine; the id field is the documented way.
  SetWindowLongPtrA(edit, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, "RichEdit", "", kRichEditStyle, place.left, place.top,
                              place.right - place.left + 1, place.bottom - place.top + 1, window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPaneId)), gModuleInstance, nullptr);
  if (!rich) {
    SetWindowLongPtrA(edit, GWLP_ID, kPaneId);
    return;
  }
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  if (auto font = static_cast<WPARAM>(SendMessageA(window, WM_GETFONT, 0, 0)))
    SendMessageA(rich, WM_SETFONT, font, FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kLogCapacity);
}

void ShowDefaultHelp(HWND window)
{
  auto text = static_cast<char*>(MemAlloc(kHelpTextSize));
  if (!text)
    return;
  int length = 0;
  for (unsigned id = kTextHelpFirst; id <= kTextHelpLast; ++id) {
    const char* part = LoadText(id);
    int partLength = lstrlenA(part);
    if (length + 1 + partLength >= kHelpTextSize)
      break;
    text[length++] = ' ';
    CopyMemory(text + length, part, static_cast<size_t>(partLength));
    length += partLength;
  }
  text[length] = 0;
  if (gSilentMode == SilentMode::Off && gStartView)
    gStartView->Show(nullptr, GetDlgItem(window, kPaneId), text);
  MemFree(text);
}

void InitDialog(HWND window)
{
  gMainWindow = window;
  gErrorBoxOwner = window;
  if (gIcon)
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gIcon));
  if (gBitmap)
    SendDlgItemMessageA(window, kPictureId, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(gBitmap));

  MakeRichEditPane(window);

  // A current folder that no ANSI name leads to is shown with '?' where its name cannot be written:
  // no folder has such a name, so Install stops with its error unless another destination is given.
  char folder[kPathSize];
  ReadCurrentFolder(folder, kPathSize);
  SetDlgItemTextA(window, kDestinationId, folder);
  EnableAutoComplete(GetDlgItem(window, kDestinationId));

  gLogStarted = false;
  ReadSfxComment(gModulePath, &gScript, &gScriptLength);

  if (gScriptLength > 0) {
    ProcessScript(window, gScript, ScriptPass::Prepare);
    if (gLicenseGiven && gTempMode && QueryNtVersion() == 0 && gLicenseView)
      gLicenseView->HtmlDisabled = true;
  }
  if (!gLogStarted)
    ShowDefaultHelp(window);

  if (gScriptLength > 0) {
    ProcessScript(window, gScript, ScriptPass::Texts);
    if (gScriptText && gSilentMode == SilentMode::Off) {
      if (gStartView)
        gStartView->Show(nullptr, GetDlgItem(window, kPaneId), gScriptText);
      MemFree(gScriptText);
      gScriptText = nullptr;
    }
    if (gSilentMode != SilentMode::Hidden && RunModalDialog("LICENSEDLG", window, LicenseDialogProc) == 0) {
      gRunState = RunState::CancelRequested;
      EndDialog(window, 1);
      return;
    }
    ProcessScript(window, gScript, ScriptPass::TempFolder);
  }

  if (gSilentMode == SilentMode::Unattended)
    EnableDialogItem(window, kDestinationId, false);
  if (gTempMode) {
    EnableDialogItem(window, kBrowseId, false);
    EnableDialogItem(window, kDestinationId, false);
  }
  // The template runs without its visible mark (see RunStartDialog): the window shows here, where
  // the mark would have shown it, so that a posted Install runs with the window on the screen.
  if (gSilentMode != SilentMode::Hidden)
    ShowWindow(window, SW_SHOWNORMAL);
  if (gSilentMode != SilentMode::Off && gRunState == RunState::Running) {
    if (gSilentMode == SilentMode::Hidden)
      SendMessageA(window, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
}

void ShowErrorBox(HWND window, const char* text)
{
  FlushLog();
  MessageBoxA(window, text, LoadText(kTextError), MB_ICONEXCLAMATION);
}

void Install(HWND window)
{
  char destination[kPathSize];
  GetDlgItemTextA(window, kDestinationId, destination, kPathSize);

  if (gFinished) {
    if (gFatalStop)
      gRunState = RunState::Finished;
    EndDialog(window, 1);
    return;
  }

  HWND pane = GetDlgItem(window, kPaneId);
  if (gLoggedErrors == 0)
    ClearLog();
  SetFocus(pane);

  CreateFolderChain(destination, nullptr, false);
  const bool entered = SetCurrentDirectoryA(destination) != 0;
  // A temporary folder is entered only while it is the one that this run made, and no link; one
  // that is not stays as it is, also at the end of the run.
  const bool foreign = entered && gTempMode && !TempFolderIsOwn(true);
  if (foreign)
    ForgetTempFolder();
  if (!entered || foreign) {
    char message[kPathSize];
    FormatTextCut(message, sizeof(message), "\"%s\"\n%s", destination, LoadText(kTextNotAccessible));
    gErrorReporter.RecordError(ExitStatus::NonFatal);
    ShowErrorBox(window, message);
    ++gLoggedErrors;
    EndDialog(window, 0);
    return;
  }
  SaveEnteredFolder();

  gExtracting = true;
  EnableDialogItem(window, kBrowseId, false);
  EnableDialogItem(window, kDestinationId, false);
  EnableDialogItem(window, IDOK, false);

  // What the Presetup and Delete passes record counts for the run; what reading the comment
  // recorded does not.
  gErrorReporter.Reset();
  ProcessScript(window, gScript, ScriptPass::Presetup);
  {
    const DeleteRun deletes;
    ProcessScript(window, gScript, ScriptPass::DeleteFiles);
  }
  NoteSetupNames(gScript);
  ExtractSfx(gModulePath, gErrorReporter.ExitCode);
  ProcessScript(window, gScript, ScriptPass::Shortcuts);

  EnableDialogItem(window, IDOK, true);
  gExtracting = false;

  if (gLoggedErrors == 0) {
    EndDialog(window, 1);
    return;
  }
  gFinished = true;
  SetDlgItemTextA(window, IDOK, LoadText(kTextClose));
  unsigned summary = kTextSummary;
  if (gErrorReporter.ExitCode == ExitStatus::CreateFault)
    summary = kTextCreateSummary;
  else if (gErrorReporter.ExitCode == ExitStatus::ChecksumMismatch)
    summary = kTextChecksumSummary;
  ShowErrorBox(window, LoadText(summary));
}

void Cancel(HWND window)
{
  if (gExtracting)
    gRunState = RunState::CancelRequested;
  if (!gExtracting || gLoggedErrors == 0) {
    gRunState = RunState::Finished;
    EndDialog(window, 0);
  }
}

void Browse(HWND window)
{
  char folder[kPathSize];
  if (ChooseFolder(window, LoadText(kTextSelectFolder), folder))
    SetDlgItemTextA(window, kDestinationId, folder);
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
  ApplyDialogLanguage(window, message, "STARTDLG");
  if (message == WM_INITDIALOG) {
    InitDialog(window);
    return TRUE;
  }
  // Lines that wait go in before the window shows, and before it hides for a Setup program.
  if (message == WM_SHOWWINDOW)
    ShowHeldLog();
  if (message != WM_COMMAND)
    return FALSE;
  switch (LOWORD(wparam)) {
  case IDOK:
    Install(window);
    return TRUE;
  case IDCANCEL:
    Cancel(window);
    return TRUE;
  case kBrowseId:
    Browse(window);
    return TRUE;
  default:
    return FALSE;
  }
}

INT_PTR RunModalDialog(const char* templateName, HWND owner, DLGPROC procedure)
{
  // The modal loop shows the dialog once it waits for input. Wine also shows a template marked
  // visible right after WM_INITDIALOG, even when the silent run or a script without a licence has
  // already ended the dialog there, so the dialog runs from a copy of its template without that mark.
  HRSRC found = FindResourceA(gModuleInstance, templateName, MAKEINTRESOURCEA(5));
  DWORD size = found ? SizeofResource(gModuleInstance, found) : 0;
  const void* resource = found ? LockResource(LoadResource(gModuleInstance, found)) : nullptr;
  auto copy = static_cast<uint8_t*>(resource && size >= 16 ? MemAlloc(size) : nullptr);
  if (!copy)
    return DialogBoxParamA(gModuleInstance, templateName, owner, procedure, 0);
  CopyMemory(copy, resource, size);
  // The style stands at offset 12 of an extended template (version 1, signature 0xFFFF), else at 0.
  const bool extended = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
  uint8_t* style = copy + (extended ? 12 : 0);
  style[3] &= static_cast<uint8_t>(~(WS_VISIBLE >> 24));
  INT_PTR result =
      DialogBoxIndirectParamA(gModuleInstance, reinterpret_cast<DLGTEMPLATE*>(copy), owner, procedure, 0);
  MemFree(copy);
  return result;
}

void RunStartDialog()
{
  SetUiSink(&DialogSink());
  // A start dialog that cannot be created (no desktop to show it on) has extracted nothing: that
  // must not end as a success.
  if (RunModalDialog("STARTDLG", nullptr, StartDialogProc) == -1)
    gErrorReporter.RecordError(ExitStatus::FatalFault);
  DiscardHeldLog();
}

void ReadSfxComment(const char* path, char** script, int* length)
{
  ResetRunState();
  ArchiveReader reader;
  // The main header is read also where the archive has no comment; the password of encrypted
  // headers is asked for here once.
  if (reader.OpenAndRecognize(path, nullptr))
    gModuleOldNumbering = (reader.MainHeader.Flags & MainBlockFlags::NewVolumeNaming) == 0;
  GrowArray<uint8_t> bytes;
  if (!reader.ReadComment(bytes))
    return;
  *length = bytes.Count;
  auto text = static_cast<char*>(MemAlloc(static_cast<size_t>(bytes.Count) + 1));
  if (!text)
    return;
  CopyMemory(text, bytes.Buffer, static_cast<size_t>(bytes.Count));
  text[bytes.Count] = 0;
  *script = text;
}

void ExtractSfx(const char* path, int32_t keptCode)
{
  ResetRunState();
  if (keptCode != ExitStatus::Completed)
    gErrorReporter.RecordError(keptCode);
  FileSelection selection;
  lstrcpynA(selection.Command, "X", sizeof(selection.Command));
  selection.FileMasks->AddNarrow("*");
  selection.AddArchiveName(path, nullptr);
  selection.RestoreSecurity = true;
  ExtractJob job;
  job.Run(selection);
}

bool ShowWriteRetryBox(const char* text, const char* caption)
{
  FlushLog();
  return MessageBoxA(gErrorBoxOwner, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void FinishAfterFatal()
{
  gFinished = true;
  if (gMainWindow) {
    SetDlgItemTextA(gMainWindow, IDOK, LoadText(kTextClose));
    // Install was disabled for the run; Close must answer.
    EnableDialogItem(gMainWindow, IDOK, true);
  }
  gExtracting = false;
  gFatalStop = true;
  if (gMainWindow) {
    ShowWindow(gMainWindow, SW_SHOWNORMAL);
    FlushLog();
    if (gScriptLength == 0 && !gLogStarted)
      SendMessageA(gMainWindow, WM_COMMAND, IDOK, 0);
    // The wait sleeps until a message arrives instead of polling the queue.
    while (gRunState != RunState::Finished) {
      MSG msg;
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        PumpOneMessage();
      else
        WaitMessage();
    }
  }
  if (gTempMode)
    RemoveTempFolder();
}

void EnableAutoComplete(HWND combo)
{
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoCompleteFn autoComplete = nullptr;
  if (QueryNtVersion() < 5)
    return;
  if (!autoComplete) {
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoCompleteFn>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (!autoComplete || !combo)
    return;
  HWND target = combo;
  char className[80];
  if (GetClassNameA(combo, className, sizeof(className)) > 0 && lstrcmpiA(className, "EDIT") != 0)
    target = FindWindowExA(combo, nullptr, "EDIT", nullptr);
  if (target)
    autoComplete(target, 0x10);  // SHACF_FILESYSTEM
}

bool ChooseFolder(HWND owner, const char* title, char* path)
{
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || !allocator)
    return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  bool chosen = false;
  if (item) {
    // A folder that no ANSI name reaches is given with '?' where its name cannot be written: no
    // folder has such a name, so Install stops with its error unless another one is chosen.
    chosen = ReadItemListPath(item, path, kPathSize) || path[0];
    allocator->Free(item);
  }
  allocator->Release();
  return chosen;
}

void EnableDialogItem(HWND window, int id, bool enable) { EnableWindow(GetDlgItem(window, id), enable); }
