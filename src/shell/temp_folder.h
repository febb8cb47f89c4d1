// The temporary folder of temporary-folder mode.
#pragma once
#include <windows.h>

#include "shell/script.h"

// The TempFolder pass work of a TempMode command: the temporary folder becomes the destination
// shown in the start dialog, after the question in the fields when one is given.
void EnterTempFolder(HWND window, ScriptFields& fields);

void RemoveTempFolder();
