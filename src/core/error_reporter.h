// The process-wide keeper of the exit code, and the one place where the lower layers report a
// failure by its kind. Recoverable reports log a line and return; fatal ones end the process.
#pragma once
#include <cstdint>

struct ExitStatus {
  enum Value : int32_t {
    Completed = 0,
    NonFatal = 1,
    FatalFault = 2,
    ChecksumMismatch = 3,
    WriteFault = 5,
    OpenFault = 6,
    MemoryExhausted = 8,
    CreateFault = 9,
    Cancelled = 255,
  };
};

class ErrorReporter {
public:
  int32_t ExitCode = ExitStatus::Completed;

  void Reset();
  void RecordError(int32_t code);

  [[noreturn]] void Terminate(int32_t code);
  [[noreturn]] void Quit(int32_t code);

  void ShowOutOfMemory();
  [[noreturn]] void OutOfMemory();
  [[noreturn]] void CloseFailed(const char* fileName);
  void ShowReadFailed(const char* archiveName, const char* fileName);
  [[noreturn]] void ReadFailed(const char* fileName);
  void ShowWriteFailed(const char* archiveName, const char* fileName);
  [[noreturn]] void WriteFailed(const char* archiveName, const char* fileName);
  [[noreturn]] void SeekFailed(const char* fileName);
  void ShowOpenFailedIn(const char* archiveName, const char* fileName);
  void ShowOpenFailed(const char* fileName);
  void ShowCreateFailedIn(const char* archiveName, const char* fileName);
  void ShowCreateFailed(const char* fileName);
  bool OfferWriteRetry(const char* fileName);
  bool OfferReadRetry(const char* fileName);
};

extern ErrorReporter gErrorReporter;

// The Retry/Cancel question after a failed write; true for Retry.
using WriteRetryPrompt = bool (*)(const char* text, const char* caption);

// What the reports and the fatal end reach in the layers above the reporter: the message texts and
// the log, the clean-up of the open files, the shell's end of the run, the question whether to
// retry a failed write (the shell's box; a program without one installs NoWriteRetry, and tests
// their own answers, so that they never block on a modal box). Those layers install them at start;
// until then each ends the program at its first use (MissingHook).
struct ErrorReporterHooks {
  const char* (*LoadText)(unsigned id);
  void (*NotifyError)(const char* archiveName, const char* format, ...);
  void (*LogError)(const char* format, ...);
  void (*CloseFiles)();
  void (*FinishRun)();
  WriteRetryPrompt AskWriteRetry;
};
extern ErrorReporterHooks gErrorHooks;
extern const ErrorReporterHooks kUninstalledErrorHooks;

// The exit code of a program that used a hook it never installed; none of a run's codes.
constexpr int32_t kMissingHookExitCode = 70;

// Says on the standard error (and to a debugger) which hook was used before it was installed, and
// ends the process: a program that forgot to install its hooks would otherwise drop every report
// and, at a fatal end, neither delete partial files nor finish the run. Every hook that a higher
// layer installs starts as a function that calls this.
[[noreturn]] void MissingHook(const char* name);

// Builds the CRC table and clears the kept code: before the comment is read and before each run.
void ResetRunState();

// The answer of a program that has no box to ask in: a failed write is not retried.
bool NoWriteRetry(const char* text, const char* caption);
