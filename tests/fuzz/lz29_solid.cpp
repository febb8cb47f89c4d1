// A chain of two version-29 entries, the second solid (or not, then only the window carries
// over), decoded by the product and by the reference decoder.
//
// Input: one option byte (bits 0-1: the cap on each packed read; bit 2: the second entry is
// solid; bit 3: two destination sizes follow as 3 bytes each, little-endian, else the output is
// unbounded), the first entry's packed length as 2 bytes, little-endian, then both entries' data.
#include "support/lz29_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fuzzlz::InputCursor in(data, size);
  const uint32_t options = in.Byte();
  uint64_t destinations[2] = {uint64_t(1) << 40, uint64_t(1) << 40};
  if (options & 8) {
    destinations[0] = in.Number(3);
    destinations[1] = in.Number(3);
  }
  const uint32_t firstLength = in.Number(2);
  std::vector<uint8_t> first = in.Take(firstLength);
  std::vector<uint8_t> second = in.Rest();
  fuzzlz::DecodeChainAndCompare({{first, destinations[0], false}, {second, destinations[1], (options & 4) != 0}},
                                fuzzlz::ReadCap(options));
  return 0;
}
