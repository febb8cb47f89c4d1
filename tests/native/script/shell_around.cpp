// The shell around the script in its native build: the process-wide values that commands set, and
// the work that the default actions of the commands name, which the native build never does (its
// callers install actions of their own).
#include <cstdlib>

#include "shell/delete_files.h"
#include "shell/saved_destination.h"
#include "shell/setup_programs.h"
#include "shell/sfx_main.h"
#include "shell/shortcuts.h"
#include "shell/temp_folder.h"
#include "ui/messages.h"

char gCommandArgs[kCommandArgsSize];
int32_t gSilentMode = SilentMode::Off;
bool gReplaceAll = false;
bool gSkipAll = false;

namespace {

[[noreturn]] void NotNative() { std::abort(); }

}  // namespace

void RunSetup(char*, bool) { NotNative(); }
void DeleteScriptFiles(const char*) { NotNative(); }
void CreateScriptShortcut(ScriptFields&) { NotNative(); }
void EnterTempFolder(HWND, const char*) { NotNative(); }
void LoadSavedDestination(char*) { NotNative(); }
