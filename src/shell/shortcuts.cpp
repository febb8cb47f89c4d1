/*
 * Turns the six fields of one Shortcut command into a shell shortcut file. CreateScriptShortcut
 * resolves the special folder from the location field and splits the target field into target and
 * arguments. It builds the .lnk path from the subfolder and name, creates the folders on that
 * path, saves the link through the shell's link object and tells the shell that the folder
 * changed. Every path part is length-checked against kShortcutPathSize, and a subfolder must stay
 * inside the special folder both as written and as a resolved full path.
 */
#include "shell/shortcuts.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/grow_array.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"

namespace {

// Copies count bytes of source and a terminator into target (kShortcutPathSize bytes).
bool CopyPart(char* target, const char* source, size_t count)
{
  // count must leave room for the terminator: of 1024 bytes, at most 1023 are copied.
  if (count >= static_cast<size_t>(kShortcutPathSize))
    return false;
  std::memcpy(target, source, count);
  target[count] = 0;
  return true;
}

bool CopyText(char* target, const char* source) { return CopyPart(target, source, std::strlen(source)); }

bool AppendText(char* path, const char* text)
{
  size_t length = std::strlen(path);
  size_t added = std::strlen(text);
  // The appended text and its terminator must fit; on failure path stays unchanged.
  if (length + added >= static_cast<size_t>(kShortcutPathSize))
    return false;
  std::memcpy(path + length, text, added + 1);
  return true;
}

// A subfolder is a relative path that goes down only.
bool IsPlainSubfolder(const char* subfolder)
{
  // Rejects a rooted path and a drive prefix such as "D:".
  if (IsPathSeparator(subfolder[0]) || (subfolder[0] != 0 && subfolder[1] == ':'))
    return false;
  const char* component = subfolder;
  for (const char* p = subfolder;; ++p) {
    if (*p == 0 || IsPathSeparator(*p)) {
      // Only a component that is exactly ".." goes up: "a\..\b" fails, while "..." or "a..b" pass.
      if (p - component == 2 && component[0] == '.' && component[1] == '.')
        return false;
      if (*p == 0)
        return true;
      component = p + 1;
    }
  }
}

// The file system may still read a path differently than it is written (trailing dots and spaces
// of a component): the full path must begin with the special folder itself.
bool StaysInside(const char* folder, const char* path)
{
  char full[kShortcutPathSize];
  char* namePart = nullptr;
  DWORD length = GetFullPathNameA(path, kShortcutPathSize, full, &namePart);
  size_t folderLength = std::strlen(folder);
  // A zero length is a failure, and a length of at least the buffer size means the full path did
  // not fit. The full path must also be longer than the special folder, which ends with a
  // backslash, and begin with it byte for byte.
  return length != 0 && length < static_cast<DWORD>(kShortcutPathSize) && length > folderLength &&
         std::memcmp(full, folder, folderLength) == 0;
}

// A special folder that no ANSI name reaches gets no shortcut under a look-alike name: the log
// names the shortcut that could not be made, with '?' for what the code page lacks.
void ReportUnreachableFolder(const char* special, ScriptFields& fields)
{
  char path[kShortcutPathSize];
  char folder[kShortcutPathSize];
  // When no shortcut path can be built, the special folder's own name is logged.
  if (!MakeShortcutPath(special, fields[2], fields[4], fields[1], path, folder))
    lstrcpynA(path, special, kShortcutPathSize);
  gErrorReporter.ShowCreateFailed(path);
  gErrorReporter.RecordError(ExitStatus::CreateFault);
}

}  // namespace

const SpecialFolderCalls kSystemSpecialFolderCalls = {SHGetSpecialFolderLocation};
SpecialFolderCalls gSpecialFolderCalls = kSystemSpecialFolderCalls;

int ShortcutFolderNumber(const char* location)
{
  // Only the first character counts, in any case: "Programs" and "p" both give the programs menu.
  // Anything else, an empty field too, means the desktop folder.
  switch (OemCharUpper(static_cast<uint8_t>(location[0]))) {
  case 'P':
    return CSIDL_PROGRAMS;
  case 'S':
    return CSIDL_STARTMENU;
  case 'T':
    return CSIDL_STARTUP;
  default:
    return CSIDL_DESKTOPDIRECTORY;
  }
}

