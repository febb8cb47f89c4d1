#include "decode/ppmd_range_decoder.h"

#include "decode/lz29_decoder.h"

void RangeDecoder::Start(Lz29Decoder& decoder)
{
  Input = &decoder;
  Low = 0;
  Code = 0;
  Range = 0xFFFFFFFF;
  for (int i = 0; i < 4; i++)
    Code = Code << 8 | NextByte();
}

uint32_t RangeDecoder::NextByte()
{
  Lz29Decoder& in = *Input;
  // Refilled when the data read is used up rather than at a fixed border, so that short reads
  // (the end of a volume's part) never let the model run over bytes that are not data.
  if (in.BytePosition >= in.ReadTop) {
    if (in.BytePosition == in.ReadTop)
      in.RefillInput();
    if (in.BytePosition >= in.ReadTop) {
      // Counted past the data read but never read: nothing beyond the buffer is touched, and
      // the refill check of the decoding loop sees the input exhausted.
      if (in.BytePosition < InputBufferSize + 0x10000)
        in.BytePosition++;
      return 0;
    }
  }
  return in.Buffer[in.BytePosition++];
}
