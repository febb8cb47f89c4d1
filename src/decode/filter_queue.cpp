// STAND-IN until the filter queue lands: this build has no filter machine, so a filter definition
// sent through PPMd bytes ends the entry's data, as one in an LZ block does.
#include "decode/lz29_decoder.h"

bool Lz29Decoder::RegisterFilter(uint32_t, const uint8_t*, uint32_t) { return false; }
