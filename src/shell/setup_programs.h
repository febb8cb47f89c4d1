// Setup and Presetup programs, shortcuts and the deletion of files named by the script.
#pragma once
#include "shell/script.h"

// Runs one Setup (presetup false) or Presetup command; the command buffer (4096 bytes) may change.
void RunSetup(char* command, bool presetup);
// The work of one Delete command, relative to the current folder.
void DeleteScriptFiles(const char* value);
// The work of one Shortcut command from its six fields.
void CreateScriptShortcut(ScriptFields& fields);
