// The process entry of the module.
#include <windows.h>

#include "shell/sfx_main.h"

namespace {

int ProgramEntry()
{
  SfxMain();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return ProgramEntry(); }
