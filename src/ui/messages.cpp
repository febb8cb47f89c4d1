#include "ui/messages.h"

#include <windows.h>

#include <cstdarg>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "ui/language_block.h"
#include "ui/provisional_sink.h"

int32_t gRunState = RunState::Running;
int32_t gLoggedErrors = 0;
bool gReplaceAll = false;
bool gSkipAll = false;
char gPassword[128];
uint32_t gFirstTick = 0;
bool gFirstTickTaken = false;

namespace {

constexpr int kTextBufferCount = 8;
constexpr int kTextBufferSize = 256;
constexpr int kLineSize = 1024;  // a formatted line keeps at most 1023 bytes

char gTextBuffers[kTextBufferCount][kTextBufferSize];
int gTextIndex = 0;

UiSink* gSink = nullptr;

uint32_t SystemTicks() { return GetTickCount(); }

enum : unsigned { kTextExtracting = 101, kTextSkipping = 102 };

}  // namespace

TickSource gTickSource = SystemTicks;

uint32_t ReadTickCount() { return gTickSource(); }

void SetUiSink(UiSink* sink) { gSink = sink; }

UiSink* CurrentUiSink()
{
  if (!gSink)
    gSink = &ProvisionalSink();
  return gSink;
}

const char* LoadText(unsigned id)
{
  gTextIndex = (gTextIndex + 1) % kTextBufferCount;
  char* text = gTextBuffers[gTextIndex];
  text[0] = 0;
  if (LoadStringA(nullptr, id, text, kTextBufferSize) <= 0)
    text[0] = 0;
  gLanguageBlock.Translate(text, text, kTextBufferSize, nullptr, 's');
  return text;
}

void PumpOneMessage() { CurrentUiSink()->PumpOne(); }

void PumpIfDue()
{
  if (!gFirstTickTaken) {
    gFirstTick = ReadTickCount();
    gFirstTickTaken = true;
  }
  int32_t elapsed = static_cast<int32_t>(ReadTickCount() - gFirstTick);
  if (elapsed <= 100)
    return;
  if (gRunState != RunState::Running) {
    gErrorReporter.RecordError(ExitStatus::Cancelled);
    gErrorReporter.Quit(ExitStatus::Cancelled);
  }
  PumpOneMessage();
}

void NotifyError(const char*, const char* format, ...)
{
  if (gRunState != RunState::Running || !format || !*format)
    return;
  DWORD lastError = GetLastError();
  char message[kLineSize];
  va_list args;
  va_start(args, format);
  FormatTextCutV(message, sizeof(message), format, args);
  va_end(args);
  // The formatted text goes in as an argument, so a '%' in an inserted name is not read again.
  LogError("%s", message);
  if (lastError != 0)
    SetLastError(lastError);
}

void LogError(const char* format, ...)
{
  if (!format || !*format)
    return;
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  FormatTextCutV(line, sizeof(line), format, args);
  va_end(args);
  ++gLoggedErrors;
  CurrentUiSink()->AddLine(line, true);
}

void LogMessage(const char* text)
{
  char line[kLineSize];
  CopyTextCut(line, sizeof(line), text);
  CurrentUiSink()->AddLine(line, false);
}

void NotifyMessage(const char* text) { LogMessage(text); }

void FinishErrorNotice() {}

void FinishMessageNotice() {}

bool NotifyFileStart(const char* name, bool, bool, bool skipped)
{
  char line[kLineSize];
  FormatTextCut(line, sizeof(line), LoadText(skipped ? kTextSkipping : kTextExtracting), name);
  LogMessage(line);
  PumpOneMessage();
  return gRunState == RunState::Running;
}

void NotifyProgress(uint64_t total, uint64_t done, uint64_t, uint64_t)
{
  // Totals of 4 GiB and more keep their proportion instead of wrapping.
  while (total > 0xFFFFFFFFu || done > 0xFFFFFFFFu) {
    total >>= 1;
    done >>= 1;
  }
  CurrentUiSink()->SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(done));
  PumpOneMessage();
}

void ConfirmOverwrite(char* reply, char* name, const wchar_t* wideName, uint32_t dosTime, uint64_t size, bool)
{
  if (wideName && wideName[0] == 0)
    wideName = nullptr;
  if (gReplaceAll)
    *reply = kReplyReplace;
  else if (gSkipAll)
    *reply = kReplySkip;
  else
    CurrentUiSink()->AskOverwrite(reply, name, wideName, dosTime, size);
  // A file the user agreed to replace must not keep a read-only or hidden bit that would refuse it;
  // the ANSI name of a file reached by its wide name may be another file's.
  if (*reply == kReplyReplace) {
    if (wideName)
      SetFileAttributesW(wideName, 0);
    else
      SetFileAttributesA(name, 0);
  }
  else if (*reply == kReplyCancel)
    gRunState = RunState::CancelRequested;
}

bool RequestPassword(int, const char* fileName, char* password, int size)
{
  if (gPassword[0] == 0) {
    char typed[sizeof(gPassword)] = {};
    bool ok = CurrentUiSink()->AskPassword(fileName, typed, sizeof(typed));
    typed[sizeof(typed) - 1] = 0;
    // No entry can be opened with an empty password: OK on an empty field is a refusal, so that a
    // run leaving encrypted entries out never ends as a complete one.
    if (!ok || typed[0] == 0) {
      SecureWipe(typed, sizeof(typed));
      if (size > 0)
        SecureWipe(password, static_cast<size_t>(size));
      gRunState = RunState::CancelRequested;
      return false;
    }
    lstrcpynA(gPassword, typed, sizeof(gPassword));
    SecureWipe(typed, sizeof(typed));
  }
  if (size <= 0)
    return false;
  lstrcpynA(password, gPassword, size);
  return password[0] != 0;
}

bool RequestNextVolume(char* name) { return CurrentUiSink()->AskNextVolume(name); }
