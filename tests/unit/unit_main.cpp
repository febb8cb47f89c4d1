// The entry of the Windows test programs: the layers are wired as the module wires them at start.
#include <gtest/gtest.h>

#include "shell/sfx_main.h"

int main(int argc, char** argv)
{
  InstallShellHooks();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
