// Filter runs that the compressed data asks for: the record of a filter, the record of a queued
// run, and the bits of a definition's first byte. The queue itself belongs to Lz29Decoder
// (filter_queue.cpp registers runs, window_output.cpp runs them as the window is written).
#pragma once
#include <cstdint>

#include "vm/filter_machine.h"

struct PendingFilter {
  // Window position of the block's first byte, and its length.
  uint32_t BlockStart = 0;
  uint32_t BlockLength = 0;
  // In a filter's record: how many runs were registered for it after the first. In a queued run:
  // that count when the run was registered.
  uint32_t ExecutionCount = 0;
  // The block starts in the window's next pass: the first flush that meets the run passes it by.
  bool NextWindow = false;
  FilterProgram Program;
};

struct FilterDefinitionFlag {
  enum : uint32_t {
    // 0 to 5: a body of 1 to 6 bytes; 6: a byte + 7 follows; 7: a 16-bit length follows.
    LengthCode = 0x07,
    UserData = 0x08,
    RegisterMask = 0x10,
    ExplicitLength = 0x20,
    StartPlus258 = 0x40,
    ExplicitNumber = 0x80,
  };
};

// A definition body is read through a buffer of the bit reader's size; a longer one is refused.
// Byte code and user data lie inside the body, so they stay below the format's own limit of
// 0x10000 bytes each.
constexpr uint32_t MaxDefinitionLength = 0x8000;
// Runs waiting at once: a stream can declare a run in a few bytes, so without a limit a hostile
// one could fill memory (each waiting run holds a copy of its filter's static data) and make every
// flush walk a long queue. Packers keep a handful waiting; an entry that declares more fails.
constexpr int32_t MaxWaitingFilters = 4096;
