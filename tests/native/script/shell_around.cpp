// The shell around the script in its native build: the process-wide values that commands set, the
// report of a name that cannot be written, and the work that the default actions of the commands
// name, which the native build never does (its callers install actions of their own).
#include <cstdlib>

#include "core/error_reporter.h"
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

// A name the script refuses is neither logged nor counted: the native build keeps no log and no
// exit code of a run.
void ErrorReporter::ShowCreateFailed(const char*) {}
void ErrorReporter::RecordError(int32_t) {}

void RunSetup(char*, bool) { NotNative(); }
void DeleteScriptFiles(const char*) { NotNative(); }
void CreateScriptShortcut(ScriptFields&) { NotNative(); }
void EnterTempFolder(HWND, const char*) { NotNative(); }
void LoadSavedDestination(char*) { NotNative(); }
