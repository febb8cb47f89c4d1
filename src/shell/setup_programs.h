// Setup and Presetup programs: the command split into the file to open and its parameters, the
// launch through the shell, the wait for the program and the pause after a document.
#pragma once
#include <windows.h>

#include <shellapi.h>

// The command buffer of one script value.
constexpr int kSetupCommandSize = 4096;

// A command split for its launch; the texts lie inside the command buffer.
struct SetupCommand {
  char* File;
  // Null when the command has none.
  char* Parameters;
  // The command as written from its first character, cut where the file was cut: the file of the
  // second attempt, which lets the shell report why it could not start the first, when the first
  // gave the file as written.
  char* Written;
  // "Install" for a setup information file, else null.
  const char* Verb;
};

// Appends the command line's arguments to the command (kSetupCommandSize bytes) and splits it in
// place. False, with nothing split, when command and arguments together do not fit.
bool SplitSetupCommand(char* command, SetupCommand* split);

// The pause after starting file: none after a program, else long enough for a document's viewer
// to open it (longest in temporary-folder mode, whose folder is removed afterwards).
DWORD SetupPauseMs(const char* file, bool presetup, bool tempMode);

// Runs one Setup (presetup false) or Presetup command; the command buffer (kSetupCommandSize
// bytes) is changed. A Presetup, and every command in temporary-folder mode, is waited for.
void RunSetup(char* command, bool presetup);

// The system calls of a launch, replaceable in tests.
struct SetupHost {
  BOOL(WINAPI* Execute)(SHELLEXECUTEINFOA* info);
  void(WINAPI* Pause)(DWORD milliseconds);
};
extern SetupHost gSetupHost;
extern const SetupHost kSystemSetupHost;
