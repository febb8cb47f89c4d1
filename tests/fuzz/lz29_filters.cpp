// Fuzz target: a whole version-29 entry with filter definitions, decoded to a memory stream, and
// decoded again as a solid successor of itself, so that filters and runs left waiting by the
// first pass meet the second. The first byte picks the read size (to vary the refills) and the
// destination size; the rest is the packed data. Neither pass may deliver more than the
// destination size, filter output included.
#include <cstdint>
#include <cstring>

#include "archive/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  static ExtractStream* stream = new ExtractStream;
  static Lz29Decoder* decoder = [] {
    Lz29Decoder* d = new Lz29Decoder(*stream);
    d->SetWindow();
    return d;
  }();
  // The same input decodes the same way whatever came before it.
  std::memset(decoder->Window, 0, DecoderWindowSize);
  const uint8_t setup = data[0];
  const int32_t maxRead = (setup & 3) == 0 ? 0 : 16 << (setup & 3);
  const uint64_t destination = (setup & 4) ? 5000 : uint64_t(1) << 24;
  for (bool solid : {false, true}) {
    stream->Reset();
    stream->TestMode = true;
    SetPackedInput(*stream, data + 1, size - 1, maxRead);
    decoder->DestinationSize = destination;
    decoder->DecodeFile(29, solid);
    FUZZ_CHECK(stream->UnpackedWritten <= destination);
  }
  return 0;
}
