#include "ui/dialogs/prompts.h"

#include <commdlg.h>
#include <shellapi.h>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/path_names.h"
#include "fs/system_libraries.h"
#include "fs/system_paths.h"
#include "ui/dialogs/dialog_language.h"
#include "ui/dialogs/log_pane.h"
#include "ui/messages.h"

HINSTANCE gModuleInstance = nullptr;

namespace {

enum : unsigned {
  kTextCannotOpen = 109,
  kTextCannotCreate = 110,
  kTextNextVolume = 123,
  kTextError = 126,
  kTextBytes = 128,
  kTextModifiedOn = 129,
  kTextAllFiles = 133,
};
constexpr int kNameSize = 1024;
constexpr int kFilterSize = 512;
// A date or a clock as the system writes it; a size or date line holds one of each beside its
// word, which a translation may make up to 255 bytes long.
constexpr int kDateTextSize = 50;
constexpr int kInfoLineSize = 512;

// The entry's size and DOS date and time, for the overwrite dialog.
uint64_t gNewFileSize = 0;
uint32_t gNewFileDosTime = 0;

// A prompt for a name over the caller's 1024-byte name buffer: the rename and next-volume dialogs.
struct NamePrompt {
  const char* TemplateName;
  // The read-only copy of the old name, or 0.
  int OldNameId;
  int FieldId;
  // The button that opens the file picker, or 0.
  int BrowseId;
  // What the refusal of a name says ("Cannot create %s", "Cannot open %s").
  unsigned RefusalText;
  char* Name;
};

// The caller's buffers, kept until the dialog ends.
NamePrompt* gNamePrompt = nullptr;
struct PasswordRequest {
  const char* FileName;
  char* Password;
  int Size;
};
PasswordRequest* gPasswordRequest = nullptr;

bool IsId(WPARAM wparam, int id) { return LOWORD(wparam) == id; }

// "modified on <date> <time>" for a local time.
void ShowDate(HWND window, int id, const SYSTEMTIME& time)
{
  char date[kDateTextSize] = {};
  char clock[kDateTextSize] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date));
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock));
  char text[kInfoLineSize];
  FormatTextCut(text, sizeof(text), "%s %s %s", LoadText(kTextModifiedOn), date, clock);
  SetDlgItemTextA(window, id, text);
}

void ShowSize(HWND window, int id, uint64_t size)
{
  char number[kNumberTextSize];
  FormatNumber(static_cast<int64_t>(size), number);
  char text[kInfoLineSize];
  FormatTextCut(text, sizeof(text), "%s %s", number, LoadText(kTextBytes));
  SetDlgItemTextA(window, id, text);
}

// The existing file's name, for the question; wideName, when given, is the one the file is
// reached by, and name only its ANSI form.
struct ReplaceRequest {
  const char* Name;
  const wchar_t* WideName;
};

// What the question shows of the existing file.
struct ExistingFile {
  bool Found;
  HICON Icon;
  FILETIME WriteTime;
  DWORD Attributes;
  uint64_t Size;
};

// Shows the name in 101 and finds the file.
ExistingFile LookUpExisting(HWND window, const char* name)
{
  char shown[kNameSize];
  lstrcpynA(shown, name, kNameSize);
  SlashesToBackslashes(shown, shown, kNameSize);
  SetDlgItemTextA(window, 101, shown);
  SHFILEINFOA info = {};
  SHGetFileInfoA(shown, 0, &info, sizeof(info), SHGFI_ICON);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(shown, &found);
  if (find == INVALID_HANDLE_VALUE)
    return {false, info.hIcon, {}, 0, 0};
  FindClose(find);
  return {true, info.hIcon, found.ftLastWriteTime, found.dwFileAttributes,
          (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow};
}

ExistingFile LookUpExistingW(HWND window, const wchar_t* name)
{
  wchar_t shown[kNameSize];
  lstrcpynW(shown, name, kNameSize);
  for (wchar_t* p = shown; *p; ++p)
    if (*p == L'/')
      *p = L'\\';
  SetDlgItemTextW(window, 101, shown);
  SHFILEINFOW info = {};
  SHGetFileInfoW(shown, 0, &info, sizeof(info), SHGFI_ICON);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(shown, &found);
  if (find == INVALID_HANDLE_VALUE)
    return {false, info.hIcon, {}, 0, 0};
  FindClose(find);
  return {true, info.hIcon, found.ftLastWriteTime, found.dwFileAttributes,
          (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow};
}

void InitReplaceDialog(HWND window, const ReplaceRequest& request)
{
  const ExistingFile existing =
      request.WideName ? LookUpExistingW(window, request.WideName) : LookUpExisting(window, request.Name);
  if (existing.Icon)
    SendDlgItemMessageA(window, 102, STM_SETICON, reinterpret_cast<WPARAM>(existing.Icon), 0);
  if (!existing.Found)
    return;
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&existing.WriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  ShowDate(window, 106, time);
  const bool isFolder = (existing.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder)
    ShowSize(window, 104, existing.Size);
  if (existing.Icon)
    SendDlgItemMessageA(window, 103, STM_SETICON, reinterpret_cast<WPARAM>(existing.Icon), 0);

  FILETIME entryTime;
  DosDateTimeToFileTime(HIWORD(gNewFileDosTime), LOWORD(gNewFileDosTime), &entryTime);
  FileTimeToSystemTime(&entryTime, &time);
  ShowDate(window, 107, time);
  if (!isFolder || gNewFileSize != 0)
    ShowSize(window, 105, gNewFileSize);
}

}  // namespace

INT_PTR CALLBACK ReplaceFileDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  ApplyDialogLanguage(window, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    InitReplaceDialog(window, *reinterpret_cast<const ReplaceRequest*>(lparam));
    return TRUE;
  }
  if (message != WM_COMMAND)
    return FALSE;
  int choice;
  switch (LOWORD(wparam)) {
  case 108: choice = ReplaceChoice::Yes; break;
  case 109: choice = ReplaceChoice::No; break;
  case 111: choice = ReplaceChoice::YesToAll; break;
  case 110: choice = ReplaceChoice::Rename; break;
  case 113:
  case IDCANCEL: choice = ReplaceChoice::Cancel; break;
  case 112: choice = ReplaceChoice::NoToAll; break;
  default: return FALSE;
  }
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageA(window, 102, STM_GETICON, 0, 0));
  if (icon)
    DestroyIcon(icon);
  EndDialog(window, choice);
  return TRUE;
}

