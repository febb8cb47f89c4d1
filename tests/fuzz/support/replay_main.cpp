// Runs a fuzz target over files, each once, as libFuzzer would hand them over: the files given, and
// every file of the folders given, in name order. CTest runs it over a target's corpus in the
// sanitizer build.
//
//   fuzz_replay_<target> [--name=TARGET] [--junit=REPORT.xml] FILE-OR-FOLDER...
//
// The report counts the replay as one test case. It is written as failed before the first input,
// so that a replay ended by a sanitizer still shows as a failure, and rewritten at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

void WriteReport(const std::string& path, const std::string& name, const char* failure)
{
  if (path.empty())
    return;
  std::ofstream out(path, std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuite name=\"fuzz_replay\" tests=\"1\" failures=\"" << (failure ? 1 : 0) << "\">\n"
      << "  <testcase classname=\"fuzz_replay\" name=\"" << name << "\">";
  if (failure)
    out << "<failure message=\"" << failure << "\"/>";
  out << "</testcase>\n</testsuite>\n";
}

}  // namespace

int main(int argc, char** argv)
{
  std::string name = "replay";
  std::string report;
  std::vector<fs::path> files;
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--name=", 0) == 0) {
      name = arg.substr(7);
    } else if (arg.rfind("--junit=", 0) == 0) {
      report = arg.substr(8);
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> found;
      for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file())
          found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(arg)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "no such file or folder: %s\n", arg.c_str());
      missing = true;
    }
  }
  // A target without a corpus replays nothing: that is a fault of the repository.
  if (missing || files.empty()) {
    std::fprintf(stderr, "%s: nothing to replay\n", name.c_str());
    WriteReport(report, name, "nothing to replay");
    return 1;
  }
  WriteReport(report, name, "the replay did not finish");
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);

  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An allocation of exactly the input's size, so that the sanitizer sees every read past it.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    if (!bytes.empty())
      std::memcpy(data.get(), bytes.data(), bytes.size());
    std::fprintf(stderr, "%s\n", file.filename().c_str());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", name.c_str(), files.size());
  WriteReport(report, name, nullptr);
  return 0;
}
