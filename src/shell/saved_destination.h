// The destination remembered in the current user's registry, one value per default destination of
// the script, so that the next run of a self-extractor with the same default offers it again.
#pragma once
#include "shell/command_splits.h"

constexpr int kSavedPathSize = 1024;

// The key under HKEY_CURRENT_USER that holds the saved destinations.
extern const char kSavedDestinationKey[];

// Stores the destination under the name of the script's default destination, when the script
// asks for it (SavePath and Path) and the destination is not a temporary folder (TempMode).
void SaveDestination(const char* destination);
// Stores the folder that Install has entered, the current folder, in full: a destination typed
// relative would lead elsewhere when read back in another folder. A folder whose name the ANSI
// code page cannot hold is stored by the form that leads to it (short names), or not at all: its
// best-fit name would lead to another folder.
void SaveEnteredFolder();
// Replaces the path (1024 bytes), in place, by the destination saved under its name, when the
// script asks for it. The value read keeps to whole characters.
void LoadSavedDestination(char* path);
