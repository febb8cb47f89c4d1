// The setup script of the archive comment.
#pragma once
#include <windows.h>

struct ScriptPass {
  enum Value : int {
    Texts = 0,
    TempFolder = 1,
    DeleteFiles = 2,
    LicenseText = 3,
    Setup = 4,
    Presetup = 5,
    Shortcuts = 6,
    Prepare = 7,
  };
};

extern char* gScript;
extern int gScriptLength;
extern bool gTempMode;

void ProcessScript(HWND window, const char* script, int pass);
