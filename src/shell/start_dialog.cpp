#include "shell/start_dialog.h"

HWND gMainWindow = nullptr;
HWND gErrorBoxOwner = nullptr;

// Without a dialog the run is over as soon as it starts.
void RunStartDialog() {}

void FinishAfterFatal() {}
