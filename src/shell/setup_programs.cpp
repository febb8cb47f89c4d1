#include "shell/setup_programs.h"

#include "core/charset.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "shell/start_dialog.h"

namespace {

constexpr int kPathSize = 1024;
constexpr DWORD kLaunchMask =
    SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
constexpr DWORD kInputIdleMs = 2000;

// The full path of file plus ".exe" into fullPath, when that names something.
bool FindProgramWithExe(const char* file, char* fullPath)
{
  char withExe[kSetupCommandSize + 4];
  int length = lstrlenA(file);
  if (length + 5 > static_cast<int>(sizeof withExe))
    return false;
  CopyMemory(withExe, file, static_cast<size_t>(length));
  CopyMemory(withExe + length, ".exe", 5);
  if (!PathExists(withExe, nullptr))
    return false;
  ExpandFullPath(withExe, fullPath);
  return true;
}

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

void RunSetup(char* command, bool presetup)
{
  SetupCommand split;
  if (!SplitSetupCommand(command, &split))
    return;

  // The full path gets a buffer of its own: the parameters still lie behind the file. A program
  // of the destination is named in full, since the system looks for a bare name in the folder of
  // the self-extractor first, where a namesake may lie.
  char fullPath[kPathSize];
  const char* file = split.File;
  if (PathExists(file, nullptr)) {
    ExpandFullPath(file, fullPath);
    file = fullPath;
  } else if (FindProgramWithExe(file, fullPath)) {
    file = fullPath;
  } else if (presetup) {
    return;
  }

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = kLaunchMask;
  info.lpVerb = split.Verb;
  info.lpFile = file;
  info.lpParameters = split.Parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!gSetupHost.Execute(&info)) {
    info.fMask &= ~static_cast<DWORD>(SEE_MASK_FLAG_NO_UI);
    info.lpFile = split.Written;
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
