// Where the file of a Setup or Presetup command is found. A program is never looked for in the
// self-extractor's own folder: a download folder holds whatever else was downloaded, and the
// system's own search for a bare name would look there first.
#pragma once

// The buffer of a full path found.
constexpr int kProgramPathSize = 1024;

enum class ProgramPlace {
  // Launch the full path found.
  FullPath,
  // Launch the file as the command writes it: a full path, a web address, or a name found nowhere
  // that nothing beside the self-extractor could answer to.
  AsWritten,
  // Launch nothing: a Presetup whose file the destination does not hold.
  None,
};

// Finds the file of a command. First in the current folder, the destination: the file as written,
// or with ".exe" added when it names nothing or names a folder. A Presetup ends there. A Setup
// named without any folder is then looked for in the system folder, the Windows folder and the
// absolute folders of PATH (never the self-extractor's own folder, known by its identity), as
// written and then with ".exe" added. fullPath holds kProgramPathSize bytes.
ProgramPlace FindProgram(const char* file, bool presetup, char* fullPath);
