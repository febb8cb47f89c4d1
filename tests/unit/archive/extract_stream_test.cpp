/*
 * Tests for ExtractStream, which feeds packed bytes read from an ArchiveReader and takes unpacked
 * bytes into a file or a memory target, counting both sides and keeping a CRC of each. Before
 * every test the fixture writes 100 known bytes to packed.bin and opens Source on them. Sink
 * records each progress report. Each test sets counters and flags on Stream directly, then calls
 * ReadPacked or WriteUnpacked and checks the counts, the CRCs, the target and the reports.
 */
#include "archive/extract_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "core/crc32.h"
#include "support/recording_sink.h"

namespace {

// Byte i is i * 7 + seed cut to a char, so each seed gives its own pattern; Bytes(3, 1) is 1, 8,
// 15.
std::string Bytes(size_t n, int seed)
{
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(i * 7 + seed);
  return out;
}

// The running CRC-32 value from 0xFFFFFFFF without a final inversion, which is the form Stream's
// UnpackedCrc and PackedCrc are compared in.
uint32_t Crc(const std::string& bytes)
{
  return Crc32Update(0xFFFFFFFF, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

class ExtractStreamTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    FILE* f = std::fopen("packed.bin", "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(Packed.data(), 1, Packed.size(), f);
    std::fclose(f);
    ASSERT_TRUE(Source.OpenExisting("packed.bin", nullptr, false, false));
  }

  // Member initializers run before SetUp, so Packed already holds its 100 bytes when SetUp writes
  // them.
  std::string Packed = Bytes(100, 3);
  ArchiveReader Source;
  ExtractStream Stream;
  ScopedRecordingSink Sink;
};

// Reset clears flags, counters and the attached Source. It keeps the memory target's address, its
// room left and ProgressTotal, but MemoryTarget itself turns false.
TEST_F(ExtractStreamTest, ResetKeepsTargetAndTotal)
{
  uint8_t target[4];
  Stream.SetMemoryTarget(target, 4);
  Stream.ProgressTotal = 77;
  Stream.ShowProgress = false;
  Stream.TestMode = true;
  Stream.UnpackedCrc = 5;
  Stream.AttachFiles(&Source, nullptr);
  Stream.Reset();
  EXPECT_FALSE(Stream.MemoryTarget);
  EXPECT_EQ(target, Stream.TargetAddress);
  EXPECT_EQ(4u, Stream.TargetLeft);
  EXPECT_EQ(77u, Stream.ProgressTotal);
  EXPECT_TRUE(Stream.ShowProgress);
  EXPECT_FALSE(Stream.TestMode);
  EXPECT_EQ(0xFFFFFFFFu, Stream.UnpackedCrc);
  EXPECT_EQ(nullptr, Stream.Source);
}

// A write larger than the room left is not copied even in part: 200 bytes into 100 leaves the
// target and TargetLeft untouched. It still counts in UnpackedWritten and the CRC. The 50-byte
// write then fits and leaves 50.
TEST_F(ExtractStreamTest, MemoryTargetDropsWritesThatDoNotFitWhole)
{
  std::vector<uint8_t> target(100, 0xEE);
  Stream.SetMemoryTarget(target.data(), 100);
  const std::string big = Bytes(200, 1);
  const std::string small = Bytes(50, 2);
  Stream.WriteUnpacked(big.data(), 200);
  EXPECT_EQ(0xEE, target[0]);
  EXPECT_EQ(100u, Stream.TargetLeft);
  EXPECT_EQ(200u, Stream.UnpackedWritten);
  EXPECT_EQ(Crc(big), Stream.UnpackedCrc);
  Stream.WriteUnpacked(small.data(), 50);
  EXPECT_EQ(0, std::memcmp(target.data(), small.data(), 50));
  EXPECT_EQ(0xEE, target[50]);
  EXPECT_EQ(50u, Stream.TargetLeft);
  EXPECT_EQ(250u, Stream.UnpackedWritten);
  EXPECT_EQ(Crc(big + small), Stream.UnpackedCrc);
}

// Test mode writes nothing to the file (length 0) but still counts and checks. SkipUnpackedCrc
// leaves the CRC at its starting value.
TEST_F(ExtractStreamTest, TestModeAndSkippedCrc)
{
  struct Case {
    bool TestMode;
    bool SkipCrc;
    int64_t FileLength;
  } cases[] = {{false, false, 30}, {true, false, 0}, {false, true, 30}, {true, true, 0}};
  const std::string data = Bytes(30, 9);
  for (const Case& c : cases) {
    DiskFile output;
    ASSERT_TRUE(output.CreateOrTruncate("out.bin", nullptr));
    // Each case starts from Reset, so UnpackedWritten is 30 every time rather than a running
    // total.
    Stream.Reset();
    Stream.AttachFiles(nullptr, &output);
    Stream.TestMode = c.TestMode;
    Stream.SkipUnpackedCrc = c.SkipCrc;
    Stream.WriteUnpacked(data.data(), 30);
    EXPECT_EQ(c.FileLength, output.Length()) << c.TestMode;
    EXPECT_EQ(30u, Stream.UnpackedWritten);
    EXPECT_EQ(c.SkipCrc ? 0xFFFFFFFFu : Crc(data), Stream.UnpackedCrc);
    output.Close();
  }
}

// PackedLeft caps the read at 30 although the buffer takes 64; once it reaches 0, reads return 0.
TEST_F(ExtractStreamTest, ReadsNoMoreThanThePackedSize)
{
  Stream.AttachFiles(&Source, nullptr);
  Stream.PackedLeft = 30;
  char buffer[64];
  EXPECT_EQ(30, Stream.ReadPacked(buffer, 64));
  EXPECT_EQ(0, std::memcmp(buffer, Packed.data(), 30));
  EXPECT_EQ(0, Stream.ReadPacked(buffer, 64));
  EXPECT_EQ(30u, Stream.PackedRead);
  EXPECT_EQ(0u, Stream.PackedLeft);
  EXPECT_EQ(0xFFFFFFFFu, Stream.PackedCrc);  // the entry does not continue: no packed CRC
}

// When CrcHeader is null, the flag is taken from Source.EntryHeader (cases 1 and 2). When
// CrcHeader is set, its flag counts even though the entry has none (case 3).
TEST_F(ExtractStreamTest, PackedCrcFollowsTheHeaderInForce)
{
  ServiceRecord service{};
  service.Flags = EntryFlags::ContinuesInNext;
  struct Case {
    uint16_t EntryFlags;
    const EntryRecord* CrcHeader;
    bool Counted;
  } cases[] = {
      {EntryFlags::ContinuesInNext, nullptr, true},
      {0, nullptr, false},
      {0, &service, true},
  };
  for (const Case& c : cases) {
    // Rewinding makes every case read bytes 0 to 39, so the expected CRC is over the same 40 bytes
    // each time.
    Source.Seek(0, kSeekFromStart);
    Stream.Reset();
    Stream.AttachFiles(&Source, nullptr);
    Source.EntryHeader.Flags = c.EntryFlags;
    Stream.CrcHeader = c.CrcHeader;
    Stream.PackedLeft = 40;
    char buffer[48];
    EXPECT_EQ(16, Stream.ReadPacked(buffer, 16));
    // The second read asks for 32 but gets 24 = 40 - 16, and the CRC runs on across both reads.
    EXPECT_EQ(24, Stream.ReadPacked(buffer + 16, 32));
    EXPECT_EQ(c.Counted ? Crc(Packed.substr(0, 40)) : 0xFFFFFFFFu, Stream.PackedCrc);
  }
}

// With ContinuesInNextVolume set and no next volume to open, the read fails with -1 and sets
// NextVolumeMissing.
TEST_F(ExtractStreamTest, ContinuationWithoutANextVolumeFails)
{
  Stream.AttachFiles(&Source, nullptr);
  Stream.PackedLeft = 30;
  Stream.ContinuesInNextVolume = true;
  char buffer[64];
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 64));
  EXPECT_TRUE(Stream.NextVolumeMissing);
  // A read that ends exactly at the end of the part still switches.
  Stream.Reset();
  Source.Seek(0, kSeekFromStart);
  Stream.AttachFiles(&Source, nullptr);
  Stream.PackedLeft = 16;
  Stream.ContinuesInNextVolume = true;
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 16));
  EXPECT_TRUE(Stream.NextVolumeMissing);
}

