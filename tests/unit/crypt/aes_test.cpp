/*
 * Checks the CBC decryptor against published examples and against texts from an outside encryptor.
 * Inputs are fed in one call, in pieces or in place. Each test keys a fresh AesDecryptor through
 * Init, and the chaining value then carries from call to call. FromHex and the shared table of
 * cases supply the inputs, and results are compared as hex text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt_test_util.h"
#include "known_answers.h"

namespace {

// Reads two digits per byte and stops at the terminator, so a trailing odd digit is dropped: "abc"
// gives the single byte 0xAB.
std::vector<uint8_t> FromHex(const char* hex)
{
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

AesDecryptor Keyed(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv)
{
  AesDecryptor cipher;
  cipher.Init(1, key.data(), iv.data());
  return cipher;
}

TEST(Aes, SingleBlockKnownAnswer)
{
  // The AES-128 example of the standard's appendix C.1.
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
  const auto cipherText = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  AesDecryptor cipher = Keyed(key, std::vector<uint8_t>(16));
  uint8_t plain[16];
  cipher.DecryptSingleBlock(cipherText.data(), plain);
  EXPECT_EQ(Hex(plain, 16), "00112233445566778899aabbccddeeff");
}

// The published CBC-AES128 decryption example, fed in the ways the callers feed it.
TEST(Aes, CbcKnownAnswerInOneCallSplitCallsAndInPlace)
{
  const auto key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const auto cipherText = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  const std::string plainHex =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

  struct Feed {
    const char* Name;
    int32_t Step;
    bool InPlace;
  } const kFeeds[] = {{"one call", 64, false}, {"four calls", 16, false},
                      {"in place", 64, true}, {"two calls in place", 32, true}};
  for (const Feed& feed : kFeeds) {
    SCOPED_TRACE(feed.Name);
    AesDecryptor cipher = Keyed(key, iv);
    std::vector<uint8_t> buffer = cipherText, out(64);
    // Each call must return the bytes it decrypted and leave the chain at its last cipher block.
    // So four 16-byte calls, or two 32-byte ones, must give the same 64 bytes as one call.
    for (int32_t at = 0; at < 64; at += feed.Step) {
      int32_t n = feed.InPlace ? cipher.DecryptInPlace(&buffer[at], feed.Step)
                               : cipher.DecryptCbc(&buffer[at], feed.Step, &out[at]);
      EXPECT_EQ(n, feed.Step);
    }
    EXPECT_EQ(Hex(feed.InPlace ? buffer.data() : out.data(), 64), plainHex);
  }
}

// Random keys, vectors and texts encrypted by python3-cryptography.
TEST(Aes, DecryptsWhatTheReferenceEncrypted)
{
  for (const AesCase& c : kAesCases) {
    SCOPED_TRACE("length " + std::to_string(c.Length));
    AesDecryptor whole;
    whole.Init(1, c.Key, c.Iv);
    uint8_t out[160];
    EXPECT_EQ(whole.DecryptCbc(c.Cipher, int32_t(c.Length), out), int32_t(c.Length));
    EXPECT_EQ(Hex(out, c.Length), Hex(c.Plain, c.Length));

    AesDecryptor split;
    split.Init(1, c.Key, c.Iv);
    uint8_t buffer[160];
    std::memcpy(buffer, c.Cipher, c.Length);
    // The first block is decrypted alone, so the second call only comes out right if the chain
    // carried over.
    split.DecryptInPlace(buffer, 16);
    split.DecryptInPlace(buffer + 16, int32_t(c.Length) - 16);
    EXPECT_EQ(Hex(buffer, c.Length), Hex(c.Plain, c.Length));
  }
}

// Only whole blocks are decrypted; a short length touches neither the output nor the chain.
TEST(Aes, PartialBlocksAreLeftAlone)
{
  const AesCase& c = kAesCases[1];
  struct Case {
    int32_t Length;
    int32_t Decrypted;
  } const kCases[] = {{0, 0}, {-16, 0}, {15, 0}, {16, 16}, {33, 32}};
  for (const Case& length : kCases) {
    SCOPED_TRACE("length " + std::to_string(length.Length));
    AesDecryptor cipher;
    cipher.Init(1, c.Key, c.Iv);
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(cipher.DecryptCbc(c.Cipher, length.Length, out), length.Decrypted);
    EXPECT_EQ(Hex(out, length.Decrypted), Hex(c.Plain, length.Decrypted));
    for (int i = length.Decrypted; i < 64; ++i)
      ASSERT_EQ(out[i], 0xEE) << "byte " << i << " past the whole blocks";

    // The chain must stand where the decrypted blocks left it: the rest of the stream follows.
    int32_t rest = 64 - length.Decrypted;
    // Traced for 33: this call starts at cipher byte 32 and decrypts the remaining 32 bytes. All
    // 64 plain bytes match only if the first call moved the chain past exactly the blocks it
    // decrypted.
    EXPECT_EQ(cipher.DecryptCbc(c.Cipher + length.Decrypted, rest, out + length.Decrypted), rest);
    EXPECT_EQ(Hex(out, 64), Hex(c.Plain, 64));
  }
}

TEST(Aes, NoInputDecryptsNothing)
{
  AesDecryptor cipher;
  uint8_t out[16] = {};
  // The cipher here was never keyed, and a null input returns 0 even for a whole block.
  EXPECT_EQ(cipher.DecryptCbc(nullptr, 16, out), 0);
}

TEST(Aes, UnkeyedCipherHoldsNoStrayKeyMaterial)
{
  alignas(AesDecryptor) unsigned char storage[sizeof(AesDecryptor)];
  // The 0xA5 fill makes any byte the constructor leaves unwritten show up as nonzero.
  std::memset(storage, 0xA5, sizeof(storage));
  AesDecryptor* cipher = new (storage) AesDecryptor;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(cipher);
  for (size_t i = 0; i < sizeof(AesDecryptor); ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // An object built with placement new needs its destructor called by hand. The storage is local
  // and is not freed.
  cipher->~AesDecryptor();
}

}  // namespace
