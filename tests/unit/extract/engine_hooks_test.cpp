// The hooks of a program that reads archives without the shell, as the decoder benchmark does.
#include <windows.h>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "core/error_reporter.h"
#include "extract/engine_hooks.h"
#include "extract/extract_job.h"

// A failed write there is answered at once, neither by a box that nobody sees nor by the end that
// a missing hook makes.
TEST(EngineHooksDeathTest, TheEngineHooksAloneAnswerAFailedWriteWithoutRetry)
{
  EXPECT_EXIT(
      {
        gErrorHooks = kUninstalledErrorHooks;
        gArchiveReaderHooks = kUninstalledArchiveReaderHooks;
        InstallEngineHooks();
        ExitProcess(gErrorReporter.OfferWriteRetry("C:\\out\\big.bin") ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The report of a written file reaches whatever the program installed: nothing at all where only
// the engine's hooks are, and the end of a program that installed none.
TEST(EngineHooksDeathTest, AWrittenFileIsReportedOnlyToAnInstalledHook)
{
  EXPECT_EXIT(
      {
        gExtractJobHooks = kUninstalledExtractJobHooks;
        InstallEngineHooks();
        gExtractJobHooks.FileWritten(nullptr, "a.txt", nullptr);
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        gExtractJobHooks = kUninstalledExtractJobHooks;
        gExtractJobHooks.FileWritten(nullptr, "a.txt", nullptr);
      },
      ::testing::ExitedWithCode(kMissingHookExitCode), "gExtractJobHooks.FileWritten was used before it was installed");
}
