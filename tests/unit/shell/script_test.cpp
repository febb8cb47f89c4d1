// The script interpreter as plain logic: script texts in, readers' results and command effects out.
#include "shell/script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "shell/sfx_main.h"
#include "support/recording_sink.h"
#include "ui/messages.h"
#include "unit/core/lead_byte_walks.h"
#include "unit/fs/double_byte_table.h"

namespace {

// A lead-byte table in force for one test, the one before put back at the end of the scope.
class CodePageScope {
public:
  explicit CodePageScope(const LeadByteTable& table) : saved_(gLeadBytes) { gLeadBytes = table; }
  ~CodePageScope() { gLeadBytes = saved_; }

private:
  LeadByteTable saved_;
};

std::string Line(const std::string& text, const char** next = nullptr, std::string* value = nullptr,
                 bool* equals = nullptr)
{
  static char line[kScriptLineSize];
  static char valueBuffer[kScriptLineSize];
  const char* position = GetScriptLine(text.c_str(), line, value ? valueBuffer : nullptr, equals);
  if (next)
    *next = position;
  if (value)
    *value = valueBuffer;
  return line;
}

// Every line of a text, as the line reader splits it.
std::vector<std::string> Lines(const char* text)
{
  std::vector<std::string> lines;
  static char line[kScriptLineSize];
  const char* p = text;
  while ((p = GetScriptLine(p, line, nullptr, nullptr)) != nullptr)
    lines.push_back(line);
  return lines;
}

TEST(ScriptLineTest, LineEnds)
{
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rXb", {"a", "b"}},  // a lone CR drops the character after it
      {"a\r", {"a"}},
      {"\n\nc", {"", "", "c"}},
      {"", {}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.lines, Lines(row.text)) << row.text;
}

TEST(ScriptLineTest, SplitsAtTheFirstEqualsAndExpandsTheValue)
{
  SetEnvironmentVariableA("ZEFTESTVAR", "C:\\Tools");
  struct Row {
    const char* text;
    const char* name;
    const char* value;
    bool equals;
  };
  const Row rows[] = {
      {"Path=C:\\App", "Path", "C:\\App", true},
      {"Text=a=b=c", "Text", "a=b=c", true},
      {"Text=", "Text", "", true},
      {"=value", "", "value", true},
      {"Text", "Text", "", false},
      {"Setup=%ZEFTESTVAR%\\run.exe %NOSUCHVAR%", "Setup", "C:\\Tools\\run.exe %NOSUCHVAR%", true},
      {"Path =x", "Path ", "x", true},
  };
  for (const Row& row : rows) {
    std::string value;
    bool equals = !row.equals;
    EXPECT_EQ(row.name, Line(row.text, nullptr, &value, &equals)) << row.text;
    EXPECT_EQ(row.value, value) << row.text;
    EXPECT_EQ(row.equals, equals) << row.text;
  }
}

// A line longer than its buffer is cut, and its tail is skipped rather than read as a new line.
TEST(ScriptLineTest, LongLineIsCutAndItsTailSkipped)
{
  std::string text = "Title=" + std::string(5000, 'a') + "Setup=evil.exe\nnext";
  const char* next = nullptr;
  std::string value;
  EXPECT_EQ("Title", Line(text, &next, &value));
  EXPECT_EQ(std::string(kScriptLineSize - 1 - 5, 'a'), value);
  ASSERT_NE(nullptr, next);
  EXPECT_STREQ("next", next);
}

// Under code page 932 (charsettest::DoubleByteTable) 0x83 0x5C is a character, while '=', CR and
// the end of the line cannot follow a lead byte.
TEST(ScriptLineTest, NameAndValueEndWithWholeCharacters)
{
  CodePageScope page(charsettest::DoubleByteTable());
  struct Row {
    std::string text;
    std::string name;
    std::string value;
  };
  const Row rows[] = {
      {"Title=ab\x83\x5C\r\nnext", "Title", "ab\x83\x5C"},
      {"Title=ab\x83\r\nnext", "Title", "ab"},
      {"Title\x83=ab", "", "ab"},  // a name that ends inside a character is no keyword
      {"Title\x83", "", ""},
      // The expansion would read a lone lead byte with the quote after it.
      {"TempMode=\"XQ\x83\", XC", "TempMode", "\"XQ\", XC"},
      {"Text=a\x83\x5C\x83,\x83", "Text", "a\x83\x5C,"},
  };
  for (const Row& row : rows) {
    std::string value;
    EXPECT_EQ(row.name, Line(row.text, nullptr, &value)) << row.text.substr(0, 12);
    EXPECT_EQ(row.value, value) << row.text.substr(0, 12);
  }
  EXPECT_EQ("ab", Line("ab\x83"));
}

// The first '=' after a line's room is full of a name that ends in a lead byte: the value, all past
// the room, is empty, and the name, which ends inside a character, is no command.
TEST(ScriptLineTest, ValueNeverStartsPastTheLinesEnd)
{
  CodePageScope page(charsettest::DoubleByteTable());
  char line[kScriptLineSize];
  char value[kScriptLineSize];
  std::memset(line, 'Z', sizeof line);
  const std::string text = std::string(4094, 'a') + "\x83=xyz\r\nnext";
  EXPECT_STREQ("next", GetScriptLine(text.c_str(), line, value, nullptr));
  EXPECT_STREQ("", line);
  EXPECT_STREQ("", value);
  EXPECT_STREQ("next", GetScriptLine(text.c_str(), line, nullptr, nullptr));
  EXPECT_EQ(std::string(4094, 'a'), line);
}

TEST(ScriptLineTest, ValueThatDoesNotFitAfterExpansionEmptiesTheName)
{
  std::string big(3000, 'x');
  SetEnvironmentVariableA("ZEFBIGVAR", big.c_str());
  std::string value;
  EXPECT_EQ("Setup", Line("Setup=%ZEFBIGVAR%", nullptr, &value));
  EXPECT_EQ(big, value);
  EXPECT_EQ("", Line("Setup=%ZEFBIGVAR%%ZEFBIGVAR%", nullptr, &value));
  EXPECT_EQ("", value);
}

std::vector<std::string> Fields(const char* value)
{
  std::vector<std::string> fields;
  static char field[kScriptLineSize];
  const char* p = value;
  while (p) {
    p = GetScriptField(p, field);
    if (p)
      fields.push_back(field);
  }
  return fields;
}

TEST(ScriptFieldTest, SplitsAtCommasOutsideQuotes)
{
  struct Row {
    const char* value;
    std::vector<std::string> fields;
  };
  const Row rows[] = {
      {"a, b", {"a", "b"}},
      {"a,\t b,c ", {"a", "b", "c "}},
      {" a", {" a"}},
      {"\"x,y\", z", {"x,y", "z"}},
      {"a\"\"b", {"a\"b"}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {"\"\",b", {"", "b"}},
      {"\"\"", {""}},
      {"a\"b", {"a\"b"}},  // a lone quote with none after it is a character
      {"a,,b", {"a", "", "b"}},
      {"", {}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.fields, Fields(row.value)) << row.value;

  // A quote or comma that is the second byte of a character splits nothing.
  DoubleByteTable page;
  const Row doubleByte[] = {
      {"\x95\",b\"", {"\x95\"", "b\""}},
      {"\x95,b,c", {"\x95,b", "c"}},
      {"\"\x95\"\",c", {"\x95\"", "c"}},
  };
  for (const Row& row : doubleByte)
    EXPECT_EQ(row.fields, Fields(row.value)) << row.value;

  // Where a quote or comma cannot follow a lead byte, the lead byte stands alone, and a field does
  // not end with it.
  CodePageScope page932(charsettest::DoubleByteTable());
  const Row alone[] = {
      {"\"XQ\x83\", XC", {"XQ", "XC"}},
      {"a\x83,b", {"a", "b"}},
      {"\x83\x5C\",\"b", {"\x83\x5C,b"}},  // 0x5C may follow a lead byte
  };
  for (const Row& row : alone)
    EXPECT_EQ(row.fields, Fields(row.value)) << row.value;
}

// A field holds 4095 bytes: it ends before the first character that does not fit, and nothing
// after that character is taken.
TEST(ScriptFieldTest, FieldEndsAtTheFirstCharacterThatDoesNotFit)
{
  DoubleByteTable page;
  const std::string a(4094, 'a');
  EXPECT_EQ(std::vector<std::string>({a, "next"}), Fields((a + "\x95\x41XYZ,next").c_str()));
  EXPECT_EQ(std::vector<std::string>({a + "X"}), Fields((a + "XYZ").c_str()));
  EXPECT_EQ(std::vector<std::string>({a}), Fields(("\"" + a + "\x95\x41\"\"\"").c_str()));
}

std::string Block(const std::string& text)
{
  char* block = ReadScriptBlock(text.c_str());
  EXPECT_NE(nullptr, block);
  std::string result = block ? block : "";
  MemFree(block);
  return result;
}

TEST(ScriptBlockTest, CollectsLinesUpToTheClosingBrace)
{
  struct Row {
    const char* text;
    const char* block;
  };
  const Row rows[] = {
      {"{\n  one  \ntwo\t\n}\nafter", "  one\r\ntwo\t\r\n"},
      {"{\n{\none\n{\n}", "one\r\n{\r\n"},  // '{' lines are skipped only before the first line
      {"one\r\n}rest\r\ntwo", "one\r\n"},
      {"one\ntwo", "one\r\ntwo\r\n"},  // no closing brace: up to the end
      {"}", ""},
      {"", ""},
      {"\n}", "\r\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.block, Block(row.text)) << row.text;
}

TEST(ScriptBlockTest, StopsGrowingAtItsLimitButReadsToTheBrace)
{
  std::string text;
  for (int i = 0; i < 70; ++i)
    text += std::string(998, 'a' + i % 26) + "\n";
  text += "}\nafter the block\n";
  std::string block = Block(text);
  EXPECT_EQ(static_cast<size_t>(kScriptBlockSize - 1), block.size());
  EXPECT_EQ(std::string(998, 'a') + "\r\n", block.substr(0, 1000));
  EXPECT_EQ(std::string::npos, block.find("after"));
}

TEST(ScriptCutTest, CutsKeepDoubleByteCharactersWhole)
{
  DoubleByteTable page;
  const std::string character = "\x95\x41";
  std::string chars;
  for (int i = 0; i < 2100; ++i)
    chars += character;

  // "Text" and the characters fill the line's 4095 bytes up to a lead byte.
  std::string value;
  EXPECT_EQ("Text", Line("Text=" + chars + "\nnext", nullptr, &value));
  EXPECT_EQ(chars.substr(0, 4090), value);

  // Lines of 1000 bytes and their line breaks fill the block's 65535 bytes up to a lead byte.
  std::string text;
  for (int i = 0; i < 70; ++i)
    text += chars.substr(0, 1000) + "\n";
  std::string block = Block(text + "}\n");
  EXPECT_EQ(static_cast<size_t>(kScriptBlockSize - 2), block.size());
  EXPECT_EQ(character, block.substr(block.size() - 2));
}

TEST(UnescapeTextTest, BackslashEscapes)
{
  struct Row {
    const char* text;
    const char* result;
  };
  const Row rows[] = {
      {"a\\nb", "a\nb"},
      {"a\\\\nb", "a\\nb"},
      {"C:\\dir", "C:\\dir"},
      {"end\\", "end\\"},
      {"\\\\\\n", "\\\n"},
  };
  auto check = [](const Row& row) {
    char text[64];
    lstrcpynA(text, row.text, sizeof(text));
    UnescapeText(text);
    EXPECT_STREQ(row.result, text) << row.text;
  };
  for (const Row& row : rows)
    check(row);

  // A backslash that is the second byte of a character starts no escape.
  DoubleByteTable page;
  const Row doubleByte[] = {
      {"\x95\\n", "\x95\\n"},
      {"\x95\\\\n", "\x95\\\n"},
      {"\x95\\\\\\", "\x95\\\\"},
      {"a\\n\x95", "a\n\x95"},
  };
  for (const Row& row : doubleByte)
    check(row);
}

// What the commands hand on, recorded as "pass:what".
std::vector<std::string> gCalls;
int gPass = 0;
const char* gProgramFiles = "C:\\Program Files";

std::string Prefix(const char* what) { return std::to_string(gPass) + ":" + what; }

std::string JoinFields(ScriptFields& fields)
{
  std::string joined;
  for (int i = 0; i < kScriptFieldCount; ++i)
    joined += (i ? "|" : "") + std::string(fields[i]);
  return joined;
}

const ScriptActions kRecordingActions = {
    [](char* command, bool presetup) { gCalls.push_back(Prefix(presetup ? "presetup " : "setup ") + command); },
    [](const char* value) { gCalls.push_back(Prefix("delete ") + value); },
    [](ScriptFields& fields) { gCalls.push_back(Prefix("shortcut ") + JoinFields(fields)); },
    [](HWND, const char* value) { gCalls.push_back(Prefix("temp ") + value); },
    [](char* path) { gCalls.push_back(Prefix("saved ") + path); },
    [](char* out, int size) {
      if (!gProgramFiles)
        return false;
      lstrcpynA(out, gProgramFiles, size);
      return true;
    },
};

class ScriptRun : public ::testing::Test {
protected:
  void SetUp() override
  {
    gScriptActions = kRecordingActions;
    ResetScriptState();
    gCalls.clear();
    gProgramFiles = "C:\\Program Files";
    gSilentMode = SilentMode::Off;
    gReplaceAll = gSkipAll = false;
  }
  void TearDown() override
  {
    ResetScriptState();
    gScriptActions = kDefaultScriptActions;
    gSilentMode = SilentMode::Off;
    gReplaceAll = gSkipAll = false;
  }

  // Runs the passes in the order of a run.
  void RunAll(const std::string& script)
  {
    for (int pass : {7, 0, 3, 1, 5, 2, 6, 4})
      Run(script, pass);
  }
  void Run(const std::string& script, int pass)
  {
    gPass = pass;
    ProcessScript(nullptr, script.c_str(), pass);
  }
  std::string Gathered() const { return gScriptText ? gScriptText : "(none)"; }
};

TEST_F(ScriptRun, EachCommandActsInItsPass)
{
  struct Row {
    const char* script;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"Setup=a.exe /q\nPresetup=b.exe", {"5:presetup b.exe", "4:setup a.exe /q"}},
      {"Delete=old\\*.dll", {"2:delete old\\*.dll"}},
      {"Shortcut=D, \"a, b.exe\", Sub, Desc, Name, i.ico", {"6:shortcut D|a, b.exe|Sub|Desc|Name|i.ico"}},
      {"Shortcut=P,app.exe", {"6:shortcut P|app.exe||||"}},
      {"TempMode=Extract to a temporary folder?,Setup", {"1:temp Extract to a temporary folder?,Setup"}},
      {"SETUP=x.exe\nsetup=y.exe", {"4:setup x.exe", "4:setup y.exe"}},
      {"Setup =x.exe\n Setup=x.exe\nSetup\nExtSign=abc\nUnknown=1", {"4:setup "}},
      // Block lines are command lines too.
      {"Text\n{\nSetup=x.exe\n}\nLicense\n{\nDelete=y\n}", {"2:delete y", "4:setup x.exe"}},
      {"Setup=", {"4:setup "}},
      {"", {}},
  };
  for (const Row& row : rows) {
    gCalls.clear();
    RunAll(row.script);
    EXPECT_EQ(row.calls, gCalls) << row.script;
    ResetScriptState();
  }
}

TEST_F(ScriptRun, SetupWithAValueTooLongAfterExpansionDoesNothing)
{
  SetEnvironmentVariableA("ZEFBIGVAR", std::string(3000, 'x').c_str());
  RunAll("Setup=%ZEFBIGVAR%%ZEFBIGVAR%\nSetup=ok.exe");
  EXPECT_EQ(std::vector<std::string>{"4:setup ok.exe"}, gCalls);
}

TEST_F(ScriptRun, TheTailOfALongLineIsNoCommand)
{
  RunAll("Title=" + std::string(4100, 'a') + "Setup=evil.exe\r\nSetup=good.exe");
  EXPECT_EQ(std::vector<std::string>{"4:setup good.exe"}, gCalls);
}

TEST_F(ScriptRun, TextsAreGatheredInTheTextsPass)
{
  struct Row {
    const char* script;
    const char* gathered;
  };
  const Row rows[] = {
      {"Text=Hello\nText=World", "Hello<br>World"},
      {"Text=\nText=x", "<br>x"},
      {"Text=", ""},
      {"Text\n{\n  line one  \nline two\n}\nText=end", "  line one\r\nline two\r\n<br>end"},
      {"Text\n{\nopen block", "open block\r\n"},
      {"text=%ZEFTESTVAR%", "C:\\Tools"},
      {"Title=no text", "(none)"},
  };
  SetEnvironmentVariableA("ZEFTESTVAR", "C:\\Tools");
  for (const Row& row : rows) {
    ResetScriptState();
    for (int pass : {7, 1, 2, 3, 4, 5, 6})
      Run(row.script, pass);
    EXPECT_EQ("(none)", Gathered()) << row.script;
    Run(row.script, ScriptPass::Texts);
    EXPECT_EQ(row.gathered, Gathered()) << row.script;
  }
}

TEST_F(ScriptRun, GatheredTextKeepsToItsLimit)
{
  const size_t limit = kGatheredTextSize - 1;
  const std::string a(4000, 'a');
  std::string chars;
  while (chars.size() < 4000)
    chars += "\x95\x41";
  // Sixteen Text lines of 4,000 bytes: 64,060 bytes with their separators.
  std::string sixteen;
  std::string joined;
  for (int i = 0; i < 16; ++i) {
    sixteen += "Text=" + a + "\n";
    joined += (i ? "<br>" : "") + a;
  }
  // A whole block of 60 KB: 60 lines of 1,022 bytes, each with its line break.
  std::string block = "Text\n{\n";
  std::string blockText;
  for (int i = 0; i < 60; ++i) {
    const std::string line(1022, static_cast<char>('a' + i % 26));
    block += line + "\n";
    blockText += line + "\r\n";
  }
  block += "}\n";
  struct Row {
    std::string script;
    std::string gathered;
  };
  const Row rows[] = {
      {block, blockText},
      {sixteen + "Text=x", joined + "<br>x"},
      {sixteen + "Text=" + a, joined + "<br>" + a.substr(0, limit - joined.size() - 4)},
      // The last one that fits ends the text: the next one adds no separator.
      {sixteen + "Text=" + std::string(1471, 'c') + "\nText=x", joined + "<br>" + std::string(1471, 'c')},
      {sixteen + "Text=" + chars, joined + "<br>" + chars.substr(0, 1470)},
      {block + block, blockText + "<br>" + blockText.substr(0, limit - blockText.size() - 4)},
  };
  DoubleByteTable page;
  for (const Row& row : rows) {
    ResetScriptState();
    Run(row.script, ScriptPass::Texts);
    // Compared whole, without printing tens of KB when they differ.
    EXPECT_EQ(row.gathered.size(), Gathered().size()) << row.script.substr(0, 20);
    EXPECT_TRUE(row.gathered == Gathered()) << row.script.substr(0, 20);
  }
}

// Each bare Text line gathers the rest of the script as its block: without a limit, the square of
// the script's size.
TEST_F(ScriptRun, BareTextLinesGatherNoMoreThanTheLimit)
{
  const size_t limit = kGatheredTextSize - 1;
  constexpr int kCount = 3000;
  std::string script;
  for (int i = 0; i < kCount; ++i)
    script += "Text\n";
  std::string joined;
  for (int i = 1; i < kCount && joined.size() <= limit; ++i) {
    joined += i > 1 ? "<br>" : "";
    for (int k = i; k < kCount; ++k)
      joined += "Text\r\n";
  }
  ResetScriptState();
  Run(script, ScriptPass::Texts);
  const std::string gathered = Gathered();
  // It stops once no separator fits.
  EXPECT_LE(gathered.size(), limit);
  EXPECT_GT(gathered.size(), limit - 4);
  EXPECT_TRUE(joined.compare(0, gathered.size(), gathered) == 0);
}

TEST_F(ScriptRun, LongPathIsCutAtAWholeCharacter)
{
  DoubleByteTable page;
  std::string chars;
  while (chars.size() < 1200)
    chars += "\x95\x41";
  struct Row {
    std::string script;
    std::string path;
  };
  const Row rows[] = {
      {"Path=.\\" + chars, chars.substr(0, 1022)},
      {"Path=C:\\x" + chars, "C:\\x" + chars.substr(0, 1018)},
      {"Path=x" + chars, "C:\\Program Files\\x" + chars.substr(0, 1004)},
  };
  for (const Row& row : rows) {
    ResetScriptState();
    gCalls.clear();
    Run(row.script, ScriptPass::Texts);
    EXPECT_EQ(row.path, gDefaultPath) << row.script.substr(0, 10);
    EXPECT_EQ(Prefix("saved ") + row.path, gCalls.back());
  }
}

TEST_F(ScriptRun, LicenseTextAndFlags)
{
  Run("License=Terms\n{\nline one\n}\nSavePath\nTempMode", ScriptPass::Setup);
  EXPECT_TRUE(gLicenseGiven);
  EXPECT_FALSE(gSavePathWanted);
  EXPECT_FALSE(gTempMode);
  EXPECT_EQ(nullptr, gLicenseText);

  Run("License=Terms\n{\nline one\n}\nLicense\n{\nsecond\n}", ScriptPass::LicenseText);
  ASSERT_NE(nullptr, gLicenseText);
  EXPECT_STREQ("second\r\n", gLicenseText);  // a later licence replaces an earlier one

  Run("SavePath\nTempMode", ScriptPass::Prepare);
  EXPECT_TRUE(gSavePathWanted);
  EXPECT_TRUE(gTempMode);
}

TEST_F(ScriptRun, SilentAndOverwriteAct)
{
  struct Row {
    const char* script;
    int startMode;
    std::vector<int> passes;
    int mode;
    bool replaceAll;
    bool skipAll;
  };
  const Row rows[] = {
      {"Silent=", 0, {0}, SilentMode::Unattended, false, false},
      {"Silent=yes", 0, {0}, SilentMode::Unattended, false, false},
      {"Silent=0", 2, {4}, SilentMode::Off, false, false},
      {"Silent=1", 0, {6}, SilentMode::Hidden, false, false},
      {"Silent=7", 0, {0}, 7, false, false},
      {"Silent=0", SilentMode::Hidden, {0}, SilentMode::Hidden, false, false},  // the switch wins
      {"Silent=1\nSilent=0", 0, {0}, SilentMode::Hidden, false, false},
      {"TempMode", 0, {7}, SilentMode::Unattended, false, false},
      {"TempMode", 0, {0}, SilentMode::Off, false, false},
      {"TempMode", 5, {7}, 5, false, false},
      {"TempMode\nSilent=0", 0, {7}, SilentMode::Off, false, false},
      {"Silent=0\nTempMode", 0, {7}, SilentMode::Unattended, false, false},
      {"Silent=0\nTempMode", 0, {7, 0}, SilentMode::Off, false, false},
      {"Overwrite=", 0, {2}, 0, true, false},
      {"Overwrite=1", 0, {2}, 0, true, false},
      {"Overwrite=2", 0, {2}, 0, false, true},
      {"Overwrite=1\nOverwrite=2", 0, {2}, 0, false, true},
      {"Overwrite=2\nOverwrite=0", 0, {2}, 0, false, false},
      {"Overwrite=2\nOverwrite=3", 0, {2}, 0, false, true},
  };
  for (const Row& row : rows) {
    gSilentMode = row.startMode;
    gReplaceAll = gSkipAll = false;
    for (int pass : row.passes)
      Run(row.script, pass);
    EXPECT_EQ(row.mode, gSilentMode) << row.script;
    EXPECT_EQ(row.replaceAll, gReplaceAll) << row.script;
    EXPECT_EQ(row.skipAll, gSkipAll) << row.script;
  }
}

TEST_F(ScriptRun, PathResolvesTheDefaultDestination)
{
  struct Row {
    const char* script;
    const char* programFiles;
    const char* path;
  };
  const Row rows[] = {
      {"Path=.\\Sub", "C:\\Program Files", "Sub"},
      {"Path=\\Apps\\Demo", "C:\\Program Files", "\\Apps\\Demo"},
      {"Path=D:Demo", "C:\\Program Files", "D:Demo"},
      {"path=C:\\App", "C:\\Program Files", "C:\\App"},
      {"Path=App", "C:\\Program Files", "C:\\Program Files\\App"},
      {"Path=App", "C:\\PF\\", "C:\\PF\\App"},
      {"Path=App", nullptr, "App"},
      {"Path=", "C:\\Program Files", "C:\\Program Files\\"},
      {"Path =C:\\App", "C:\\Program Files", ""},
      {"Path=.\\One\nPath=.\\Two", "C:\\Program Files", "Two"},
  };
  for (const Row& row : rows) {
    ResetScriptState();
    gCalls.clear();
    gProgramFiles = row.programFiles;
    Run(row.script, ScriptPass::Prepare);
    EXPECT_STREQ("", gDefaultPath) << row.script;
    Run(row.script, ScriptPass::Texts);
    EXPECT_STREQ(row.path, gDefaultPath) << row.script;
    if (row.path[0]) {
      EXPECT_EQ(Prefix("saved ") + row.path, gCalls.back()) << row.script;
    }
  }
}

// A character that the code page cannot write exactly reaches the script as the byte 0x1A (the
// comment's conversion writes it), or comes with the value of a variable. A command that names a
// file, a folder or a program with one is not carried out: it is logged as a name that cannot be
// created, with '?' for that character, and the run ends with exit code 9. A Setup program is
// logged in the last pass that has a log, the Shortcuts pass. Texts only shown show '?'.
TEST_F(ScriptRun, NamesThatTheCodePageCannotWriteAreRefused)
{
  SetEnvironmentVariableW(L"ZEFCJK", L"\u65e5\u672c");
  SetEnvironmentVariableW(L"ZEFTWIN", L"\uff46\uff4f\uff4f");  // fullwidth "foo"
  struct Row {
    const char* script;
    std::vector<std::string> calls;
    const char* logged;
  };
  const Row rows[] = {
      {"Delete=\x1A\x1A.txt\nDelete=ab.txt", {"2:delete ab.txt"}, "??.txt"},
      {"Delete=%ZEFTWIN%.txt", {}, "???.txt"},
      {"Presetup=%ZEFCJK%.exe /q", {}, "??.exe /q"},
      {"Setup=\x1A.exe", {}, "?.exe"},
      {"Setup=%ZEFTWIN%", {}, "???"},
      {"Shortcut=D, %ZEFTWIN%.exe", {}, "D, ???.exe"},
      {"Shortcut=\x1A, app.exe", {}, "?, app.exe"},
      {"Shortcut=D, app.exe, Sub\x1A", {}, "D, app.exe, Sub?"},
      {"Shortcut=D, app.exe, , , N\x1A", {}, "D, app.exe, , , N?"},
      {"Shortcut=D, app.exe, , , , \x1A.ico", {}, "D, app.exe, , , , ?.ico"},
      {"Shortcut=D, app.exe, , D\x1Asc", {"6:shortcut D|app.exe||D?sc||"}, nullptr},
      {"TempMode=Go\x1A@T%ZEFCJK%", {"1:temp Go?@T??"}, nullptr},
  };
  for (const Row& row : rows) {
    ScopedRecordingSink sink;
    gCalls.clear();
    RunAll(row.script);
    EXPECT_EQ(row.calls, gCalls) << row.script;
    EXPECT_EQ(row.logged ? "error: Cannot create " + std::string(row.logged) + "\n" : "", sink->Joined()) << row.script;
    EXPECT_EQ(row.logged ? ExitStatus::CreateFault : ExitStatus::Completed, gErrorReporter.ExitCode) << row.script;
    ResetScriptState();
  }
}

TEST_F(ScriptRun, ShownTextsShowACharacterTheCodePageCannotWriteAsAQuestionMark)
{
  SetEnvironmentVariableW(L"ZEFCJK", L"\u65e5\u672c");
  Run("Text=a\x1A\nText=%ZEFCJK%\nText\n{\nb\x1A\n}", ScriptPass::Texts);
  EXPECT_EQ("a?<br>?" "?<br>b?\r\n", Gathered());
  Run("License=L\x1A\n{\nc\x1A\n}", ScriptPass::LicenseText);
  ASSERT_NE(nullptr, gLicenseText);
  EXPECT_STREQ("c?\r\n", gLicenseText);
}

// Neither a look-alike nor the current folder: the destination shows '?' where it cannot be written,
// which names no folder, so Install stops with "folder is not accessible". Nothing is proposed from
// or saved under such a name.
TEST_F(ScriptRun, PathThatTheCodePageCannotWriteNamesNoFolder)
{
  SetEnvironmentVariableW(L"ZEFTWIN", L"\uff46\uff4f\uff4f");
  HWND parent = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND field = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(101), nullptr, nullptr);
  ASSERT_NE(nullptr, field);
  struct Row {
    const char* script;
    const char* programFiles;
    const char* shown;
  };
  const Row rows[] = {
      {"Path=.\\Caf\x1A", "C:\\Program Files", "Caf?"},
      {"Path=%ZEFTWIN%", "C:\\Program Files", "C:\\Program Files\\???"},
      {"Path=App", "C:\\Pro\x1A", "C:\\Pro?\\App"},
      {"Path=.\\One\nPath=\\T\x1Ao", "C:\\Program Files", "\\T?o"},
  };
  for (const Row& row : rows) {
    ResetScriptState();
    gCalls.clear();
    gProgramFiles = row.programFiles;
    gPass = ScriptPass::Texts;
    ProcessScript(parent, row.script, ScriptPass::Texts);
    char text[kDefaultPathSize];
    GetWindowTextA(field, text, sizeof text);
    EXPECT_STREQ(row.shown, text) << row.script;
    EXPECT_STREQ("", gDefaultPath) << row.script;
    for (const std::string& call : gCalls)
      EXPECT_EQ(std::string::npos, call.find(row.shown)) << row.script;
  }
  DestroyWindow(parent);
}

TEST_F(ScriptRun, ProgramFilesFolderComesFromTheRegistry)
{
  gScriptActions = kDefaultScriptActions;
  gScriptActions.LoadSavedDestination = [](char*) {};
  Run("Path=Demo", ScriptPass::Texts);
  EXPECT_STREQ("C:\\Program Files\\Demo", gDefaultPath);
}

TEST_F(ScriptRun, NoScriptDoesNothing)
{
  for (int pass = 0; pass < 8; ++pass)
    ProcessScript(nullptr, nullptr, pass);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(nullptr, gScriptText);
}

}  // namespace
