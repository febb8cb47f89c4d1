// Any bytes as the setup script: the line, field and block readers and the unescaping over every
// line, each into a buffer of exactly its size, then every pass of the interpreter with the work of
// the commands replaced by checks of what they are handed. Every buffer stays terminated inside its
// size and every position moves forward inside the text.
//
// Input: one byte of options, then the script up to its first NUL. Options: bit 0 a double-byte
// code page; bits 2-3 the "ProgramFilesDir" value (missing, ordinary, filling the whole read
// without a terminator, ending in a lead byte).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/charset.h"
#include "core/memory.h"
#include "native/script/system_calls.h"
#include "shell/script.h"
#include "support/fuzz_check.h"

namespace {

// Code page 932's lead bytes.
void UseCodePage(bool doubleByte)
{
  std::memset(gLeadBytes.IsLead, 0, sizeof gLeadBytes.IsLead);
  gLeadBytes.Multibyte = doubleByte ? 1 : 0;
  for (int c = 0x81; doubleByte && c <= 0xFC; ++c)
    gLeadBytes.IsLead[c] = c <= 0x9F || c >= 0xE0;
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
}

// A terminator inside the first size bytes.
void CheckTerminated(const char* buffer, size_t size) { FUZZ_CHECK(std::memchr(buffer, 0, size) != nullptr); }

using Buffer = std::unique_ptr<char[]>;

Buffer NewBuffer(size_t size) { return Buffer(new char[size]); }

void ReadBlock(const char* position)
{
  char* block = ReadScriptBlock(position);
  if (!block)
    return;
  CheckTerminated(block, kScriptBlockSize);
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
    CheckTerminated(field.get(), kScriptLineSize);
    FUZZ_CHECK(!next || (next > position && next <= end));
    position = next;
  }
}

void Unescape(const char* value)
{
  const size_t length = std::strlen(value);
  Buffer copy = NewBuffer(length + 1);
  std::memcpy(copy.get(), value, length + 1);
  UnescapeText(copy.get());
  FUZZ_CHECK(std::strlen(copy.get()) <= length);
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
    CheckTerminated(line.get(), kScriptLineSize);
    CheckTerminated(value.get(), kScriptLineSize);
    FUZZ_CHECK(GetScriptLine(position, whole.get(), nullptr, nullptr) == next);
    CheckTerminated(whole.get(), kScriptLineSize);
    ReadFields(value.get());
    Unescape(value.get());
    ReadBlock(next);
    position = next;
  }
}

void CheckValue(const char* value) { CheckTerminated(value, kScriptLineSize); }

const ScriptActions kCheckingActions = {
    [](char* command, bool) { CheckValue(command); },
    [](const char* value) { CheckValue(value); },
    [](ScriptFields& fields) {
      for (const char* field : fields)
        CheckValue(field);
    },
    [](HWND, const char* value) { CheckValue(value); },
    [](char* path) { CheckTerminated(path, kDefaultPathSize); },
    kDefaultScriptActions.ReadProgramFilesDir,
};

void RunEveryPass(const char* script)
{
  gScriptActions = kCheckingActions;
  ResetScriptState();
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x100));
  for (int pass : {ScriptPass::Prepare, ScriptPass::Texts, ScriptPass::LicenseText, ScriptPass::TempFolder,
                   ScriptPass::Presetup, ScriptPass::DeleteFiles, ScriptPass::Shortcuts, ScriptPass::Setup})
    ProcessScript(pass == ScriptPass::Setup ? nullptr : window, script, pass);
  if (gScriptText)
    CheckTerminated(gScriptText, kGatheredTextSize);
  if (gLicenseText)
    CheckTerminated(gLicenseText, kScriptBlockSize);
  CheckTerminated(gDefaultPath, kDefaultPathSize);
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
  UseCodePage((options & 1) != 0);
  UseProgramFilesValue((options >> 2) & 3);
  UseEnvironment();
  ReadEveryLine(script.get());
  RunEveryPass(script.get());
  gLeadBytes = saved;
  return 0;
}
