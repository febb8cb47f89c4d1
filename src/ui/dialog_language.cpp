#include "ui/dialog_language.h"

// Stand-in until dialog translation lands: every dialog opens as its template describes.
void ApplyDialogLanguage(HWND, UINT, const char*) {}
