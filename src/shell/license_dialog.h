// The licence dialog "LICENSEDLG".
#pragma once
#include <windows.h>

// Ends with 1 for Accept (or when the script has no licence text), 0 for Decline.
INT_PTR CALLBACK LicenseDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
