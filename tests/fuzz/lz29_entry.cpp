// One version-29 entry, decoded by the product and by the reference decoder.
//
// Input: one option byte (bits 0-1: the cap on each packed read; bit 2: a destination size
// follows as 3 bytes, little-endian, else the output is unbounded), then the packed data.
#include "support/lz29_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fuzzlz::InputCursor in(data, size);
  const uint32_t options = in.Byte();
  const uint64_t destination = (options & 4) ? in.Number(3) : uint64_t(1) << 40;
  fuzzlz::DecodeChainAndCompare({{in.Rest(), destination, false}}, fuzzlz::ReadCap(options));
  return 0;
}
