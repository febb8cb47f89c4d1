// Key derivation from a password and a salt, and the cache of the last four derivations.
#pragma once
#include <cstdint>

constexpr int kKeyCacheSlots = 4;
constexpr int kPasswordSize = 128;  // every buffer that holds a password
constexpr int kSaltSize = 8;
constexpr uint32_t kKeyDerivationRounds = 0x40000;

struct KeyCacheEntry {
  uint8_t Key[16];
  uint8_t Iv[16];
  char Password[kPasswordSize];  // as the caller gave it, ANSI code page
  uint8_t HasSalt;
  uint8_t Salt[kSaltSize];
};

// A derivation costs a quarter of a million hash rounds, so results are kept for the whole
// process; slots are replaced in turn.
extern KeyCacheEntry gKeyCache[kKeyCacheSlots];
extern int32_t gKeyCacheNextSlot;

// Clears every slot with a wipe the compiler cannot drop; the shell calls it as the process ends.
void WipeKeyCache();
