#include "shell/script.h"

#include <cstring>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/grow_array.h"
#include "core/memory.h"
#include "shell/delete_files.h"
#include "shell/saved_destination.h"
#include "shell/setup_programs.h"
#include "shell/shortcuts.h"
#include "shell/sfx_main.h"
#include "shell/temp_folder.h"
#include "ui/messages.h"

char* gScript = nullptr;
int gScriptLength = 0;
char* gScriptText = nullptr;
char* gLicenseText = nullptr;
char gDefaultPath[kDefaultPathSize];
bool gTempMode = false;
bool gSavePathWanted = false;
bool gLicenseGiven = false;

namespace {

// The folder is read wide, sized from the answer, and converted exactly: one that the code page
// cannot write keeps its lost characters marked and names no look-alike.
bool ReadProgramFilesDirFromRegistry(char* out, int size)
{
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  const wchar_t kName[] = L"ProgramFilesDir";
  DWORD bytes = 0;
  LONG result = RegQueryValueExW(key, kName, nullptr, nullptr, nullptr, &bytes);
  GrowArray<wchar_t> text;
  if (result == ERROR_SUCCESS) {
    // One more character for the terminator that a value may be stored without.
    text.CreateSized(static_cast<int32_t>(bytes / sizeof(wchar_t)) + 1);
    result = RegQueryValueExW(key, kName, nullptr, nullptr, reinterpret_cast<BYTE*>(text.Buffer), &bytes);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS)
    return false;
  const int32_t units = static_cast<int32_t>(bytes / sizeof(wchar_t));
  text.Buffer[units < text.Count ? units : text.Count - 1] = 0;
  if (WideToAnsiMarkingLost(text.Buffer, out, size) > 0)
    return true;
  out[0] = 0;
  return false;
}

enum Keyword : int {
  kDelete,
  kText,
  kTitle,
  kPath,
  kSilent,
  kOverwrite,
  kSetup,
  kTempMode,
  kLicense,
  kPresetup,
  kExtSign,
  kShortcut,
  kSavePath,
  kKeywordCount,
};

const char* const kKeywords[kKeywordCount] = {
    "Delete",   "Text",     "Title",   "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License",  "Presetup", "ExtSign", "Shortcut", "SavePath",
};

int FindKeyword(const char* name)
{
  for (int i = 0; i < kKeywordCount; ++i)
    if (lstrcmpiA(name, kKeywords[i]) == 0)
      return i;
  return -1;
}

const char kTextSeparator[] = "<br>";
constexpr size_t kTextSeparatorLength = sizeof kTextSeparator - 1;
constexpr size_t kGatheredTextMax = kGatheredTextSize - 1;

// The length of gScriptText, measured once for each text it names: a Text that follows thousands
// of others must not measure them all again.
const char* gMeasuredText = nullptr;
size_t gMeasuredLength = 0;

size_t GatheredLength()
{
  if (gScriptText != gMeasuredText) {
    gMeasuredText = gScriptText;
    gMeasuredLength = gScriptText ? std::strlen(gScriptText) : 0;
  }
  return gMeasuredLength;
}

// Whether a further Text could add anything: it needs room for its separator.
bool GatheredTextFull() { return gScriptText && GatheredLength() + kTextSeparatorLength > kGatheredTextMax; }

// Appends one Text to the gathered text: the first stands alone, later ones follow "<br>". The text
// keeps its first bytes up to its limit, cut at a whole character. Bare Text lines each take the
// rest of the script as their block, so without a limit a script would gather the square of its
// size. The buffer is taken whole at the first Text, so that appending never copies what is there.
void GatherText(const char* text)
{
  if (GatheredTextFull())
    return;
  if (!gScriptText) {
    auto buffer = static_cast<char*>(MemAlloc(kGatheredTextSize));
    if (!buffer)
      return;
    gMeasuredLength = CopyTextCut(buffer, kGatheredTextSize, text);
    gScriptText = buffer;
    gMeasuredText = buffer;
    return;
  }
  size_t used = GatheredLength();
  size_t room = kGatheredTextMax - used - kTextSeparatorLength;
  size_t length = std::strlen(text);
  if (length > room)
    length = gLeadBytes.WholeLength(text, room);
  CopyMemory(gScriptText + used, kTextSeparator, kTextSeparatorLength);
  CopyMemory(gScriptText + used + kTextSeparatorLength, text, length);
  gMeasuredLength = used + kTextSeparatorLength + length;
  gScriptText[gMeasuredLength] = 0;
}

void SetSilentMode(const char* value)
{
  if (gSilentMode == SilentMode::Hidden)
    return;
  if (value[0] >= '0' && value[0] <= '9')
    gSilentMode = value[0] - '0';
  else
    gSilentMode = SilentMode::Unattended;
}

void SetOverwriteMode(const char* value)
{
  switch (value[0]) {
  case 0:
  case '1':
    gReplaceAll = true;
    gSkipAll = false;
    break;
  case '0':
    gReplaceAll = false;
    gSkipAll = false;
    break;
  case '2':
    gSkipAll = true;
    gReplaceAll = false;
    break;
  default:
    break;
  }
}

void ResolvePath(HWND window, const char* value)
{
  constexpr int kDestinationId = 101;
  char destination[kDefaultPathSize];
  destination[0] = 0;
  if (value[0] == '.' && value[1] == '\\') {
    CopyTextCut(destination, kDefaultPathSize, value + 2);
  } else if (value[0] == '\\' || (value[0] != 0 && value[1] == ':')) {
    CopyTextCut(destination, kDefaultPathSize, value);
  } else {
    if (!gScriptActions.ReadProgramFilesDir(destination, kDefaultPathSize))
      destination[0] = 0;
    int length = lstrlenA(destination);
    if (length > 0 && destination[length - 1] != '\\' && length < kDefaultPathSize - 1) {
      destination[length++] = '\\';
      destination[length] = 0;
    }
    CopyTextCut(destination + length, static_cast<size_t>(kDefaultPathSize - length), value);
  }
  // A folder that the code page cannot write is neither a look-alike nor the current folder: it
  // shows '?' where it cannot be written, which no folder's name holds, so that Install stops with
  // its error. Nothing is remembered under such a name, nor proposed from it.
  if (HoldsLostChar(destination)) {
    ShowLostChars(destination);
    gDefaultPath[0] = 0;
    if (window)
      SetDlgItemTextA(window, kDestinationId, destination);
    return;
  }
  lstrcpynA(gDefaultPath, destination, kDefaultPathSize);
  gScriptActions.LoadSavedDestination(destination);

  if (!window)
    return;
  SetDlgItemTextA(window, kDestinationId, destination);
  SendDlgItemMessageA(window, kDestinationId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gDefaultPath));
  if (lstrcmpA(destination, gDefaultPath) != 0)
    SendDlgItemMessageA(window, kDestinationId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(destination));
}