namespace {

// The name typed into the field, into the name buffer (kNameSize bytes) when it can be written
// there whole and exactly in the code page; otherwise the buffer stays and the typed name is shown
// in a box that says so. A name with a character the code page lacks would name another file.
bool TakeTypedName(HWND window, const NamePrompt& prompt)
{
  HWND field = GetDlgItem(window, prompt.FieldId);
  GrowArray<wchar_t> typed;
  typed.CreateSized(GetWindowTextLengthW(field) + 1);
  const int length = GetWindowTextW(field, typed.Buffer, typed.Count);
  typed.Buffer[length] = 0;
  char name[kNameSize];
  if (SurvivesCodePage(typed.Buffer, length) && WideToAnsi(typed.Buffer, name, kNameSize)) {
    lstrcpyA(prompt.Name, name);
    return true;
  }
  WideToAnsiByCharacter(typed.Buffer, name, kNameSize, true);
  char text[kNameSize];
  FormatTextCut(text, sizeof(text), LoadText(prompt.RefusalText), name);
  MessageBoxA(window, text, LoadText(kTextError), MB_ICONEXCLAMATION);
  SetFocus(field);
  return false;
}

}  // namespace

INT_PTR CALLBACK NamePromptProc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
  const NamePrompt& prompt = *gNamePrompt;
  ApplyDialogLanguage(window, message, prompt.TemplateName);
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(window, prompt.FieldId, prompt.Name);
    if (!prompt.OldNameId)
      return TRUE;
    SetDlgItemTextA(window, prompt.OldNameId, prompt.Name);
    // The first control that takes the focus is the read-only old name; the new name is the one
    // to type, over the whole proposal.
    HWND newName = GetDlgItem(window, prompt.FieldId);
    SetFocus(newName);
    SendMessageA(newName, EM_SETSEL, 0, -1);
    return FALSE;
  }
  if (message != WM_COMMAND)
    return FALSE;
  if (IsId(wparam, IDOK)) {
    if (TakeTypedName(window, prompt))
      EndDialog(window, 1);
    return TRUE;
  }
  if (IsId(wparam, IDCANCEL)) {
    EndDialog(window, 0);
    return TRUE;
  }
  if (prompt.BrowseId && IsId(wparam, prompt.BrowseId)) {
    // The picker starts from the expected name, not from what was typed since.
    char wanted[kNameSize];
    lstrcpynA(wanted, FindNamePart(prompt.Name), kNameSize);
    if (ChooseFile(window, LoadText(kTextNextVolume), prompt.Name, wanted))
      SetDlgItemTextA(window, prompt.FieldId, prompt.Name);
    return TRUE;
  }
  return FALSE;
}

namespace {

INT_PTR RunNamePrompt(NamePrompt prompt)
{
  gNamePrompt = &prompt;
  const INT_PTR result = DialogBoxParamA(gModuleInstance, prompt.TemplateName, gMainWindow, NamePromptProc, 0);
  gNamePrompt = nullptr;
  return result;
}

}  // namespace

