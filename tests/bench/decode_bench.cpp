// Decoder benchmark: decodes the same corpus, to memory and in the same run, with this project's
// version-29 decoder and with zlib's inflate, and prints MB/s for both and their ratio.
//
//   decode_bench [--runs N] NAME RAW PACKED [NAME RAW PACKED ...]
//
// RAW is a corpus part, PACKED the same part encoded as one version-29 entry. Each part is also
// deflated here (zlib level 6). Every decode is checked against RAW; the best of N runs counts.
// Two figures: the decoders alone, and each with its checksum (CRC-32 through the extract stream
// for this decoder, a gzip stream's CRC-32 for zlib), as an extraction would run them.

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path)
{
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "decode_bench: cannot read %s\n", path);
    std::exit(2);
  }
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw, int windowBits)
{
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    std::exit(2);
  std::vector<uint8_t> out(deflateBound(&z, raw.size()));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    std::exit(2);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Answers the seconds one decode took, or -1 when the output differs from the raw data.
double InflateOnce(const std::vector<uint8_t>& packed, int windowBits, std::vector<uint8_t>& out,
                   const std::vector<uint8_t>& raw)
{
  std::memset(out.data(), 0, out.size());
  const auto start = std::chrono::steady_clock::now();
  z_stream z{};
  inflateInit2(&z, windowBits);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  const double t = Seconds(start);
  if (rc != Z_STREAM_END || z.total_out != raw.size() || std::memcmp(out.data(), raw.data(), raw.size()) != 0)
    return -1;
  return t;
}

double DecodeOnce(Lz29Decoder& decoder, ExtractStream& stream, const std::vector<uint8_t>& packed, bool crc,
                  std::vector<uint8_t>& out, const std::vector<uint8_t>& raw)
{
  std::memset(out.data(), 0, out.size());
  const auto start = std::chrono::steady_clock::now();
  stream.Reset();
  stream.SetMemoryTarget(out.data(), uint32_t(out.size()));
  stream.SkipUnpackedCrc = !crc;
  SetPackedInput(stream, packed.data(), packed.size());
  decoder.DestinationSize = raw.size();
  decoder.DecodeFile(29, false);
  const double t = Seconds(start);
  if (stream.UnpackedWritten != raw.size() || std::memcmp(out.data(), raw.data(), raw.size()) != 0)
    return -1;
  if (crc && (stream.UnpackedCrc ^ 0xFFFFFFFFu) != uint32_t(crc32(0, raw.data(), uInt(raw.size()))))
    return -1;
  return t;
}

struct Totals {
  double bytes = 0;
  double ours[2] = {0, 0};
  double zlib[2] = {0, 0};
};

void PrintRow(const char* name, double bytes, const double ours[2], const double zlib[2])
{
  for (int crc = 0; crc < 2; crc++) {
    const double a = bytes / ours[crc] / 1e6;
    const double b = bytes / zlib[crc] / 1e6;
    std::printf("%-8s %-14s %8.1f MB/s  zlib %8.1f MB/s  ratio %.2f\n", name, crc ? "with CRC-32" : "decoder only",
                a, b, a / b);
  }
}

} // namespace

int main(int argc, char** argv)
{
  int runs = 5;
  int a = 1;
  if (a + 1 < argc && std::string(argv[a]) == "--runs") {
    runs = std::atoi(argv[a + 1]);
    a += 2;
  }
  if (runs < 1 || (argc - a) < 3 || (argc - a) % 3 != 0) {
    std::fprintf(stderr, "usage: decode_bench [--runs N] NAME RAW PACKED [NAME RAW PACKED ...]\n");
    return 2;
  }

  ExtractStream stream;
  std::unique_ptr<Lz29Decoder> decoder(new Lz29Decoder(stream));
  decoder->SetWindow();
  Totals totals;
  bool failed = false;
  std::printf("%-8s %10s %12s %12s\n", "part", "bytes", "version 29", "deflate");
  for (; a < argc; a += 3) {
    const char* name = argv[a];
    const std::vector<uint8_t> raw = ReadFile(argv[a + 1]);
    const std::vector<uint8_t> packed = ReadFile(argv[a + 2]);
    const std::vector<uint8_t> deflated = Deflate(raw, -15);
    const std::vector<uint8_t> gzipped = Deflate(raw, 31);
    std::vector<uint8_t> out(raw.size());
    std::printf("%-8s %10zu %12zu %12zu\n", name, raw.size(), packed.size(), deflated.size());

    double ours[2] = {1e9, 1e9};
    double zlib[2] = {1e9, 1e9};
    for (int r = 0; r < runs; r++) {
      for (int crc = 0; crc < 2; crc++) {
        const double t1 = DecodeOnce(*decoder, stream, packed, crc != 0, out, raw);
        const double t2 = InflateOnce(crc ? gzipped : deflated, crc ? 31 : -15, out, raw);
        if (t1 < 0 || t2 < 0) {
          std::fprintf(stderr, "decode_bench: %s: %s output differs from the raw data\n", name,
                       t1 < 0 ? "version-29" : "zlib");
          failed = true;
          break;
        }
        ours[crc] = std::min(ours[crc], t1);
        zlib[crc] = std::min(zlib[crc], t2);
      }
    }
    totals.bytes += double(raw.size());
    for (int crc = 0; crc < 2; crc++) {
      totals.ours[crc] += ours[crc];
      totals.zlib[crc] += zlib[crc];
    }
    PrintRow(name, double(raw.size()), ours, zlib);
  }
  PrintRow("all", totals.bytes, totals.ours, totals.zlib);
  ForgetStream(stream);
  return failed ? 1 : 0;
}
