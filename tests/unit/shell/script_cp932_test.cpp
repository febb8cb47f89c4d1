// The script's readers under a double-byte code page: this program runs under the Japanese code
// page, with the lead-byte table the module fills at start.
#include "shell/script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "shell/temp_folder.h"
#include "support/recording_sink.h"
#include "unit/shell/script_deletes.h"

namespace {

class ScriptCodePage932Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page";
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
  }
  void TearDown() override { gLeadBytes = saved_; }
  LeadByteTable saved_;
};

std::string Pairs(int count)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "\x82\xA0";
  return text;
}

// The system answers the expansion's length in characters and leaves a buffer that is too small
// without a terminator: 2048 double-byte characters (4096 bytes) do not fit a value of 4095.
TEST_F(ScriptCodePage932Test, ValueThatDoesNotFitAfterExpansionIsDropped)
{
  struct Row {
    int characters;
    bool fits;
  };
  for (const Row& row : {Row{2047, true}, Row{2048, false}, Row{3000, false}}) {
    SetEnvironmentVariableA("ZEFPAIRS", Pairs(row.characters).c_str());
    char line[kScriptLineSize];
    char value[kScriptLineSize];
    GetScriptLine("Setup=%ZEFPAIRS%", line, value, nullptr);
    EXPECT_STREQ(row.fits ? "Setup" : "", line) << row.characters;
    EXPECT_EQ(row.fits ? Pairs(row.characters) : "", value) << row.characters;
  }
}

// '"' cannot follow a lead byte of this code page: the quote closes the question.
TEST_F(ScriptCodePage932Test, QuoteAfterALeadByteClosesTheTempModeQuestion)
{
  char question[kScriptLineSize];
  char caption[kScriptLineSize];
  SplitTempQuestion("\"XQ\x83\", XC", question, caption);
  EXPECT_STREQ("XQ", question);
  EXPECT_STREQ("XC", caption);
}

// This code page holds no 'ï': the system would turn "naïve.txt" into "naive.txt".
// A variable's value reaches the script as it is, a command that names a file the code page cannot
// write is not carried out, and a text only shown shows '?'.
TEST_F(ScriptCodePage932Test, VariablesAreNeverTurnedIntoLookAlikes)
{
  SetEnvironmentVariableW(L"ZEFNAIVE", L"na\u00efve.txt");
  SetEnvironmentVariableW(L"ZEFJAPAN", L"\u65e5\u672c.txt");
  ScopedRecordingSink sink;
  EXPECT_EQ(std::vector<std::string>{"\x93\xfa\x96\x7b.txt"}, DeletedBy("Delete=%ZEFNAIVE%\nDelete=%ZEFJAPAN%"));
  ResetScriptState();
  ProcessScript(nullptr, "Text=%ZEFNAIVE%", ScriptPass::Texts);
  EXPECT_EQ("error: Cannot create na?ve.txt\n", sink->Joined());
  EXPECT_EQ(ExitStatus::CreateFault, gErrorReporter.ExitCode);
  ASSERT_NE(nullptr, gScriptText);
  EXPECT_STREQ("na?ve.txt", gScriptText);
  ResetScriptState();
}

}  // namespace
