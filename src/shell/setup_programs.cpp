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

DWORD SetupPauseMs(const char* file, bool presetup, bool tempMode)
{
  if (HasExtension(file, "exe"))
    return 0;
  if (presetup)
    return 200;
  return tempMode ? 7000 : 1000;
}

void RunSetup(char* value, bool presetup)
{
  // The command line's arguments are appended to a copy with room for them.
  char command[kSetupCommandSize];
  CopyTextCut(command, sizeof command, value);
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
