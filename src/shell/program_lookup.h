// Where the file of a Setup or Presetup command is found. A program is never taken from the
// self-extractor's own folder unless this run extracted it there: a download folder holds whatever
// else was downloaded, the destination may be that folder, and the system's own search for a bare
// name would look there first.
#pragma once

// The buffer of a full path found.
constexpr int kProgramPathSize = 1024;

enum class ProgramPlace {
  // Launch the full path found.
  FullPath,
  // Launch the file as the command writes it: a full path, a web address, or a name found nowhere
  // that nothing beside the self-extractor could answer to.
  AsWritten,
  // Launch nothing: a Presetup whose file the destination does not hold, or a file that only the
  // self-extractor's folder holds where the system would find it.
  None,
};

// Finds the file of a command. First in the current folder, the destination, in the forms that
// ProgramForms gives, else a folder of that name (which opens); a file there that lies in the
// self-extractor's own folder (known by identity) only where this run extracted it, and for a
// Presetup, which runs before the extraction, never. A Presetup ends there. A Setup named without
// any folder is then looked for in the system folder, the Windows folder and the full folders of
// PATH (never the self-extractor's own), in the same forms. fullPath holds kProgramPathSize bytes.
ProgramPlace FindProgram(const char* file, bool presetup, char* fullPath);