// The line end at p passed: CR and the character after it, or LF; the end of the text stays.
const char* SkipLineEnd(const char* p)
{
  if (*p == '\r') {
    ++p;
    if (*p)
      ++p;
  } else if (*p == '\n') {
    ++p;
  }
  return p;
}

// The value of a line expanded with the environment into value (4096 bytes). The expansion works on
// wide text and its result is converted exactly: a character of a variable that the code page
// cannot hold stays marked as lost, where the system's own conversion would write a look-alike.
// False, with value empty, when the expansion does not fit.
bool ExpandValue(const char* text, char* value)
{
  value[0] = 0;
  const int size = lstrlenA(text) + 1;
  GrowArray<wchar_t> source;
  source.CreateSized(size);
  if (!AnsiToWide(text, source.Buffer, size))
    return false;
  // Sized from the system's answer. A value of more characters than the line's room never fits its
  // bytes.
  const DWORD needed = ExpandEnvironmentStringsW(source.Buffer, nullptr, 0);
  if (needed == 0 || needed > static_cast<DWORD>(kScriptLineSize))
    return false;
  GrowArray<wchar_t> expanded;
  expanded.CreateSized(static_cast<int32_t>(needed));
  const DWORD got = ExpandEnvironmentStringsW(source.Buffer, expanded.Buffer, needed);
  if (got == 0 || got > needed || WideToAnsiMarkingLost(expanded.Buffer, value, kScriptLineSize) == 0) {
    value[0] = 0;
    return false;
  }
  return true;
}

// The commands whose value names a file, a folder or a program; the values of the others are only
// shown, or read as a digit.
bool NamesFiles(int keyword)
{
  return keyword == kDelete || keyword == kPath || keyword == kSetup || keyword == kPresetup || keyword == kShortcut;
}

// A command whose file, folder or program the code page cannot write is not carried out, as the
// system would reach a look-alike or read '?' as a wildcard: it is logged as a name that cannot be
// created, with '?' for what cannot be written.
void RefuseLostName(char* value)
{
  ShowLostChars(value);
  gErrorReporter.ShowCreateFailed(value);
  gErrorReporter.RecordError(ExitStatus::CreateFault);
}

// A shortcut's description is only shown; every other field names a place or a file.
constexpr int kShortcutDescription = 3;

bool ShortcutNamesLost(ScriptFields& fields)
{
  for (int i = 0; i < kScriptFieldCount; ++i)
    if (i != kShortcutDescription && HoldsLostChar(fields[i]))
      return true;
  return false;
}

