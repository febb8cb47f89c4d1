// The start dialog "STARTDLG": the window that shows the start text, owns the log, the progress bar
// and the prompts, and runs the Install run.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/error_reporter.h"
#include "ui/dialogs/log_pane.h"

extern HWND gErrorBoxOwner;
// Install is between its Presetup pass and the end of its Shortcut pass.
extern bool gExtracting;
// The Install button has become Close: after the summary, or after a fatal end.
extern bool gFinished;
// FinishAfterFatal has run.
extern bool gFatalStop;

INT_PTR CALLBACK StartDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Runs the start dialog modally; returns when the run is over.
void RunStartDialog();

// Runs a dialog of the program's resources modally; it is first shown when it waits for input, so
// a dialog that ends during its initialisation is never seen.
INT_PTR RunModalDialog(const char* templateName, HWND owner, DLGPROC procedure);

// Reads the archive comment of the file at path into a new NUL-terminated heap text.
void ReadSfxComment(const char* path, char** script, int* length);

// Extracts the whole archive of the file at path into the current folder. The exit code kept so
// far is dropped for keptCode, what the steps of the run before the extraction recorded.
void ExtractSfx(const char* path, int32_t keptCode = ExitStatus::Completed);

// The shell's part of a fatal end: shows the window with Close and returns once the user closed
// it (at once when there is no window, or no script and no log line).
void FinishAfterFatal();

// The Retry/Cancel box after a failed write, owned by the start dialog once it runs.
bool ShowWriteRetryBox(const char* text, const char* caption);

// File-system autocompletion for the destination field.
void EnableAutoComplete(HWND combo);

// The folder picker of Browse; path holds 1024 bytes.
bool ChooseFolder(HWND owner, const char* title, char* path);

void EnableDialogItem(HWND window, int id, bool enable);
