// The Shortcut command: shell shortcuts in the programs menu, the start menu, the startup folder
// or on the desktop, made after the extraction.
#pragma once
#include "shell/script.h"

struct _ITEMIDLIST;

constexpr int kShortcutPathSize = 1024;

// The special folder (a CSIDL value) that the first character of a Shortcut's location field names.
int ShortcutFolderNumber(const char* location);

// Splits a Shortcut's target field into the target and its arguments (each kShortcutPathSize bytes):
// a quoted target ends at its closing quote; an unquoted one that names nothing is cut at the last
// space or '/' before which it names something that exists. False when a part does not fit.
bool SplitShortcutTarget(const char* field, char* target, char* arguments);

// The path of the shortcut file (kShortcutPathSize bytes) inside the special folder: the subfolder
// and the name (of field 4, else of the whole target field), with ".lnk" unless it ends so already.
// False when the subfolder would leave the special folder or the path does not fit.
bool MakeShortcutPath(const char* specialFolder, const char* subfolder, const char* nameField,
                      const char* targetField, char* path, char* folder);

// The file-system path of a shell special folder into path (kShortcutPathSize bytes), read whole
// in an ANSI form that leads to it (fs/system_paths.h). False, with path empty, when the folder has
// none; false, with path naming it with '?' for each character that the code page lacks, when no
// ANSI name reaches it.
bool ResolveSpecialFolder(char* path, int folderNumber);

// Where a special folder's item list comes from, replaceable in tests (the result an HRESULT).
struct SpecialFolderCalls {
  long(WINAPI* Locate)(HWND owner, int folderNumber, _ITEMIDLIST** items);
};
extern SpecialFolderCalls gSpecialFolderCalls;
extern const SpecialFolderCalls kSystemSpecialFolderCalls;

// Creates one shortcut file; description, icon and arguments may be null. False when it was not
// saved.
bool CreateShortcut(const char* target, const char* path, const char* description, const char* icon,
                    const char* arguments);

// The work of one Shortcut command from its six fields: location, target with arguments, subfolder,
// description, name and icon file.
void CreateScriptShortcut(ScriptFields& fields);
