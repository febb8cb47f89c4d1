#include "shell/program_lookup.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/file_identity.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_paths.h"
#include "shell/extracted_programs.h"
#include "shell/program_forms.h"
#include "shell/sfx_main.h"

namespace {

bool IsFile(const char* name)
{
  const uint32_t attributes = ReadAttributes(name, nullptr);
  return attributes != kInvalidAttributes && !IsFolderAttributes(attributes);
}

// The first form of the name that names a file that take accepts, its full path into fullPath.
template <typename Take>
bool FindForm(const char* name, const ProgramForms& forms, char* fullPath, Take take)
{
  char candidate[kProgramPathSize];
  for (int i = 0; i < forms.Count(name); ++i) {
    if (forms.Form(name, i, candidate, sizeof candidate) && IsFile(candidate) && take(candidate)) {
      ExpandFullPath(candidate, fullPath);
      return true;
    }
  }
  return false;
}

// folder, '\' and name into out (kProgramPathSize bytes), the folder's own trailing separators
// dropped by whole characters; false when it does not fit.
bool JoinFolder(const char* folder, const char* name, char* out)
{
  size_t kept = 0;
  for (const char* p = folder; *p;) {
    const char* next = gLeadBytes.NextChar(p);
    if (next != p + 1 || !IsPathSeparator(*p))
      kept = static_cast<size_t>(next - folder);
    p = next;
  }
  const size_t nameLength = std::strlen(name);
  if (kept == 0 || kept + 1 + nameLength >= static_cast<size_t>(kProgramPathSize))
    return false;
  std::memmove(out, folder, kept);
  out[kept] = '\\';
  std::memcpy(out + kept + 1, name, nameLength + 1);
  return true;
}

// The folder that holds the self-extractor. False where it cannot be told.
bool ReadModuleFolder(char* folder)
{
  if (!gModulePath[0] || FindNamePart(gModulePath) == gModulePath)
    return false;
  lstrcpynA(folder, gModulePath, kProgramPathSize);
  CutNameFromPath(folder);
  return folder[0] != 0;
}

bool ReadModuleFolderIdentity(FileIdentity* identity)
{
  char folder[kProgramPathSize];
  return ReadModuleFolder(folder) && ReadIdentity(folder, nullptr, false, identity);
}

// Whether what the path names lies in the self-extractor's own folder, or may lie there as far as
// can be told. A folder that does not exist holds nothing.
bool MayLieInModuleFolder(const char* path)
{
  char folder[kProgramPathSize];
  ExpandFullPath(path, folder);
  CutNameFromPath(folder);
  FileIdentity identity;
  if (!ReadIdentity(folder, nullptr, false, &identity))
    return PathExists(folder, nullptr);
  FileIdentity module;
  return !ReadModuleFolderIdentity(&module) || SameFile(identity, module);
}

// Whether a file of the destination may be started: one in the self-extractor's own folder only
// where this run extracted it there, so never before the extraction (a Presetup).
bool MayTake(const char* file, bool presetup)
{
  return !MayLieInModuleFolder(file) || (!presetup && WasExtracted(file));
}

// The file in the current folder, the destination, in the first of its forms that may be started,
// else a folder of that name (which opens). refused tells whether a form was found that may not.
bool FindInDestination(const char* file, const ProgramForms& forms, bool presetup, bool* refused, char* fullPath)
{
  if (FindForm(file, forms, fullPath, [&](const char* candidate) {
        if (MayTake(candidate, presetup))
          return true;
        *refused = true;
        return false;
      }))
    return true;
  const uint32_t attributes = ReadAttributes(file, nullptr);
  if (attributes == kInvalidAttributes || !IsFolderAttributes(attributes))
    return false;
  ExpandFullPath(file, fullPath);
  return true;
}

bool FindInFolder(const char* folder, const char* name, const ProgramForms& forms, char* fullPath)
{
  char base[kProgramPathSize];
  return JoinFolder(folder, name, base) && FindForm(base, forms, fullPath, [](const char*) { return true; });
}

// A full path of a folder: a drive and its root, or a network share. Anything else depends on the
// current folder or drive.
bool IsFullFolderPath(const char* path)
{
  if (IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
    return true;
  return HasDriveLetter(path) && IsPathSeparator(path[2]);
}

// Each full folder of PATH but the self-extractor's own, in turn. An entry in double quotes is the
// folder between them, a ';' inside included; an entry without an exact ANSI form is passed over.
// Where the identity of the self-extractor's folder cannot be read, no folder of PATH is taken.
bool FindOnPathVariable(const char* name, const ProgramForms& forms, char* fullPath)
{
  FileIdentity module;
  GrowArray<wchar_t> path;
  if (!ReadModuleFolderIdentity(&module) || !ReadVariable("PATH", &path))
    return false;
  GrowArray<wchar_t> entry;
  entry.CreateSized(path.Count);
  for (const wchar_t* p = path.Buffer; *p;) {
    int length = 0;
    for (bool quoted = false; *p && (quoted || *p != L';'); ++p) {
      if (*p == L'"')
        quoted = !quoted;
      else
        entry[length++] = *p;
    }
    entry[length] = 0;
    if (*p)
      ++p;
    char folder[kProgramPathSize];
    FileIdentity identity;
    if (AnsiPathOf(entry.Buffer, folder, sizeof folder) && IsFullFolderPath(folder) &&
        ReadIdentity(folder, nullptr, false, &identity) && !SameFile(identity, module) &&
        FindInFolder(folder, name, forms, fullPath))
      return true;
  }
  return false;
}

bool FindOnSearchPath(const char* name, const ProgramForms& forms, char* fullPath)
{
  char folder[kProgramPathSize];
  if (ReadSystemProgramFolder(folder, sizeof folder) && FindInFolder(folder, name, forms, fullPath))
    return true;
  if (ReadWindowsFolder(folder, sizeof folder) && FindInFolder(folder, name, forms, fullPath))
    return true;
  return FindOnPathVariable(name, forms, fullPath);
}

bool HasFolderPart(const char* file)
{
  return FindNamePart(file) != file;
}

bool IsAsciiLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the system takes the name as it stands and looks for it in no folder: a path from a root
// ("\x", "\\server\share\x"), a path on a drive ("C:\x", "C:x"), or an address, whose scheme of a
// letter and then letters, digits, '+' or '-' ends in ':' ("http://...", "mailto:..."). A name
// that has a ':' anywhere else (a stream, "tool.exe:x") is looked for like any other.
bool IsNeverSearchedFor(const char* file)
{
  if (IsPathSeparator(file[0]) || HasDriveLetter(file))
    return true;
  const char* p = file;
  while (IsAsciiLetter(*p) || (p > file && ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-')))
    ++p;
  return *p == ':' && p - file >= 2;
}

// Whether the self-extractor's folder holds something that the system's search could take for
// the file: the name itself or the name with any extension. True where it cannot be told.
bool MayLieBesideModule(const char* file)
{
  char folder[kProgramPathSize];
  char candidate[kProgramPathSize];
  char pattern[kProgramPathSize];
  if (HasWildcards(file, nullptr) || !ReadModuleFolder(folder) || !JoinFolder(folder, file, candidate) ||
      lstrlenA(candidate) + 3 > kProgramPathSize)
    return true;
  if (PathExists(candidate, nullptr))
    return true;
  lstrcpyA(pattern, candidate);
  lstrcatA(pattern, ".*");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  FindClose(search);
  return true;
}

}  // namespace

ProgramPlace FindProgram(const char* file, bool presetup, char* fullPath)
{
  const ProgramForms forms;
  bool refused = false;
  if (FindInDestination(file, forms, presetup, &refused, fullPath))
    return ProgramPlace::FullPath;
  if (presetup)
    return ProgramPlace::None;
  if (!HasFolderPart(file) && FindOnSearchPath(file, forms, fullPath))
    return ProgramPlace::FullPath;
  // The system would start what this run may not, by any name that reaches it.
  if (refused)
    return ProgramPlace::None;
  if (IsNeverSearchedFor(file) || !MayLieBesideModule(file))
    return ProgramPlace::AsWritten;
  // The system's search would reach what lies beside the self-extractor: the file is named as the
  // destination's, which the system then reports missing. Where the destination is that folder,
  // the system would find it there too: nothing is started.
  ExpandFullPath(file, fullPath);
  return IsFullFolderPath(fullPath) && !MayLieInModuleFolder(fullPath) ? ProgramPlace::FullPath : ProgramPlace::None;
}
