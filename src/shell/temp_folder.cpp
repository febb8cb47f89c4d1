#include "shell/temp_folder.h"

#include "core/charset.h"
#include "core/error_reporter.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "shell/delete_files.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "ui/dialogs/dialog_sink.h"
#include "ui/dialogs/log_pane.h"
#include "ui/messages.h"
#include "ui/provisional_sink.h"

bool gTempModeDeclined = false;
const char gTempPrefix[] = "ZefSFX";
char gTempFolder[kTempFolderSize];

namespace {

constexpr int kDestinationId = 101;
// Far more numbers than a temporary folder ever holds; the search ends even when every name fails.
constexpr int kTempNumberLimit = 100000;

enum : unsigned {
  kTextError = 126,
  kTextNotAccessible = 130,
  kTextFolderKept = 135,
};

// A console program's host keeps the folder as its current folder for a moment after the program
// has ended: the removal is tried again this often, this many milliseconds apart.
constexpr int kRemovalAttempts = 25;
constexpr DWORD kRemovalPause = 100;

// The log in force; the standard output once the start dialog, whose pane it wrote, has gone.
UiSink* RunLog()
{
  UiSink* sink = CurrentUiSink();
  return sink == &DialogSink() && !gMainWindow ? &ProvisionalSink() : sink;
}

// The identity of the folder that this run made, read when it was made.
FileIdentity gTempIdentity;
bool gTempIdentityKnown = false;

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
  if (gTempFolder[0]) {
    lstrcpyA(name, gTempFolder);
  } else if (MakeTempFolder(name)) {
    lstrcpyA(gTempFolder, name);
    gTempIdentityKnown = ReadIdentity(name, nullptr, true, &gTempIdentity);
  }
  if (window)
    SetDlgItemTextA(window, kDestinationId, name);

  if (!value[0] || gSilentSwitch)
    return;
  char question[kScriptLineSize];
  char caption[kScriptLineSize];
  SplitTempQuestion(value, question, caption);
  UnescapeText(question);
  FlushLog();
  if (MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
    return;
  gTempModeDeclined = true;
  gRunState = RunState::CancelRequested;
  if (TempFolderIsOwn(false))
    RemoveDirectoryA(gTempFolder);
  ForgetTempFolder();
  if (window)
    EndDialog(window, 1);
}

bool TempFolderIsOwn(bool entered)
{
  if (!gTempFolder[0])
    return false;
  const DWORD attributes = GetFileAttributesA(gTempFolder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !IsFolderAttributes(attributes) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return false;
  // The Windows 9x family makes no links and tells no identities of folders: the name is all
  // there is.
  if (QueryNtVersion() == 0)
    return true;
  FileIdentity now;
  if (!gTempIdentityKnown || !ReadIdentity(gTempFolder, nullptr, true, &now) || !SameFile(now, gTempIdentity))
    return false;
  return !entered || (ReadIdentity(".", nullptr, true, &now) && SameFile(now, gTempIdentity));
}

void ForgetTempFolder()
{
  gTempFolder[0] = 0;
  gTempIdentityKnown = false;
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
  FolderRemoval removal = FolderRemoval::Foreign;
  for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
    if (attempt > 0)
      Sleep(kRemovalPause);
    removal = TempFolderIsOwn(false) ? RemoveFolderTree(gTempFolder, gTempIdentityKnown ? &gTempIdentity : nullptr)
                                     : FolderRemoval::Foreign;
    if (removal != FolderRemoval::Kept)
      break;
  }
  char message[kTempFolderSize + 256];
  if (removal == FolderRemoval::Foreign) {
    // Another folder, or a link, took the name while the run went on: it is not this run's.
    FormatTextCut(message, sizeof message, "\"%s\"\n%s", gTempFolder, LoadText(kTextNotAccessible));
    gErrorReporter.RecordError(ExitStatus::NonFatal);
    MessageBoxA(nullptr, message, LoadText(kTextError), MB_ICONEXCLAMATION);
  } else if (removal == FolderRemoval::Kept) {
    FormatTextCut(message, sizeof message, LoadText(kTextFolderKept), gTempFolder);
    RunLog()->AddLine(message, false);
  }
  ForgetTempFolder();
}