// The line and field buffers of one pass: too large for the stack of a dialog procedure that runs
// inside message dispatch, and never in use twice at once.
struct PassBuffers {
  char Line[kScriptLineSize];
  char Value[kScriptLineSize];
  ScriptFields Fields;
};

void RunCommand(HWND window, int keyword, int pass, const char* next, bool hasEquals, PassBuffers& b)
{
  if (!NamesFiles(keyword))
    ShowLostChars(b.Value);
  switch (keyword) {
  case kDelete:
    if (pass != ScriptPass::DeleteFiles)
      break;
    if (HoldsLostChar(b.Value))
      RefuseLostName(b.Value);
    else
      gScriptActions.DeleteFiles(b.Value);
    break;
  case kText:
    if (pass != ScriptPass::Texts)
      break;
    if (GatheredTextFull())
      break;
    if (hasEquals) {
      GatherText(b.Value);
    } else if (char* block = ReadScriptBlock(next)) {
      GatherText(block);
      MemFree(block);
    }
    break;
  case kTitle:
    if (pass == ScriptPass::Texts && window)
      SetWindowTextA(window, b.Value);
    break;
  case kPath:
    if (pass == ScriptPass::Texts)
      ResolvePath(window, b.Value);
    break;
  case kSilent:
    SetSilentMode(b.Value);
    break;
  case kOverwrite:
    SetOverwriteMode(b.Value);
    break;
  case kSetup:
    // Setup programs run after the window has closed: one that cannot be named is logged in the
    // last pass that has the log, and a run with an error starts no Setup program.
    if (HoldsLostChar(b.Value)) {
      if (pass == ScriptPass::Shortcuts)
        RefuseLostName(b.Value);
    } else if (pass == ScriptPass::Setup) {
      gScriptActions.RunSetup(b.Value, false);
    }
    break;
  case kTempMode:
    if (pass == ScriptPass::Prepare) {
      if (gSilentMode == SilentMode::Off)
        gSilentMode = SilentMode::Unattended;
      gTempMode = true;
    } else if (pass == ScriptPass::TempFolder) {
      gScriptActions.EnterTempFolder(window, b.Value);
    }
    break;
  case kLicense:
    gLicenseGiven = true;
    if (pass != ScriptPass::LicenseText)
      break;
    if (b.Value[0] && window)
      SetWindowTextA(window, b.Value);
    if (char* block = ReadScriptBlock(next)) {
      MemFree(gLicenseText);
      gLicenseText = block;
    }
    break;
  case kPresetup:
    if (pass != ScriptPass::Presetup)
      break;
    if (HoldsLostChar(b.Value))
      RefuseLostName(b.Value);
    else
      gScriptActions.RunSetup(b.Value, true);
    break;
  case kShortcut:
    if (pass != ScriptPass::Shortcuts)
      break;
    ShowLostChars(b.Fields[kShortcutDescription]);
    if (ShortcutNamesLost(b.Fields))
      RefuseLostName(b.Value);
    else
      gScriptActions.CreateShortcut(b.Fields);
    break;
  case kSavePath:
    if (pass == ScriptPass::Prepare)
      gSavePathWanted = true;
    break;
  default:  // ExtSign is recognised and does nothing
    break;
  }
}

}  // namespace

const ScriptActions kDefaultScriptActions = {
    RunSetup, DeleteScriptFiles, CreateScriptShortcut, EnterTempFolder, LoadSavedDestination,
    ReadProgramFilesDirFromRegistry,
};
ScriptActions gScriptActions = kDefaultScriptActions;

const char* GetScriptLine(const char* position, char* line, char* value, bool* hasEquals)
{
  if (hasEquals)
    *hasEquals = false;
  if (!position || !*position)
    return nullptr;

  const char* p = position;
  int length = 0;
  int valueStart = -1;
  for (; *p && *p != '\r' && *p != '\n'; ++p) {
    if (value && valueStart < 0 && *p == '=') {
      valueStart = length;
      continue;
    }
    // Characters past the line's room are dropped, so a long line's tail never starts a line.
    if (length < kScriptLineSize - 1)
      line[length++] = *p;
  }
  p = SkipLineEnd(p);

  // The name and the value each end with a whole character, where the line's room or its end cuts
  // one; the value starts where the name ended, never past the line's end. A name that ends inside
  // a character is no command. The value keeps whole characters only: the expansion reads a lead
  // byte together with whatever follows it, a quote or a comma that splits the value included.
  const int nameLength = valueStart < 0 ? length : valueStart;
  int nameEnd = static_cast<int>(gLeadBytes.WholeLength(line, static_cast<size_t>(nameLength)));
  if (value && nameEnd < nameLength)
    nameEnd = 0;
  if (value) {
    value[0] = 0;
    if (valueStart >= 0) {
      if (hasEquals)
        *hasEquals = true;
      const size_t valueLength = static_cast<size_t>(length - valueStart);
      line[valueStart + static_cast<int>(gLeadBytes.KeepWholeCharacters(line + valueStart, valueLength))] = 0;
      if (!ExpandValue(line + valueStart, value))
        nameEnd = 0;  // a value that does not fit is dropped with its command
    }
  }
  line[nameEnd] = 0;
  return p;
}

