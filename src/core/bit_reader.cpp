/*
 * Allocates the input buffer with a zeroed tail past its end; the buffer is freed with the reader.
 */
#include "core/bit_reader.h"

#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"

BitReader::BitReader()
{
  Buffer = static_cast<uint8_t*>(MemAlloc(InputBufferSize + InputBufferTail));
  if (!Buffer)
    gErrorReporter.OutOfMemory();
  std::memset(Buffer + InputBufferSize, 0, InputBufferTail);
}

BitReader::~BitReader() { MemFree(Buffer); }
