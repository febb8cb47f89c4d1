// Translation, rescaling and text direction of the program's dialogs.
#pragma once
#include <windows.h>

// Every dialog procedure hands each message here first, with its template name.
void ApplyDialogLanguage(HWND window, UINT message, const char* dialogName);
