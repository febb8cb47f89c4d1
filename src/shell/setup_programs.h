// Setup and Presetup programs: the launch of a split command (shell/command_splits.h) through the
// shell, the wait for the program and the pause after a document.
#pragma once
#include <windows.h>

#include <shellapi.h>

#include "shell/command_splits.h"

// The pause after starting file: none after a program, else long enough for a document's viewer
// to open it (longest in temporary-folder mode, whose folder is removed afterwards).
DWORD SetupPauseMs(const char* file, bool presetup, bool tempMode);

// Runs one Setup (presetup false) or Presetup command from its script value, which stays as it is.
// A Presetup, and every command in temporary-folder mode, is waited for.
void RunSetup(char* value, bool presetup);

// The system calls of a launch, replaceable in tests.
struct SetupHost {
  BOOL(WINAPI* Execute)(SHELLEXECUTEINFOA* info);
  void(WINAPI* Pause)(DWORD milliseconds);
};
extern SetupHost gSetupHost;
extern const SetupHost kSystemSetupHost;