bool SplitShortcutTarget(const char* field, char* target, char* arguments)
{
  arguments[0] = 0;
  if (field[0] == '"') {
    const char* start = field + 1;
    // The closing quote is found by whole characters, so a quote byte inside a double-byte
    // character does not end the target.
    const char* close = gLeadBytes.FindChar(start, '"');
    if (!close)
      return CopyText(target, start);
    // The arguments are all that follows the quote, leading space kept: "\"a b.exe\" /x" gives "a
    // b.exe" and " /x".
    return CopyPart(target, start, static_cast<size_t>(close - start)) && CopyText(arguments, close + 1);
  }

  if (!CopyText(target, field))
    return false;
  // A field that names an existing path as a whole has no arguments.
  if (PathExists(target, nullptr))
    return true;
  int cut = -1;
  // Each space or '/' is tried as the end of the target, and the last one before which something
  // exists wins. For "C:\Tools\app.exe -v", with the program present, the cut falls after
  // "app.exe".
  for (int i = 0; target[i]; ++i) {
    if (target[i] != ' ' && target[i] != '/')
      continue;
    char separator = target[i];
    target[i] = 0;
    if (PathExists(target, nullptr))
      cut = i;
    target[i] = separator;
  }
  // When no prefix exists, the whole field stays the target.
  if (cut < 0)
    return true;
  const char* rest = field + cut;
  // Spaces after the cut are dropped but a '/' is kept: "app.exe/x" gives the arguments "/x".
  if (*rest == ' ') {
    while (*rest == ' ')
      ++rest;
  }
  target[cut] = 0;
  return CopyText(arguments, rest);
}

bool MakeShortcutPath(const char* specialFolder, const char* subfolder, const char* nameField,
                      const char* targetField, char* path, char* folder)
{
  if (!CopyText(path, specialFolder) || !AppendBackslash(path, kShortcutPathSize))
    return false;
  char special[kShortcutPathSize];
  // The special folder with its backslash is kept for the check that the subfolder stays inside
  // it.
  std::strcpy(special, path);
  if (subfolder[0]) {
    if (!IsPlainSubfolder(subfolder) || !AppendText(path, subfolder) || !AppendBackslash(path, kShortcutPathSize) ||
        !StaysInside(special, path))
      return false;
  }
  // folder, with its trailing backslash, is the folder that the shell is told about after the
  // save.
  std::strcpy(folder, path);
  // Special folder "C:\Desktop", subfolder "Tools", an empty name and target field "C:\app.exe"
  // give "C:\Desktop\Tools\app.exe.lnk".
  if (!AppendText(path, FindNamePart(nameField[0] ? nameField : targetField)))
    return false;
  if (!HasExtension(path, "lnk") && !AppendText(path, ".lnk"))
    return false;
  return true;
}

bool ResolveSpecialFolder(char* path, int folderNumber)
{
  // Cleared first, so that a failure before the item list is read leaves path empty.
  path[0] = 0;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || !allocator)
    return false;
  LPITEMIDLIST items = nullptr;
  bool resolved = false;
  if (gSpecialFolderCalls.Locate(nullptr, folderNumber, &items) == S_OK && items) {
    resolved = ReadItemListPath(items, path, kShortcutPathSize);
    // The item list belongs to the shell allocator and is freed through it.
    allocator->Free(items);
  }
  allocator->Release();
  return resolved;
}

bool CreateShortcut(const char* target, const char* path, const char* description, const char* icon,
                    const char* arguments)
{
  // Each way out of this function pairs this call with OleUninitialize.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK ||
      !link) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description ? description : "");
  if (icon)
    link->SetIconLocation(icon, 0);
  if (arguments)
    link->SetArguments(arguments);
  // The working folder is the target's folder; a target without a folder part sets none.
  char folder[kShortcutPathSize];
  lstrcpynA(folder, target, kShortcutPathSize);
  CutNameFromPath(folder);
  if (folder[0])
    link->SetWorkingDirectory(folder);

  bool saved = false;
  IPersistFile* file = nullptr;
  if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file) {
    // Given a length of -1, the size counts the terminator.
    const int wideSize = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    GrowArray<wchar_t> widePath;
    if (wideSize > 0) {
      widePath.CreateSized(wideSize);
      // The link counts as saved only when the ANSI path converts and Save succeeds.
      saved = AnsiToWide(path, widePath.Buffer, wideSize) && SUCCEEDED(file->Save(widePath.Buffer, TRUE));
    }
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void CreateScriptShortcut(ScriptFields& fields)
{
  char special[kShortcutPathSize];
  if (!ResolveSpecialFolder(special, ShortcutFolderNumber(fields[0]))) {
    // Only a folder whose name no ANSI form reaches is logged; a folder that has no path is
    // skipped without a report.
    if (special[0])
      ReportUnreachableFolder(special, fields);
    return;
  }
  char target[kShortcutPathSize];
  char arguments[kShortcutPathSize];
  char path[kShortcutPathSize];
  char folder[kShortcutPathSize];
  if (!SplitShortcutTarget(fields[1], target, arguments) ||
      !MakeShortcutPath(special, fields[2], fields[4], fields[1], path, folder))
    return;
  char fullTarget[kShortcutPathSize];
  ExpandFullPath(target, fullTarget);
  // The folders on the path are created first, for a subfolder that does not exist yet.
  CreateFolderChain(path, nullptr, true);
  // Empty optional fields go in as null, so no icon or arguments are set and the description is
  // empty.
  CreateShortcut(fullTarget, path, fields[3][0] ? fields[3] : nullptr, fields[5][0] ? fields[5] : nullptr,
                 arguments[0] ? arguments : nullptr);
  // The shell is told that the folder changed, so an open view of it shows the new shortcut.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}
