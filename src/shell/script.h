// The setup script of the archive comment: its line, field and block readers and the interpreter
// that runs it in passes.
#pragma once
#include <windows.h>

#include <cstdint>

struct ScriptPass {
  enum Value : int {
    Texts = 0,
    TempFolder = 1,
    DeleteFiles = 2,
    LicenseText = 3,
    Setup = 4,
    Presetup = 5,
    Shortcuts = 6,
    Prepare = 7,
  };
};

// One script line, one expanded value and one field each hold at most 4095 characters.
constexpr int kScriptLineSize = 4096;
// A text block holds at most 65535 bytes, line breaks included.
constexpr int kScriptBlockSize = 65536;
// The text gathered by the Text commands keeps at most 65535 bytes, as much as one text block.
constexpr int kGatheredTextSize = 65536;
constexpr int kScriptFieldCount = 6;
constexpr int kDefaultPathSize = 1024;

using ScriptFields = char[kScriptFieldCount][kScriptLineSize];

extern char* gScript;
extern int gScriptLength;
extern char* gScriptText;
extern char* gLicenseText;
extern char gDefaultPath[kDefaultPathSize];
extern bool gTempMode;
extern bool gSavePathWanted;
extern bool gLicenseGiven;

// The work that commands hand to the setup, shortcut, temporary-folder and saved-destination code,
// reached through this table so that the pass rules can be exercised on their own.
struct ScriptActions {
  void (*RunSetup)(char* command, bool presetup);
  void (*DeleteFiles)(const char* value);
  void (*CreateShortcut)(ScriptFields& fields);
  void (*EnterTempFolder)(HWND window, const char* value);
  void (*LoadSavedDestination)(char* path);
  // The "ProgramFilesDir" folder into out (1024 bytes); false when it cannot be read.
  bool (*ReadProgramFilesDir)(char* out, int size);
};
extern ScriptActions gScriptActions;
extern const ScriptActions kDefaultScriptActions;

// Runs one pass over every line of the script; nothing when the script is null.
void ProcessScript(HWND window, const char* script, int pass);

// Reads one line from position into line (4096 bytes) and answers the position of the next line,
// or null at the end of the text. With a value buffer (4096 bytes) the line is split at its first
// '=': line keeps the name, value receives the rest expanded with the environment. A line longer
// than 4095 characters is cut and the rest of it skipped; a value whose expansion does not fit
// leaves an empty name, so that the line is no command.
const char* GetScriptLine(const char* position, char* line, char* value, bool* hasEquals);

// Reads one comma-separated field (4096 bytes), with double quotes for commas inside a field, by
// whole characters; the answer is the position of the next field, or null when there is none.
const char* GetScriptField(const char* position, char* field);

// The text block that starts at position: the lines up to one that begins with '}', each without
// its trailing spaces and ended by CR LF; leading '{' lines are skipped. The block keeps its first
// 65535 bytes. A new heap text (MemFree), or null when memory is missing.
char* ReadScriptBlock(const char* position);

// Turns "\\" into a backslash and "\n" into a line feed, in place. A backslash that is the second
// byte of a character is part of that character.
void UnescapeText(char* text);

// Forgets the script state: the texts are freed and the flags cleared.
void ResetScriptState();
