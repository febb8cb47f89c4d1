// Test-side encoder of version-29 entries made of PPMd blocks (variant H), for inputs too large for
// the Python writer (the benchmark's corpus, large test entries). Independent of the product's
// code; it codes the same way as tests/zefwriter/ppmd.py, byte for byte.
//
//   ppmd_encode [--order N] [--memory MB] [--no-runs] IN OUT [IN OUT ...]
//
// Each IN is encoded to OUT as the raw packed data of one entry: one PPMd block ended by the
// end-of-data code. With several pairs the entries form a solid chain: the first block makes a
// new model (order 6 and 16 MB unless given), every later entry's block goes on with it. Bytes
// equal to the escape byte (2) go as the escape and code 1; runs of five or more equal bytes
// after their first go as byte runs unless --no-runs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "ppmd_encoder.h"

namespace {

using namespace ppmdenc;

} // namespace

int main(int argc, char** argv)
{
  uint32_t order = 6, megabytes = 16;
  bool runs = true;
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; a++) {
    const std::string opt = argv[a];
    if (opt == "--no-runs") {
      runs = false;
    } else if (a + 1 < argc && opt == "--order") {
      order = uint32_t(std::atoi(argv[++a]));
    } else if (a + 1 < argc && opt == "--memory") {
      megabytes = uint32_t(std::atoi(argv[++a]));
    } else {
      Fail("usage: ppmd_encode [--order N] [--memory MB] [--no-runs] IN OUT [IN OUT ...]");
    }
  }
  if (a >= argc || (argc - a) % 2 != 0 || megabytes < 1 || megabytes > 256)
    Fail("usage: ppmd_encode [--order N] [--memory MB] [--no-runs] IN OUT [IN OUT ...]");
  BuildClasses();
  BuildIndexes();
  Model model(order, megabytes);
  std::vector<uint8_t> history;
  for (bool first = true; a < argc; a += 2, first = false) {
    std::vector<uint8_t> data, out;
    if (!ReadWhole(argv[a], data))
      Fail("cannot read an input");
    out.push_back(uint8_t(first ? 0x80 | 0x20 | OrderBits(order) : 0x80));
    if (first)
      out.push_back(uint8_t(megabytes - 1));
    RangeEncoder rc;
    rc.Out = &out;
    auto put = [&](uint8_t byte) { model.Encode(rc, byte); };
    for (size_t i = 0; i < data.size();) {
      const uint8_t byte = data[i];
      if (runs && !history.empty() && history.back() == byte) {
        size_t n = 1;
        while (n < 259 && i + n < data.size() && data[i + n] == byte)
          n++;
        if (n >= 5) {
          put(kEscape);
          put(5);
          put(uint8_t(n - 4));
          history.insert(history.end(), n, byte);
          i += n;
          continue;
        }
      }
      put(byte);
      if (byte == kEscape)
        put(1);
      history.push_back(byte);
      i++;
    }
    put(kEscape);
    put(2);
    rc.Finish();
    if (!WriteWhole(argv[a + 1], out))
      Fail("cannot write an output");
  }
  return 0;
}
