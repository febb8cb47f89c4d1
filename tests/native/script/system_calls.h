// What the stand-in system of the script's native build answers, set by the caller: the
// environment that the expansion reads, the "ProgramFilesDir" value of the registry, and a look at
// every text handed to a window.
#pragma once
#include <cstddef>
#include <string>

namespace standin {

// Defines an environment variable (names compare without regard to case); ClearVariables forgets
// them all.
void SetVariable(const std::string& name, const std::string& value);
void ClearVariables();

// The bytes of the "ProgramFilesDir" value as stored, terminator or not; Absent makes its key
// missing.
void SetProgramFilesValue(const std::string& bytes);
void SetProgramFilesAbsent();

// Called with every text handed to a window; none by default.
extern void (*gWindowTextCheck)(const char* text);

}  // namespace standin
