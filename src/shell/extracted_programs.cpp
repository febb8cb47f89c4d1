#include "shell/extracted_programs.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/grow_array.h"
#include "fs/file_identity.h"
#include "fs/path_names.h"
#include "shell/command_splits.h"
#include "shell/program_forms.h"
#include "shell/script.h"

namespace {

// One form of a name that a Setup command can name, and the identity of the file that this run
// extracted under it last.
struct KeptForm {
  int32_t NameAt;
  uint32_t Hash;
  bool Written;
  FileIdentity Identity;
};

// The forms noted, their names one after another, and a table of their indexes by the hash of the
// name (-1 where empty; a power of two in size, at most half full), so that each file the engine
// reports costs the same however many forms there are.
GrowArray<char> gFormNames;
GrowArray<KeptForm> gForms;
GrowArray<int32_t> gTable;

// A hash of the name with ASCII letters in upper case: names that differ in case alone meet.
uint32_t NameHash(const char* name)
{
  uint32_t hash = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    hash = (hash ^ (*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p)) * 16777619u;
  return hash;
}

// The slot of the table that holds the form of that name, or the empty slot where it would go.
int32_t Slot(const char* name, uint32_t hash)
{
  const uint32_t mask = static_cast<uint32_t>(gTable.Count) - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    const int32_t form = gTable[static_cast<int32_t>(i)];
    if (form < 0 || (gForms[form].Hash == hash && CompareNoCase(gFormNames.Buffer + gForms[form].NameAt, name) == 0))
      return static_cast<int32_t>(i);
  }
}

// The form kept under the name, or null.
KeptForm* FindKept(const char* name)
{
  if (gTable.Count == 0)
    return nullptr;
  const int32_t form = gTable[Slot(name, NameHash(name))];
  return form < 0 ? nullptr : &gForms[form];
}

void AddName(const char* name)
{
  const int32_t at = gFormNames.Count;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  gFormNames.Append(length + 1);
  std::memcpy(gFormNames.Buffer + at, name, static_cast<size_t>(length) + 1);
  gForms.Append(1);
  gForms[gForms.Count - 1] = {at, NameHash(name), false, {}};
}

// The forms of the Setup pass's file names, while the pass runs to note them.
const ProgramForms* gNotingForms = nullptr;

// Takes the place of the launch in the Setup pass: each form of the name of the command's file is
// noted.
void NoteSetupCommand(char* command, bool)
{
  char copy[kSetupCommandSize];
  lstrcpynA(copy, command, sizeof copy);
  SetupCommand split;
  if (!SplitSetupCommand(copy, &split))
    return;
  const char* name = FindNamePart(split.File);
  char form[kSetupCommandSize];
  for (int i = 0; *name && i < gNotingForms->Count(name); ++i)
    if (gNotingForms->Form(name, i, form, sizeof form))
      AddName(form);
}

// Indexes every form noted; a name noted twice keeps its first form.
void BuildTable()
{
  int32_t size = 16;
  while (size < 2 * gForms.Count)
    size *= 2;
  gTable.CreateSized(size);
  for (int32_t i = 0; i < size; ++i)
    gTable[i] = -1;
  for (int32_t form = 0; form < gForms.Count; ++form) {
    const int32_t slot = Slot(gFormNames.Buffer + gForms[form].NameAt, gForms[form].Hash);
    if (gTable[slot] < 0)
      gTable[slot] = form;
  }
}

}  // namespace

void NoteSetupNames(const char* script)
{
  gFormNames.Clear();
  gForms.Clear();
  gTable.Clear();
  if (!script)
    return;
  const ProgramForms forms;
  gNotingForms = &forms;
  const auto launch = gScriptActions.RunSetup;
  gScriptActions.RunSetup = NoteSetupCommand;
  ProcessScript(nullptr, script, ScriptPass::Setup);
  gScriptActions.RunSetup = launch;
  gNotingForms = nullptr;
  BuildTable();
}

void KeepExtractedFile(void* handle, const char* path, const wchar_t*)
{
  // The forms are names without a folder: only a file written into the current folder, the
  // destination, is kept. Its identity is the file's own, whatever name the system gave it.
  if (KeptForm* form = FindKept(path))
    form->Written = ReadOpenIdentity(handle, &form->Identity);
}

bool WasExtracted(const char* file)
{
  const KeptForm* form = FindKept(FindNamePart(file));
  FileIdentity identity;
  return form && form->Written && ReadIdentity(file, nullptr, false, &identity) && SameFile(identity, form->Identity);
}
