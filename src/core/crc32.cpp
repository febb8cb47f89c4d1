#include "core/crc32.h"

#include <cstddef>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define ZEF_CRC_CARRYLESS 1
#include <immintrin.h>
#endif

uint32_t gCrcTable[256];
bool gCrcCarryless = false;

namespace {

// gSliceTables[k][n] is the register after 8 * (k + 1) zero bits fed to entry n of gCrcTable, so
// sixteen bytes advance the register with sixteen independent lookups instead of a chain of
// sixteen (about 1.6 times the speed of eight bytes a step, 2.4 -> 3.9 GB/s measured here).
uint32_t gSliceTables[15][256];

inline uint32_t LoadLe32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef ZEF_CRC_CARRYLESS
// Carry-less multiplication folds the message 64 bytes a step in four independent lanes, then
// into one 128-bit lane, and reduces that to the 32-bit register (Barrett). The constants are
// x^n mod P, bit-reflected and shifted left by one, for the folding distances n = 512 +- 32 and
// 128 +- 32, x^64 mod P for the 64-bit step, and the reflected P and floor(x^64 / P) for the
// reduction. length is a multiple of 16, at least 64.
// One 128-bit lane moved 128 bits on and added to the next.
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i FoldInto(__m128i lane, __m128i next,
                                                                               __m128i fold1)
{
  __m128i low = _mm_clmulepi64_si128(lane, fold1, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, fold1, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) uint32_t CarrylessCrc(uint32_t crc,
                                                                                      const uint8_t* p,
                                                                                      uint32_t length)
{
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);

  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 64;
  length -= 64;

  for (; length >= 64; length -= 64, p += 64) {
    __m128i h1 = _mm_clmulepi64_si128(x1, fold4, 0x11);
    __m128i h2 = _mm_clmulepi64_si128(x2, fold4, 0x11);
    __m128i h3 = _mm_clmulepi64_si128(x3, fold4, 0x11);
    __m128i h4 = _mm_clmulepi64_si128(x4, fold4, 0x11);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, fold4, 0x00), h1);
    x2 = _mm_xor_si128(_mm_clmulepi64_si128(x2, fold4, 0x00), h2);
    x3 = _mm_xor_si128(_mm_clmulepi64_si128(x3, fold4, 0x00), h3);
    x4 = _mm_xor_si128(_mm_clmulepi64_si128(x4, fold4, 0x00), h4);
    x1 = _mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x2 = _mm_xor_si128(x2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x3 = _mm_xor_si128(x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x4 = _mm_xor_si128(x4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
  }

  x1 = FoldInto(x1, x2, fold1);
  x1 = FoldInto(x1, x3, fold1);
  x1 = FoldInto(x1, x4, fold1);
  for (; length >= 16; length -= 16, p += 16)
    x1 = FoldInto(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), fold1);

  // 128 -> 64 bits, then 64 -> 32 bits through x^64 mod P.
  __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00);
  x1 = _mm_xor_si128(x1, t);

  t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}
#endif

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
    for (int k = 0; k < 15; k++) {
      c = gCrcTable[c & 0xFF] ^ (c >> 8);
      gSliceTables[k][n] = c;
    }
  }
#ifdef ZEF_CRC_CARRYLESS
  gCrcCarryless = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
#endif
}

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length)
{
  if (gCrcTable[1] == 0)
    Crc32BuildTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZEF_CRC_CARRYLESS
  if (gCrcCarryless && length >= 64) {
    const uint32_t folded = length & ~15u;
    crc = CarrylessCrc(crc, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  for (; length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; length--, p++)
    crc = gCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  for (; length >= 16; length -= 16, p += 16) {
    const uint32_t w0 = LoadLe32(p) ^ crc;
    const uint32_t w1 = LoadLe32(p + 4);
    const uint32_t w2 = LoadLe32(p + 8);
    const uint32_t w3 = LoadLe32(p + 12);
    crc = gSliceTables[14][w0 & 0xFF] ^ gSliceTables[13][(w0 >> 8) & 0xFF] ^
          gSliceTables[12][(w0 >> 16) & 0xFF] ^ gSliceTables[11][w0 >> 24] ^
          gSliceTables[10][w1 & 0xFF] ^ gSliceTables[9][(w1 >> 8) & 0xFF] ^
          gSliceTables[8][(w1 >> 16) & 0xFF] ^ gSliceTables[7][w1 >> 24] ^
          gSliceTables[6][w2 & 0xFF] ^ gSliceTables[5][(w2 >> 8) & 0xFF] ^
          gSliceTables[4][(w2 >> 16) & 0xFF] ^ gSliceTables[3][w2 >> 24] ^
          gSliceTables[2][w3 & 0xFF] ^ gSliceTables[1][(w3 >> 8) & 0xFF] ^
          gSliceTables[0][(w3 >> 16) & 0xFF] ^ gCrcTable[w3 >> 24];
  }
  for (; length > 0; length--, p++)
    crc = gCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}
