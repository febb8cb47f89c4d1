// Translation, rescaling and right-to-left layout of the program's dialogs from the translation
// block. Every dialog procedure hands each message here first, with its template name.
#pragma once
#include <windows.h>

// WM_SETFONT mirrors the dialog before its controls are created; WM_INITDIALOG translates the
// caption and the control texts of the template, applies the dialog's scale and moves the dialog
// wholly inside the work area of its monitor.
void ApplyDialogLanguage(HWND window, UINT message, const char* templateName);
