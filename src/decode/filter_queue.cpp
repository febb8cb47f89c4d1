/*
 * Reads the filter definitions embedded in the compressed bits and queues the runs they ask for.
 * ReadFilterFromBits copies a definition's body into DefinitionReader's buffer, and RegisterFilter
 * parses it there. RegisterFilter keeps one record per filter number in Filters, the last block
 * length per number in FilterLengths, and each queued run in PendingStack. RunFilter completes a
 * run's header with the written count as it executes. DropFilters frees the records and the runs
 * together.
 */
#include "decode/filter_queue.h"

#include <cstring>

#include "decode/lz29_decoder.h"

namespace {

// Every field of a definition is read at most one Number (34 bits) at a time between checks of
// the body's end, so the zeroed tail after the body in the reader's buffer covers each read.
static_assert(InputBufferTail * 8 >= 34 + 16, "a Number read past the body stays in the tail");

uint8_t ReadByte(BitReader& reader)
{
  const uint8_t b = uint8_t(reader.Peek16() >> 8);
  reader.SkipBits(8);
  return b;
}

} // namespace

bool Lz29Decoder::ReadFilterFromBits()
{
  const uint32_t flags = ReadByte(*this);
  // Codes 0 to 5 give 1 to 6 bytes; code 6 gives 7, which takes the next byte + 7 (7 to 262); code
  // 7 gives 8, which takes 16 bits. Example: flags 0x86 followed by 0x10 give 23.
  uint32_t length = (flags & FilterDefinitionFlag::LengthCode) + 1;
  if (length == 7) {
    length = ReadByte(*this) + 7u;
  } else if (length == 8) {
    length = Peek16();
    SkipBits(16);
  }
  if (length > MaxDefinitionLength)
    return false;
  // The body is written straight into the definition reader's buffer, so RegisterFilter finds body
  // equal to in.Buffer and skips its move.
  uint8_t* const body = DefinitionReader.Buffer;
  for (uint32_t i = 0; i < length; i++) {
    // The last byte may still be taken from what the buffer holds after a failed refill.
    if (BytePosition >= ReadTop - 1 && !RefillInput() && i < length - 1)
      return false;
    body[i] = ReadByte(*this);
  }
  return RegisterFilter(flags, body, length);
}

int32_t Lz29Decoder::CompactPendingStack()
{
  int32_t waiting = 0;
  // Keeps the non-null runs in their order at the front: [A, null, B] becomes [A, B, null], and
  // the result is 2.
  for (int32_t i = 0; i < PendingStack.Count; i++) {
    if (PendingStack[i])
      PendingStack[waiting++] = PendingStack[i];
  }
  for (int32_t i = waiting; i < PendingStack.Count; i++)
    PendingStack[i] = nullptr;
  return waiting;
}

