// A growable array of fixed-size elements for every buffer whose size is known only at run time.
// Elements are raw storage: nothing is constructed, zeroed or destroyed, so a buffer can be sized
// and then filled by a read in one step. It never reports a failure: when memory cannot be had
// the run ends through the error reporter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/error_reporter.h"
#include "core/memory.h"

// Sizes reach the array from archive fields. A negative count, a count that overflows, or a byte
// size beyond this (which count x size would wrap on a 32-bit host) is refused as out of memory.
constexpr int64_t kGrowArrayMaxBytes = INT32_MAX;

template <typename T>
class GrowArray {
public:
  T* Buffer = nullptr;
  int32_t Count = 0;
  int32_t Capacity = 0;

  GrowArray() = default;
  ~GrowArray() { MemFree(Buffer); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Count = Capacity = n, contents undefined; n = 0 leaves no storage.
  void CreateSized(int32_t n)
  {
    if (n < 0 || n > MaxCount())
      gErrorReporter.OutOfMemory();
    Clear();
    if (n == 0)
      return;
    Buffer = static_cast<T*>(MemAlloc(static_cast<size_t>(n) * sizeof(T)));
    if (!Buffer)
      gErrorReporter.OutOfMemory();
    Count = Capacity = n;
  }

  // Adds n elements at the end for the caller to fill; element pointers taken before may go stale.
  void Append(int32_t n)
  {
    int64_t wanted = static_cast<int64_t>(Count) + n;
    if (n < 0 || wanted > MaxCount())
      gErrorReporter.OutOfMemory();
    if (wanted > Capacity) {
      int64_t grown = static_cast<int64_t>(Capacity) + Capacity / 4 + 32;
      if (grown < wanted)
        grown = wanted;
      if (grown > MaxCount())
        grown = MaxCount();
      void* block = MemRealloc(Buffer, static_cast<size_t>(grown) * sizeof(T));
      if (!block)
        gErrorReporter.OutOfMemory();
      Buffer = static_cast<T*>(block);
      Capacity = static_cast<int32_t>(grown);
    }
    Count = static_cast<int32_t>(wanted);
  }

  // Shrinking keeps the storage, and growing within the capacity never reallocates.
  void SetCount(int32_t n)
  {
    if (n < 0)
      gErrorReporter.OutOfMemory();
    if (n > Capacity)
      Append(n - Count);
    else
      Count = n;
  }

  void Clear()
  {
    MemFree(Buffer);
    Buffer = nullptr;
    Count = Capacity = 0;
  }

  T& operator[](int32_t index) { return Buffer[index]; }
  const T& operator[](int32_t index) const { return Buffer[index]; }

private:
  static constexpr int64_t MaxCount() { return kGrowArrayMaxBytes / static_cast<int64_t>(sizeof(T)); }
};
