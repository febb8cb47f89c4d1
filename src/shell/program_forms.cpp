/*
 * Reads the system's program extensions once, keeping only well-formed ones, lower-cased, with
 * ".exe" added when absent. Count and Form then index one sequence of forms: the bare name, then
 * either the name plus each kept extension or, for a name that already has one, the name plus
 * ".exe".
 */
#include "shell/program_forms.h"

#include <cstring>

#include "fs/path_names.h"
#include "fs/system_paths.h"

namespace {

constexpr wchar_t kDefaultExtensions[] = L".COM;.EXE;.BAT;.CMD";
constexpr char kExe[] = ".exe";

// An extension is a dot and ASCII letters, digits, '_' or '-': anything else in the list names no
// program extension and is passed over.
bool IsExtension(const wchar_t* text, int length)
{
  if (length < 2 || text[0] != L'.')
    return false;
  for (int i = 1; i < length; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'))
      return false;
  }
  return true;
}

}  // namespace

ProgramForms::ProgramForms()
{
  GrowArray<wchar_t> list;
  const wchar_t* text = ReadVariable("PATHEXT", &list) ? list.Buffer : kDefaultExtensions;
  for (const wchar_t* p = text; *p;) {
    const wchar_t* end = p;
    while (*end && *end != L';')
      ++end;
    if (IsExtension(p, static_cast<int>(end - p)))
      Add(p, static_cast<int>(end - p));
    // An empty entry from ";;" or a trailing ';' has length below 2 and is passed over by
    // IsExtension.
    p = *end ? end + 1 : end;
  }
  // The stored copies are lower case, so a ".EXE" in PATHEXT matches here and ".exe" is not added
  // twice.
  for (int32_t i = 0; i < starts_.Count; ++i)
    if (std::strcmp(extensions_.Buffer + starts_[i], kExe) == 0)
      return;
  Add(L".exe", 4);
}

void ProgramForms::Add(const wchar_t* extension, int length)
{
  const int32_t at = extensions_.Count;
  extensions_.Append(length + 1);
  for (int i = 0; i < length; ++i) {
    const wchar_t c = extension[i];
    // IsExtension lets only ASCII through, so narrowing to char keeps each character.
    extensions_[at + i] = static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  extensions_[at + length] = 0;
  starts_.Append(1);
  starts_[starts_.Count - 1] = at;
}

int ProgramForms::Count(const char* name) const
{
  return 1 + (FindExtension(name) ? 1 : starts_.Count);
}

bool ProgramForms::Form(const char* name, int i, char* out, size_t size) const
{
  const char* extension = "";
  // With extensions ".com" and ".exe", "setup" gives forms "setup", "setup.com" and "setup.exe";
  // "setup.msi" gives "setup.msi" and "setup.msi.exe".
  if (i > 0)
    extension = FindExtension(name) ? kExe : extensions_.Buffer + starts_[i - 1];
  const size_t nameLength = std::strlen(name);
  const size_t extensionLength = std::strlen(extension);
  // The test uses >= because the terminator needs one byte.
  if (nameLength + extensionLength >= size)
    return false;
  std::memmove(out, name, nameLength);
  std::memcpy(out + nameLength, extension, extensionLength + 1);
  return true;
}
