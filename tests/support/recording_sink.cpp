/*
 * Records every log line and progress call of the UI callbacks and answers their prompts from
 * scripted values, counting how often each prompt is asked. ScopedRecordingSink first resets the
 * process-wide run state, logged-error count, replace-all and skip-all flags, password and error
 * reporter. It then installs its own sink, and hands null to SetUiSink when destroyed.
 */
#include "support/recording_sink.h"

#include <cstdio>
#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"

void RecordingSink::AddLine(const char* text, bool isError)
{
  Lines.push_back({text, isError});
  if (EchoToStderr) {
    std::fprintf(stderr, "%s%s\n", isError ? "error: " : "", text);
    std::fflush(stderr);
  }
}

void RecordingSink::SetProgress(uint32_t total, uint32_t done) { Progress.emplace_back(total, done); }

void RecordingSink::AskOverwrite(char* reply, char* name, const wchar_t*, uint32_t, uint64_t)
{
  ++OverwriteAsked;
  std::string next = "N";
  if (!OverwriteReplies.empty()) {
    next = OverwriteReplies.front();
    OverwriteReplies.pop_front();
  }
  *reply = next[0];
  // The name buffer holds 1024 bytes; the prompt takes a name that fits it whole.
  if (next[0] == 'R' && next.size() > 2) {
    // For a reply such as "R:newname", the text after the first two characters becomes the new
    // name.
    std::strncpy(name, next.c_str() + 2, 1023);
    name[1023] = 0;
  }
}

bool RecordingSink::AskPassword(const char*, char* password, int size)
{
  ++PasswordAsked;
  // A refusal stands for Cancel and leaves the buffer untouched. Otherwise the password is cut to
  // size-1 bytes and always terminated.
  if (!PasswordOk)
    return false;
  std::strncpy(password, Password.c_str(), static_cast<size_t>(size - 1));
  password[size - 1] = 0;
  return true;
}

bool RecordingSink::AskNextVolume(char*) { return NextVolumeOk; }

int RecordingSink::ErrorLines() const
{
  int n = 0;
  for (const Line& line : Lines)
    n += line.IsError ? 1 : 0;
  return n;
}

std::string RecordingSink::Joined() const
{
  std::string all;
  for (const Line& line : Lines)
    all += (line.IsError ? "error: " : "") + line.Text + "\n";
  return all;
}

ScopedRecordingSink::ScopedRecordingSink()
{
  gRunState = RunState::Running;
  gLoggedErrors = 0;
  gReplaceAll = gSkipAll = false;
  SecureWipe(gPassword, sizeof(gPassword));
  gErrorReporter.Reset();
  SetUiSink(&Sink);
}

ScopedRecordingSink::~ScopedRecordingSink()
{
  SetUiSink(nullptr);
  gRunState = RunState::Running;
}