bool Lz29Decoder::RegisterFilter(uint32_t flags, const uint8_t* body, uint32_t length)
{
  if (length > MaxDefinitionLength)
    return false;
  BitReader& in = DefinitionReader;
  if (length > 0 && body != in.Buffer)
    std::memmove(in.Buffer, body, length);
  // Reads that run past the body see zeros, which the tail's size check at the top allows for.
  std::memset(in.Buffer + length, 0, InputBufferTail);
  in.BytePosition = 0;
  in.BitPosition = 0;
  // A definition whose fields run past its body is refused: the bytes there are no part of it.
  const uint64_t bodyBits = uint64_t(length) * 8;
  auto fits = [&](uint64_t moreBits) { return uint64_t(in.BytePosition) * 8 + uint64_t(in.BitPosition) + moreBits <= bodyBits; };

  Machine.ReserveMemory();
  uint32_t number = LastFilter;
  // An explicit number 0 drops every filter and restarts at number 0; n from 1 up selects filter n
  // - 1. Without the flag, the last filter's number is used again.
  if (flags & FilterDefinitionFlag::ExplicitNumber) {
    const uint32_t n = FilterMachine::ReadNumber(in);
    if (!fits(0))
      return false;
    if (n == 0)
      DropFilters();
    number = n == 0 ? 0 : n - 1;
  }
  // A number equal to the count makes a new filter: with 3 filters known, number 3 is new and 4 is
  // refused.
  if (number > uint32_t(Filters.Count) || number > uint32_t(FilterLengths.Count))
    return false;
  const int32_t waiting = CompactPendingStack();
  if (waiting >= MaxWaitingFilters)
    return false;
  LastFilter = number;

  const bool isNew = number == uint32_t(Filters.Count);
  PendingFilter* filter;
  if (isNew) {
    filter = new PendingFilter;
    Filters.Append(1);
    Filters[Filters.Count - 1] = filter;
    FilterLengths.Append(1);
    FilterLengths[FilterLengths.Count - 1] = 0;
  } else {
    filter = Filters[int32_t(number)];
    // A filter's first run has count 0, its second run 1, and so on.
    filter->ExecutionCount++;
  }
  PendingFilter* const run = new PendingFilter;
  if (waiting == PendingStack.Count)
    PendingStack.Append(1);
  PendingStack[waiting] = run;
  run->ExecutionCount = filter->ExecutionCount;

  // The start is relative to UnpackPosition, and the mask wraps it around the window.
  uint32_t start = FilterMachine::ReadNumber(in);
  if (flags & FilterDefinitionFlag::StartPlus258)
    start += 258;
  run->BlockStart = (UnpackPosition + start) & DecoderWindowMask;
  // Without an explicit length, the run takes the last length used by the same filter.
  run->BlockLength = (flags & FilterDefinitionFlag::ExplicitLength) ? FilterMachine::ReadNumber(in)
                                                                    : FilterLengths[int32_t(number)];
  // Seen from the decoder, a block that starts at or beyond the unwritten data lies in the
  // window's next pass.
  run->NextWindow = UnpackPosition != WritePosition && start >= ((WritePosition - UnpackPosition) & DecoderWindowMask);
  FilterLengths[int32_t(number)] = run->BlockLength;

  uint32_t* const registers = run->Program.InitialRegisters;
  registers[3] = GlobalAreaAddress;
  registers[4] = run->BlockLength;
  registers[5] = run->ExecutionCount;
  if (flags & FilterDefinitionFlag::RegisterMask) {
    // The top 7 of the 16 peeked bits; a set bit i replaces register i, including the defaults
    // just stored in 3 to 5.
    const uint32_t mask = in.Peek16() >> 9;
    in.SkipBits(7);
    for (uint32_t i = 0; i < 7; i++) {
      if (mask >> i & 1)
        registers[i] = FilterMachine::ReadNumber(in);
    }
  }
  if (!fits(0))
    return false;

  // Only a new filter's definition carries byte code, and its size must be nonzero and lie inside
  // the body.
  if (isNew) {
    const uint32_t size = FilterMachine::ReadNumber(in);
    if (size == 0 || !fits(uint64_t(size) * 8))
      return false;
    GrowArray<uint8_t> code;
    code.CreateSized(int32_t(size));
    for (uint32_t i = 0; i < size; i++)
      code[int32_t(i)] = ReadByte(in);
    Machine.ParseProgram(code.Buffer, size, filter->Program);
  }
  // The run points at the filter record's commands instead of holding its own copy.
  run->Program.SharedCommands = filter->Program.Commands.Buffer;
  run->Program.CommandCount = filter->Program.CommandCount;

  const int32_t staticSize = filter->Program.StaticData.Count;
  if (staticSize > 0 && staticSize < int32_t(GlobalAreaSize)) {
    run->Program.StaticData.CreateSized(staticSize);
    std::memcpy(run->Program.StaticData.Buffer, filter->Program.StaticData.Buffer, size_t(staticSize));
  }

  // The header starts zeroed and holds registers 0 to 6, the block length and the run count; user
  // data follows it.
  GrowArray<uint8_t>& global = run->Program.GlobalData;
  global.CreateSized(FilterGlobalHeader::Size);
  std::memset(global.Buffer, 0, FilterGlobalHeader::Size);
  for (uint32_t i = 0; i < 7; i++)
    StoreLe32(global.Buffer + FilterGlobalHeader::InitialRegisters + 4 * i, registers[i]);
  StoreLe32(global.Buffer + FilterGlobalHeader::OutputSize, run->BlockLength);
  StoreLe32(global.Buffer + FilterGlobalHeader::ExecutionCount, run->ExecutionCount);

  if (flags & FilterDefinitionFlag::UserData) {
    const uint32_t size = FilterMachine::ReadNumber(in);
    if (!fits(uint64_t(size) * 8))
      return false;
    global.SetCount(int32_t(FilterGlobalHeader::Size + size));
    for (uint32_t i = 0; i < size; i++)
      global[int32_t(FilterGlobalHeader::Size + i)] = ReadByte(in);
  }
  return true;
}

void Lz29Decoder::RunFilter(FilterProgram& program)
{
  // Only a run whose definition failed before its header was made has none: it gives nothing,
  // but its block still goes into memory, where later programs may read it.
  if (program.GlobalData.Count < int32_t(FilterGlobalHeader::Size)) {
    Machine.LoadStagedBlock();
    program.FilteredData = Machine.Memory;
    program.FilteredDataSize = 0;
    return;
  }
  // The written count is filled in only now, when the run executes, and is split into low and high
  // words.
  program.InitialRegisters[6] = uint32_t(WrittenCount);
  StoreLe32(program.GlobalData.Buffer + FilterGlobalHeader::WrittenLow, uint32_t(WrittenCount));
  StoreLe32(program.GlobalData.Buffer + FilterGlobalHeader::WrittenHigh, uint32_t(WrittenCount >> 32));
  Machine.RunProgram(program);
}

void Lz29Decoder::DropFilters()
{
  // Both the filter records and the queued runs are deleted, and LastFilter falls back to 0.
  FilterLengths.Clear();
  LastFilter = 0;
  for (int32_t i = 0; i < Filters.Count; i++)
    delete Filters[i];
  Filters.Clear();
  for (int32_t i = 0; i < PendingStack.Count; i++)
    delete PendingStack[i];
  PendingStack.Clear();
}
