#include "shell/script.h"

char* gScript = nullptr;
int gScriptLength = 0;
bool gTempMode = false;

// No script is read yet: every pass finds nothing to do.
void ProcessScript(HWND, const char*, int) {}
