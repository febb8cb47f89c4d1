#include "shell/program_lookup.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/file_identity.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "fs/system_answer.h"
#include "fs/system_paths.h"
#include "shell/sfx_main.h"

namespace {

constexpr char kExe[] = ".exe";
// The longest value an environment variable can hold, its terminator included.
constexpr uint32_t kLongestVariable = 32767;

bool IsFile(const char* name)
{
  const uint32_t attributes = ReadAttributes(name, nullptr);
  return attributes != kInvalidAttributes && !IsFolderAttributes(attributes);
}

// name with ".exe" appended into out (kProgramPathSize bytes); false when it does not fit.
bool WithExe(const char* name, char* out)
{
  const size_t length = std::strlen(name);
  if (length + sizeof kExe > static_cast<size_t>(kProgramPathSize))
    return false;
  std::memcpy(out, name, length);
  std::memcpy(out + length, kExe, sizeof kExe);
  return true;
}

// The file as written, else with ".exe" added when it names nothing or a folder, else the folder.
bool FindAsWritten(const char* file, char* fullPath)
{
  const uint32_t attributes = ReadAttributes(file, nullptr);
  if (attributes != kInvalidAttributes && !IsFolderAttributes(attributes)) {
    ExpandFullPath(file, fullPath);
    return true;
  }
  char withExe[kProgramPathSize];
  if (WithExe(file, withExe) && PathExists(withExe, nullptr)) {
    ExpandFullPath(withExe, fullPath);
    return true;
  }
  if (attributes == kInvalidAttributes)
    return false;
  ExpandFullPath(file, fullPath);
  return true;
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

// A file of that name in the folder, as written or with ".exe" added.
bool FindInFolder(const char* folder, const char* name, char* fullPath)
{
  char candidate[kProgramPathSize];
  if (!JoinFolder(folder, name, candidate))
    return false;
  if (IsFile(candidate)) {
    lstrcpyA(fullPath, candidate);
    return true;
  }
  char withExe[kProgramPathSize];
  if (!WithExe(candidate, withExe) || !IsFile(withExe))
    return false;
  lstrcpyA(fullPath, withExe);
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

// A full path of a folder: a drive and its root, or a network share. Anything else depends on the
// current folder or drive.
bool IsFullFolderPath(const char* path)
{
  if (IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
    return true;
  return HasDriveLetter(path) && IsPathSeparator(path[2]);
}

// Each absolute folder of PATH but the self-extractor's own. Where that folder's identity cannot be
// read, no folder of PATH is taken.
bool FindOnPathVariable(const char* name, char* fullPath)
{
  char moduleFolder[kProgramPathSize];
  FileIdentity module;
  if (!ReadModuleFolder(moduleFolder) || !ReadIdentity(moduleFolder, nullptr, false, &module))
    return false;
  GrowArray<char> path;
  if (AskGrowing(&path, MAX_PATH, kLongestVariable, [](char* buffer, uint32_t size) {
        return static_cast<uint32_t>(GetEnvironmentVariableA("PATH", buffer, size));
      }) == 0)
    return false;
  for (const char* entry = path.Buffer; *entry;) {
    const char* end = entry;
    while (*end && *end != ';')
      ++end;
    const size_t length = static_cast<size_t>(end - entry);
    char folder[kProgramPathSize];
    FileIdentity identity;
    if (length > 0 && length < sizeof folder) {
      std::memcpy(folder, entry, length);
      folder[length] = 0;
      if (IsFullFolderPath(folder) && ReadIdentity(folder, nullptr, false, &identity) &&
          !SameFile(identity, module) && FindInFolder(folder, name, fullPath))
        return true;
    }
    entry = *end ? end + 1 : end;
  }
  return false;
}

bool FindOnSearchPath(const char* name, char* fullPath)
{
  char folder[kProgramPathSize];
  if (ReadSystemProgramFolder(folder, sizeof folder) && FindInFolder(folder, name, fullPath))
    return true;
  if (ReadWindowsFolder(folder, sizeof folder) && FindInFolder(folder, name, fullPath))
    return true;
  return FindOnPathVariable(name, fullPath);
}

bool HasFolderPart(const char* file)
{
  return FindNamePart(file) != file;
}

// A full path, a drive's path, a network path or an address such as "http://...": the system
// does not look for it in a list of folders.
bool IsGivenInFull(const char* file)
{
  return IsPathSeparator(file[0]) || gLeadBytes.FindChar(file, ':') != nullptr;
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
  if (FindAsWritten(file, fullPath))
    return ProgramPlace::FullPath;
  if (presetup)
    return ProgramPlace::None;
  if (!HasFolderPart(file) && FindOnSearchPath(file, fullPath))
    return ProgramPlace::FullPath;
  if (IsGivenInFull(file) || !MayLieBesideModule(file))
    return ProgramPlace::AsWritten;
  // The system's search would reach what lies beside the self-extractor: the file is named as
  // the destination's, which the system then reports missing.
  ExpandFullPath(file, fullPath);
  return IsFullFolderPath(fullPath) ? ProgramPlace::FullPath : ProgramPlace::None;
}
