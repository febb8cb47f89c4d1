// Opens an archive with ArchiveReader, recognises it and reads every block header, printing what it
// read, the lines it logged and the exit code that the error reporter kept.
//
//   archive_host.exe [--password=P] [--open | --or-exit] [--strict] [--sweep | --flip-sweep]
//                    [--comment] [--service-data] ARCHIVE
//
// --password=P  the answer to the header password prompt (without it the prompt is cancelled)
// --open        open through OpenAndRecognize (damage not tolerated, 120 on failure)
// --or-exit     recognise through RecognizeOrExit, which ends the run when it fails
// --strict      Recognize without tolerating a damaged main header
// --sweep       read every prefix of the file (lengths 0 to its size), each as its own archive
// --flip-sweep  read every copy of the file that has one byte inverted, each as its own archive
// --comment     read the archive comment after recognition: "comment ok=B text=HEX"
// --service-data  unpack each service block into memory as it is read: "data ok=B bytes=HEX"
//
// Output lines: "error: TEXT" and "log: TEXT" for logged lines, "ask: password" for each prompt,
// "recognized ..." or "not recognized", one line per header read, then "damaged=B open=B" and
// "exit=N". Names are printed as hex (narrow bytes; the wide name as UTF-16LE bytes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "core/charset.h"
#include "core/error_reporter.h"
#include "shell/sfx_main.h"
#include "ui/messages.h"

namespace {

class HostSink final : public UiSink {
public:
  std::string Password;
  bool HasPassword = false;

  void AddLine(const char* text, bool isError) override
  {
    std::printf("%s: %s\n", isError ? "error" : "log", text);
    std::fflush(stdout);
  }
  void SetProgress(uint32_t, uint32_t) override {}
  void AskOverwrite(char*, char*, const wchar_t*, uint32_t, uint64_t) override {}
  bool AskPassword(const char*, char* password, int size) override
  {
    std::printf("ask: password\n");
    std::fflush(stdout);
    if (!HasPassword)
      return false;
    std::snprintf(password, static_cast<size_t>(size), "%s", Password.c_str());
    return true;
  }
  bool AskNextVolume(char*) override { return false; }
  void PumpOne() override {}
};

std::string Hex(const void* data, size_t size)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out.empty() ? "-" : out;
}

std::string WideHex(const wchar_t* wide)
{
  std::string out;
  for (; *wide; ++wide) {
    const uint8_t pair[2] = {static_cast<uint8_t>(*wide & 0xFF), static_cast<uint8_t>(*wide >> 8)};
    out += Hex(pair, 2);
  }
  return out.empty() ? "-" : out;
}

std::string Time(const LocalTimeRecord& t)
{
  if (t.Year == 0)
    return "-";
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%07u", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second, t.Remainder);
  return text;
}

void PrintEntry(const char* kind, const ArchiveReader& reader, const EntryRecord& r)
{
  std::printf("%s start=%lld next=%lld flags=%04x name=%s wide=%s packed=%llu unpacked=%llu host=%u "
              "attr=%08x crc=%08x version=%u method=%02x mtime=%s ctime=%s atime=%s arctime=%s "
              "salt=%s own=%s\n",
              kind, static_cast<long long>(reader.BlockStart), static_cast<long long>(reader.NextBlockStart),
              r.Flags, Hex(r.Name, std::strlen(r.Name)).c_str(), WideHex(r.WideName).c_str(),
              static_cast<unsigned long long>(r.FullPackedSize), static_cast<unsigned long long>(r.FullUnpackedSize),
              r.HostSystem, r.Attributes, r.DataCrc, r.Version, r.Method, Time(r.ModifiedTime).c_str(),
              Time(r.CreatedTime).c_str(), Time(r.AccessedTime).c_str(), Time(r.ArchivedTime).c_str(),
              (r.Flags & EntryFlags::HasSalt) ? Hex(r.Salt, sizeof(r.Salt)).c_str() : "-",
              Hex(r.ServiceData.Buffer, static_cast<size_t>(r.ServiceData.Count)).c_str());
}

void PrintHeader(ArchiveReader& reader, int size)
{
  switch (reader.LastBlockType) {
  case BlockType::EntryBlock:
    PrintEntry("entry", reader, reader.EntryHeader);
    break;
  case BlockType::ServiceBlock:
    PrintEntry("service", reader, reader.ServiceHeader);
    break;
  case BlockType::EndBlock:
    std::printf("end start=%lld flags=%04x crc=%08x volume=%u\n", static_cast<long long>(reader.BlockStart),
                reader.EndHeader.Flags, reader.EndHeader.ArchiveDataCrc, reader.EndHeader.VolumeNumber);
    break;
  default:
    std::printf("block type=%02x start=%lld next=%lld size=%d\n", reader.LastBlockType,
                static_cast<long long>(reader.BlockStart), static_cast<long long>(reader.NextBlockStart), size);
    break;
  }
  std::fflush(stdout);
}

