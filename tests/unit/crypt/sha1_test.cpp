/*
 * Tests the SHA-1 routines: standard digests fed in chunks of many sizes, which bytes of the
 * caller's buffer an update overwrites while hashing in place, and that Sha1Final zeroes the
 * context. Sha1Update may rewrite whole 64-byte blocks of the data it is given. Because of this,
 * the tests refill each chunk before hashing it, or compare the buffer against its original
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/sha1.h"
#include "crypt_test_util.h"
#include "known_answers.h"

namespace {

struct StandardVector {
  const char* Name;
  std::string Message;
  const char* Digest;
};

std::vector<StandardVector> StandardVectors()
{
  return {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"56 bytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
}

// The update rewrites whole blocks of what it is given, so each chunk is refilled from the
// source right before it is hashed.
TEST(Sha1, StandardVectorsInAnyChunkSize)
{
  // Sizes around one and two 64-byte blocks, and one far larger, exercise both the partial-block
  // buffering and whole blocks hashed directly.
  const uint32_t kChunkSizes[] = {1, 3, 63, 64, 65, 127, 128, 4096};
  for (const StandardVector& vector : StandardVectors()) {
    for (uint32_t chunk : kChunkSizes) {
      SCOPED_TRACE(std::string(vector.Name) + ", chunks of " + std::to_string(chunk));
      std::vector<uint8_t> buffer(chunk);
      Sha1Context context;
      Sha1Init(context);
      for (size_t at = 0; at < vector.Message.size(); at += chunk) {
        // The last chunk may be short: a million bytes in chunks of 4096 give 244 full chunks and
        // one of 576.
        uint32_t n = uint32_t(std::min<size_t>(chunk, vector.Message.size() - at));
        std::memcpy(buffer.data(), vector.Message.data() + at, n);
        Sha1Update(context, buffer.data(), n);
      }
      EXPECT_EQ(DigestHex(context), vector.Digest);
    }
  }
}

// Which bytes of the caller's data one update rewrites, and into what, for data arriving while
// the context already holds some bytes: the expectations come from the Python reference.
TEST(Sha1, UpdateRewritesExactlyTheBlocksHashedInPlace)
{
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE("buffered " + std::to_string(c.Buffered) + ", length " + std::to_string(c.Length));
    // The two patterns differ in every position, so a rewritten byte is unlikely to equal the
    // original by chance.
    std::vector<uint8_t> prefix(c.Buffered), data(c.Length);
    for (uint32_t k = 0; k < c.Buffered; ++k)
      prefix[k] = uint8_t(k * 13 + 5);
    for (uint32_t k = 0; k < c.Length; ++k)
      data[k] = uint8_t(k * 7 + 3);
    const std::vector<uint8_t> original = data;

    Sha1Context context;
    Sha1Init(context);
    // This leaves c.Buffered bytes held in the context, so the next update starts partway into a
    // block.
    Sha1Update(context, prefix.data(), c.Buffered);
    Sha1Update(context, data.data(), c.Length);

    // The rewritten bytes run from c.FirstRewritten for 64 bytes per block; for example, 10 and
    // two blocks would mean bytes 10 to 137.
    uint32_t rewrittenEnd = c.FirstRewritten + 64 * c.BlocksRewritten;
    for (uint32_t k = 0; k < c.Length; ++k) {
      if (k < c.FirstRewritten || k >= rewrittenEnd) {
        ASSERT_EQ(data[k], original[k]) << "byte " << k << " outside the blocks hashed in place";
      }
    }
    if (c.BlocksRewritten > 0) {
      // Only the first rewritten block is checked for a change here; the exact contents of the
      // whole buffer are checked through its digest below.
      EXPECT_NE(0, std::memcmp(&data[c.FirstRewritten], &original[c.FirstRewritten], 64));
    }
    EXPECT_EQ(Sha1Hex(data.data(), data.size()), c.AfterDigest);
    EXPECT_EQ(DigestHex(context), c.Digest) << "the digest is of the bytes as they were hashed";
  }
}

TEST(Sha1, FinalWipesTheContext)
{
  Sha1Context context;
  Sha1Init(context);
  uint8_t data[100];
  std::memset(data, 0x5A, sizeof(data));
  Sha1Update(context, data, sizeof(data));
  uint32_t digest[5];
  Sha1Final(context, digest);

  // All of the context, including buffered bytes and counts, must be zero after finalizing.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&context);
  for (size_t i = 0; i < sizeof(context); ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
