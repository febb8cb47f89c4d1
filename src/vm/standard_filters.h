// The seven standard filters run natively (FilterMachine::RunStandardFilter, standard_filters.cpp):
// each undoes a transform that the packer applied to a block before compressing it. Helpers for
// the IA-64 bundles are here so that they can be tested on their own.
#pragma once
#include <cstdint>

// Bit k set: slot k of a bundle with template 0x10 + i may hold a branch to convert.
extern const uint8_t gBundleSlotMasks[16];

// A field of up to 25 bits starting at a bit position, bits numbered from the least significant
// bit of byte 0 upwards; reads and writes the four bytes from position / 8.
uint32_t ReadBitField(const uint8_t* data, uint32_t bitPosition, uint32_t width);
void WriteBitField(uint8_t* data, uint32_t value, uint32_t bitPosition, uint32_t width);
