/*
 * Stands in for the real stream's reading and writing using per-stream state held in a map keyed
 * by the stream's address. SetPackedInput supplies the packed buffer that ReadPacked hands out in
 * capped slices. WriteUnpacked copies decoded bytes into the memory target or the Delivered vector
 * and updates the counters and CRC. The query functions read the same state back.
 */
#include "native/memory_extract_stream.h"

#include <cstring>
#include <map>

#include "core/crc32.h"

namespace {

struct MemoryStreamState {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  int32_t MaxRead = 0;
  bool FailAtEnd = false;
  std::vector<uint8_t> Delivered;
  size_t Deliveries = 0;
  bool Ended = false;
  size_t ReadsAfterEnd = 0;
};

// operator[] in the functions below creates a zeroed entry the first time a stream is seen, so
// streams need no registration; ForgetStream must erase the entry before another stream can reuse
// the address.
std::map<const ExtractStream*, MemoryStreamState>& States()
{
  static std::map<const ExtractStream*, MemoryStreamState> states;
  return states;
}

} // namespace

void SetPackedInput(ExtractStream& stream, const uint8_t* data, size_t size, int32_t maxRead, bool failAtEnd)
{
  // Resets position and end markers but keeps Delivered and Deliveries, so deliveries accumulate
  // across inputs until ForgetStream.
  MemoryStreamState& state = States()[&stream];
  state.Data = data;
  state.Size = size;
  state.Position = 0;
  state.MaxRead = maxRead;
  state.FailAtEnd = failAtEnd;
  state.Ended = false;
  state.ReadsAfterEnd = 0;
  stream.PackedLeft = size;
}

std::vector<uint8_t>& DeliveredBytes(ExtractStream& stream) { return States()[&stream].Delivered; }

size_t DeliveryCount(ExtractStream& stream) { return States()[&stream].Deliveries; }

size_t ReadsAfterEnd(ExtractStream& stream) { return States()[&stream].ReadsAfterEnd; }

void ForgetStream(ExtractStream& stream) { States().erase(&stream); }

void ExtractStream::AttachFiles(ArchiveReader* source, DiskFile* output)
{
  if (source)
    Source = source;
  if (output)
    Output = output;
}

// The memory stand-in carries no encrypted data: only the method is kept.
void ExtractStream::SetCipher(uint32_t version, const char* password, const uint8_t*)
{
  ReadCipherMethod = password && password[0] ? version : 0;
}

void ExtractStream::SetMemoryTarget(void* address, uint32_t size)
{
  MemoryTarget = true;
  TargetAddress = static_cast<uint8_t*>(address);
  TargetLeft = size;
}

int32_t ExtractStream::ReadPacked(void* buffer, int32_t n)
{
  MemoryStreamState& state = States()[this];
  // Only reads after one with n > 0 found nothing count: with Size 10, MaxRead 4 and n 8, reads
  // give 4, 4, 2, then 0 (or -1), and the next read is counted.
  if (state.Ended)
    state.ReadsAfterEnd++;
  size_t left = state.Size - state.Position;
  if (left == 0 && n > 0)
    state.Ended = true;
  if (left == 0 && state.FailAtEnd && n > 0)
    return -1;
  size_t count = n > 0 ? size_t(n) : 0;
  if (count > left)
    count = left;
  if (state.MaxRead > 0 && count > size_t(state.MaxRead))
    count = size_t(state.MaxRead);
  if (count > 0)
    std::memcpy(buffer, state.Data + state.Position, count);
  state.Position += count;
  PackedLeft -= count;
  PackedRead += count;
  return int32_t(count);
}

void ExtractStream::WriteUnpacked(const void* bytes, int32_t count)
{
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const uint32_t n = count > 0 ? uint32_t(count) : 0;
  MemoryStreamState& state = States()[this];
  state.Deliveries++;
  if (MemoryTarget) {
    // A chunk larger than TargetLeft is not copied, yet still counts in UnpackedWritten and the
    // CRC.
    if (n <= TargetLeft) {
      if (n > 0)
        std::memcpy(TargetAddress, data, n);
      TargetAddress += n;
      TargetLeft -= n;
    }
  } else if (!TestMode && n > 0) {
    state.Delivered.insert(state.Delivered.end(), data, data + n);
  }
  UnpackedWritten += n;
  if (!SkipUnpackedCrc)
    UnpackedCrc = Crc32Update(UnpackedCrc, data, n);
}

void ExtractStream::ReportProgress(uint64_t, uint64_t) {}
