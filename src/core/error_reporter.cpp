/*
 * Keeps the run's exit code in gErrorReporter and turns each kind of failure into a report through
 * gErrorHooks. LoadText supplies the message format by id, and NotifyError or LogError shows it.
 * The fatal variants then call Terminate, which records the code, has the hooks close the open
 * files and finish the run, and exits. Until a higher layer overwrites gErrorHooks, each hook is a
 * placeholder, so the first report ends the process through MissingHook.
 */
#include "core/error_reporter.h"

#include <windows.h>

#include "core/charset.h"
#include "core/crc32.h"

void MissingHook(const char* name)
{
  // The 256-byte buffer and FormatTextCut cut an over-long name instead of overflowing.
  char text[256];
  FormatTextCut(text, sizeof(text), "%s was used before it was installed\r\n", name);
  OutputDebugStringA(text);
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  // A process without a console can have a null or invalid standard error handle; the write is
  // then skipped, and only the debugger output gets the text.
  if (errors && errors != INVALID_HANDLE_VALUE)
    WriteFile(errors, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
  ExitProcess(kMissingHookExitCode);
}

namespace {

// Each placeholder matches its hook's signature, and MissingHook never returns, so the
// placeholders that return a value need no return statement.
const char* TextsMissing(unsigned) { MissingHook("gErrorHooks.LoadText"); }
void ReportMissing(const char*, const char*, ...) { MissingHook("gErrorHooks.NotifyError"); }
void LogMissing(const char*, ...) { MissingHook("gErrorHooks.LogError"); }
void CloseFilesMissing() { MissingHook("gErrorHooks.CloseFiles"); }
void FinishRunMissing() { MissingHook("gErrorHooks.FinishRun"); }
bool AskWriteRetryMissing(const char*, const char*) { MissingHook("gErrorHooks.AskWriteRetry"); }

}  // namespace

ErrorReporter gErrorReporter;
constexpr ErrorReporterHooks kUninstalledErrorHooks = {TextsMissing, ReportMissing, LogMissing, CloseFilesMissing,
                                                       FinishRunMissing, AskWriteRetryMissing};
// Installing hooks overwrites this copy; kUninstalledErrorHooks itself keeps the placeholders.
ErrorReporterHooks gErrorHooks = kUninstalledErrorHooks;

bool NoWriteRetry(const char*, const char*) { return false; }

namespace {

// The string-table ids of the reports.
enum : unsigned {
  kTextOutOfMemory = 107,
  kTextOpenFailed = 109,
  kTextCreateFailed = 110,
  kTextWriteFailed = 116,
  kTextReadFailed = 117,
  kTextCloseFailed = 118,
  kTextErrorCaption = 126,
  kTextSeekFailed = 516,  // not in the table: a seek failure logs nothing
};

// The text for textId is used as the format and fileName as its argument. CloseFailed, ReadFailed,
// SeekFailed and the wrappers without "In" pass a null archiveName.
void Report(const char* archiveName, unsigned textId, const char* fileName)
{
  gErrorHooks.NotifyError(archiveName, gErrorHooks.LoadText(textId), fileName);
}

}  // namespace

void ErrorReporter::Reset() { ExitCode = ExitStatus::Completed; }

void ResetRunState()
{
  Crc32BuildTable();
  gErrorReporter.Reset();
}

// NonFatal and Cancelled replace only Completed, FatalFault replaces only Completed or NonFatal,
// and every other code replaces whatever is kept. For example, NonFatal then FatalFault keeps 2,
// FatalFault then NonFatal keeps 2, and Cancelled then FatalFault keeps 255.
void ErrorReporter::RecordError(int32_t code)
{
  switch (code) {
  case ExitStatus::NonFatal:
  case ExitStatus::Cancelled:
    if (ExitCode == ExitStatus::Completed)
      ExitCode = code;
    break;
  case ExitStatus::FatalFault:
    if (ExitCode == ExitStatus::Completed || ExitCode == ExitStatus::NonFatal)
      ExitCode = code;
    break;
  default:
    ExitCode = code;
    break;
  }
}

void ErrorReporter::Terminate(int32_t code)
{
  // The process exits with code as passed, whatever RecordError kept. CloseFiles runs before
  // FinishRun.
  RecordError(code);
  gErrorHooks.CloseFiles();
  gErrorHooks.FinishRun();
  ExitProcess(static_cast<UINT>(code));
}

void ErrorReporter::Quit(int32_t code) { Terminate(code); }

void ErrorReporter::ShowOutOfMemory() { gErrorHooks.LogError(gErrorHooks.LoadText(kTextOutOfMemory)); }

void ErrorReporter::OutOfMemory()
{
  // The out-of-memory text has no file name and goes to the log rather than through NotifyError.
  ShowOutOfMemory();
  Terminate(ExitStatus::MemoryExhausted);
}

void ErrorReporter::CloseFailed(const char* fileName)
{
  Report(nullptr, kTextCloseFailed, fileName);
  Terminate(ExitStatus::FatalFault);
}

void ErrorReporter::ShowReadFailed(const char* archiveName, const char* fileName)
{
  Report(archiveName, kTextReadFailed, fileName);
}

void ErrorReporter::ReadFailed(const char* fileName)
{
  ShowReadFailed(nullptr, fileName);
  Terminate(ExitStatus::FatalFault);
}

void ErrorReporter::ShowWriteFailed(const char* archiveName, const char* fileName)
{
  Report(archiveName, kTextWriteFailed, fileName);
}

void ErrorReporter::WriteFailed(const char* archiveName, const char* fileName)
{
  ShowWriteFailed(archiveName, fileName);
  Terminate(ExitStatus::WriteFault);
}

void ErrorReporter::SeekFailed(const char* fileName)
{
  Report(nullptr, kTextSeekFailed, fileName);
  Terminate(ExitStatus::FatalFault);
}

void ErrorReporter::ShowOpenFailedIn(const char* archiveName, const char* fileName)
{
  Report(archiveName, kTextOpenFailed, fileName);
}

void ErrorReporter::ShowOpenFailed(const char* fileName) { ShowOpenFailedIn(nullptr, fileName); }

void ErrorReporter::ShowCreateFailedIn(const char* archiveName, const char* fileName)
{
  Report(archiveName, kTextCreateFailed, fileName);
}

void ErrorReporter::ShowCreateFailed(const char* fileName) { ShowCreateFailedIn(nullptr, fileName); }

bool ErrorReporter::OfferWriteRetry(const char* fileName)
{
  char text[1024];
  // The write-failure text is formatted with the file name into 1024 bytes and cut when longer.
  FormatTextCut(text, sizeof(text), gErrorHooks.LoadText(kTextWriteFailed), fileName);
  // The thread's last error is saved around the prompt, because showing the question may change it
  // and the caller may still read the error of the failed write.
  DWORD lastError = GetLastError();
  bool retry = gErrorHooks.AskWriteRetry(text, gErrorHooks.LoadText(kTextErrorCaption));
  SetLastError(lastError);
  return retry;
}

bool ErrorReporter::OfferReadRetry(const char*) { return false; }
