#include "shell/setup_programs.h"

#include "core/charset.h"
#include "fs/path_names.h"
#include "shell/program_lookup.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "shell/start_dialog.h"

namespace {

constexpr DWORD kLaunchMask =
    SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
constexpr DWORD kInputIdleMs = 2000;

void WaitForProgram(HANDLE process)
{
  bool hidden = false;
  if (gMainWindow && IsWindowVisible(gMainWindow)) {
    ShowWindow(gMainWindow, SW_HIDE);
    hidden = true;
  }
  WaitForInputIdle(process, kInputIdleMs);
  WaitForSingleObject(process, INFINITE);
  if (hidden)
    ShowWindow(gMainWindow, SW_SHOWNORMAL);
}

}  // namespace

const SetupHost kSystemSetupHost = {ShellExecuteExA, Sleep};
SetupHost gSetupHost = kSystemSetupHost;

bool SplitSetupCommand(char* command, SetupCommand* split)
{
  if (gCommandArgs[0]) {
    int length = lstrlenA(command);
    bool space = gCommandArgs[0] != ' ';
    if (length + (space ? 1 : 0) + lstrlenA(gCommandArgs) >= kSetupCommandSize)
      return false;
    if (space)
      command[length++] = ' ';
    lstrcpyA(command + length, gCommandArgs);
  }

  split->File = command[0] == '"' ? command + 1 : command;
  split->Parameters = nullptr;
  split->Written = command;
  split->Verb = nullptr;
  for (char* p = command; *p;) {
    if (*p == '"') {
      char* close = p + 1;
      while (*close && *close != '"')
        ++close;
      if (!*close)
        break;
      // The closing quote becomes the space that splits the command.
      *close = ' ';
      p = close;
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      split->Parameters = p + 1;
      break;
    }
    if (p[1] == '/') {
      // The file is not cut here, so that a web address stays whole.
      split->Parameters = p + 1;
      break;
    }
    ++p;
  }
  if (HasExtension(split->File, "inf"))
    split->Verb = "Install";
  return true;
}

DWORD SetupPauseMs(const char* file, bool presetup, bool tempMode)
{
  if (HasExtension(file, "exe"))
    return 0;
  if (presetup)
    return 200;
  return tempMode ? 7000 : 1000;
}

void RunSetup(char* command, bool presetup)
{
  SetupCommand split;
  if (!SplitSetupCommand(command, &split))
    return;

  // The full path gets a buffer of its own: the parameters still lie behind the file.
  char fullPath[kProgramPathSize];
  const ProgramPlace place = FindProgram(split.File, presetup, fullPath);
  if (place == ProgramPlace::None)
    return;
  const char* file = place == ProgramPlace::FullPath ? fullPath : split.File;

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = kLaunchMask;
  info.lpVerb = split.Verb;
  info.lpFile = file;
  info.lpParameters = split.Parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!gSetupHost.Execute(&info)) {
    // A file found is named in full again: as written, the system would look for it beside the
    // self-extractor first.
    info.fMask &= ~static_cast<DWORD>(SEE_MASK_FLAG_NO_UI);
    info.lpFile = place == ProgramPlace::FullPath ? fullPath : split.Written;
    info.hProcess = nullptr;
    if (!gSetupHost.Execute(&info))
      return;
  }

  if (info.hProcess) {
    if (gTempMode || presetup)
      WaitForProgram(info.hProcess);
    CloseHandle(info.hProcess);
  }
  if (DWORD pause = SetupPauseMs(info.lpFile, presetup, gTempMode))
    gSetupHost.Pause(pause);
}
