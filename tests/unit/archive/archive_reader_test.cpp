#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/crc32.h"
#include "core/error_reporter.h"
#include "extract/extract_options.h"

namespace {

void WriteFile(const char* name, const std::string& bytes)
{
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Hex(const std::string& text)
{
  std::string out;
  for (unsigned char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", c);
    out += pair;
  }
  return out;
}

TEST(ArchiveReaderTest, MatchesOnlyTheSignature)
{
  const uint8_t signature[] = {0x5A, 0x65, 0x66, 0x21, 0x1A, 0x07, 0x00};
  EXPECT_TRUE(ArchiveReader::MatchesMarker(signature));
  for (int i = 0; i < 7; ++i) {
    uint8_t changed[7];
    std::memcpy(changed, signature, sizeof(changed));
    changed[i] ^= 0x01;
    EXPECT_FALSE(ArchiveReader::MatchesMarker(changed)) << i;
  }
}

TEST(ArchiveReaderTest, NewReaderState)
{
  ArchiveReader reader;
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(&reader.OwnOptions, reader.Options);
  EXPECT_EQ(0x73, reader.MainHeader.Type);
  EXPECT_EQ(13, reader.MainHeader.HeaderSize);
  EXPECT_EQ(0, reader.MainHeader.Check);
  EXPECT_EQ(0u, reader.EntryHeader.ModifiedTime.Year);
  EXPECT_EQ(0u, reader.ServiceHeader.ArchivedTime.Year);
  EXPECT_EQ(0, reader.ServiceHeader.ServiceData.Count);
  EXPECT_FALSE(reader.HeaderDamaged || reader.Solid || reader.HasComment || reader.EncryptedHeaders);

  ExtractOptions options;
  options.OpenShared = true;
  ArchiveReader shared(&options);
  EXPECT_EQ(&options, shared.Options);
  EXPECT_TRUE(shared.OpenShared);
}

TEST(ArchiveReaderTest, ClosedReaderReadsNothing)
{
  ArchiveReader reader;
  EXPECT_EQ(0, reader.ReadBlockHeader());
  EXPECT_FALSE(reader.Recognize(true));
  reader.SeekToNextBlock();
  EXPECT_FALSE(reader.IsOpen());
}

struct AttributeCase {
  uint8_t Host;
  uint8_t Version;
  uint16_t Flags;
  uint32_t Attributes;
  uint32_t AfterRead;  // after NormalizeEntry
  uint32_t AfterMap;   // after MapHostAttributes as well
  bool Directory;
  bool VolumeLabel;
};

TEST(ArchiveReaderTest, HostSystemsAndFolders)
{
  const AttributeCase cases[] = {
      {0, 20, 0, 0x21, 0x21, 0x21, false, false},
      {2, 20, 0x00E0, 0x10, 0x10, 0x10, true, false},
      {1, 20, 0, 0x08, 0x08, 0x08, false, true},
      {3, 20, 0, 0x08, 0x08, 0x20, false, false},       // not a label: the host stores no Windows bits
      {3, 20, 0x00E0, 0x41ED, 0x41ED, 0x10, true, false},
      {5, 29, 0, 0x81A4, 0x81A4, 0x20, false, false},
      {6, 20, 0, 0x81A4, 0x20, 0x20, false, false},     // replaced as soon as it is read
      {9, 20, 0x00E0, 0x41ED, 0x10, 0x10, true, false},
      {2, 15, 0, 0x10, 0x10, 0x10, true, false},        // old folder without directory bits
      {2, 20, 0, 0x10, 0x10, 0x10, false, false},
      {2, 20, 0x0060, 0x20, 0x20, 0x20, false, false},  // two of the three bits are no folder
  };
  for (const AttributeCase& c : cases) {
    ArchiveReader reader;
    EntryRecord& entry = reader.EntryHeader;
    entry.HostSystem = c.Host;
    entry.Version = c.Version;
    entry.Flags = c.Flags;
    entry.Attributes = c.Attributes;
    reader.NormalizeEntry();
    EXPECT_EQ(c.AfterRead, entry.Attributes) << int(c.Host) << " " << c.Attributes;
    EXPECT_EQ(c.Directory, reader.IsDirectory()) << int(c.Host) << " " << c.Attributes;
    EXPECT_EQ(c.VolumeLabel, reader.IsVolumeLabel()) << int(c.Host) << " " << c.Attributes;
    reader.MapHostAttributes();
    EXPECT_EQ(c.AfterMap, entry.Attributes) << int(c.Host) << " " << c.Attributes;
  }
}

// Each end block met in a run: the volumes entered before it, and its number (-1: none). Every
// block but the last must fit; the last fits as given.
TEST(ArchiveReaderTest, EndBlockNumbersFollowTheVolumesRead)
{
  struct End {
    uint32_t Entered;
    int Number;
  };
  struct Case {
    const char* Name;
    std::vector<End> Ends;
    bool LastFits;
  };
  const Case cases[] = {
      {"counted from 0", {{0, 0}, {1, 1}, {2, 2}}, true},
      {"counted from 1", {{0, 1}, {1, 2}, {2, 3}}, true},
      {"none numbered", {{0, -1}, {1, -1}}, true},
      {"one unnumbered between", {{0, 0}, {1, -1}, {2, 2}}, true},
      {"first number in a later volume", {{0, -1}, {1, 5}, {2, 6}}, true},
      {"a volume passed over", {{0, 0}, {1, 2}}, false},
      {"the same volume again", {{0, 0}, {1, 0}}, false},
      {"a later volume out of step", {{1, 1}, {2, 3}}, false},
      {"counted past 16 bits", {{0, 65535}, {1, 0}}, true},
  };
  for (const Case& c : cases) {
    ArchiveReader reader;
    for (size_t i = 0; i < c.Ends.size(); ++i) {
      reader.VolumesEntered = c.Ends[i].Entered;
      reader.EndHeader.Flags = c.Ends[i].Number < 0 ? 0 : EndBlockFlags::HasVolumeNumber;
      reader.EndHeader.VolumeNumber = static_cast<uint16_t>(c.Ends[i].Number);
      const bool last = i + 1 == c.Ends.size();
      EXPECT_EQ(last ? c.LastFits : true, reader.EndBlockNumberFits()) << c.Name << " " << i;
    }
  }
}

// A program that forgot to install the unpacker of service data ends when it first reads such data,
// instead of taking the data for an unknown method.
TEST(ArchiveReaderDeathTest, ServiceDataWithoutAnUnpackerEndsTheProgram)
{
  EXPECT_EXIT(
      {
        gArchiveReaderHooks = kUninstalledArchiveReaderHooks;
        ArchiveReader reader;
        ServiceRecord& header = reader.ServiceHeader;
        header.Method = kMethodStored;
        header.Version = 29;
        header.PackedSize = header.UnpackedSize = 4;
        reader.LastHeaderCheck = header.Check;
        GrowArray<uint8_t> data;
        reader.ReadServiceData(&data, nullptr);
      },
      ::testing::ExitedWithCode(kMissingHookExitCode),
      "gArchiveReaderHooks.UnpackServiceData was used before it was installed");
}

// A double-byte code page as the lead-byte table describes it: 0x81-0x9F open two-byte characters.
class LeadBytesScope {
public:
  explicit LeadBytesScope(bool multibyte) : Saved(gLeadBytes)
  {
    std::memset(gLeadBytes.IsLead, 0, sizeof(gLeadBytes.IsLead));
    gLeadBytes.Multibyte = multibyte;
    for (int c = 0x81; c <= 0x9F && multibyte; ++c)
      gLeadBytes.IsLead[c] = 1;
  }
  ~LeadBytesScope() { gLeadBytes = Saved; }

private:
  LeadByteTable Saved;
};

TEST(ArchiveReaderTest, SeparatorsBecomeBackslashes)
{
  struct Case {
    bool Multibyte;
    std::string Name;
    std::string Expected;
  } cases[] = {
      {false, "a/b\\c/d", "a\\b\\c\\d"},
      {false, "\x83/x", "\x83\\x"},
      // The byte after a lead byte belongs to its character and is left alone, '/' or 0x5C.
      {true, "\x83/x/y", "\x83/x\\y"},
      {true, "\x83\x5C/x", "\x83\x5C\\x"},
      // A lead byte right before the terminator is a character of its own; the walk stops there.
      {true, "d/\x83", "d\\\x83"},
  };
  for (const Case& c : cases) {
    LeadBytesScope scope(c.Multibyte);
    ArchiveReader reader;
    std::memset(reader.EntryHeader.Name, 'Z', sizeof(reader.EntryHeader.Name));
    std::memcpy(reader.EntryHeader.Name, c.Name.c_str(), c.Name.size() + 1);
    wcscpy(reader.EntryHeader.WideName, L"w/x\\y/");
    reader.EntryHeader.Version = 29;
    reader.NormalizeEntry();
    EXPECT_EQ(Hex(c.Expected), Hex(reader.EntryHeader.Name)) << Hex(c.Name);
    EXPECT_EQ('Z', reader.EntryHeader.Name[c.Name.size() + 1]);
    EXPECT_STREQ(L"w\\x\\y\\", reader.EntryHeader.WideName);
  }
}

class HeaderBufferTest : public ::testing::Test {
protected:
  void Open(const std::string& bytes)
  {
    WriteFile("header.bin", bytes);
    ASSERT_TRUE(Reader.OpenExisting("header.bin", nullptr, false, false));
  }
  ArchiveReader Reader;
};

TEST_F(HeaderBufferTest, GettersStopAtTheBytesRead)
{
  Open(std::string("\x11\x22\x33\x44\x55", 5));
  HeaderBuffer header(&Reader);
  header.ReadMore(7);
  EXPECT_EQ(5, header.DataSize);
  EXPECT_EQ(0x2211, header.GetUint16());
  EXPECT_FALSE(header.Overrun);
  EXPECT_EQ(0x00554433u, header.GetUint32());
  EXPECT_TRUE(header.Overrun);
  EXPECT_EQ(5, header.ReadPos);
  EXPECT_EQ(0, header.GetByte());
  uint8_t rest[4] = {9, 9, 9, 9};
  header.GetBytes(rest, 4);
  EXPECT_EQ(0, rest[0] | rest[1] | rest[2] | rest[3]);
  EXPECT_EQ(5, header.ReadPos);
}

TEST_F(HeaderBufferTest, CheckCoversFromTheThirdByte)
{
  const std::string bytes = "\xAA\xBB" "abcdefgh";
  Open(bytes);
  HeaderBuffer header(&Reader);
  EXPECT_EQ(0xFFFFFFFFu, header.HeaderCrc(false));
  header.ReadMore(7);
  header.ReadMore(3);
  EXPECT_EQ(10, header.DataSize);
  uint8_t skip[6];
  header.GetBytes(skip, 6);
  EXPECT_EQ(Crc32Update(0xFFFFFFFF, "abcdefgh", 8), header.HeaderCrc(false));
  EXPECT_EQ(Crc32Update(0xFFFFFFFF, "abcd", 4), header.HeaderCrc(true));
}

TEST_F(HeaderBufferTest, EncryptedBytesAreReadInWholeBlocks)
{
  // FIPS-197 C.1: this block decrypts to 00 11 22 ... FF under the key 00 01 02 ... 0F.
  const uint8_t cipherText[16] = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                  0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
  uint8_t key[16];
  const uint8_t zeroVector[16] = {};
  for (int i = 0; i < 16; ++i)
    key[i] = static_cast<uint8_t>(i);
  // One whole block, then 5 bytes of a block cut by the end of the file.
  Open(std::string(reinterpret_cast<const char*>(cipherText), 16) + "12345");
  AesDecryptor cipher;
  cipher.Init(1, key, zeroVector);
  HeaderBuffer header(&Reader);
  header.Cipher = &cipher;

  header.ReadMore(7);
  EXPECT_EQ(7, header.DataSize);
  EXPECT_EQ(16, header.Bytes.Count);
  EXPECT_EQ(16, Reader.CurrentPosition());
  header.ReadMore(6);  // already decrypted: nothing is read
  EXPECT_EQ(13, header.DataSize);
  EXPECT_EQ(16, Reader.CurrentPosition());
  header.ReadMore(8);  // the next block is cut short: only the rest of the first counts
  EXPECT_EQ(16, header.DataSize);
  EXPECT_EQ(32, header.Bytes.Count);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(i * 0x11, header.GetByte()) << i;
  EXPECT_EQ(0, header.GetByte());
  EXPECT_TRUE(header.Overrun);
}

}  // namespace