void AskOverwrite(char* reply, char* name, const wchar_t* wideName, uint64_t size, uint32_t dosTime)
{
  const ReplaceRequest request = {name, wideName && wideName[0] ? wideName : nullptr};
  for (;;) {
    gNewFileSize = size;
    gNewFileDosTime = dosTime;
    INT_PTR choice;
    if (gReplaceAll)
      choice = ReplaceChoice::Yes;
    else if (gSkipAll)
      choice = ReplaceChoice::No;
    else
      choice = DialogBoxParamA(gModuleInstance, "REPLACEFILEDLG", gMainWindow, ReplaceFileDialogProc,
                               reinterpret_cast<LPARAM>(&request));
    switch (choice) {
    case ReplaceChoice::YesToAll:
      gReplaceAll = true;
      [[fallthrough]];
    case ReplaceChoice::Yes:
      *reply = kReplyReplace;
      return;
    case ReplaceChoice::NoToAll:
      gSkipAll = true;
      [[fallthrough]];
    case ReplaceChoice::No:
      *reply = kReplySkip;
      return;
    case ReplaceChoice::Rename:
      if (RunNamePrompt({"RENAMEDLG", 101, 102, 0, kTextCannotCreate, name}) == 1) {
        *reply = kReplyRename;
        return;
      }
      break;  // the overwrite question again
    case ReplaceChoice::Cancel:
      *reply = kReplyCancel;
      return;
    default:
      return;
    }
  }
}

INT_PTR CALLBACK PasswordDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  ApplyDialogLanguage(window, message, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    gPasswordRequest = reinterpret_cast<PasswordRequest*>(lparam);
    SetDlgItemTextA(window, 102, gPasswordRequest->FileName);
    return TRUE;
  }
  if (message != WM_COMMAND)
    return FALSE;
  if (IsId(wparam, IDOK)) {
    GetDlgItemTextA(window, 101, gPasswordRequest->Password, gPasswordRequest->Size);
    // The typed text stays only in the caller's buffer.
    SetDlgItemTextA(window, 101, "");
    EndDialog(window, 1);
    return TRUE;
  }
  if (IsId(wparam, IDCANCEL)) {
    EndDialog(window, 0);
    return TRUE;
  }
  return FALSE;
}

bool AskPasswordDialog(const char* fileName, char* password, int size)
{
  password[0] = 0;
  PasswordRequest request = {fileName, password, size};
  INT_PTR result = DialogBoxParamA(gModuleInstance, "GETPASSWORD1", gMainWindow, PasswordDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  gPasswordRequest = nullptr;
  return result == 1;
}

void BuildFileFilter(char* buffer, int size, const char* wanted, const char* allFilesText)
{
  int used = 0;
  auto add = [&](const char* item) {
    int length = lstrlenA(item) + 1;
    CopyMemory(buffer + used, item, static_cast<size_t>(length));
    used += length;
  };
  const int wantedLength = wanted ? lstrlenA(wanted) + 1 : 0;
  const int allLength = lstrlenA(allFilesText) + 1 + 2;
  // A name too long to stand twice beside "All files" is left out rather than cut.
  if (wanted && 2 * wantedLength + allLength + 1 <= size) {
    add(wanted);
    add(wanted);
  }
  if (used + allLength + 1 <= size) {
    add(allFilesText);
    add("*");
  }
  buffer[used] = 0;
}

namespace {

using OpenFileCall = BOOL(WINAPI*)(OPENFILENAMEA*);
using ExtendedErrorCall = DWORD(WINAPI*)();

// The file picker of the common dialogs, taken from the system folder when it is needed (as an
// import, the library would bring the common controls in before the entry runs). A name that the
// picker refuses is dropped and the picker shown once more.
bool RunFilePicker(OPENFILENAMEA* picker)
{
  HMODULE dialogs = LoadSystemLibrary("comdlg32.dll");
  if (!dialogs)
    return false;
  const auto open = reinterpret_cast<OpenFileCall>(reinterpret_cast<void*>(GetProcAddress(dialogs, "GetOpenFileNameA")));
  const auto error =
      reinterpret_cast<ExtendedErrorCall>(reinterpret_cast<void*>(GetProcAddress(dialogs, "CommDlgExtendedError")));
  bool chosen = false;
  if (open && error) {
    chosen = open(picker) != 0;
    if (!chosen && error() == FNERR_INVALIDFILENAME) {
      picker->lpstrFile[0] = 0;
      chosen = open(picker) != 0;
    }
  }
  FreeLibrary(dialogs);
  return chosen;
}

}  // namespace

bool ChooseFile(HWND owner, const char* title, char* path, const char* wanted)
{
  char filter[kFilterSize];
  BuildFileFilter(filter, kFilterSize, wanted, LoadText(kTextAllFiles));
  char currentFolder[kNameSize];
  const bool bareName = FindNamePart(path) == path;
  if (bareName && !ReadCurrentFolder(currentFolder, kNameSize))
    currentFolder[0] = 0;

  OPENFILENAMEA picker = {};
  // The record is the full one of this header; the size given is that of the form every Windows
  // version accepts.
  picker.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  picker.hwndOwner = owner;
  picker.hInstance = gModuleInstance;
  picker.lpstrFilter = filter;
  picker.nFilterIndex = 1;
  picker.lpstrFile = path;
  picker.nMaxFile = kNameSize;
  picker.lpstrTitle = title;
  picker.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  picker.lpstrInitialDir = bareName ? currentFolder : nullptr;
  return RunFilePicker(&picker);
}

int PromptNextVolume(char* name)
{
  return RunNamePrompt({"ASKNEXTVOL", 0, 101, 102, kTextCannotOpen, name}) == 1 ? 1 : 0;
}
