#include "decode/extract_stream.h"
#include "decode/lz29_decoder.h"

void Lz29Decoder::FlushWindow()
{
  WriteWindowArea(WritePosition, UnpackPosition);
  WritePosition = UnpackPosition;
}

void Lz29Decoder::WriteWindowArea(uint32_t from, uint32_t to)
{
  if (from <= to) {
    WriteCapped(Window + from, to - from);
  } else {
    WriteCapped(Window + from, DecoderWindowSize - from);
    WriteCapped(Window, to);
  }
}

void Lz29Decoder::WriteCapped(const uint8_t* data, uint32_t n)
{
  if (WrittenCount >= DestinationSize)
    return;
  const uint64_t room = DestinationSize - WrittenCount;
  Stream.WriteUnpacked(data, int32_t(n < room ? n : uint32_t(room)));
  WrittenCount += n;
}

// Filters are never registered yet, so there is nothing to forget but the last number.
void Lz29Decoder::DropFilters() { LastFilter = 0; }
