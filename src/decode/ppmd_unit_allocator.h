// The memory of the PPMd model: one byte block whose size the block header chooses, holding a
// text area of raw symbols at the bottom and 12-byte units above it for contexts and symbol
// arrays. Every reference stored in the block is a 32-bit offset from its start (0 = none), so
// record sizes, and with them the moment the memory runs out and the model restarts, are the same
// on every platform.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint32_t UnitSize = 12;
constexpr uint32_t UnitClassCount = 38;
// The largest run of units that one allocation takes: a symbol array of 256 records.
constexpr uint32_t MaxUnitsPerBlock = 128;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "model memory fields are little-endian");

class UnitAllocator {
public:
  UnitAllocator() { MarkEmpty(); }
  ~UnitAllocator() { Release(); }
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  void MarkEmpty() { Size = 0; }
  // Memory for a model of mb MB (1 to 256). The same size keeps the memory and its content; a
  // failed allocation ends the run through the error reporter.
  bool Reserve(uint32_t mb);
  void Release();
  // Lays the memory out afresh: text area, then all units as the gap; no free blocks.
  void Reset();

  // Each answers an offset, or 0 when the memory is exhausted.
  uint32_t TakeContextUnit();
  uint32_t TakeUnits(uint32_t n);
  uint32_t GrowUnits(uint32_t block, uint32_t n);
  uint32_t ShrinkBlock(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void ReturnUnits(uint32_t block, uint32_t c) { Push(block, c); }
  void SplitFreeBlock(uint32_t block, uint32_t c0, uint32_t c1);
  uint32_t TakeUnitsSlow(uint32_t c);
  void MergeFreeBlocks();

  uint16_t Load16(uint32_t at) const
  {
    uint16_t v;
    std::memcpy(&v, Base + at, sizeof v);
    return v;
  }
  uint32_t Load32(uint32_t at) const
  {
    uint32_t v;
    std::memcpy(&v, Base + at, sizeof v);
    return v;
  }
  void Store16(uint32_t at, uint32_t v)
  {
    const uint16_t w = uint16_t(v);
    std::memcpy(Base + at, &w, sizeof w);
  }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(Base + at, &v, sizeof v); }

  uint32_t Size = 0;
  uint8_t ClassUnits[UnitClassCount];
  uint8_t UnitsClass[MaxUnitsPerBlock];
  uint8_t MergeCountdown = 0;
  uint8_t* Base = nullptr;
  uint32_t GapLow = 0;
  uint32_t GapHigh = 0;
  uint32_t FreeLists[UnitClassCount] = {};
  uint32_t TextTop = 0;
  uint32_t UnitsBottom = 0;
  uint32_t Limit = 0;
  uint32_t TextLimit = 0;

private:
  void Push(uint32_t block, uint32_t c)
  {
    Store32(block, FreeLists[c]);
    FreeLists[c] = block;
  }
  uint32_t Pop(uint32_t c)
  {
    const uint32_t block = FreeLists[c];
    FreeLists[c] = Load32(block);
    return block;
  }
};
