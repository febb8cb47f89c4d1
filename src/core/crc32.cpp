#include "core/crc32.h"

#include <cstddef>

uint32_t gCrcTable[256];

namespace {

// gSliceTables[k][n] is the register after 8 * (k + 1) zero bits fed to entry n of gCrcTable, so
// eight bytes advance the register with eight independent lookups instead of a chain of eight.
uint32_t gSliceTables[7][256];

inline uint32_t LoadLe32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void Crc32BuildTable()
{
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int step = 0; step < 8; step++)
      c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gCrcTable[n] = c;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = gCrcTable[n];
    for (int k = 0; k < 7; k++) {
      c = gCrcTable[c & 0xFF] ^ (c >> 8);
      gSliceTables[k][n] = c;
    }
  }
}

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length)
{
  if (gCrcTable[1] == 0)
    Crc32BuildTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; length--, p++)
    crc = gCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t low = LoadLe32(p) ^ crc;
    const uint32_t high = LoadLe32(p + 4);
    crc = gSliceTables[6][low & 0xFF] ^ gSliceTables[5][(low >> 8) & 0xFF] ^
          gSliceTables[4][(low >> 16) & 0xFF] ^ gSliceTables[3][low >> 24] ^
          gSliceTables[2][high & 0xFF] ^ gSliceTables[1][(high >> 8) & 0xFF] ^
          gSliceTables[0][(high >> 16) & 0xFF] ^ gCrcTable[high >> 24];
  }
  for (; length > 0; length--, p++)
    crc = gCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}
