// SHA-1 as the key derivation uses it. The data given to Sha1Update is in-out: whole 64-byte
// blocks of it are compressed where they lie and left holding their last sixteen schedule words,
// and the derivation hashes those rewritten bytes in its later rounds.
#pragma once
#include <cstdint>

struct Sha1Context {
  uint32_t State[5];
  uint32_t BitCount[2];  // low word, high word
  uint8_t Buffer[64];    // the first (BitCount[0] / 8) % 64 bytes are pending
};

void Sha1Init(Sha1Context& context);
void Sha1Update(Sha1Context& context, uint8_t* data, uint32_t length);
// Leaves word k of the block holding schedule word W(64 + k), low byte first.
void Sha1CompressBlock(Sha1Context& context, uint8_t* block);
// Delivers the chaining value as five words (the standard digest stores each big-endian) and
// wipes the context.
void Sha1Final(Sha1Context& context, uint32_t digest[5]);
