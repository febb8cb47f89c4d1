// Temporary-folder mode: the archive is extracted into a fresh folder under the user's temporary
// folder, the Setup program runs from there, and the folder is removed at the end of the run.
#pragma once
#include <windows.h>

#include "shell/command_splits.h"

constexpr int kTempFolderSize = 1024;

// The question of a TempMode command was answered other than Yes.
extern bool gTempModeDeclined;
// The name prefix of temporary extraction folders.
extern const char gTempPrefix[];
// The full path of the folder that this run made; empty while it made none, or once the folder
// under that name is no longer the one made. Only this folder is ever entered and removed.
extern char gTempFolder[kTempFolderSize];

// Makes the first free folder "<temporary folder>ZefSFX<n>" into folder (kTempFolderSize bytes).
// False when none could be made; folder then holds the name that was tried, or the temporary
// folder with '?' for the characters that no ANSI name of it can hold.
bool MakeTempFolder(char* folder);

// The TempFolder pass work of a TempMode command: the temporary folder becomes the destination
// shown in the start dialog; a value asks the user first (not with the silent switch), and any
// answer but Yes cancels the run.
void EnterTempFolder(HWND window, const char* value);

// Whether the folder under the name gTempFolder is still the one that this run made (by its
// identity, read when it was made) and no link; with entered, also whether it is the current
// folder. A run extracts into its temporary folder and removes it only while it is.
bool TempFolderIsOwn(bool entered);

// Lets go of the folder under the name gTempFolder, which the end of the run then leaves alone.
void ForgetTempFolder();

// Removes the folder that this run made, with its content; nothing when it made none or the
// question was declined. A folder that is no longer the one made is left alone, with an error box
// and exit code 1.
void RemoveTempFolder();
