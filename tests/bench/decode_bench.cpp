// Decoding speed of the version-29 decoder against zlib's inflate on the same corpus, both decoding
// to memory in the same run. Not a test: it prints figures.
//
//   decode_bench --corpus LIST --cache DIR [--encoder LZ29_ENCODE --ppmd-encoder PPMD_ENCODE]
//                [--repeat N]
//
// LIST names the corpus files (one absolute path a line, '#' starts a comment; .gz files are read
// through zlib). The packed streams are kept under DIR and made again only when the corpus or the
// encoder changes: each file on its own, all files as one solid chain, and for zlib each file on
// its own and the concatenated corpus as one stream. The Windows build makes no streams: it takes
// those that a native run left in DIR. A round decodes every file once with each decoder; the
// speeds are medians over the rounds, and each ratio pairs the decoder with zlib round by round
// (per file against per file, the solid chain against the one stream). Every output is compared
// with the original data.
//
// Two more sets of streams: the x86 binaries packed with the x86 call and jump filter (the
// benchmark prints how much more time the x86 part takes with its filter than without it), and
// the text packed as PPMd blocks, order 6 in 16 MB, all text files as one solid chain going on
// with one model, as an archive of text would be packed (the benchmark prints its speed against
// zlib's inflate of the same text file by file, and, natively, how much resident memory the first
// PPMd round added).

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "archive/extract_stream.h"
#ifdef _WIN32
#include "core/error_reporter.h"
#include "extract/engine_hooks.h"
#endif
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"
#include "tools/file_bytes.h"

namespace {

constexpr int ZlibLevel = 6;

// Keeps the checksums that no one reads from being optimised away.
volatile uLong gChecksumSink;

enum Kind { Text, Binary, KindCount };
const char* const KindNames[KindCount] = {"text", "x86 binaries"};

struct CorpusFile {
  std::string Path;
  Kind Type;
  std::vector<uint8_t> Data;
  uint32_t Crc = 0;
  std::vector<uint8_t> Lz29;
  std::vector<uint8_t> Lz29Solid;
  std::vector<uint8_t> Deflate;
  // The x86 binaries packed with the x86 filter; empty for text.
  std::vector<uint8_t> Lz29X86;
  // Text as PPMd blocks, one entry of the solid chain of all text files; empty for binaries.
  std::vector<uint8_t> Ppmd;
};

// Filter blocks of the x86 streams: the largest the filter takes.
constexpr const char* X86Blocks = "245759";
// The PPMd streams: order and model memory as the encoder tool takes them.
constexpr const char* PpmdOrder = "6";
constexpr const char* PpmdMegabytes = "16";

// The whole corpus, concatenated in list order, as one deflate stream.
std::vector<uint8_t> gDeflateSolid;

[[noreturn]] void Fail(const std::string& message)
{
  std::fprintf(stderr, "decode_bench: %s\n", message.c_str());
  std::exit(1);
}

bool EndsWith(const std::string& s, const char* tail)
{
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::vector<uint8_t> Gunzip(const std::vector<uint8_t>& packed, const std::string& path)
{
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK)
    Fail("inflateInit2 failed");
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  std::vector<uint8_t> out;
  uint8_t chunk[1 << 16];
  int status;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      Fail("cannot decompress " + path);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (status != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

std::vector<CorpusFile> LoadCorpus(const std::string& listPath)
{
  FILE* list = std::fopen(listPath.c_str(), "r");
  if (!list)
    Fail("cannot read " + listPath);
  std::vector<CorpusFile> files;
  char line[4096];
  while (std::fgets(line, sizeof line, list)) {
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' '))
      path.pop_back();
    if (path.empty() || path[0] == '#')
      continue;
    CorpusFile file;
    file.Path = path;
    file.Type = EndsWith(path, ".dll") ? Binary : Text;
    if (!ReadWhole(path, file.Data))
      Fail("missing corpus file " + path + " (scripts/install-deps.sh installs its package)");
    if (EndsWith(path, ".gz"))
      file.Data = Gunzip(file.Data, path);
    file.Crc = uint32_t(crc32(0, file.Data.data(), uInt(file.Data.size())));
    files.push_back(std::move(file));
  }
  std::fclose(list);
  if (files.empty())
    Fail("empty corpus list " + listPath);
  return files;
}

// What the cached streams were made from: every file's name, size and checksum, and the deflate
// level; the encoder program's size and time come first, in a line of their own.
std::string CorpusKey(const std::vector<CorpusFile>& files)
{
  std::string key = "deflate level " + std::to_string(ZlibLevel) + "\n";
  key += std::string("x86 blocks ") + X86Blocks + ", ppmd order " + PpmdOrder + " memory " + PpmdMegabytes + "\n";
  for (const CorpusFile& f : files) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %zu %08x\n", f.Data.size(), unsigned(f.Crc));
    key += f.Path + buf;
  }
  return key;
}

