// The step from one volume of a multi-volume set to the next: the next file is found by name
// (under the set's numbering, then under the old one, then by asking the user), recognised, and
// the reader is placed on the block that continues.
#include <windows.h>

#include <cstring>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "fs/path_names.h"
#include "fs/volume_name.h"
#include "ui/messages.h"

namespace {

enum : unsigned {
  kTextPackedCrcFailed = 114,
  kTextExtractingFrom = 121,
  kTextNotRequiredVolume = 134,
};

constexpr int kNameSize = 1024;
constexpr uint32_t kNoPartCrc = 0xFFFFFFFF;

}  // namespace

bool ArchiveReader::SwitchToNextVolume(ExtractStream* stream, char)
{
  const uint32_t type = LastBlockType;
  EntryRecord& record = type == BlockType::ServiceBlock ? ServiceHeader : EntryHeader;
  const bool split = (type == BlockType::EntryBlock || type == BlockType::ServiceBlock) &&
                     (record.Flags & EntryFlags::ContinuesInNext) != 0;

  // The part just finished carries the CRC of its own packed bytes.
  if (stream && split && record.Version >= 20 && record.DataCrc != kNoPartCrc &&
      ~stream->PackedCrc != record.DataCrc)
    NotifyError(Name, LoadText(kTextPackedCrcFailed), record.Name);

  const int64_t position = CurrentPosition();
  Close();

  char name[kNameSize];
  lstrcpynA(name, Name, kNameSize);
  const bool oldNumbering = (MainHeader.Flags & MainBlockFlags::NewVolumeNaming) == 0;
  // A name that cannot be advanced would only open this volume again.
  bool opened = AdvanceVolumeName(name, oldNumbering) && OpenExisting(name, nullptr, false, false);
  bool triedOldNumbering = false;
  while (!opened) {
    if (!triedOldNumbering) {
      triedOldNumbering = true;
      char old[kNameSize];
      lstrcpynA(old, Name, kNameSize);
      if (AdvanceVolumeName(old, true) && OpenExisting(old, nullptr, false, false)) {
        opened = true;
        break;
      }
    }
    if (!RequestNextVolume(name))
      break;
    opened = OpenExisting(name, nullptr, false, false);
  }

  if (!opened) {
    // The failed attempts left the names of the previous volume in place. Should it not open
    // again, the reader stays closed and its callers end the archive.
    if (OpenExisting(Name, WideName, false, false))
      Seek(position, kSeekFromStart);
    return false;
  }

  RecognizeOrExit(true);
  char line[kNameSize];
  FormatTextCut(line, sizeof(line), LoadText(kTextExtractingFrom), FindNamePart(Name));
  NotifyMessage(line);
  FinishMessageNotice();

  if (split) {
    // Without its continuation the next volume cannot serve: the reader must not take the end
    // block, or a block that begins data of its own, for the rest of the data.
    if (FindBlockOfType(type) == 0 || (record.Flags & EntryFlags::ContinuedFromPrevious) == 0) {
      Close();
      return false;
    }
  } else {
    ReadBlockHeader();
  }

  if (LastBlockType == BlockType::EntryBlock) {
    MapHostAttributes();
    Seek(NextBlockStart - static_cast<int64_t>(EntryHeader.FullPackedSize), kSeekFromStart);
  }

  if (stream) {
    if (type == BlockType::EndBlock) {
      stream->ContinuesInNextVolume = false;
    } else {
      stream->ContinuesInNextVolume = (record.Flags & EntryFlags::ContinuesInNext) != 0;
      stream->PackedLeft = record.FullPackedSize;
    }
    stream->ProgressTotal = static_cast<uint64_t>(Length());
    stream->PackedRead = 0;
    stream->PackedCrc = 0xFFFFFFFF;
  }
  ++VolumesEntered;
  return true;
}

bool ArchiveReader::EndBlockNumberFits()
{
  if ((EndHeader.Flags & EndBlockFlags::HasVolumeNumber) == 0)
    return true;
  // Numbers count on by one from volume to volume, from whatever the first one carries.
  const auto first = static_cast<uint16_t>(EndHeader.VolumeNumber - VolumesEntered);
  if (!FirstVolumeNumberKnown) {
    FirstVolumeNumberKnown = true;
    FirstVolumeNumber = first;
  }
  return first == FirstVolumeNumber;
}

void ArchiveReader::ReportWrongVolume() const
{
  NotifyError(Name, LoadText(kTextNotRequiredVolume), FindNamePart(Name));
}
