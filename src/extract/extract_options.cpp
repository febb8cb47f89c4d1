/*
 * Holds the settings and entry masks of an extraction run and picks entries by them. The
 * constructor sets defaults, and Reset gives the selection four freshly allocated lists, which it
 * owns and releases in ReleaseLists. SelectName checks exclusion first and then tries the file
 * masks in order, so the first matching mask decides.
 */
#include "extract/extract_options.h"

#include <initializer_list>
#include <new>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "core/string_list.h"
#include "fs/path_names.h"

namespace {

DualStringList* NewList()
{
  auto* list = new (std::nothrow) DualStringList;
  if (list == nullptr)
    gErrorReporter.OutOfMemory();
  return list;
}

}  // namespace

ExtractOptions::ExtractOptions()
{
  SetDefaults();
}

ExtractOptions::~ExtractOptions()
{
  SecureWipe(this, sizeof(ExtractOptions));
}

void ExtractOptions::SetDefaults()
{
  OutputFolder[0] = 0;
  WideOutputFolder[0] = 0;
  SecureWipe(Password, sizeof Password);
  OverwriteMode = ::OverwriteMode::Ask;
  PathMode = 0;
  ProcessAllEntries = 0;
  AssumeYes = false;
  RestoreSecurity = false;
  KeepDamagedFiles = false;
  OpenShared = false;
  TestOnly = false;
  VersionMode = 0;
  RestoreModifiedTime = 4;
  RestoreCreatedTime = 0;
  RestoreAccessedTime = 0;
}

FileSelection::FileSelection()
    : Command{}, FileMasks(nullptr), ExcludeMasks(nullptr), IncludeMasks(nullptr), ArchiveNames(nullptr)
{
  Reset();
}

FileSelection::~FileSelection()
{
  ReleaseLists();
  SecureWipe(Command, sizeof Command);
}

void FileSelection::Reset()
{
  // Releasing first lets Reset run again without leaking the earlier lists.
  ReleaseLists();
  Command[0] = 0;
  FileMasks = NewList();
  ExcludeMasks = NewList();
  IncludeMasks = NewList();
  ArchiveNames = NewList();
}

void FileSelection::ReleaseLists()
{
  // Each pointer is nulled after delete, so a later ReleaseLists, such as the destructor's after
  // Reset, deletes nothing twice.
  for (DualStringList** list : {&FileMasks, &ExcludeMasks, &IncludeMasks, &ArchiveNames}) {
    delete *list;
    *list = nullptr;
  }
}

void FileSelection::AddArchiveName(const char* name, const wchar_t* wideName)
{
  ArchiveNames->Add(name, wideName);
}

bool FileSelection::NextArchiveName(char* name, wchar_t* wideName, int32_t size)
{
  return ArchiveNames->NextInto(name, wideName, size);
}

uint32_t FileSelection::SelectName(const char* name, bool* exact, NameMatchMode mode)
{
  if (IsExcluded(name))
    return 0;
  FileMasks->Restart();
  char* mask = nullptr;
  // Masks are counted from 1, so a match on the second mask returns 2, and 0 stays free to mean
  // that no mask matched.
  for (uint32_t number = 1; FileMasks->Next(&mask, nullptr); ++number) {
    if (MaskMatchesName(mask, name, mode)) {
      if (exact != nullptr)
        *exact = CompareNameNoCase(mask, name) == 0;
      return number;
    }
  }
  return 0;
}

bool FileSelection::IsExcluded(const char* name)
{
  // Exclusion wins over inclusion. Without include masks every name not excluded passes; with
  // them, a name must also match one.
  if (MatchesAnyMask(ExcludeMasks, name, NameMatchMode::FolderPrefixWhenWild))
    return true;
  if (IncludeMasks->StringCount == 0)
    return false;
  return !MatchesAnyMask(IncludeMasks, name, NameMatchMode::NamesOnly);
}

bool FileSelection::MatchesAnyMask(DualStringList* list, const char* name, NameMatchMode mode)
{
  // Both the name and each mask lose their unsafe prefix, so both are compared in the same form.
  const char* safeName = StripUnsafePathPrefix(name, nullptr);
  list->Restart();
  while (const char* mask = list->NextNarrow()) {
    if (MaskMatchesName(StripUnsafePathPrefix(mask, nullptr), safeName, mode))
      return true;
  }
  return false;
}
