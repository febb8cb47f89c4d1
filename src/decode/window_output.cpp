#include "archive/extract_stream.h"
#include "decode/filter_queue.h"
#include "decode/lz29_decoder.h"

// Writes the decoded data from WritePosition up to UnpackPosition. A queued run whose block lies
// wholly in that data is run, and its output takes the block's place; runs on the same block
// whose length equals the previous output filter that output in turn. A block that is not
// complete yet stops the flush at its start. Nothing past the destination size is written.
void Lz29Decoder::FlushWindow()
{
  uint32_t written = WritePosition;
  uint32_t pending = (UnpackPosition - written) & DecoderWindowMask;
  for (int32_t i = 0; i < PendingStack.Count; i++) {
    PendingFilter* const run = PendingStack[i];
    if (!run)
      continue;
    if (run->NextWindow) {
      run->NextWindow = false;
      continue;
    }
    const uint32_t start = run->BlockStart;
    const uint32_t length = run->BlockLength;
    if (((start - written) & DecoderWindowMask) >= pending)
      continue;
    if (written != start) {
      WriteWindowArea(written, start);
      written = start;
      pending = (UnpackPosition - start) & DecoderWindowMask;
    }
    if (pending < length) {
      for (int32_t j = i; j < PendingStack.Count; j++) {
        if (PendingStack[j])
          PendingStack[j]->NextWindow = false;
      }
      WritePosition = start;
      return;
    }
    const uint32_t end = (start + length) & DecoderWindowMask;
    if (start < end || end == 0) {
      Machine.StageBlock(Window + start, length);
    } else {
      const uint32_t first = DecoderWindowSize - start;
      Machine.CopyIntoMemory(0, Window + start, first);
      Machine.CopyIntoMemory(first, Window, end);
    }
    RunFilter(run->Program);
    uint8_t* out = run->Program.FilteredData;
    uint32_t size = run->Program.FilteredDataSize;
    delete run;
    PendingStack[i] = nullptr;
    while (i + 1 < PendingStack.Count) {
      PendingFilter* const next = PendingStack[i + 1];
      if (!next || next->BlockStart != start || next->BlockLength != size || next->NextWindow)
        break;
      Machine.CopyIntoMemory(0, out, size);
      RunFilter(next->Program);
      out = next->Program.FilteredData;
      size = next->Program.FilteredDataSize;
      delete next;
      PendingStack[++i] = nullptr;
    }
    // A program may name an output far larger than its block: it is held to the destination
    // size like the window data, and the count past it ends the entry's decoding.
    WriteCapped(out, size);
    written = end;
    pending = (UnpackPosition - end) & DecoderWindowMask;
  }
  WriteWindowArea(written, UnpackPosition);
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
