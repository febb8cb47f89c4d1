// The reflected CRC-32 (polynomial 0xEDB88320) of ISO-HDLC, table built at run time.
// There is no inversion inside: the standard CRC of a string is
// Crc32Update(0xFFFFFFFF, data, length) ^ 0xFFFFFFFF, and a CRC over several pieces passes the
// uncomplemented register of one piece as the start of the next.
#pragma once
#include <cstdint>

// Zero until built; entry 1 is non-zero once built.
extern uint32_t gCrcTable[256];

// True where the processor multiplies without carries (set when the table is built): long
// buffers are then folded 64 bytes a step instead of going through the tables. Tests clear it to
// check the table path.
extern bool gCrcCarryless;

void Crc32BuildTable();
uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length);
