// Raises the windowed prompts of a run on their own, for the GUI driver to answer, and prints
// what each call gave back.
//
//   prompt_host.exe nextvol NAME             "nextvol RESULT NAME" (RESULT 1 for OK, 0 for Cancel)
//   prompt_host.exe overwrite NAME SIZE N    N overwrite questions: "overwrite LETTER NAME" each
//   prompt_host.exe password FILE N          N password requests: "password RESULT PASSWORD" each,
//                                            " cancel" added when the request asked to end the run
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/charset.h"
#include "shell/sfx_main.h"
#include "ui/dialogs/dialog_sink.h"
#include "ui/messages.h"

int main(int argc, char** argv)
{
  if (argc < 3)
    return 2;
  InstallShellHooks();
  gLeadBytes.Fill();
  gModuleInstance = GetModuleHandleA(nullptr);
  SetUiSink(&DialogSink());
  const char* kind = argv[1];
  char name[1024];
  lstrcpynA(name, argv[2], sizeof(name));

  if (std::strcmp(kind, "nextvol") == 0) {
    bool ok = RequestNextVolume(name);
    std::printf("nextvol %d %s\n", ok ? 1 : 0, name);
  } else if (std::strcmp(kind, "overwrite") == 0 && argc >= 5) {
    uint64_t size = std::strtoull(argv[3], nullptr, 10);
    for (int i = std::atoi(argv[4]); i > 0; --i) {
      char reply = '?';
      lstrcpynA(name, argv[2], sizeof(name));
      // 2024-05-17 10:30:00 as a DOS date and time.
      ConfirmOverwrite(&reply, name, nullptr, 0x58B153C0u, size, false);
      std::printf("overwrite %c %s\n", reply, name);
      std::fflush(stdout);
    }
  } else if (std::strcmp(kind, "password") == 0 && argc >= 4) {
    for (int i = std::atoi(argv[3]); i > 0; --i) {
      char password[128];
      bool ok = RequestPassword(1, name, password, sizeof(password));
      // A refusal asks for the run's end; the next request starts from a running state again.
      std::printf("password %d %s%s\n", ok ? 1 : 0, password,
                  gRunState == RunState::Running ? "" : " cancel");
      gRunState = RunState::Running;
      std::fflush(stdout);
    }
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
