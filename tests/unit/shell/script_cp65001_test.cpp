// The script's readers under UTF-8 as the ANSI code page: this program runs under code page 65001,
// whose characters take up to four bytes while the system marks no lead byte.
#include "shell/script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "support/recording_sink.h"
#include "unit/shell/script_deletes.h"

namespace {

class ScriptCodePage65001Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(65001u, GetACP()) << "this program runs under code page 65001";
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
    ResetScriptState();
  }
  void TearDown() override
  {
    ResetScriptState();
    gLeadBytes = saved_;
  }
  LeadByteTable saved_;
};

// U+0939 DEVANAGARI LETTER HA, three bytes.
std::string Ha(int count)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "\xE0\xA4\xB9";
  return text;
}

// A line keeps 4095 bytes, a destination 1023: both cut before the character that does not fit.
TEST_F(ScriptCodePage65001Test, CutsKeepCharactersWhole)
{
  char line[kScriptLineSize];
  char value[kScriptLineSize];
  GetScriptLine(("Title=" + Ha(1400) + "\r\nnext").c_str(), line, value, nullptr);
  EXPECT_STREQ("Title", line);
  EXPECT_EQ(Ha(1363), value) << "4090 bytes of room";

  ProcessScript(nullptr, ("Path=.\\a" + Ha(400)).c_str(), ScriptPass::Texts);
  EXPECT_EQ("a" + Ha(340), gDefaultPath);

  // The gathered text stops at its limit, before the character that does not fit.
  std::string texts;
  while (texts.size() < static_cast<size_t>(kGatheredTextSize) + 8000)
    texts += "Text=" + Ha(1300) + "\r\n";
  ResetScriptState();
  ProcessScript(nullptr, texts.c_str(), ScriptPass::Texts);
  ASSERT_NE(nullptr, gScriptText);
  const std::string gathered = gScriptText;
  EXPECT_LT(gathered.size(), static_cast<size_t>(kGatheredTextSize));
  EXPECT_GE(gathered.size() + 3, static_cast<size_t>(kGatheredTextSize) - 1);
  EXPECT_EQ(Ha(1), gathered.substr(gathered.size() - 3));
}

// The system answers the expansion's length in characters and leaves a buffer that is too small
// without a terminator: 1400 characters (4200 bytes) do not fit a value of 4095.
TEST_F(ScriptCodePage65001Test, ValueThatDoesNotFitAfterExpansionIsDropped)
{
  struct Row {
    int characters;
    bool fits;
  };
  for (const Row& row : {Row{1365, true}, Row{1366, false}, Row{1400, false}}) {
    SetEnvironmentVariableA("ZEFHA", Ha(row.characters).c_str());
    char line[kScriptLineSize];
    char value[kScriptLineSize];
    GetScriptLine("Setup=%ZEFHA%", line, value, nullptr);
    EXPECT_STREQ(row.fits ? "Setup" : "", line) << row.characters;
    EXPECT_EQ(row.fits ? Ha(row.characters) : "", value) << row.characters;
  }
}

// UTF-8 writes every name: what a variable holds, and what a script stored in Unicode holds, is
// carried out. Only half a surrogate pair, which is no character, is refused.
TEST_F(ScriptCodePage65001Test, EveryNameIsWritten)
{
  SetEnvironmentVariableW(L"ZEFNAMES", L"na\u00efve\u65e5\U0001F600.txt");
  SetEnvironmentVariableW(L"ZEFHALF", L"a\xD800.txt");
  ScopedRecordingSink sink;
  EXPECT_EQ(std::vector<std::string>{"na\xC3\xAFve\xE6\x97\xA5\xF0\x9F\x98\x80.txt"},
            DeletedBy("Delete=%ZEFNAMES%\nDelete=%ZEFHALF%"));
  EXPECT_EQ("error: Cannot create a?.txt\n", sink->Joined());
  EXPECT_EQ(ExitStatus::CreateFault, gErrorReporter.ExitCode);
}

}  // namespace
