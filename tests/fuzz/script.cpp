// Any bytes as the setup script: the line and field readers and the unescaping over every line and
// the block reader over the whole script, each into a buffer of exactly its size, then every pass
// of the interpreter with the work of the commands replaced by the splits that work makes (the
// Setup command, the TempMode question, the saved destination's value name) and checks of what
// they give. Every buffer stays terminated inside its size, every position moves forward inside
// the text, and every text handed on, the "ProgramFilesDir" folder read included, ends where the
// system's reading of the code page ends it.
//
// Input: one byte of options, then the script up to its first NUL. Options: bits 0-1 the code
// page (single-byte, double-byte like 932, UTF-8, double-byte taking any second byte); bits 2-3 the
// "ProgramFilesDir" value (missing, ordinary, filling the whole read without a terminator, ending
// in a lead byte); bits 4-5 the arguments of the command line (none, a switch, a long text, one
// that starts with a space).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/charset.h"
#include "core/memory.h"
#include "native/script/system_calls.h"
#include "shell/command_splits.h"
#include "shell/saved_destination.h"
#include "shell/script.h"
#include "shell/sfx_main.h"
#include "support/fuzz_check.h"

namespace {

void UseCodePage(int page)
{
  LeadByteTable table{};
  table.Multibyte = page != 0;
  table.Utf8 = page == 2;
  for (int c = 0x80; c < 0x100; ++c) {
    if (page == 1 || page == 3)
      table.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    else if (page == 2)
      table.IsLead[c] = c >= 0xC2 && c <= 0xF4;
  }
  for (int c = 0; page == 1 && c < 0x100; ++c)
    table.NotTrail[c] = c < 0x40 || c == 0x7F || c > 0xFC;
  gLeadBytes = table;
}

void UseProgramFilesValue(int kind)
{
  switch (kind) {
  case 0:
    standin::SetProgramFilesAbsent();
    break;
  case 1:
    standin::SetProgramFilesValue(std::string("C:\\Program Files", 17));
    break;
  case 2:
    standin::SetProgramFilesValue(std::string(kDefaultPathSize, 'p'));
    break;
  default:
    standin::SetProgramFilesValue("C:\\Programs\x83");
    break;
  }
}

void UseCommandArgs(int kind)
{
  const std::string args[] = {"", "/s", std::string(kCommandArgsSize - 1, 'x'), " -q \"a b\""};
  std::strcpy(gCommandArgs, args[kind].c_str());
}

void UseEnvironment()
{
  standin::ClearVariables();
  standin::SetVariable("sfxname", "C:\\Downloads\\setup.exe");
  standin::SetVariable("short", "ab");
  standin::SetVariable("wide", std::string(3000, 'w'));
  std::string pairs;
  while (pairs.size() < 4096)
    pairs += "\x82\xA0";
  standin::SetVariable("pairs", pairs);
  std::string ha;
  while (ha.size() < 4200)
    ha += "\xE0\xA4\xB9";
  standin::SetVariable("ha", ha);
}

// Whether the system reads a text up to its terminator and no further: under a double-byte code
// page no lead byte stands right before the terminator; in UTF-8 no first byte of a sequence
// (C2-F4) announces more bytes than come before the terminator, valid or not, as the system's
// decoder reads them. (A text split at a space may end in a broken sequence, whose bytes the
// system shows as they are.)
bool EndsSafely(const char* text, size_t length)
{
  if (!gLeadBytes.Utf8) {
    const char* p = text;
    while (p + 1 < text + length)
      p = gLeadBytes.NextChar(p);
    return length == 0 || p == text + length || !gLeadBytes.IsLead[static_cast<uint8_t>(*p)];
  }
  for (size_t i = length >= 2 ? length - 2 : 0; i < length; ++i) {
    const uint8_t first = static_cast<uint8_t>(text[i]);
    const size_t announced = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    if (first >= 0xC2 && first <= 0xF4 && i + announced > length)
      return false;
  }
  return true;
}

// A terminator inside the first size bytes, and a text that the system reads no further.
void CheckText(const char* buffer, size_t size)
{
  const char* end = static_cast<const char*>(std::memchr(buffer, 0, size));
  FUZZ_CHECK(end != nullptr);
  FUZZ_CHECK(EndsSafely(buffer, static_cast<size_t>(end - buffer)));
}

using Buffer = std::unique_ptr<char[]>;

// No byte of a value opens a character that is not whole: the expansion reads the system's way.
void CheckWholeThroughout(const char* value)
{
  std::string copy = value;
  FUZZ_CHECK(gLeadBytes.KeepWholeCharacters(&copy[0], copy.size()) == copy.size());
}

Buffer NewBuffer(size_t size) { return Buffer(new char[size]); }

void ReadBlock(const char* position)
{
  char* block = ReadScriptBlock(position);
  if (!block)
    return;
  CheckText(block, kScriptBlockSize);
  MemFree(block);
}

// The six fields of a value, as the interpreter splits it.
void ReadFields(const char* value)
{
  const char* end = value + std::strlen(value);
  Buffer field = NewBuffer(kScriptLineSize);
  const char* position = value;
  for (int i = 0; i < kScriptFieldCount && position; ++i) {
    const char* next = GetScriptField(position, field.get());
    CheckText(field.get(), kScriptLineSize);
    FUZZ_CHECK(!next || (next > position && next <= end));
    position = next;
  }
}

void Unescape(char* text)
{
  const size_t length = std::strlen(text);
  UnescapeText(text);
  CheckText(text, length + 1);
}

void UnescapeCopy(const char* value)
{
  const size_t length = std::strlen(value);
  Buffer copy = NewBuffer(length + 1);
  std::memcpy(copy.get(), value, length + 1);
  Unescape(copy.get());
}

// Every line twice, as commands read it (name and value) and as blocks read it (the whole line).
void ReadEveryLine(const char* script)
{
  const char* end = script + std::strlen(script);
  Buffer line = NewBuffer(kScriptLineSize);
  Buffer value = NewBuffer(kScriptLineSize);
  Buffer whole = NewBuffer(kScriptLineSize);
  const char* position = script;
  bool equals = false;
  while (const char* next = GetScriptLine(position, line.get(), value.get(), &equals)) {
    FUZZ_CHECK(next > position && next <= end);
    CheckText(line.get(), kScriptLineSize);
    CheckText(value.get(), kScriptLineSize);
    CheckWholeThroughout(value.get());
    FUZZ_CHECK(GetScriptLine(position, whole.get(), nullptr, nullptr) == next);
    CheckText(whole.get(), kScriptLineSize);
    ReadFields(value.get());
    UnescapeCopy(value.get());
    position = next;
  }
}

bool Inside(const char* p, const char* buffer, size_t size) { return p >= buffer && p < buffer + size; }

// As the launch does: the value is copied into a buffer with room for the command line's arguments,
// which the split appends.
void SplitSetup(char* value, bool)
{
  CheckText(value, kScriptLineSize);
  Buffer copy = NewBuffer(kSetupCommandSize);
  char* command = copy.get();
  CopyTextCut(command, kSetupCommandSize, value);
  SetupCommand split;
  if (!SplitSetupCommand(command, &split))
    return;
  CheckText(command, kSetupCommandSize);
  FUZZ_CHECK(Inside(split.File, command, kSetupCommandSize) && split.Written == command);
  CheckText(split.File, kSetupCommandSize - static_cast<size_t>(split.File - command));
  if (split.Parameters) {
    FUZZ_CHECK(Inside(split.Parameters, command, kSetupCommandSize));
    CheckText(split.Parameters, kSetupCommandSize - static_cast<size_t>(split.Parameters - command));
  }
}

void SplitQuestion(HWND, const char* value)
{
  CheckText(value, kScriptLineSize);
  Buffer question = NewBuffer(kScriptLineSize);
  Buffer caption = NewBuffer(kScriptLineSize);
  SplitTempQuestion(value, question.get(), caption.get());
  CheckText(question.get(), kScriptLineSize);
  CheckText(caption.get(), kScriptLineSize);
  Unescape(question.get());
}

void NameSavedValue(char* path)
{
  CheckText(path, kDefaultPathSize);
  Buffer name = NewBuffer(kSavedPathSize);
  PathToValueName(path, name.get());
  CheckText(name.get(), kSavedPathSize);
}

// The folder read ends with a whole character: a lead byte left at its end would take the
// separator appended after it as its second byte.
bool ReadProgramFilesDir(char* out, int size)
{
  const bool read = kDefaultScriptActions.ReadProgramFilesDir(out, size);
  CheckText(out, static_cast<size_t>(size));
  return read;
}

const ScriptActions kSplittingActions = {
    SplitSetup,
    [](const char* value) { CheckText(value, kScriptLineSize); },
    [](ScriptFields& fields) {
      for (const char* field : fields)
        CheckText(field, kScriptLineSize);
    },
    SplitQuestion,
    NameSavedValue,
    ReadProgramFilesDir,
};

void RunEveryPass(const char* script)
{
  gScriptActions = kSplittingActions;
  ResetScriptState();
  standin::gWindowTextCheck = [](const char* text) { CheckText(text, kScriptBlockSize); };
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x100));
  for (int pass : {ScriptPass::Prepare, ScriptPass::Texts, ScriptPass::LicenseText, ScriptPass::TempFolder,
                   ScriptPass::Presetup, ScriptPass::DeleteFiles, ScriptPass::Shortcuts, ScriptPass::Setup})
    ProcessScript(pass == ScriptPass::Setup ? nullptr : window, script, pass);
  if (gScriptText)
    CheckText(gScriptText, kGatheredTextSize);
  if (gLicenseText)
    CheckText(gLicenseText, kScriptBlockSize);
  CheckText(gDefaultPath, kDefaultPathSize);
  standin::gWindowTextCheck = nullptr;
  ResetScriptState();
  gScriptActions = kDefaultScriptActions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const uint8_t options = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = strnlen(text, size - 1);
  Buffer script = NewBuffer(length + 1);
  std::memcpy(script.get(), text, length);
  script[length] = 0;

  const LeadByteTable saved = gLeadBytes;
  UseCodePage(options & 3);
  UseProgramFilesValue((options >> 2) & 3);
  UseCommandArgs((options >> 4) & 3);
  UseEnvironment();
  ReadEveryLine(script.get());
  // The whole script as one block, once: a block read after every line would read a long script
  // over and over. The passes read the blocks that follow Text and License commands.
  ReadBlock(script.get());
  RunEveryPass(script.get());
  gLeadBytes = saved;
  return 0;
}