std::string StreamPath(const std::string& cache, const char* kind, size_t index)
{
  char name[32];
  std::snprintf(name, sizeof name, "/%05u", unsigned(index));
  return cache + "/" + kind + name;
}

std::string SolidDeflatePath(const std::string& cache) { return cache + "/deflate-solid"; }

// Loads the packed streams of a cache whose corpus lines match; false when any is missing.
bool LoadStreams(std::vector<CorpusFile>& files, const std::string& cache, const std::string& corpusKey,
                 std::string* encoderLine)
{
  std::vector<uint8_t> raw;
  if (!ReadWhole(cache + "/key.txt", raw))
    return false;
  const std::string key(raw.begin(), raw.end());
  const size_t lineEnd = key.find('\n');
  if (lineEnd == std::string::npos || key.compare(lineEnd + 1, std::string::npos, corpusKey) != 0)
    return false;
  *encoderLine = key.substr(0, lineEnd + 1);
  for (size_t i = 0; i < files.size(); i++) {
    if (!ReadWhole(StreamPath(cache, "lz29", i), files[i].Lz29) ||
        !ReadWhole(StreamPath(cache, "lz29-solid", i), files[i].Lz29Solid) ||
        !ReadWhole(StreamPath(cache, "deflate", i), files[i].Deflate) ||
        (files[i].Type == Binary && !ReadWhole(StreamPath(cache, "lz29-x86", i), files[i].Lz29X86)) ||
        (files[i].Type == Text && !ReadWhole(StreamPath(cache, "ppmd", i), files[i].Ppmd)))
      return false;
  }
  return ReadWhole(SolidDeflatePath(cache), gDeflateSolid);
}

#ifndef _WIN32
std::string EncoderLine(const std::string& encoder, const std::string& ppmdEncoder)
{
  std::string line;
  for (const std::string* tool : {&encoder, &ppmdEncoder}) {
    struct stat st;
    if (stat(tool->c_str(), &st) != 0)
      Fail("no encoder at " + *tool);
    line += (line.empty() ? "encoder " : " ppmd ") + std::to_string(st.st_size) + " " + std::to_string(st.st_mtime);
  }
  return line + "\n";
}

