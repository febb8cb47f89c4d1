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
