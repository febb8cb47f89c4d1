// The program from its entry to its exit code, and the process-wide values of the shell.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/dialogs/prompts.h"

class HtmlView;

struct SilentMode {
  enum Value : int32_t { Off = 0, Hidden = 1, Unattended = 2 };
};

constexpr int kCommandArgsSize = 1024;
constexpr int kModulePathSize = 1024;

extern char gCommandArgs[kCommandArgsSize];
extern bool gSilentSwitch;
extern int32_t gSilentMode;
extern char gModulePath[kModulePathSize];
// Whether the volumes of the module's archive follow the old numbering ("setup.z00") rather than
// the one in the name ("setup.part2.zef"): read from its main header with the comment.
extern bool gModuleOldNumbering;
extern HICON gIcon;
extern HBITMAP gBitmap;
extern HtmlView* gStartView;
extern HtmlView* gLicenseView;
extern IMalloc* gShellAllocator;

// Finds the arguments (everything from the first ' ' or '/' after the program name, cut to at most
// 1023 bytes before the first character that does not fit, empty when only spaces) and whether
// they hold the silent switch.
void ScanCommandLine(const char* commandLine, char* args, bool* switchSeen);

// The user-interface libraries held for the run.
struct UiLibraries {
  HMODULE RichEdit1 = nullptr;
  HMODULE RichEdit2 = nullptr;

  void Load();
  void Release();
};

// Connects every layer under the shell to what it reaches above it (the engine's hooks, the fatal
// end, the write-retry box, the log pane's view of the run); SfxMain calls it first.
void InstallShellHooks();

[[noreturn]] void SfxMain();
