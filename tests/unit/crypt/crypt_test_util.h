// Helpers shared by the decryption tests.
#pragma once
#include <cstdint>
#include <string>

#include "crypt/sha1.h"

inline std::string Hex(const uint8_t* bytes, size_t size)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::string DigestHex(Sha1Context& context)
{
  uint32_t words[5];
  Sha1Final(context, words);
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i)
    bytes[i] = uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
  return Hex(bytes, 20);
}

// Hashes a copy, so the bytes under test stay as they are.
inline std::string Sha1Hex(const uint8_t* bytes, size_t size)
{
  std::string copy(reinterpret_cast<const char*>(bytes), size);
  Sha1Context context;
  Sha1Init(context);
  Sha1Update(context, reinterpret_cast<uint8_t*>(&copy[0]), uint32_t(size));
  return DigestHex(context);
}
