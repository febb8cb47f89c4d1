// The translation block of the module file and the text direction that it and the program set.
#include <windows.h>

#include "core/charset.h"
#include "fs/disk_file.h"
#include "fs/system_paths.h"
#include "ui/language_block.h"

namespace {

constexpr int kPathSize = 1024;
constexpr int kDirectionSize = 1024;

class FileSource final : public BlockSource {
public:
  explicit FileSource(DiskFile& file) : File(file) {}

  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override
  {
    if (!File.SeekQuiet(position, kSeekFromStart))
      return 0;
    int32_t read = File.ReadOnce(buffer, count);
    return read < 0 ? 0 : read;
  }

private:
  DiskFile& File;
};

// A bare file name stands beside the program; false when there is no such place. Backslashes are
// found by characters: in a double-byte code page one may be the second byte of a character.
bool BesideProgram(const char* name, char* path)
{
  if (!ReadModulePath(path, kPathSize))
    return false;
  char* slash = gLeadBytes.FindLastChar(path, '\\');
  if (!slash || (slash + 1 - path) + lstrlenA(name) >= kPathSize)
    return false;
  lstrcpyA(slash + 1, name);
  return true;
}

}  // namespace

void LanguageBlock::Load(const char* path)
{
  ReadBlock(path);
  ReadDirection();
}

void LanguageBlock::ReadDirection()
{
  if (FindResourceA(nullptr, "RTL", RT_DIALOG)) {
    RightToLeft = 1;
    return;
  }
  // The direction is a dialog text: the text "LTR" with "LTR" as its context.
  char direction[kDirectionSize];
  Translate("LTR", direction, kDirectionSize, "LTR", '$');
  RightToLeft = lstrcmpA(direction, "RTL") == 0 ? 1 : 0;
}

void LanguageBlock::ReadBlock(const char* path)
{
  Clear();
  char besideProgram[kPathSize];
  if (!gLeadBytes.FindChar(path, '\\')) {
    if (!BesideProgram(path, besideProgram))
      return;
    path = besideProgram;
  }
  // Nothing about the block is ever reported: a failure only leaves the texts as they are.
  DiskFile file;
  file.ReportErrors = false;
  if (!file.OpenExisting(path, nullptr, true, false))
    return;
  FileSource source(file);
  ReadFrom(source);
  file.Close();
}
