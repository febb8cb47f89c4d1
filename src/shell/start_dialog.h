// The start dialog: the window that owns the log, the prompts and the Install run.
#pragma once
#include <windows.h>

extern HWND gMainWindow;
extern HWND gErrorBoxOwner;

// Runs the start dialog; returns when the run is over.
void RunStartDialog();

// Extracts the whole archive of the file at path into the current folder.
void ExtractSfx(const char* path);

// The shell's part of a fatal end: returns once the user closed the window, at once without one.
void FinishAfterFatal();
