// Test-side translation blocks: keys from a CRC-32 of the tests' own, blocks built as text and
// served from memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/language_block.h"

namespace block_builder {

inline const std::string kMarker = "***messages**";

// The standard CRC-32, bit by bit.
inline uint32_t Crc32(const std::string& data)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline std::string Key(char kind, const std::string& context, const std::string& text)
{
  char key[9];
  std::snprintf(key, sizeof(key), "%08x", static_cast<unsigned>(Crc32(std::string(1, kind) + context + text)));
  return key;
}

// One translation line as stored, value between the line's quotes, no line end.
inline std::string Line(const std::string& text, const std::string& value, char kind = 's',
                        const std::string& context = "")
{
  return Key(kind, context, text) + "=\"" + value + "\"";
}

// The marker line, then the lines, each ending in CR LF.
inline std::string Block(const std::vector<std::string>& lines)
{
  std::string block = kMarker + "\r\n";
  for (const std::string& line : lines)
    block += line + "\r\n";
  return block;
}

// A file in memory; reads may be cut to a few bytes at a time, and every read is noted.
class MemorySource final : public BlockSource {
public:
  explicit MemorySource(std::string data, int32_t maxRead = 1 << 30) : Data(std::move(data)), MaxRead(maxRead) {}

  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override
  {
    Reads.push_back(position);
    if (position < 0 || position >= static_cast<int64_t>(Data.size()))
      return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>({count, MaxRead, static_cast<int64_t>(Data.size()) - position}));
    std::memcpy(buffer, Data.data() + position, static_cast<size_t>(n));
    return n;
  }

  std::string Data;
  int32_t MaxRead;
  std::vector<int64_t> Reads;
};

// Reads a block held in memory into block; false when none was found.
inline bool LoadFromMemory(LanguageBlock& block, const std::string& file)
{
  MemorySource source(file);
  return block.ReadFrom(source);
}

inline std::string Translated(const LanguageBlock& block, const std::string& text, char kind = 's',
                              const char* context = nullptr, int32_t outSize = 256)
{
  std::vector<char> out(static_cast<size_t>(outSize), '#');
  block.Translate(text.c_str(), out.data(), outSize, context, kind);
  return out.data();
}

}  // namespace block_builder
