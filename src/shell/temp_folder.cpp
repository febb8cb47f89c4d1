#include "shell/temp_folder.h"

// Stand-ins until temporary-folder mode lands: no folder is made, so none is removed.
void EnterTempFolder(HWND, ScriptFields&) {}

void RemoveTempFolder() {}
