/*
 * Builds the AES tables at run time in gAesTables and decrypts AES-128 in CBC mode. BuildAesTables
 * derives the S-box and its inverse from GF(2^8) powers and logarithms, the round constants, and
 * two sets of four rotated column tables. InvMixKey applies InvMixColumns to a key word, and
 * InvRound merges InvSubBytes with InvMixColumns for a round. Init expands the key and, for
 * direction 1, passes the middle round keys through InvMixColumns so that they can be added after
 * the merged lookup. DecryptCbc decrypts whole blocks and carries the chaining vector across
 * calls.
 */
#include "crypt/aes.h"

AesTables gAesTables;

namespace {

inline uint32_t LoadWord(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreWord(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// A column is a word with row 0 in its low byte, which is the byte order of keys and blocks.
inline uint32_t InvMixColumn(uint32_t column)
{
  return gAesTables.InvMixKey[0][column & 0xFF] ^ gAesTables.InvMixKey[1][(column >> 8) & 0xFF] ^
         gAesTables.InvMixKey[2][(column >> 16) & 0xFF] ^ gAesTables.InvMixKey[3][column >> 24];
}

}  // namespace

void BuildAesTables()
{
  // Powers and logarithms of the generator 3 in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
  uint8_t power[255];
  // The logarithm of 0 is never read: multiply and the inverse both test for zero first.
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    // Multiplies x by 3 as x ^ 2x, reducing by 0x1B on overflow: 1, 3, 5, 15 and so on through all
    // 255 non-zero values.
    x ^= uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
  }
  auto multiply = [&](uint8_t a, uint8_t b) -> uint8_t {
    return (a && b) ? power[(logarithm[a] + logarithm[b]) % 255] : 0;
  };

  for (int i = 0; i < 256; ++i) {
    // The inverse is power[255 - log]. For i = 1 the log is 0, and the modulo maps index 255 back
    // to power[0] = 1. Zero has no inverse and maps to 0, giving SBox[0] = 0x63, which the
    // constructor uses as the built mark.
    uint8_t inverse = i ? power[(255 - logarithm[i]) % 255] : 0;
    uint8_t s = uint8_t(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                        Rotl8(inverse, 4) ^ 0x63);
    gAesTables.SBox[i] = s;
    gAesTables.InvSBox[s] = uint8_t(i);
  }

  uint8_t rcon = 1;
  // The ten constants double each step: 1, 2, 4, and so on up to 0x80, then 0x1B and 0x36.
  for (int i = 0; i < 10; ++i) {
    gAesTables.RoundConstants[i] = rcon;
    rcon = multiply(rcon, 2);
  }

  for (int i = 0; i < 256; ++i) {
    uint8_t b = uint8_t(i);
    // The InvMixColumns coefficients 0E, 09, 0D and 0B go into rows 0 to 3 for a byte in row 0.
    // The other rows use the same word rotated by 8 * row.
    uint32_t mix = uint32_t(multiply(b, 0x0E)) | uint32_t(multiply(b, 0x09)) << 8 |
                   uint32_t(multiply(b, 0x0D)) << 16 | uint32_t(multiply(b, 0x0B)) << 24;
    uint8_t s = gAesTables.InvSBox[i];
    uint32_t round = uint32_t(multiply(s, 0x0E)) | uint32_t(multiply(s, 0x09)) << 8 |
                     uint32_t(multiply(s, 0x0D)) << 16 | uint32_t(multiply(s, 0x0B)) << 24;
    for (int row = 0; row < 4; ++row) {
      // Row 0 takes the word itself because Rotl by 0 would shift by 32, which is undefined for a
      // 32-bit value.
      gAesTables.InvMixKey[row][i] = row ? Rotl(mix, 8 * row) : mix;
      gAesTables.InvRound[row][i] = row ? Rotl(round, 8 * row) : round;
    }
  }
}

AesDecryptor::AesDecryptor()
{
  if (gAesTables.SBox[0] != 0x63)
    BuildAesTables();
}

void AesDecryptor::Init(int32_t direction, const uint8_t key[16], const uint8_t initialVector[16])
{
  Direction = direction;
  for (int i = 0; i < 16; ++i)
    ChainingVector[i] = initialVector[i];
  ExpandKey(key);
  if (direction == 1)
    InvertRoundKeys();
}

void AesDecryptor::ExpandKey(const uint8_t key[16])
{
  // The 44 words make eleven 16-byte round keys.
  uint32_t w[44];
  for (int i = 0; i < 4; ++i)
    w[i] = LoadWord(key + 4 * i);
  for (int i = 4; i < 44; ++i) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      // Row 0 is the low byte, so moving each byte up one row is a right shift by 8.
      t = (t >> 8) | (t << 24);  // RotWord in this byte order
      t = uint32_t(gAesTables.SBox[t & 0xFF]) | uint32_t(gAesTables.SBox[(t >> 8) & 0xFF]) << 8 |
          uint32_t(gAesTables.SBox[(t >> 16) & 0xFF]) << 16 |
          uint32_t(gAesTables.SBox[t >> 24]) << 24;
      t ^= gAesTables.RoundConstants[i / 4 - 1];
    }
    w[i] = w[i - 4] ^ t;
  }
  for (int i = 0; i < 44; ++i)
    StoreWord(RoundKeys[i / 4] + 4 * (i % 4), w[i]);
}

