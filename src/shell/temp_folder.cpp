#include "shell/temp_folder.h"

#include "core/charset.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "shell/delete_files.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "ui/messages.h"

bool gTempModeDeclined = false;
const char gTempPrefix[] = "ZefSFX";
char gTempFolder[kTempFolderSize];

namespace {

constexpr int kDestinationId = 101;
// Far more numbers than a temporary folder ever holds; the search ends even when every name fails.
constexpr int kTempNumberLimit = 100000;

}  // namespace

bool MakeTempFolder(char* folder)
{
  char temp[kTempFolderSize];
  // A temporary folder that no ANSI name leads to is shown with '?' where its name cannot be
  // written: Install cannot enter it, and the run stops there.
  if (!ReadTempFolder(temp, kTempFolderSize)) {
    lstrcpyA(folder, temp);
    return false;
  }
  folder[0] = 0;
  if (!AppendBackslash(temp, kTempFolderSize))
    return false;
  CreateFolderChain(temp, nullptr, false);
  for (int n = 0; n < kTempNumberLimit; ++n) {
    if (lstrlenA(temp) + lstrlenA(gTempPrefix) + 12 > kTempFolderSize)
      return false;
    wsprintfA(folder, "%s%s%d", temp, gTempPrefix, n);
    if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES)
      continue;
    // Made here rather than by Install: a folder that this call creates is one that no one else
    // uses, and it is the only one that the end of the run may remove.
    if (CreateDirectoryA(folder, nullptr))
      return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

void EnterTempFolder(HWND window, const char* value)
{
  // After a No the run is over; a further TempMode line makes no folder that nothing would remove.
  if (gTempModeDeclined)
    return;
  char name[kTempFolderSize];
  if (gTempFolder[0])
    lstrcpyA(name, gTempFolder);
  else if (MakeTempFolder(name))
    lstrcpyA(gTempFolder, name);
  if (window)
    SetDlgItemTextA(window, kDestinationId, name);

  if (!value[0] || gSilentSwitch)
    return;
  char question[kScriptLineSize];
  char caption[kScriptLineSize];
  SplitTempQuestion(value, question, caption);
  UnescapeText(question);
  if (MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
    return;
  gTempModeDeclined = true;
  gRunState = RunState::CancelRequested;
  if (gTempFolder[0]) {
    RemoveDirectoryA(gTempFolder);
    gTempFolder[0] = 0;
  }
  if (window)
    EndDialog(window, 1);
}

void RemoveTempFolder()
{
  if (gTempModeDeclined || !gTempFolder[0])
    return;
  // The folder cannot go while it is the current folder, which it is after Install.
  char parent[kTempFolderSize];
  lstrcpyA(parent, gTempFolder);
  CutNameFromPath(parent);
  SetCurrentDirectoryA(parent);
  DeleteFolderTree(gTempFolder);
  gTempFolder[0] = 0;
}