const char* GetScriptField(const char* position, char* field)
{
  field[0] = 0;
  if (!position || !*position)
    return nullptr;

  const char* start = position;
  const char* p = position;
  int length = 0;
  bool quoting = false;
  bool full = false;
  // The field ends before the first character that does not fit; the rest of it is passed over.
  auto put = [&](const char* from, const char* to) {
    full = full || length + (to - from) >= kScriptLineSize;
    while (!full && from < to)
      field[length++] = *from++;
  };
  // Quotes and commas are single-byte characters: the walk steps by whole characters, so the
  // second byte of a double-byte one is never taken for either.
  while (*p) {
    if (p[0] == '"' && p[1] == '"') {
      if (p == start && (p[2] == ',' || p[2] == 0)) {
        p += 2;  // an empty quoted field
        continue;
      }
      put(p, p + 1);
      p += 2;
      continue;
    }
    if (*p == '"') {
      if (quoting)
        quoting = false;
      else if (gLeadBytes.FindChar(p + 1, '"'))
        quoting = true;
      else
        put(p, p + 1);
      ++p;
      continue;
    }
    if (*p == ',' && !quoting) {
      ++p;
      while (*p == ' ' || *p == '\t')
        ++p;
      break;
    }
    const char* next = gLeadBytes.NextChar(p);
    put(p, next);
    p = next;
  }
  // A lead byte that nothing valid followed does not end the field.
  field[gLeadBytes.WholeLength(field, static_cast<size_t>(length))] = 0;
  return p;
}

char* ReadScriptBlock(const char* position)
{
  auto block = static_cast<char*>(MemAlloc(kScriptBlockSize));
  if (!block)
    return nullptr;
  block[0] = 0;
  int length = 0;
  auto line = static_cast<char*>(MemAlloc(kScriptLineSize));
  if (!line) {
    MemFree(block);
    return nullptr;
  }
  const char* p = position;
  bool full = false;
  while ((p = GetScriptLine(p, line, nullptr, nullptr)) != nullptr) {
    if (length == 0 && line[0] == '{')
      continue;
    if (line[0] == '}')
      break;
    // Once full, the block stops growing but is still read up to its closing line.
    if (full)
      continue;
    const int lineStart = length;
    const char* c = line;
    for (; *c && length < kScriptBlockSize - 1; ++c)
      block[length++] = *c;
    // A line that does not fit ends the block with its last whole character.
    full = *c != 0;
    if (full)
      length = lineStart + static_cast<int>(gLeadBytes.WholeLength(block + lineStart, static_cast<size_t>(length - lineStart)));
    while (length > 0 && block[length - 1] == ' ')
      --length;
    for (const char* n = "\r\n"; !full && *n && length < kScriptBlockSize - 1; ++n)
      block[length++] = *n;
    block[length] = 0;
  }
  MemFree(line);
  // A block is only shown.
  ShowLostChars(block);
  return block;
}

void UnescapeText(char* text)
{
  char* out = text;
  for (const char* in = text; *in;) {
    if (in[0] == '\\' && (in[1] == '\\' || in[1] == 'n')) {
      *out++ = in[1] == 'n' ? '\n' : '\\';
      in += 2;
      continue;
    }
    // Whole characters: a backslash that is the second byte of one starts no escape.
    for (const char* next = gLeadBytes.NextChar(in); in < next;)
      *out++ = *in++;
  }
  *out = 0;
}

void ProcessScript(HWND window, const char* script, int pass)
{
  if (!script)
    return;
  auto b = static_cast<PassBuffers*>(MemAlloc(sizeof(PassBuffers)));
  if (!b)
    return;
  const char* position = script;
  bool hasEquals = false;
  while ((position = GetScriptLine(position, b->Line, b->Value, &hasEquals)) != nullptr) {
    const char* field = b->Value;
    for (int i = 0; i < kScriptFieldCount; ++i)
      field = GetScriptField(field, b->Fields[i]);
    int keyword = FindKeyword(b->Line);
    if (keyword >= 0)
      RunCommand(window, keyword, pass, position, hasEquals, *b);
  }
  MemFree(b);
}

void ResetScriptState()
{
  MemFree(gScriptText);
  MemFree(gLicenseText);
  gScriptText = gLicenseText = nullptr;
  gDefaultPath[0] = 0;
  gTempMode = gSavePathWanted = gLicenseGiven = false;
}