void AesDecryptor::InvertRoundKeys()
{
  // Only rounds 1 to 9 change; keys 0 and 10 are added by plain XOR at the two ends of
  // DecryptSingleBlock.
  for (int round = 1; round < 10; ++round)
    for (int c = 0; c < 4; ++c)
      StoreWord(RoundKeys[round] + 4 * c, InvMixColumn(LoadWord(RoundKeys[round] + 4 * c)));
}

void AesDecryptor::DecryptSingleBlock(const uint8_t in[16], uint8_t out[16]) const
{
  uint32_t s[4], t[4];
  for (int c = 0; c < 4; ++c)
    s[c] = LoadWord(in + 4 * c) ^ LoadWord(RoundKeys[10] + 4 * c);

  // InvShiftRows moves row r of column c to column c + r, so column c gathers row r from c - r.
  for (int round = 9; round >= 1; --round) {
    // For c = 0, row 1 comes from column 3, row 2 from column 2 and row 3 from column 1.
    for (int c = 0; c < 4; ++c)
      t[c] = gAesTables.InvRound[0][s[c] & 0xFF] ^
             gAesTables.InvRound[1][(s[(c + 3) & 3] >> 8) & 0xFF] ^
             gAesTables.InvRound[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^
             gAesTables.InvRound[3][s[(c + 1) & 3] >> 24] ^ LoadWord(RoundKeys[round] + 4 * c);
    // The results go through t because every column of the round reads three other columns of s.
    for (int c = 0; c < 4; ++c)
      s[c] = t[c];
  }

  // The last round has no InvMixColumns, so it looks up the plain InvSBox with the same row
  // shifts, then adds key 0.
  for (int c = 0; c < 4; ++c) {
    uint32_t column = uint32_t(gAesTables.InvSBox[s[c] & 0xFF]) |
                      uint32_t(gAesTables.InvSBox[(s[(c + 3) & 3] >> 8) & 0xFF]) << 8 |
                      uint32_t(gAesTables.InvSBox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16 |
                      uint32_t(gAesTables.InvSBox[s[(c + 1) & 3] >> 24]) << 24;
    StoreWord(out + 4 * c, column ^ LoadWord(RoundKeys[0] + 4 * c));
  }
}

int32_t AesDecryptor::DecryptCbc(const uint8_t* in, int32_t length, uint8_t* out)
{
  if (!in || length <= 0)
    return 0;
  uint8_t chain[16], cipherBlock[16], plain[16];
  for (int i = 0; i < 16; ++i)
    chain[i] = ChainingVector[i];
  // Bytes past the last whole block stay untouched: a length of 40 decrypts 2 blocks and returns
  // 32.
  int32_t blocks = length / 16;
  for (int32_t b = 0; b < blocks; ++b) {
    // The ciphertext is copied before out is written, because in and out are the same buffer under
    // DecryptInPlace and the chain needs the ciphertext.
    for (int i = 0; i < 16; ++i)
      cipherBlock[i] = in[16 * b + i];
    DecryptSingleBlock(cipherBlock, plain);
    for (int i = 0; i < 16; ++i) {
      out[16 * b + i] = uint8_t(plain[i] ^ chain[i]);
      chain[i] = cipherBlock[i];
    }
  }
  // The last ciphertext block is kept so that the next call goes on with the same stream.
  for (int i = 0; i < 16; ++i)
    ChainingVector[i] = chain[i];
  return blocks * 16;
}

int32_t AesDecryptor::DecryptInPlace(uint8_t* buffer, int32_t length)
{
  return DecryptCbc(buffer, length, buffer);
}