// posix_spawn rather than fork: the benchmark holds the whole corpus, whose page tables a fork
// would copy for each of the hundreds of encoder runs.
void RunProgram(const std::vector<std::string>& args)
{
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    Fail("cannot run " + args[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(args[0] + " failed");
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data)
{
  z_stream z{};
  if (deflateInit2(&z, ZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("deflateInit2 failed");
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    Fail("deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Loads the packed streams from the cache, or makes them (and the cache) when the key differs.
void PrepareStreams(std::vector<CorpusFile>& files, const std::string& cache, const std::string& encoder,
                    const std::string& ppmdEncoder)
{
  const std::string corpusKey = CorpusKey(files);
  const std::string key = EncoderLine(encoder, ppmdEncoder) + corpusKey;
  const std::string keyPath = cache + "/key.txt";
  std::string cachedEncoder;
  if (LoadStreams(files, cache, corpusKey, &cachedEncoder) && cachedEncoder + corpusKey == key)
    return;

  std::fprintf(stderr, "decode_bench: encoding the corpus into %s\n", cache.c_str());
  std::remove(keyPath.c_str());
  for (const char* sub : {"", "/raw", "/lz29", "/lz29-solid", "/lz29-x86", "/ppmd", "/deflate"}) {
    const std::string dir = cache + sub;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      Fail("cannot make " + dir);
  }
  std::vector<std::string> solidArgs = {encoder};
  std::vector<std::string> ppmdArgs = {ppmdEncoder, "--order", PpmdOrder, "--memory", PpmdMegabytes};
  std::vector<uint8_t> all;
  for (size_t i = 0; i < files.size(); i++) {
    all.insert(all.end(), files[i].Data.begin(), files[i].Data.end());
    const std::string raw = StreamPath(cache, "raw", i);
    if (!WriteWhole(raw, files[i].Data))
      Fail("cannot write " + raw);
    RunProgram({encoder, raw, StreamPath(cache, "lz29", i)});
    if (files[i].Type == Binary)
      RunProgram({encoder, "--x86", X86Blocks, raw, StreamPath(cache, "lz29-x86", i)});
    solidArgs.push_back(raw);
    solidArgs.push_back(StreamPath(cache, "lz29-solid", i));
    if (files[i].Type == Text) {
      ppmdArgs.push_back(raw);
      ppmdArgs.push_back(StreamPath(cache, "ppmd", i));
    }
    files[i].Deflate = Deflate(files[i].Data);
    if (!WriteWhole(StreamPath(cache, "deflate", i), files[i].Deflate))
      Fail("cannot write the deflate streams");
  }
  RunProgram(solidArgs);
  RunProgram(ppmdArgs);
  gDeflateSolid = Deflate(all);
  if (!WriteWhole(SolidDeflatePath(cache), gDeflateSolid))
    Fail("cannot write the deflate streams");
  for (size_t i = 0; i < files.size(); i++) {
    if (!ReadWhole(StreamPath(cache, "lz29", i), files[i].Lz29) ||
        !ReadWhole(StreamPath(cache, "lz29-solid", i), files[i].Lz29Solid) ||
        (files[i].Type == Binary && !ReadWhole(StreamPath(cache, "lz29-x86", i), files[i].Lz29X86)) ||
        (files[i].Type == Text && !ReadWhole(StreamPath(cache, "ppmd", i), files[i].Ppmd)))
      Fail("the encoder left no output");
    std::remove(StreamPath(cache, "raw", i).c_str());
  }
  if (!WriteWhole(keyPath, std::vector<uint8_t>(key.begin(), key.end())))
    Fail("cannot write " + keyPath);
}
#endif

enum Codec { Lz29PerFile, Lz29Solid, InflatePerFile, InflateSolid, Lz29Filtered, PpmdSolid, CodecCount };
const char* const CodecNames[CodecCount] = {"decoder/file", "decoder/solid", "zlib/file", "zlib/stream",
                                            "decoder/x86 filter", "decoder/PPMd text"};

// PPMd streams exist for the text only.
bool Decodes(Codec codec, const CorpusFile& f) { return codec != PpmdSolid || f.Type == Text; }

using Clock = std::chrono::steady_clock;

struct Timing {
  double Seconds[KindCount + 1];
};

// One round of one codec over the corpus, each file into its own place in out. The solid codecs
// go on from file to file (the zlib stream is stopped at the end of each file for the clock).
Timing DecodeRound(Codec codec, bool checksum, const std::vector<CorpusFile>& files,
                   const std::vector<size_t>& offsets, std::vector<uint8_t>& out, Lz29Decoder& decoder,
                   ExtractStream& stream, z_stream& z)
{
  Timing t{};
  if (codec == InflateSolid) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(gDeflateSolid.data());
    z.avail_in = uInt(gDeflateSolid.size());
  }
  bool chainStarted = false;
  for (size_t i = 0; i < files.size(); i++) {
    const CorpusFile& f = files[i];
    if (!Decodes(codec, f))
      continue;
    uint8_t* const dest = out.data() + offsets[i];
    const uint32_t size = uint32_t(f.Data.size());
    const Clock::time_point start = Clock::now();
    if (codec == InflatePerFile || codec == InflateSolid) {
      if (codec == InflatePerFile) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(f.Deflate.data());
        z.avail_in = uInt(f.Deflate.size());
      }
      z.next_out = dest;
      z.avail_out = size;
      // Within the stream an empty file asks nothing of zlib, which would answer "no progress".
      const int status =
          codec == InflateSolid && size == 0 ? Z_OK : inflate(&z, codec == InflatePerFile ? Z_FINISH : Z_NO_FLUSH);
      if (z.avail_out != 0 || (codec == InflatePerFile ? status != Z_STREAM_END
                                                       : status != Z_OK && status != Z_STREAM_END))
        Fail("zlib could not decode " + f.Path);
      if (checksum)
        gChecksumSink = crc32(0, dest, size);
    } else {
      const std::vector<uint8_t>& packed = codec == Lz29Solid                           ? f.Lz29Solid
                                           : codec == Lz29Filtered && f.Type == Binary ? f.Lz29X86
                                           : codec == PpmdSolid                        ? f.Ppmd
                                                                                      : f.Lz29;
      stream.Reset();
      stream.SkipUnpackedCrc = !checksum;
      stream.SetMemoryTarget(dest, size);
      SetPackedInput(stream, packed.data(), packed.size());
      decoder.DestinationSize = size;
      decoder.DecodeFile(29, (codec == Lz29Solid || codec == PpmdSolid) && chainStarted);
      chainStarted = true;
      if (stream.UnpackedWritten != size || stream.TargetLeft != 0)
        Fail("the decoder wrote " + std::to_string(stream.UnpackedWritten) + " of " +
             std::to_string(size) + " bytes of " + f.Path);
      if (checksum && (stream.UnpackedCrc ^ 0xFFFFFFFFu) != f.Crc)
        Fail("wrong CRC-32 of the decoded " + f.Path);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    t.Seconds[f.Type] += seconds;
    t.Seconds[KindCount] += seconds;
  }
  return t;
}

void Verify(Codec codec, const std::vector<CorpusFile>& files, const std::vector<size_t>& offsets,
            const std::vector<uint8_t>& out)
{
  for (size_t i = 0; i < files.size(); i++) {
    if (Decodes(codec, files[i]) &&
        std::memcmp(out.data() + offsets[i], files[i].Data.data(), files[i].Data.size()) != 0)
      Fail(std::string(CodecNames[codec]) + " decoded " + files[i].Path + " wrongly");
  }
}

struct Spread {
  double Median, Min, Max;
};

Spread SpreadOf(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// Speeds are medians over the rounds; a ratio is zlib's time over the decoder's in the same
// round, its median with the lowest and highest round.
void PrintTable(const char* title, const std::vector<Timing> rounds[CodecCount], const double bytes[KindCount + 1])
{
  std::printf("\n%s: MB/s (10^6 bytes), median of %zu rounds; ratio = decoder speed / zlib speed,\n"
              "median [min, max] of the rounds\n",
              title, rounds[0].size());
  std::printf("  %-13s %13s %13s %10s %12s %22s %22s\n", "data", CodecNames[Lz29PerFile], CodecNames[Lz29Solid],
              CodecNames[InflatePerFile], CodecNames[InflateSolid], "ratio per file", "ratio solid/stream");
  for (int k = 0; k <= KindCount; k++) {
    if (bytes[k] == 0)
      continue;
    double speed[CodecCount];
    for (int c = 0; c < CodecCount; c++) {
      std::vector<double> seconds;
      for (const Timing& t : rounds[c])
        seconds.push_back(t.Seconds[k]);
      speed[c] = bytes[k] / SpreadOf(seconds).Median / 1e6;
    }
    Spread ratio[2];
    for (int pair = 0; pair < 2; pair++) {
      const Codec ours = pair == 0 ? Lz29PerFile : Lz29Solid;
      const Codec theirs = pair == 0 ? InflatePerFile : InflateSolid;
      std::vector<double> values;
      for (size_t r = 0; r < rounds[ours].size(); r++)
        values.push_back(rounds[theirs][r].Seconds[k] / rounds[ours][r].Seconds[k]);
      ratio[pair] = SpreadOf(values);
    }
    std::printf("  %-13s %13.1f %13.1f %10.1f %12.1f %8.2f [%.2f, %.2f] %8.2f [%.2f, %.2f]\n",
                k == KindCount ? "all" : KindNames[k], speed[Lz29PerFile], speed[Lz29Solid], speed[InflatePerFile],
                speed[InflateSolid], ratio[0].Median, ratio[0].Min, ratio[0].Max, ratio[1].Median, ratio[1].Min,
                ratio[1].Max);
  }
  // Paired round by round as well: time with the filter over time without; PPMd speed over zlib's.
  auto paired = [&](Codec a, Codec b, Kind k) {
    std::vector<double> values;
    for (size_t r = 0; r < rounds[a].size(); r++)
      values.push_back(rounds[a][r].Seconds[k] / rounds[b][r].Seconds[k]);
    return SpreadOf(values);
  };
  auto median = [&](Codec c, Kind k) {
    std::vector<double> seconds;
    for (const Timing& t : rounds[c])
      seconds.push_back(t.Seconds[k]);
    return bytes[k] / SpreadOf(seconds).Median / 1e6;
  };
  if (bytes[Binary] > 0) {
    const Spread time = paired(Lz29Filtered, Lz29PerFile, Binary);
    std::printf("  x86 binaries with the x86 filter: %.1f MB/s, without it %.1f MB/s; time with / without = "
                "%.3f [%.3f, %.3f]\n",
                median(Lz29Filtered, Binary), median(Lz29PerFile, Binary), time.Median, time.Min, time.Max);
  }
  if (bytes[Text] > 0) {
    const Spread ratio = paired(InflatePerFile, PpmdSolid, Text);
    std::printf("  text as PPMd, order %s in %s MB, one solid chain: %.1f MB/s; zlib of the same text, file by "
                "file, %.1f MB/s; PPMd / zlib = %.3f [%.3f, %.3f]\n",
                PpmdOrder, PpmdMegabytes, median(PpmdSolid, Text), median(InflatePerFile, Text), ratio.Median,
                ratio.Min, ratio.Max);
  }
}

int Usage()
{
  std::fprintf(stderr, "usage: decode_bench --corpus LIST --cache DIR [--encoder LZ29_ENCODE --ppmd-encoder "
                       "PPMD_ENCODE] [--repeat N]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
  // The decoders report through the module's layers above them (texts, log, clean-up of a fatal
  // end). The log goes to the standard output here; a fatal end has no window to finish.
  InstallEngineHooks();
  gErrorHooks.FinishRun = [] {};
#endif
  std::string listPath, cache, encoder, ppmdEncoder;
  int repeat = 7;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (a + 1 >= argc)
      return Usage();
    if (arg == "--corpus")
      listPath = argv[++a];
    else if (arg == "--cache")
      cache = argv[++a];
    else if (arg == "--encoder")
      encoder = argv[++a];
    else if (arg == "--ppmd-encoder")
      ppmdEncoder = argv[++a];
    else if (arg == "--repeat")
      repeat = std::atoi(argv[++a]);
    else
      return Usage();
  }
  if (listPath.empty() || cache.empty() || repeat < 1)
    return Usage();

  std::vector<CorpusFile> files = LoadCorpus(listPath);
#ifdef _WIN32
  std::string encoderLine;
  if (!encoder.empty() || !ppmdEncoder.empty())
    return Usage();
  if (!LoadStreams(files, cache, CorpusKey(files), &encoderLine))
    Fail("no packed streams of this corpus in " + cache + ": run the native benchmark first");
#else
  if (encoder.empty() || ppmdEncoder.empty())
    return Usage();
  PrepareStreams(files, cache, encoder, ppmdEncoder);
#endif

  double bytes[KindCount + 1] = {};
  double packed[CodecCount][KindCount + 1] = {};
  size_t counts[KindCount] = {};
  std::vector<size_t> offsets;
  size_t total = 0;
  for (const CorpusFile& f : files) {
    offsets.push_back(total);
    total += f.Data.size();
    counts[f.Type]++;
    for (int k : {int(f.Type), int(KindCount)}) {
      bytes[k] += double(f.Data.size());
      packed[Lz29PerFile][k] += double(f.Lz29.size());
      packed[Lz29Solid][k] += double(f.Lz29Solid.size());
      packed[InflatePerFile][k] += double(f.Deflate.size());
      packed[Lz29Filtered][k] += double(f.Type == Binary ? f.Lz29X86.size() : f.Lz29.size());
      packed[PpmdSolid][k] += double(f.Ppmd.size());
    }
  }

  std::printf("corpus: %zu files, %.1f MB (%zu text files %.1f MB, %zu x86 binaries %.1f MB)\n",
              files.size(), bytes[KindCount] / 1e6, counts[Text], bytes[Text] / 1e6, counts[Binary],
              bytes[Binary] / 1e6);
  std::printf("packed size / original: decoder per file %.3f, solid chain %.3f; zlib level %d per file %.3f, "
              "one stream %.3f\n",
              packed[Lz29PerFile][KindCount] / bytes[KindCount], packed[Lz29Solid][KindCount] / bytes[KindCount],
              ZlibLevel, packed[InflatePerFile][KindCount] / bytes[KindCount],
              double(gDeflateSolid.size()) / bytes[KindCount]);
  std::printf("x86 binaries packed / original: without a filter %.3f, with the x86 filter %.3f\n",
              packed[Lz29PerFile][Binary] / bytes[Binary], packed[Lz29Filtered][Binary] / bytes[Binary]);
  std::printf("text packed / original: decoder per file %.3f, PPMd solid chain %.3f; zlib per file %.3f\n",
              packed[Lz29PerFile][Text] / bytes[Text], packed[PpmdSolid][Text] / bytes[Text],
              packed[InflatePerFile][Text] / bytes[Text]);

  Crc32BuildTable();
  std::vector<uint8_t> out(total);
  ExtractStream stream;
  Lz29Decoder decoder(stream);
  decoder.SetWindow();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK)
    Fail("inflateInit2 failed");

#ifndef _WIN32
  // The peak resident memory before and after the first PPMd round: what the model added to a
  // process that holds the corpus, the outputs and the decoder's window already.
  auto peakResident = []() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024;
  };
  double residentBeforePpmd = 0, residentAfterPpmd = 0;
#endif

  // Rounds alternate the codecs so that all of them see the same state of the machine.
  for (bool checksum : {false, true}) {
    std::vector<Timing> rounds[CodecCount];
    for (int r = 0; r < repeat; r++) {
      for (int c = 0; c < CodecCount; c++) {
        std::memset(out.data(), 0, out.size());
#ifndef _WIN32
        const bool firstPpmd = c == PpmdSolid && residentBeforePpmd == 0;
        if (firstPpmd)
          residentBeforePpmd = peakResident();
#endif
        rounds[c].push_back(DecodeRound(Codec(c), checksum, files, offsets, out, decoder, stream, z));
#ifndef _WIN32
        if (firstPpmd)
          residentAfterPpmd = peakResident();
#endif
        if (r == 0)
          Verify(Codec(c), files, offsets, out);
      }
    }
    PrintTable(checksum ? "Decoding with a CRC-32 of the output" : "Decoding", rounds, bytes);
  }
  std::printf("\nPPMd model memory: %.2f MB allocated (MB = 2^20 bytes)", double(decoder.Ppmd.Memory.Limit + UnitSize) / 1048576);
#ifndef _WIN32
  std::printf("; peak resident memory grew by %.2f MB in the first PPMd round",
              (residentAfterPpmd - residentBeforePpmd) / 1048576);
#endif
  std::printf("\n");
  inflateEnd(&z);
  ForgetStream(stream);
  return 0;
}
