// The prompts that a run raises: the overwrite question with its rename box, the password and the
// next volume. Each is a modal dialog owned by the start dialog.
#pragma once
#include <windows.h>

#include <cstdint>

// The module whose dialog templates the prompts load; the shell sets it at start.
extern HINSTANCE gModuleInstance;

struct ReplaceChoice {
  enum Value : int { Yes = 1, No = 2, YesToAll = 3, Rename = 4, Cancel = 5, NoToAll = 6 };
};

// The overwrite question for the existing file named in the 1024-byte buffer, or reached by
// wideName when one is given (shown and looked up by it); writes the reply letter ('Y', 'N', 'R'
// with the new name in the buffer, 'C') or leaves it when no dialog can be shown. Yes to all and No
// to all set gReplaceAll and gSkipAll.
void AskOverwrite(char* reply, char* name, const wchar_t* wideName, uint64_t size, uint32_t dosTime);

// The password dialog for fileName; true for OK with what was typed (maybe nothing) in the buffer,
// false for Cancel or when the dialog cannot be shown.
bool AskPasswordDialog(const char* fileName, char* password, int size);

// The next-volume dialog over the 1024-byte name buffer: 1 for OK, 0 for Cancel.
int PromptNextVolume(char* name);

// The open-file picker: path (1024 bytes) is its starting name and receives the chosen file;
// wanted, when given, is offered as the first filter.
bool ChooseFile(HWND owner, const char* title, char* path, const char* wanted);

// The picker's filter list in a buffer of size bytes: the wanted name twice when it fits, then
// "All files" and "*"; each item and the list end with a terminator.
void BuildFileFilter(char* buffer, int size, const char* wanted, const char* allFilesText);

INT_PTR CALLBACK ReplaceFileDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The rename and next-volume dialogs, one procedure: a name typed over the caller's name buffer,
// taken whole or refused with a word.
INT_PTR CALLBACK NamePromptProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PasswordDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