enum class Recognition { Plain, Open, OrExit };

bool gReadComment = false;
bool gReadServiceData = false;

void ReadArchive(const char* path, Recognition how, bool strict)
{
  ResetRunState();
  ArchiveReader reader;
  bool recognized;
  if (how == Recognition::Open) {
    recognized = reader.OpenAndRecognize(path, nullptr);
  } else {
    if (!reader.OpenWithMessage(path, nullptr)) {
      std::printf("exit=%d\n", gErrorReporter.ExitCode);
      return;
    }
    recognized = how == Recognition::OrExit ? reader.RecognizeOrExit(!strict) : reader.Recognize(!strict);
  }
  if (!recognized) {
    std::printf("not recognized\n");
  } else {
    std::printf("recognized marker=%u solid=%d comment=%d encrypted=%d main_flags=%04x\n", reader.MarkerOffset,
                reader.Solid, reader.HasComment, reader.EncryptedHeaders, reader.MainHeader.Flags);
    std::fflush(stdout);
    if (gReadComment) {
      GrowArray<uint8_t> text;
      const bool ok = reader.ReadComment(text);
      std::printf("comment ok=%d text=%s\n", ok, Hex(text.Buffer, static_cast<size_t>(text.Count)).c_str());
      std::fflush(stdout);
    }
    while (reader.IsOpen()) {
      const int size = reader.ReadBlockHeader();
      if (size == 0)
        break;
      PrintHeader(reader, size);
      if (gReadServiceData && reader.LastBlockType == BlockType::ServiceBlock) {
        GrowArray<uint8_t> data;
        const bool ok = reader.ReadServiceData(&data, nullptr);
        std::printf("data ok=%d bytes=%s\n", ok, Hex(data.Buffer, static_cast<size_t>(data.Count)).c_str());
        std::fflush(stdout);
      }
      reader.SeekToNextBlock();
    }
  }
  std::printf("damaged=%d open=%d\nexit=%d\n", reader.HeaderDamaged, reader.IsOpen(), gErrorReporter.ExitCode);
  std::fflush(stdout);
}

// Each prefix of the file, or each copy with one byte inverted, goes through the reader as an
// archive of its own.
void Sweep(const char* path, bool strict, bool flip)
{
  FILE* in = std::fopen(path, "rb");
  if (!in)
    std::exit(70);
  std::vector<char> data;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), in)) > 0;)
    data.insert(data.end(), chunk, chunk + got);
  std::fclose(in);
  const std::string variant = std::string(path) + ".variant";
  const size_t count = flip ? data.size() : data.size() + 1;
  for (size_t i = 0; i < count; ++i) {
    std::vector<char> bytes(data.begin(), flip ? data.end() : data.begin() + i);
    if (flip)
      bytes[i] = static_cast<char>(~bytes[i]);
    FILE* out = std::fopen(variant.c_str(), "wb");
    if (!out)
      std::exit(71);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    gLoggedErrors = 0;
    std::printf("%s=%u\n", flip ? "flip" : "cut", static_cast<unsigned>(i));
    ReadArchive(variant.c_str(), Recognition::Plain, strict);
  }
  std::remove(variant.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
  InstallShellHooks();
  HostSink sink;
  Recognition how = Recognition::Plain;
  bool strict = false;
  bool sweep = false;
  bool flip = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--password=", 11) == 0) {
      sink.Password = argv[i] + 11;
      sink.HasPassword = true;
    } else if (std::strcmp(argv[i], "--open") == 0) {
      how = Recognition::Open;
    } else if (std::strcmp(argv[i], "--or-exit") == 0) {
      how = Recognition::OrExit;
    } else if (std::strcmp(argv[i], "--strict") == 0) {
      strict = true;
    } else if (std::strcmp(argv[i], "--sweep") == 0) {
      sweep = true;
    } else if (std::strcmp(argv[i], "--flip-sweep") == 0) {
      sweep = flip = true;
    } else if (std::strcmp(argv[i], "--comment") == 0) {
      gReadComment = true;
    } else if (std::strcmp(argv[i], "--service-data") == 0) {
      gReadServiceData = true;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: archive_host [--password=P] [--open | --or-exit] [--strict] [--sweep | --flip-sweep] [--comment] [--service-data] ARCHIVE\n");
    return 64;
  }
  gLeadBytes.Fill();
  SetUiSink(&sink);
  if (sweep) {
    Sweep(path, strict, flip);
    return 0;
  }
  ReadArchive(path, how, strict);
  return gErrorReporter.ExitCode;
}
