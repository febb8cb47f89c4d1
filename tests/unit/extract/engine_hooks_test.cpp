// The hooks of a program that reads archives without the shell, as the decoder benchmark does.
#include <windows.h>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "core/error_reporter.h"
#include "extract/engine_hooks.h"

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
