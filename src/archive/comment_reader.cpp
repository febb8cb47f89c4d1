#include <cstring>

#include "archive/archive_reader.h"

// Stand-in until the comment reader lands: only a stored, unencrypted, narrow "CMT" block among
// the blocks after the main header is read.
bool ArchiveReader::ReadComment(GrowArray<uint8_t>& array)
{
  if (!HasComment || (MainHeader.Flags & MainBlockFlags::EmbeddedComment))
    return false;
  FilePositionGuard guard(this);
  if (!SeekQuiet(static_cast<int64_t>(MarkerOffset) + kSignatureSize + MainHeader.HeaderSize, kSeekFromStart))
    return false;
  while (ReadBlockHeader() != 0 && LastBlockType != BlockType::EndBlock) {
    if (LastBlockType == BlockType::ServiceBlock && std::strcmp(ServiceHeader.Name, "CMT") == 0) {
      if (ServiceHeader.Method != 0x30 || (ServiceHeader.Flags & EntryFlags::Encrypted) ||
          ServiceHeader.PackedSize != ServiceHeader.UnpackedSize || ServiceHeader.UnpackedSize > 0x100000)
        return false;
      array.CreateSized(static_cast<int32_t>(ServiceHeader.UnpackedSize));
      if (array.Count > 0 && Read(array.Buffer, array.Count) != array.Count)
        array.Clear();
      return array.Count > 0;
    }
    SeekToNextBlock();
  }
  return false;
}
