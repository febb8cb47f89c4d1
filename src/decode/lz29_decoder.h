// The version-29 decoder, as far as the extraction job needs it until the decoder itself lands:
// it produces nothing, so a compressed entry fails its CRC check.
#pragma once
#include <cstdint>

class ExtractStream;

class Lz29Decoder {
public:
  explicit Lz29Decoder(ExtractStream& stream);

  void SetWindow();
  void DecodeFile(uint32_t version, bool solid);

  ExtractStream& Stream;
  uint64_t DestinationSize = 0;
};
