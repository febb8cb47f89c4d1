#include "decode/lz29_decoder.h"

Lz29Decoder::Lz29Decoder(ExtractStream& stream) : Stream(stream) {}

void Lz29Decoder::SetWindow() {}

void Lz29Decoder::DecodeFile(uint32_t, bool) {}
