// One way to ask the system for an answer whose size is not known beforehand: ask, grow the buffer
// to the size the system answers, ask again.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

// The longest path, in characters with its terminator, that the wide calls take.
constexpr uint32_t kLongestWidePath = 32768;

// Asks call(buffer, size) with a buffer of firstSize elements that grows from the system's answer.
// The call answers 0 on failure; a value below size when its answer fits (the length it wrote);
// otherwise the size it needs, or size itself where the system fills a buffer that is too small
// instead of sizing it (the buffer then doubles). The answer may still grow between two asks, so
// a few asks are allowed; a size beyond limit elements is refused. Answers what the last call
// answered when it fits, else 0.
template <typename T, typename Call>
uint32_t AskGrowing(GrowArray<T>* buffer, uint32_t firstSize, uint32_t limit, Call call)
{
  constexpr int kAsks = 8;
  uint32_t size = firstSize;
  for (int asks = 0; asks < kAsks && size <= limit; ++asks) {
    buffer->CreateSized(static_cast<int32_t>(size));
    const uint32_t got = call(buffer->Buffer, size);
    if (got == 0)
      return 0;
    if (got < size)
      return got;
    size = got > size ? got : size * 2;
  }
  return 0;
}
