#include <gtest/gtest.h>

#include <vector>

#include "decoder_harness.h"
#include "lz_stream_writer.h"
#include "unit/vm/filter_code_writer.h"

namespace lztest {
namespace {

using filtertest::Definition;
using filtertest::DefinitionBytes;

void Define(LzStreamWriter& w, const Definition& d) { w.FilterDefinition(DefinitionBytes(d.Flags(), d.Body())); }

TEST(FilterQueueTest, DeltaBlockComesOutFiltered)
{
  LzStreamWriter w;
  w.Tables(Lengths::Flat());
  const std::vector<uint8_t> original = {10, 20, 30, 40, 50, 60};
  Define(w, Definition().Start(0).Length(6).Reg(0, 2).Code(filtertest::StandardCode(filtertest::kDelta)));
  uint8_t prev[2] = {0, 0};
  std::vector<uint8_t> packed;
  for (int c = 0; c < 2; c++)
    for (size_t i = size_t(c); i < original.size(); i += 2) {
      packed.push_back(uint8_t(prev[c] - original[i]));
      prev[c] = original[i];
    }
  for (uint8_t b : packed)
    w.Literal(b);
  w.EndOfData();
  DecoderHarness h;
  EXPECT_EQ(original, h.Decode(w.Packed(), 6));
}

} // namespace
} // namespace lztest
