// The items of a PPMd block: bytes from the model, where the escape byte introduces a code for a
// match, a byte run, a filter definition, new tables or the end of the data.
#include "decode/filter_queue.h"
#include "decode/lz29_decoder.h"

// Runs PPMd items until a refill or a flush is due; false when the data ends. The caller has
// checked the input and the window before the first item; a literal is followed by the same
// checks here, any other item goes back to the caller for them.
bool Lz29Decoder::DecodePpmdItems()
{
  for (;;) {
    const int32_t c = Ppmd.DecodeByte();
    if (c < 0) {
      PpmdError = true;
      return false;
    }
    if (c != EscapeByte) {
      Window[UnpackPosition] = uint8_t(c);
      UnpackPosition = (UnpackPosition + 1) & DecoderWindowMask;
      if (BytePosition > ReadBorder ||
          (WritePosition != UnpackPosition && ((WritePosition - UnpackPosition) & DecoderWindowMask) < FlushMargin))
        return true;
      continue;
    }
    const int32_t code = Ppmd.DecodeByte();
    switch (code) {
    case PpmdEscapeCode::NewTables:
      return ReadCodeTables();
    case -1:
      PpmdError = true;
      return false;
    case PpmdEscapeCode::EndOfData:
      return false;
    case PpmdEscapeCode::Filter:
      return ReadFilterFromPpmd();
    case PpmdEscapeCode::LongMatch: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        const int32_t b = Ppmd.DecodeByte();
        if (b < 0) {
          PpmdError = true;
          return false;
        }
        distance = distance << 8 | uint32_t(b);
      }
      const int32_t length = Ppmd.DecodeByte();
      if (length < 0) {
        PpmdError = true;
        return false;
      }
      // Up to 287 bytes: the flush margin keeps that much room before unwritten data.
      CopyMatch(uint32_t(length) + 32, distance + 2);
      return true;
    }
    case PpmdEscapeCode::ByteRun: {
      const int32_t length = Ppmd.DecodeByte();
      if (length < 0) {
        PpmdError = true;
        return false;
      }
      CopyMatch(uint32_t(length) + 4, 1);
      return true;
    }
    default:
      Window[UnpackPosition++] = uint8_t(EscapeByte);
      return true;
    }
  }
}

bool Lz29Decoder::ReadFilterFromPpmd()
{
  // Each byte must come from the model and from data that was read: past the end of the input
  // the model would go on over zeros.
  auto next = [this]() -> int32_t {
    const int32_t b = Ppmd.DecodeByte();
    if (b < 0) {
      PpmdError = true;
      return -1;
    }
    return BytePosition > ReadTop ? -1 : b;
  };
  const int32_t flags = next();
  if (flags < 0)
    return false;
  uint32_t length = (uint32_t(flags) & FilterDefinitionFlag::LengthCode) + 1;
  if (length == 7) {
    const int32_t b = next();
    if (b < 0)
      return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    const int32_t high = next();
    if (high < 0)
      return false;
    const int32_t low = next();
    if (low < 0)
      return false;
    length = uint32_t(high) << 8 | uint32_t(low);
  }
  // Refused as the filter queue refuses one from the bit stream: the body would not fit its reader.
  if (length > MaxDefinitionLength)
    return false;
  uint8_t* const body = DefinitionReader.Buffer;
  for (uint32_t i = 0; i < length; i++) {
    const int32_t b = next();
    if (b < 0)
      return false;
    body[i] = uint8_t(b);
  }
  return RegisterFilter(uint32_t(flags), body, length);
}
