// AES-128 decryption in CBC mode (the equivalent inverse cipher, table-driven). Keys and initial
// vectors come from AesDecryptor::SetKeyFromPassword (crypt/key_cache.h).
#pragma once
#include <cstdint>

// Generated once per process from GF(2^8) arithmetic rather than stored in the image.
struct AesTables {
  uint8_t SBox[256];
  uint8_t InvSBox[256];
  uint8_t RoundConstants[10];
  uint32_t InvRound[4][256];   // InvSubBytes with InvMixColumns, one table per row of the column
  uint32_t InvMixKey[4][256];  // InvMixColumns of round-key bytes
};

extern AesTables gAesTables;

void BuildAesTables();

class AesDecryptor {
public:
  AesDecryptor();

  void Init(int32_t direction, const uint8_t key[16], const uint8_t initialVector[16]);
  void ExpandKey(const uint8_t key[16]);
  void InvertRoundKeys();
  void DecryptSingleBlock(const uint8_t in[16], uint8_t out[16]) const;
  // Whole 16-byte blocks only; the chain continues across calls, and in may equal out.
  int32_t DecryptCbc(const uint8_t* in, int32_t length, uint8_t* out);
  int32_t DecryptInPlace(uint8_t* buffer, int32_t length);

  // Defined with the key cache. Does nothing for an empty password or the old-version flag.
  void SetKeyFromPassword(const char* password, const uint8_t* salt, bool encrypt, bool oldVersion);

  // Zero until keyed, so a cipher that was never keyed never works on stray memory.
  int32_t Direction = 0;
  uint8_t ChainingVector[16] = {};
  uint8_t RoundKeys[11][16] = {};
  uint8_t DerivedKey[16] = {};
  uint8_t DerivedIv[16] = {};
};
