// The licence dialog "LICENSEDLG": the script's licence text with Accept and Decline.
#pragma once
#include <windows.h>

// Ends with 1 for Accept, at once and unseen when the script has no licence text; 0 for Decline,
// Escape and the close box.
INT_PTR CALLBACK LicenseDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