// With no Source attached, and then with a closed one, ReadPacked returns -1 and reports no
// progress.
TEST_F(ExtractStreamTest, NoSourceOrAClosedOneReadsNothing)
{
  char buffer[16];
  Stream.PackedLeft = 10;
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 16));
  Source.Close();
  Stream.AttachFiles(&Source, nullptr);
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 16));
  EXPECT_TRUE(Sink->Progress.empty());
}

// Each report is (ProgressTotal, position). The position is Source.BlockStart plus the packed
// bytes read, so 200 before any read and 230 after 30.
TEST_F(ExtractStreamTest, ProgressShowsHowFarTheArchiveIsRead)
{
  Stream.AttachFiles(&Source, nullptr);
  Stream.ProgressTotal = 1000;
  Source.BlockStart = 200;
  Stream.PackedLeft = 30;
  char buffer[32];
  EXPECT_EQ(0, Stream.ReadPacked(buffer, 0));  // nothing read, progress still reported
  EXPECT_EQ(30, Stream.ReadPacked(buffer, 32));
  ASSERT_EQ(2u, Sink->Progress.size());
  EXPECT_EQ(std::make_pair(1000u, 200u), Sink->Progress[0]);
  EXPECT_EQ(std::make_pair(1000u, 230u), Sink->Progress[1]);

  // With ShowProgress off, reads make no further reports.
  Stream.ShowProgress = false;
  Stream.PackedLeft = 10;
  EXPECT_EQ(10, Stream.ReadPacked(buffer, 16));
  EXPECT_EQ(2u, Sink->Progress.size());
}

// The reference decryptor, keyed by the same password and salt, gives the expected plaintext of
// the first 48 packed bytes.
TEST_F(ExtractStreamTest, DecryptsWholeBlocksWithTheEntryKey)
{
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  AesDecryptor reference;
  reference.SetKeyFromPassword("pw", salt, false, false);
  std::vector<uint8_t> expected(Packed.begin(), Packed.begin() + 48);
  reference.DecryptInPlace(expected.data(), 48);

  Stream.AttachFiles(&Source, nullptr);
  Stream.SetCipher(29, "pw", salt);
  EXPECT_EQ(29u, Stream.ReadCipherMethod);
  Stream.PackedLeft = 36;
  // The last read delivers 4 bytes and decrypts the 16 that hold them; the chain runs on.
  std::vector<uint8_t> buffer(Packed.begin(), Packed.begin() + 48);
  EXPECT_EQ(32, Stream.ReadPacked(buffer.data(), 32));
  EXPECT_EQ(4, Stream.ReadPacked(buffer.data() + 32, 16));
  EXPECT_EQ(expected, buffer);

  Stream.Reset();
  // An empty password sets no cipher: ReadCipherMethod stays 0.
  Stream.SetCipher(29, "", salt);
  EXPECT_EQ(0u, Stream.ReadCipherMethod);
}

}  // namespace
