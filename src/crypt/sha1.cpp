/*
 * Computes SHA-1 over data fed in pieces. Sha1Update collects bytes in the context and hands each
 * full 64-byte block to Sha1CompressBlock, taking whole blocks straight from the caller's data
 * where it can. Compression overwrites every block it works on with schedule words. Sha1Final pads
 * the data, returns the state words and wipes the context, so the context needs Sha1Init before it
 * is used again.
 */
#include "crypt/sha1.h"

#include <cstring>

#include "core/memory.h"

namespace {

// n must lie between 1 and 31; the calls here use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreLittleEndian(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void Sha1Init(Sha1Context& context)
{
  context.State[0] = 0x67452301;
  context.State[1] = 0xEFCDAB89;
  context.State[2] = 0x98BADCFE;
  context.State[3] = 0x10325476;
  context.State[4] = 0xC3D2E1F0;
  context.BitCount[0] = context.BitCount[1] = 0;
}

void Sha1CompressBlock(Sha1Context& context, uint8_t* block)
{
  uint32_t w[16];
  for (int t = 0; t < 16; ++t)
    w[t] = LoadBigEndian(block + 4 * t);

  uint32_t a = context.State[0], b = context.State[1], c = context.State[2];
  uint32_t d = context.State[3], e = context.State[4];
  // w is a ring of sixteen words, with W(t) at t & 15. The offsets +13, +8 and +2 reach W(t-3),
  // W(t-8) and W(t-14), and the slot's old word is W(t-16). After round 79, w[k] holds W(64 + k).
  for (int t = 0; t < 80; ++t) {
    if (t >= 16)
      w[t & 15] = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t next = Rotl(a, 5) + f + e + k + w[t & 15];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = next;
  }
  context.State[0] += a;
  context.State[1] += b;
  context.State[2] += c;
  context.State[3] += d;
  context.State[4] += e;

  // Archives were keyed by a hash that kept its schedule in the caller's block; the keys of long
  // passwords depend on the bytes it left there.
  for (int k = 0; k < 16; ++k)
    StoreLittleEndian(block + 4 * k, w[k]);
}

void Sha1Update(Sha1Context& context, uint8_t* data, uint32_t length)
{
  uint32_t j = (context.BitCount[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context.BitCount[0] += bits;
  // The low word wrapped, so the carry goes to the high word; length >> 29 adds the bits that
  // length << 3 lost. Example: 0xFFFFFFF8 + 8 wraps to 0, which is below 8.
  if (context.BitCount[0] < bits)
    ++context.BitCount[1];
  context.BitCount[1] += length >> 29;

  uint32_t i = 0;
  // Example: with 10 bytes pending and a length of 200, the first 54 bytes complete the buffer.
  // Blocks at 54 and 118 are then compressed in place, and the last 18 bytes wait in Buffer.
  if (j + length >= 64) {
    i = 64 - j;
    std::memcpy(context.Buffer + j, data, i);
    Sha1CompressBlock(context, context.Buffer);
    for (; i + 64 <= length; i += 64)
      Sha1CompressBlock(context, data + i);
    j = 0;
  }
  if (length > i)
    std::memcpy(context.Buffer + j, data + i, length - i);
}

void Sha1Final(Sha1Context& context, uint32_t digest[5])
{
  uint8_t count[8];
  for (int k = 0; k < 4; ++k) {
    count[k] = uint8_t(context.BitCount[1] >> (24 - 8 * k));
    count[4 + k] = uint8_t(context.BitCount[0] >> (24 - 8 * k));
  }
  // Padding comes from local bytes so that it never touches caller memory.
  uint8_t pad = 0x80;
  Sha1Update(context, &pad, 1);
  // Zeros follow until 56 bytes are pending, so the 8 count bytes close the block. Example: with 3
  // bytes pending, 0x80 makes 4, and 52 zeros make 56.
  while (((context.BitCount[0] >> 3) & 63) != 56) {
    pad = 0;
    Sha1Update(context, &pad, 1);
  }
  Sha1Update(context, count, 8);
  // The words are returned as they are, without the byte order of a standard digest.
  for (int k = 0; k < 5; ++k)
    digest[k] = context.State[k];
  SecureWipe(&context, sizeof(context));
  SecureWipe(count, sizeof(count));
}
