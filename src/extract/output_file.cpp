#include "extract/output_file.h"

#include <windows.h>

#include <cstring>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "extract/extract_options.h"
#include "fs/disk_file.h"
#include "fs/file_identity.h"
#include "fs/folder_scan.h"
#include "fs/folders.h"
#include "fs/path_names.h"
#include "ui/messages.h"

namespace {

constexpr int kPathSize = 1024;

bool SystemExists(const char* name, const wchar_t* wideName) { return PathExists(name, wideName); }

bool SystemLookUp(const char* name, const wchar_t* wideName, ScanEntry* entry)
{
  return FolderScan::LookUpOne(name, wideName, entry);
}

bool SystemMove(const char* from, const char* to)
{
  const WideCallName wideFrom(from, nullptr);
  const WideCallName wideTo(to, nullptr);
  if (wideFrom.Text() != nullptr && wideTo.Text() != nullptr)
    return MoveFileW(wideFrom.Text(), wideTo.Text()) != FALSE;
  return MoveFileA(from, to) != FALSE;
}

bool SystemCreateNew(DiskFile* file, const char* name, const wchar_t* wideName)
{
  return file->CreateNew(name, wideName);
}

// folder (the first folderLength bytes of path) followed by leaf; false when it does not fit.
bool JoinFolder(char* out, const char* path, int folderLength, const char* leaf)
{
  int leafLength = lstrlenA(leaf);
  if (folderLength + leafLength >= kPathSize)
    return false;
  CopyMemory(out, path, folderLength);
  CopyMemory(out + folderLength, leaf, leafLength + 1);
  return true;
}

}  // namespace

void ShownOutputName(const char* name, const wchar_t* wideName, char* shown, int capacity)
{
  char converted[4 * kPathSize];
  const char* text = name;
  if (UseWideName(wideName) &&
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideName, -1, converted, sizeof(converted), nullptr,
                          nullptr) > 0)
    text = converted;
  CopyTextCut(shown, static_cast<size_t>(capacity), text);
}

ShortNameFileSystem gShortNameFileSystem = {SystemExists, SystemLookUp, SystemMove, SystemCreateNew};

bool FixShortNameCollision(const char* name, const wchar_t* wideName)
{
  const ShortNameFileSystem& fs = gShortNameFileSystem;
  ScanEntry entry;
  if (!fs.LookUp(name, wideName, &entry))
    return false;
  const char* existingPart = FindNamePart(entry.Name);
  if (entry.ShortName[0] == 0 || CompareNoCase(existingPart, entry.ShortName) == 0)
    return false;
  const char* wantedPart = FindNamePart(name);
  if (CompareNoCase(wantedPart, entry.ShortName) != 0)
    return false;

  int folderLength = static_cast<int>(wantedPart - name);
  char tempName[kPathSize];
  bool haveTemp = false;
  for (int n = 0; n < 10000 && !haveTemp; n += 123) {
    char leaf[32];
    wsprintfA(leaf, "rtmp%d", n);
    if (!JoinFolder(tempName, name, folderLength, leaf))
      return false;
    haveTemp = !fs.Exists(tempName, nullptr);
  }
  if (!haveTemp)
    return false;

  char longName[kPathSize];
  if (!JoinFolder(longName, name, folderLength, existingPart))
    return false;
  if (!fs.Move(longName, tempName))
    return false;

  // While the placeholder holds the old alias, moving the file back gives it a new one.
  DiskFile placeholder;
  bool placed = false;
  if (!fs.Exists(name, nullptr))
    placed = placeholder.CreateOrTruncate(name, nullptr);
  fs.Move(tempName, longName);
  if (placed) {
    placeholder.Close();
    placeholder.CloseAndDelete();
  }
  return true;
}

bool CreateOutputFile(const ExtractOptions& options, DiskFile* file, char* name, wchar_t* wideName,
                      OverwriteMode mode, bool* declined, uint64_t size, uint32_t dosTime,
                      const ArchiveFileSet* archiveFiles)
{
  if (declined)
    *declined = false;

  // Where nothing stands under the name, an exclusive create is the existence check and the
  // creation in one look-up of the name (a missing name costs a read of its whole folder under
  // Wine). A device name stands for something that exists: it goes the way of the question.
  const ShortNameFileSystem& fs = gShortNameFileSystem;
  if (file && fs.CreateNew && fs.CreateNew(file, name, wideName)) {
    if (!file->IsDeviceOrPipe())
      return true;
    file->Close();
  }

  bool firstPass = true;
  while (fs.Exists(name, wideName)) {
    // Judged by identity, before the short-name clash could move the file aside, and through the
    // name the calls take, which reaches as deep as they do.
    if (archiveFiles && archiveFiles->IsOne(name, WideCallName(name, wideName).Text()))
      return false;
    if (firstPass) {
      firstPass = false;
      if (FixShortNameCollision(name, wideName))
        continue;
    }
    if (mode == OverwriteMode::OverwriteAll || options.AssumeYes)
      break;
    if (mode == OverwriteMode::SkipAll) {
      if (declined)
        *declined = true;
      return false;
    }

    // The question names the file that would be replaced, and finds its size and date, by the
    // name the calls use.
    char asked[kPathSize];
    ShownOutputName(name, wideName, asked, kPathSize);
    // A prompt that cannot be shown leaves the reply alone: it then keeps the existing file
    // instead of asking for ever.
    char reply = kReplySkip;
    ConfirmOverwrite(&reply, asked, WideCallName(name, wideName).Text(), dosTime, size, file == nullptr);
    if (reply == kReplyReplace)
      break;
    if (reply == kReplySkip) {
      if (declined)
        *declined = true;
      return false;
    }
    if (reply == kReplyCancel)
      gErrorReporter.Quit(ExitStatus::Cancelled);
    if (reply == kReplyRename) {
      // A bare name keeps the entry's folder; one that does not fit there is asked for again,
      // never cut into another name.
      const size_t folderLength = FindNamePart(asked) == asked ? static_cast<size_t>(FindNamePart(name) - name) : 0;
      const size_t askedLength = std::strlen(asked);
      if (folderLength + askedLength >= static_cast<size_t>(kPathSize))
        continue;
      std::memcpy(name + folderLength, asked, askedLength + 1);
      if (wideName)
        wideName[0] = 0;
    }
  }

  if (file && file->CreateOrTruncate(name, wideName))
    return true;
  ClearAttributes(name, wideName);
  CreateFolderChain(name, wideName, true);
  if (file)
    return file->CreateOrTruncate(name, wideName);
  return DeleteByName(name, wideName);
}
