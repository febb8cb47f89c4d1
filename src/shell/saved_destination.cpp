/*
 * Keeps one registry value per default path: SaveDestination writes the chosen destination under a
 * name derived from gDefaultPath, SaveEnteredFolder feeds it the current folder, and
 * LoadSavedDestination replaces a path with what was stored under that path's derived name.
 */
#include "shell/saved_destination.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "fs/system_paths.h"
#include "shell/script.h"

const char kSavedDestinationKey[] = "Software\\Orvant SFX";

void SaveDestination(const char* destination)
{
  // The temporary folder is gone once the run ends.
  if (!gSavePathWanted || !gDefaultPath[0] || gTempMode)
    return;
  char name[kSavedPathSize];
  // The value is named from the default path, not from the destination, so a later run with the
  // same default finds it.
  PathToValueName(gDefaultPath, name);
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // The length counts the terminator, so the REG_SZ value is stored with it.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 static_cast<DWORD>(lstrlenA(destination) + 1));
  RegCloseKey(key);
}

void SaveEnteredFolder()
{
  char folder[kSavedPathSize];
  if (ReadCurrentFolder(folder, kSavedPathSize))
    SaveDestination(folder);
}

void LoadSavedDestination(char* path)
{
  if (!gSavePathWanted)
    return;
  char name[kSavedPathSize];
  PathToValueName(path, name);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  char saved[kSavedPathSize];
  // Passed in as the buffer's capacity, returned as the bytes actually read.
  DWORD size = sizeof saved;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(saved), &size) == ERROR_SUCCESS) {
    // Whatever the value holds, the path keeps a terminator inside its buffer, and whole
    // characters.
    saved[size < sizeof saved ? size : sizeof saved - 1] = 0;
    saved[gLeadBytes.WholeLength(saved, std::strlen(saved))] = 0;
    // Copies at most kSavedPathSize - 1 characters plus a terminator, matching the caller's
    // 1024-byte path.
    lstrcpynA(path, saved, kSavedPathSize);
  }
  RegCloseKey(key);
}
