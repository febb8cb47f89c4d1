// The error reporter of native builds: there is no window to log to, so an allocation failure is
// written to the standard error and ends the process with the module's out-of-memory code.
#include "core/error_reporter.h"

#include <cstdio>
#include <cstdlib>

ErrorReporter gErrorReporter;

void ErrorReporter::OutOfMemory()
{
  ExitCode = ExitStatus::MemoryExhausted;
  std::fputs("error: Not enough memory\n", stderr);
  std::fflush(stderr);
  std::_Exit(ExitStatus::MemoryExhausted);
}
