/*
 * Implements the provisional UiSink: log lines go to standard output, error lines get a prefix,
 * progress is ignored and every prompt is declined; ProvisionalSink hands out one shared instance.
 */
#include "ui/provisional_sink.h"

#include <windows.h>

namespace {

void WriteOut(const char* text)
{
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

class StreamSink final : public UiSink {
public:
  void AddLine(const char* text, bool isError) override
  {
    if (isError)
      WriteOut("error: ");
    WriteOut(text);
    WriteOut("\n");
  }

  void SetProgress(uint32_t, uint32_t) override {}

  void AskOverwrite(char* reply, char*, const wchar_t*, uint32_t, uint64_t) override { *reply = kReplySkip; }

  bool AskPassword(const char*, char*, int) override { return false; }

  bool AskNextVolume(char*) override { return false; }

  void PumpOne() override
  {
    MSG msg;
    // Peeking first means GetMessageA runs only when a message is already waiting, so a pump never
    // waits; a result of 0 (WM_QUIT) or -1 is not dispatched.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
};

}  // namespace

UiSink& ProvisionalSink()
{
  // Built on first use and then shared by every caller.
  static StreamSink sink;
  return sink;
}
