// The forms under which the file of a Setup or Presetup command is looked for in a folder: the name
// as written, then for a name without an extension the name with each of the system's program
// extensions added, in the system's order (PATHEXT, ".COM;.EXE;.BAT;.CMD" where it is not set,
// ".exe" always among them), and for a name with an extension the name with ".exe" added.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/grow_array.h"

class ProgramForms {
public:
  // Reads the system's program extensions.
  ProgramForms();
  ProgramForms(const ProgramForms&) = delete;
  ProgramForms& operator=(const ProgramForms&) = delete;

  // The number of forms of the name, the name as written included.
  int Count(const char* name) const;
  // Form i (0 to Count - 1) of the name into out (size bytes); false where it does not fit.
  bool Form(const char* name, int i, char* out, size_t size) const;

private:
  void Add(const wchar_t* extension, int length);

  // The extensions in lower case, each with its terminator, and where each starts.
  GrowArray<char> extensions_;
  GrowArray<int32_t> starts_;
};
