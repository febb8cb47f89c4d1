// Asking the system for an answer of unknown size: the buffer is sized from what the system
// answers, also when the answer grows between two asks, and never beyond the limit.
#include "fs/system_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stand-in for a system call whose answer has the length lengths[i] at its i-th ask (the last
// one stays); it sizes a buffer that is too small (answers the size it needs), or, as a filler,
// fills it (answers the size given).
struct StagedCall {
  std::vector<uint32_t> lengths;
  bool filler;
  std::vector<uint32_t> sizes;  // the buffer sizes asked with

  uint32_t operator()(char* buffer, uint32_t size)
  {
    const uint32_t length = lengths[sizes.size() < lengths.size() ? sizes.size() : lengths.size() - 1];
    sizes.push_back(size);
    if (length == 0)
      return 0;
    if (length + 1 > size)
      return filler ? size : length + 1;
    buffer[length] = 0;
    return length;
  }
};

TEST(SystemAnswerTest, BufferGrowsFromTheAnswer)
{
  struct Row {
    std::vector<uint32_t> lengths;
    bool filler;
    uint32_t answer;
    std::vector<uint32_t> sizes;
  };
  const Row rows[] = {
      {{100}, false, 100, {261}},
      {{3000}, false, 3000, {261, 3001}},
      {{3000, 5000}, false, 5000, {261, 3001, 5001}},  // grew between two asks
      {{3000}, true, 3000, {261, 522, 1044, 2088, 4176}},
      {{0}, false, 0, {261}},
      {{40000}, false, 0, {261}},  // beyond the limit: never asked with such a buffer
      {{300, 600, 1200, 2400, 4800, 9600, 19200, 30000, 31000}, false, 0,
       {261, 301, 601, 1201, 2401, 4801, 9601, 19201}},  // still growing after every ask
  };
  for (const Row& row : rows) {
    StagedCall call{row.lengths, row.filler, {}};
    GrowArray<char> buffer;
    EXPECT_EQ(row.answer, AskGrowing(&buffer, 261, kLongestWidePath,
                                     [&](char* data, uint32_t size) { return call(data, size); }))
        << row.lengths[0];
    EXPECT_EQ(row.sizes, call.sizes) << row.lengths[0];
    if (row.answer != 0) {
      EXPECT_GE(static_cast<uint32_t>(buffer.Count), row.answer + 1);
    }
  }
}

}  // namespace
