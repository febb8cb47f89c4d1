// A version-29 entry whose blocks are PPMd (and LZ) blocks, decoded by the product.
//
// Input: one option byte (bits 0-1: the cap on each packed read, 16 bytes times the value, 0 for
// none; bit 2: the same bytes are decoded once more as a solid successor), then the packed data.
// A first block that asks for a new model gets at most 2 MB, so that the model runs out of memory
// and restarts often; later blocks are taken as they stand. Every pass must stay within its
// destination size, filter output included.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const uint32_t options = data[0];
  std::vector<uint8_t> packed(data + 1, data + size);
  if (packed.size() >= 2 && (packed[0] & 0xA0) == 0xA0)
    packed[1] &= 1;

  ExtractStream stream;
  Lz29Decoder* decoder = new Lz29Decoder(stream);
  decoder->SetWindow();
  constexpr uint64_t kDestinationSize = 1 << 20;
  for (int pass = 0; pass < ((options & 4) ? 2 : 1); pass++) {
    DeliveredBytes(stream).clear();
    stream.UnpackedWritten = 0;
    SetPackedInput(stream, packed.data(), packed.size(), int32_t(16 * (options & 3)));
    decoder->DestinationSize = kDestinationSize;
    decoder->DecodeFile(29, pass > 0);
    FUZZ_CHECK(DeliveredBytes(stream).size() <= kDestinationSize);
    FUZZ_CHECK(stream.UnpackedWritten == DeliveredBytes(stream).size());
  }
  delete decoder;
  ForgetStream(stream);
  return 0;
}
