// Whole files in and out of byte vectors, for the test-side tools and the benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads in 64 KiB chunks until fread returns 0. out is cleared only once the file opens, so a
// failed open leaves it as it was.
inline bool ReadWhole(const char* path, std::vector<uint8_t>& out)
{
  FILE* f = std::fopen(path, "rb");
  if (!f)
    return false;
  out.clear();
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    out.insert(out.end(), chunk, chunk + n);
  // A read error still leaves the bytes read so far in out.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

inline bool WriteWhole(const char* path, const std::vector<uint8_t>& data)
{
  FILE* f = std::fopen(path, "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Fails on a short write or a failed close, where buffered write errors can show up; the file is
  // closed either way.
  return std::fclose(f) == 0 && ok;
}

inline bool ReadWhole(const std::string& path, std::vector<uint8_t>& out)
{
  return ReadWhole(path.c_str(), out);
}

inline bool WriteWhole(const std::string& path, const std::vector<uint8_t>& data)
{
  return WriteWhole(path.c_str(), data);
}
