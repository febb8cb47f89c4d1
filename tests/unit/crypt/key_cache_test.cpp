/*
 * Tests the cache of password-derived keys that AesDecryptor::SetKeyFromPassword reads and fills:
 * derived keys and IVs against reference values, exact matching on password and salt, slots filled
 * in turn and wrapping after four, calls that must change nothing, and wiping. The cache and its
 * next-slot counter are globals shared by every call, so each test starts and ends with
 * WipeKeyCache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt/aes.h"
#include "crypt/key_cache.h"
#include "crypt_test_util.h"
#include "known_answers.h"

namespace {

const uint8_t kSaltA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kSaltB[8] = {1, 2, 3, 4, 5, 6, 7, 9};

class KeyCacheTest : public ::testing::Test {
protected:
  // Wiping on both sides makes each test begin with gKeyCacheNextSlot at 0 and no stored key,
  // which the slot numbers expected below rely on.
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }

  // Derives through a throwaway cipher, so the global cache is the only state carried between
  // calls; answers the key as 32 hex digits for hit-or-miss comparisons.
  static std::string KeyOf(const char* password, const uint8_t* salt)
  {
    AesDecryptor cipher;
    cipher.SetKeyFromPassword(password, salt, false, false);
    return Hex(cipher.DerivedKey, 16);
  }
};

// Derivations from the Python reference: short passwords, the lengths around the first
// in-place rewrite of the hashed buffer (28/29 characters with a salt, 32/33 without), long
// ones that are rewritten from the first round on, and code page 1252's 0x80 as U+20AC.
TEST_F(KeyCacheTest, DerivesTheReferenceKeys)
{
  for (const DerivationCase& c : kDerivationCases) {
    SCOPED_TRACE(std::string(c.Password) + (c.HasSalt ? " with salt" : " without salt") + " (" +
                 std::to_string(std::strlen(c.Password)) + " characters)");
    AesDecryptor cipher;
    cipher.SetKeyFromPassword(c.Password, c.HasSalt ? c.Salt : nullptr, false, false);
    EXPECT_EQ(Hex(cipher.DerivedKey, 16), Hex(c.Key, 16));
    EXPECT_EQ(Hex(cipher.DerivedIv, 16), Hex(c.Iv, 16));

    // A cipher keyed directly with the reference key and IV gives the round keys that the password
    // path must have expanded, with the same direction and chaining vector.
    AesDecryptor expected;
    expected.Init(1, c.Key, c.Iv);
    EXPECT_EQ(cipher.Direction, 1);
    EXPECT_EQ(Hex(cipher.ChainingVector, 16), Hex(c.Iv, 16));
    EXPECT_EQ(Hex(&cipher.RoundKeys[0][0], sizeof(cipher.RoundKeys)),
              Hex(&expected.RoundKeys[0][0], sizeof(expected.RoundKeys)));
  }
}

TEST_F(KeyCacheTest, KeyedCipherDecryptsWhatTheReferenceEncrypted)
{
  const DerivationCase& salted = kDerivationCases[1];
  AesDecryptor cipher;
  cipher.SetKeyFromPassword(salted.Password, salted.Salt, false, false);
  uint8_t buffer[sizeof(kPasswordCipher)];
  std::memcpy(buffer, kPasswordCipher, sizeof(buffer));
  // The whole buffer must be reported as decrypted; only the message's characters, without its
  // terminator, are compared with the text.
  EXPECT_EQ(cipher.DecryptInPlace(buffer, int32_t(sizeof(buffer))), int32_t(sizeof(buffer)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof(kPasswordMessage) - 1),
            kPasswordMessage);
}

// A hit must hand out the stored key without deriving: a planted key proves which path ran.
TEST_F(KeyCacheTest, LookupMatchesPasswordAndSaltExactly)
{
  AesDecryptor cipher;
  cipher.SetKeyFromPassword("test", kSaltA, false, false);
  // The first derivation took slot 0, so the counter stands at 1. Overwriting slot 0's key with
  // 0xC5 bytes means that any lookup answering that key came from the cache, not from a new
  // derivation.
  ASSERT_EQ(gKeyCacheNextSlot, 1);
  std::memset(gKeyCache[0].Key, 0xC5, 16);
  const std::string plantedKey = "c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5";

  struct Lookup {
    const char* Password;
    const uint8_t* Salt;
    bool Hit;
  } const kLookups[] = {
      {"test", kSaltA, true},    {"Test", kSaltA, false}, {"test", kSaltB, false},
      {"test", nullptr, false},  {"tes", kSaltA, false},  {"test1", kSaltA, false},
  };
  for (const Lookup& lookup : kLookups) {
    SCOPED_TRACE(std::string(lookup.Password) + (lookup.Salt == kSaltA ? " salt A"
                                                 : lookup.Salt ? " salt B" : " no salt"));
    int32_t slotBefore = gKeyCacheNextSlot;
    std::string key = KeyOf(lookup.Password, lookup.Salt);
    EXPECT_EQ(key == plantedKey, lookup.Hit);
    // A hit leaves the counter alone; each miss stores a new slot and advances it modulo 4, so the
    // five misses here take it 1→2→3→0→1.
    EXPECT_EQ(gKeyCacheNextSlot, lookup.Hit ? slotBefore : (slotBefore + 1) & 3);
  }
}

TEST_F(KeyCacheTest, SaltedAndUnsaltedDerivationsTakeTheirOwnSlots)
{
  std::string plain = KeyOf("secret", nullptr);
  std::string saltA = KeyOf("secret", kSaltA);
  std::string saltB = KeyOf("secret", kSaltB);
  // Three misses for the same password fill slots 0, 1 and 2 in order, so an entry matches on
  // whether there is a salt and on the salt bytes, not only on the password.
  EXPECT_EQ(gKeyCacheNextSlot, 3);
  EXPECT_NE(plain, saltA);
  EXPECT_NE(saltA, saltB);
  EXPECT_EQ(gKeyCache[0].HasSalt, 0);
  EXPECT_EQ(gKeyCache[1].HasSalt, 1);
  EXPECT_EQ(0, std::memcmp(gKeyCache[2].Salt, kSaltB, 8));
  EXPECT_EQ(Hex(gKeyCache[1].Key, 16), saltA);
}

TEST_F(KeyCacheTest, FifthPasswordReplacesTheOldestSlot)
{
  const char* kPasswords[] = {"one", "two", "three", "four", "five"};
  std::string firstKey;
  for (const char* password : kPasswords) {
    std::string key = KeyOf(password, nullptr);
    if (firstKey.empty())
      firstKey = key;
  }
  // The fifth password overwrites the oldest slot, 0, and the counter wraps to 1; asking for "one"
  // again then misses, is derived into slot 1, and gives the same key as before.
  EXPECT_STREQ(gKeyCache[0].Password, "five");
  EXPECT_STREQ(gKeyCache[1].Password, "two");
  EXPECT_EQ(gKeyCacheNextSlot, 1);

  EXPECT_EQ(KeyOf("one", nullptr), firstKey);
  EXPECT_STREQ(gKeyCache[1].Password, "one");
  EXPECT_EQ(gKeyCacheNextSlot, 2);
}

TEST_F(KeyCacheTest, EmptyPasswordOrOldVersionLeavesCipherAndCacheUntouched)
{
  KeyOf("kept", nullptr);
  struct Call {
    const char* Name;
    const char* Password;
    const uint8_t* Salt;
    bool OldVersion;
  } const kCalls[] = {{"empty password", "", nullptr, false},
                      {"empty password with salt", "", kSaltA, false},
                      {"old version", "kept", nullptr, true},
                      {"old version, new password", "other", kSaltA, true}};
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.Name);
    AesDecryptor cipher;
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const uint8_t iv[16] = {1, 1, 2, 3, 5, 8, 13, 21};
    // The cipher gets a non-zero key, IV and derived key first, so that any write by the call
    // would show up in the byte comparison.
    cipher.Init(1, key, iv);
    std::memcpy(cipher.DerivedKey, key, 16);
    unsigned char cipherBefore[sizeof(AesDecryptor)];
    std::memcpy(cipherBefore, &cipher, sizeof(cipher));
    unsigned char cacheBefore[sizeof(gKeyCache)];
    std::memcpy(cacheBefore, gKeyCache, sizeof(gKeyCache));
    int32_t slotBefore = gKeyCacheNextSlot;

    // An empty password, with or without salt, or the old-version flag must return before touching
    // either the cipher or the cache.
    cipher.SetKeyFromPassword(call.Password, call.Salt, false, call.OldVersion);
    EXPECT_EQ(0, std::memcmp(cipherBefore, &cipher, sizeof(cipher)));
    EXPECT_EQ(0, std::memcmp(cacheBefore, gKeyCache, sizeof(gKeyCache)));
    EXPECT_EQ(gKeyCacheNextSlot, slotBefore);
  }
}

TEST_F(KeyCacheTest, WipeClearsEveryPasswordAndKey)
{
  KeyOf("first secret", nullptr);
  KeyOf("second secret", kSaltA);
  WipeKeyCache();
  // Every byte of the cache must be zero, including password text, salts and keys.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(gKeyCache);
  for (size_t i = 0; i < sizeof(gKeyCache); ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(gKeyCacheNextSlot, 0);
}

}  // namespace
