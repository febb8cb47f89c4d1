/*
 * Turns a password and an optional 8-byte salt into a 16-byte AES key and a 16-byte initial vector
 * by iterated SHA-1, and keeps the results in a ring of four slots. SetKeyFromPassword searches
 * the ring first, derives and stores only on a miss, and then keys the decryptor from DerivedKey
 * and DerivedIv.
 */
#include "crypt/key_cache.h"

#include <cstring>

#include "core/charset.h"
#include "core/memory.h"
#include "crypt/aes.h"
#include "crypt/sha1.h"

KeyCacheEntry gKeyCache[kKeyCacheSlots];
int32_t gKeyCacheNextSlot = 0;

namespace {

// 127 characters, which leaves the last place of a 128-element buffer for the terminator.
constexpr int kMaxPasswordChars = kPasswordSize - 1;
// 0x40000 / 16 = 0x4000, so rounds 0, 0x4000, ..., 0x3C000 each give one of the 16 initial vector
// bytes.
constexpr uint32_t kIvStep = kKeyDerivationRounds / 16;

const KeyCacheEntry* FindCachedKey(const char* password, const uint8_t* salt)
{
  // A slot matches only with the same password and the same salt state: a slot stored without salt
  // answers only a null salt.
  for (const KeyCacheEntry& entry : gKeyCache) {
    if (std::strncmp(entry.Password, password, kPasswordSize) != 0)
      continue;
    if (salt ? (entry.HasSalt == 1 && std::memcmp(entry.Salt, salt, kSaltSize) == 0)
             : entry.HasSalt == 0)
      return &entry;
  }
  return nullptr;
}

void DeriveKey(const char* password, const uint8_t* salt, uint8_t key[16], uint8_t iv[16])
{
  // Zeroed first: a conversion that fails outright must not leave stray characters to hash.
  wchar_t wide[kPasswordSize] = {};
  // A password that does not fit takes part with its first 127 characters; the conversion then
  // answers false, which is expected here.
  AnsiToWide(password, wide, kMaxPasswordChars);
  wide[kMaxPasswordChars] = 0;

  uint8_t buffer[2 * kMaxPasswordChars + kSaltSize];
  uint32_t length = 0;
  // Each wide character gives two bytes, low byte first; wide[127] was zeroed above, so the loop
  // ends there at the latest.
  for (int i = 0; wide[i]; ++i) {
    buffer[length++] = uint8_t(wide[i] & 0xFF);
    buffer[length++] = uint8_t((wide[i] >> 8) & 0xFF);
  }
  if (salt) {
    std::memcpy(buffer + length, salt, kSaltSize);
    length += kSaltSize;
  }

  // Every round hashes the buffer as the previous rounds' in-place compression left it.
  Sha1Context context;
  Sha1Init(context);
  uint32_t digest[5];
  for (uint32_t i = 0; i < kKeyDerivationRounds; ++i) {
    Sha1Update(context, buffer, length);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(context, counter, 3);
    if (i % kIvStep == 0) {
      // Finishing a copy yields an interim digest without disturbing the running context, which
      // Sha1Final would wipe.
      Sha1Context snapshot = context;
      Sha1Final(snapshot, digest);
      iv[i / kIvStep] = uint8_t(digest[4]);
    }
  }
  Sha1Final(context, digest);
  // Each of the first four words goes in low byte first: a word 0x11223344 gives the key bytes 44
  // 33 22 11.
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k)
      key[4 * j + k] = uint8_t(digest[j] >> (8 * k));

  SecureWipe(wide, sizeof(wide));
  SecureWipe(buffer, sizeof(buffer));
  SecureWipe(digest, sizeof(digest));
}

void StoreInCache(const char* password, const uint8_t* salt, const uint8_t key[16],
                  const uint8_t iv[16])
{
  KeyCacheEntry& entry = gKeyCache[gKeyCacheNextSlot];
  std::strncpy(entry.Password, password, kPasswordSize - 1);
  entry.Password[kPasswordSize - 1] = 0;
  entry.HasSalt = salt ? 1 : 0;
  if (salt)
    std::memcpy(entry.Salt, salt, kSaltSize);
  std::memcpy(entry.Key, key, 16);
  std::memcpy(entry.Iv, iv, 16);
  // The slot count is a power of two, so the mask wraps slot 3 + 1 back to 0.
  gKeyCacheNextSlot = (gKeyCacheNextSlot + 1) & (kKeyCacheSlots - 1);
}

}  // namespace

void AesDecryptor::SetKeyFromPassword(const char* password, const uint8_t* salt, bool encrypt,
                                      bool oldVersion)
{
  if (!password || !*password || oldVersion)
    return;
  if (const KeyCacheEntry* entry = FindCachedKey(password, salt)) {
    std::memcpy(DerivedKey, entry->Key, 16);
    std::memcpy(DerivedIv, entry->Iv, 16);
  } else {
    DeriveKey(password, salt, DerivedKey, DerivedIv);
    StoreInCache(password, salt, DerivedKey, DerivedIv);
  }
  Init(encrypt ? 0 : 1, DerivedKey, DerivedIv);
}

void WipeKeyCache()
{
  SecureWipe(gKeyCache, sizeof(gKeyCache));
  // The next store then starts again at slot 0.
  gKeyCacheNextSlot = 0;
}
