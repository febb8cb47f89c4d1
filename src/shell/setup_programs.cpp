#include "shell/setup_programs.h"

// Stand-ins until the setup-program, shortcut and deletion work lands: the commands are parsed
// and their passes run, but nothing is started, created or deleted.
void RunSetup(char*, bool) {}

void DeleteScriptFiles(const char*) {}

void CreateScriptShortcut(ScriptFields&) {}
