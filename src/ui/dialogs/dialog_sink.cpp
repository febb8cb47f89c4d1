#include "ui/dialogs/dialog_sink.h"

#include <windows.h>

#include "ui/dialogs/log_pane.h"
#include "ui/dialogs/prompts.h"

namespace {

class WindowSink final : public UiSink {
public:
  void AddLine(const char* text, bool isError) override { AppendLog(isError, text); }

  void SetProgress(uint32_t total, uint32_t done) override { SetProgressBar(total, done); }

  // The log shows what led to a question before the question shows.
  void AskOverwrite(char* reply, char* name, const wchar_t* wideName, uint32_t dosTime, uint64_t size) override
  {
    FlushLog();
    ::AskOverwrite(reply, name, wideName, size, dosTime);
  }

  bool AskPassword(const char* fileName, char* password, int size) override
  {
    FlushLog();
    return AskPasswordDialog(fileName, password, size);
  }

  bool AskNextVolume(char* name) override
  {
    FlushLog();
    return PromptNextVolume(name) == 1;
  }

  void PumpOne() override
  {
    // The queue's status says whether anything waits without the yield and the second poll of the
    // window system that a peek into an empty queue makes under Wine.
    if (HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0)
      return;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
};

}  // namespace

UiSink& DialogSink()
{
  static WindowSink sink;
  return sink;
}
