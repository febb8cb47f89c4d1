// Bulk data encoded by the test-side encoder tool and decoded here: real text, data that wraps
// the window, and a solid chain. The packed entries are kept in the folder ZEF_BULK_DIR names: a
// run that has the tool (ZEF_LZ29_ENCODE, a native one) packs them there first; a run without it
// (the Windows build's, under Wine) decodes what a native run of these tests packed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"

namespace lztest {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Text-like data: words from a small vocabulary with varying spacing, so matches of all lengths
// and distances occur, plus runs and stretches of noise.
std::vector<uint8_t> MixedData(size_t size, uint32_t seed)
{
  static const char* words[] = {"the ", "window ", "decoder ", "of ", "data ", "and ", "match ",
                                "length ", "table ", "\n", "0x400000 ", "solid "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const uint32_t pick = rng() % 100;
    if (pick < 80) {
      const char* w = words[rng() % 12];
      out.insert(out.end(), w, w + std::strlen(w));
    } else if (pick < 90) {
      out.insert(out.end(), 1 + rng() % 300, uint8_t(rng()));
    } else {
      for (uint32_t n = rng() % 64; n > 0; n--)
        out.push_back(uint8_t(rng()));
    }
  }
  out.resize(size);
  return out;
}

class BulkRoundTripTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    const char* dir = std::getenv("ZEF_BULK_DIR");
    ASSERT_TRUE(dir && *dir) << "ZEF_BULK_DIR names no folder for the packed entries";
    dir_ = dir;
    if (const char* tool = std::getenv("ZEF_LZ29_ENCODE"))
      tool_ = tool;
  }

  // Encodes the parts as one solid chain (or each alone) under a name of their own, or reads what
  // a run with the tool encoded under that name; answers the packed entries.
  std::vector<std::vector<uint8_t>> Encode(const std::vector<std::vector<uint8_t>>& parts, const std::string& tag,
                                           const std::string& options = "")
  {
    if (!tool_.empty()) {
      std::string command = tool_ + options;
      for (size_t i = 0; i < parts.size(); i++) {
        const std::string raw = dir_ + tag + std::to_string(i) + ".bin";
        WriteAll(raw, parts[i]);
        command += " " + raw + " " + dir_ + tag + std::to_string(i) + ".lz29";
      }
      EXPECT_EQ(0, std::system(command.c_str())) << command;
      for (size_t i = 0; i < parts.size(); i++)
        std::remove((dir_ + tag + std::to_string(i) + ".bin").c_str());
    }
    std::vector<std::vector<uint8_t>> packed;
    for (size_t i = 0; i < parts.size(); i++) {
      const std::string name = dir_ + tag + std::to_string(i) + ".lz29";
      packed.push_back(ReadAll(name));
      EXPECT_FALSE(packed.back().empty()) << "no packed entry " << name;
    }
    return packed;
  }

  std::string tool_;
  std::string dir_;
};

TEST_F(BulkRoundTripTest, SingleEntries)
{
  std::vector<uint8_t> licences;
  for (const char* name : {"GPL-3", "GPL-2", "Apache-2.0", "LGPL-2.1", "Artistic", "MPL-2.0"}) {
    const std::vector<uint8_t> text = ReadAll(std::string("/usr/share/common-licenses/") + name);
    licences.insert(licences.end(), text.begin(), text.end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> raw;
  };
  const Case cases[] = {
      {"licence texts", licences},
      {"mixed data past the window size", MixedData(0x400000 + 700000, 1)},
      {"zeros", std::vector<uint8_t>(300000, 0)},
      {"one byte", {0x5A}},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    const Case& c = cases[k];
    const std::vector<uint8_t> packed = Encode({c.raw}, "single" + std::to_string(k) + "-")[0];
    for (int32_t maxRead : {0, 1000}) {
      DecoderHarness h;
      const std::vector<uint8_t> out = h.Decode(packed, c.raw.size(), false, maxRead);
      EXPECT_EQ(c.raw.size(), out.size()) << c.name;
      EXPECT_TRUE(out == c.raw) << c.name << ", reads of " << maxRead;
    }
  }
}

TEST_F(BulkRoundTripTest, SolidChainAcrossTheWindowEnd)
{
  const std::vector<std::vector<uint8_t>> parts = {MixedData(3000000, 2), MixedData(2500000, 3),
                                                    MixedData(1000, 4), MixedData(1800000, 5)};
  const std::vector<std::vector<uint8_t>> packed = Encode(parts, "solid-");
  DecoderHarness h;
  for (size_t i = 0; i < parts.size(); i++) {
    const std::vector<uint8_t> out = h.Decode(packed[i], parts[i].size(), i > 0);
    EXPECT_TRUE(out == parts[i]) << "entry " << i;
  }
}

// Wine's x86 libraries packed with the call and jump filter, block by block, as a solid chain of
// two entries, the second larger than the window: every block comes out as it went in, also
// where it wraps the window end, and each entry's blocks count their offsets from its start.
TEST_F(BulkRoundTripTest, X86FilteredLibraries)
{
  std::vector<uint8_t> libraries;
  for (const char* name : {"kernel32.dll", "shlwapi.dll", "gdi32.dll", "msvcrt.dll"}) {
    const std::vector<uint8_t> dll = ReadAll(std::string("/usr/lib/i386-linux-gnu/wine/i386-windows/") + name);
    libraries.insert(libraries.end(), dll.begin(), dll.end());
  }
  ASSERT_GT(libraries.size(), size_t(0x500000)) << "Wine's 32-bit libraries are missing";
  const std::vector<std::vector<uint8_t>> parts = {
      std::vector<uint8_t>(libraries.begin(), libraries.begin() + 3000000),
      std::vector<uint8_t>(libraries.begin() + 3000000, libraries.end())};
  for (const char* blocks : {" --x86 65536", " --x86 245759"}) {
    const std::vector<std::vector<uint8_t>> packed = Encode(parts, std::string("x86-") + (blocks + 7) + "-", blocks);
    DecoderHarness h;
    for (size_t i = 0; i < parts.size(); i++) {
      const std::vector<uint8_t> out = h.Decode(packed[i], parts[i].size(), i > 0, i == 0 ? 0 : 4096);
      ASSERT_EQ(parts[i].size(), out.size()) << blocks << " entry " << i;
      EXPECT_TRUE(out == parts[i]) << blocks << " entry " << i;
    }
  }
}

} // namespace
} // namespace lztest
