/*
 * Hands out 12-byte units of the model memory in 38 size classes from 1 to 128 units. A request is
 * served from its class's free list, from the gap (arrays from GapLow upward, context units from
 * GapHigh downward), by splitting a larger free block, and last by taking units off the top of the
 * text area. Free lists are linked through each block's first four bytes. MergeFreeBlocks joins
 * neighbouring free blocks and cuts them back into class sizes; TakeUnitsSlow runs it once the
 * countdown reaches 0, then again after 255 more calls reach the text area.
 */
#include "decode/ppmd_unit_allocator.h"

#include "core/error_reporter.h"
#include "core/memory.h"

namespace {

// A free block during a merge pass: a stamp that no used record starts with, its unit count, and
// the links of a doubly linked list.
constexpr uint32_t FreeStamp = 0xFFFF;
constexpr uint32_t StampAt = 0;
constexpr uint32_t CountAt = 2;
constexpr uint32_t NextAt = 4;
constexpr uint32_t PrevAt = 8;

} // namespace

bool UnitAllocator::Reserve(uint32_t mb)
{
  const uint32_t size = mb << 20;
  if (size == Size)
    return true;
  Release();
  // One unit more than the units that fit: 1 MB gives 87381 * 12 + 12 = 1048584 bytes, Limit
  // 1048572, and 8 zeroed bytes past Size.
  const uint32_t allocated = size / UnitSize * UnitSize + UnitSize;
  Base = static_cast<uint8_t*>(MemAlloc(allocated));
  if (!Base)
    gErrorReporter.OutOfMemory();
  Limit = allocated - UnitSize;
  Size = size;
  // A merge pass reads the stamp of the unit after the last units; these bytes are never
  // written by the model, so zeros keep that stamp from ever reading as a free block's.
  std::memset(Base + size, 0, allocated - size);
  return true;
}

void UnitAllocator::Release()
{
  if (Size != 0) {
    Size = 0;
    MemFree(Base);
    Base = nullptr;
  }
}

void UnitAllocator::Reset()
{
  std::memset(FreeLists, 0, sizeof FreeLists);
  // 84 bytes of every 96 go to units, the rest to the text area below them: 1 MB gives 917448
  // bytes of units above 131128 bytes of text.
  const uint32_t unitsSize = 84 * (Size / 96);
  TextTop = 0;
  UnitsBottom = TextLimit = Size - unitsSize;
  GapLow = UnitsBottom;
  GapHigh = Size;

  // Class sizes: 1 to 4, then steps of 2 to 12, of 3 to 24 and of 4 to 128, 38 in all.
  uint32_t c = 0;
  for (uint32_t units = 1; units <= 4; units++)
    ClassUnits[c++] = uint8_t(units);
  for (uint32_t units = 6; units <= 12; units += 2)
    ClassUnits[c++] = uint8_t(units);
  for (uint32_t units = 15; units <= 24; units += 3)
    ClassUnits[c++] = uint8_t(units);
  for (uint32_t units = 28; units <= 128; units += 4)
    ClassUnits[c++] = uint8_t(units);
  // UnitsClass maps a unit count minus one to the smallest class that holds it: 5 units take class
  // 4 (6 units), 13 take the class of 15.
  for (uint32_t n = 1, k = 0; n <= MaxUnitsPerBlock; n++) {
    if (ClassUnits[k] < n)
      k++;
    UnitsClass[n - 1] = uint8_t(k);
  }
  MergeCountdown = 0;
}

uint32_t UnitAllocator::TakeContextUnit()
{
  if (GapHigh != GapLow) {
    GapHigh -= UnitSize;
    return GapHigh;
  }
  if (FreeLists[0] != 0)
    return Pop(0);
  return TakeUnitsSlow(0);
}

uint32_t UnitAllocator::TakeUnits(uint32_t n)
{
  const uint32_t c = UnitsClass[n - 1];
  if (FreeLists[c] != 0)
    return Pop(c);
  const uint32_t bytes = ClassUnits[c] * UnitSize;
  if (GapHigh - GapLow >= bytes) {
    const uint32_t block = GapLow;
    GapLow += bytes;
    return block;
  }
  return TakeUnitsSlow(c);
}

uint32_t UnitAllocator::GrowUnits(uint32_t block, uint32_t n)
{
  const uint32_t c = UnitsClass[n - 1];
  // Growing by one unit within the same class keeps the block; otherwise the n units move to a new
  // block and the old one goes to its free list.
  if (c == UnitsClass[n])
    return block;
  const uint32_t grown = TakeUnits(n + 1);
  if (grown == 0)
    return 0;
  std::memcpy(Base + grown, Base + block, n * UnitSize);
  Push(block, c);
  return grown;
}

uint32_t UnitAllocator::ShrinkBlock(uint32_t block, uint32_t oldUnits, uint32_t newUnits)
{
  const uint32_t c0 = UnitsClass[oldUnits - 1];
  const uint32_t c1 = UnitsClass[newUnits - 1];
  if (c0 == c1)
    return block;
  // A free block of the smaller class takes the records; without one, the tail past the new size
  // is freed in place.
  if (FreeLists[c1] != 0) {
    const uint32_t moved = Pop(c1);
    std::memcpy(Base + moved, Base + block, newUnits * UnitSize);
    Push(block, c0);
    return moved;
  }
  SplitFreeBlock(block, c0, c1);
  return block;
}

void UnitAllocator::SplitFreeBlock(uint32_t block, uint32_t c0, uint32_t c1)
{
  // The tail is freed as one class block, or as the class just below plus the remainder: cutting
  // 128 units to 1 leaves 127, freed as 124 and 3.
  uint32_t rest = ClassUnits[c0] - ClassUnits[c1];
  uint32_t at = block + ClassUnits[c1] * UnitSize;
  const uint32_t k = UnitsClass[rest - 1];
  if (ClassUnits[k] != rest) {
    Push(at, k - 1);
    at += ClassUnits[k - 1] * UnitSize;
    rest -= ClassUnits[k - 1];
  }
  Push(at, UnitsClass[rest - 1]);
}

uint32_t UnitAllocator::TakeUnitsSlow(uint32_t c)
{
  if (MergeCountdown == 0) {
    MergeCountdown = 255;
    MergeFreeBlocks();
    if (FreeLists[c] != 0)
      return Pop(c);
  }
  for (uint32_t i = c + 1; i < UnitClassCount; i++) {
    if (FreeLists[i] != 0) {
      const uint32_t block = Pop(i);
      SplitFreeBlock(block, i, c);
      return block;
    }
  }
  MergeCountdown--;
  const uint32_t bytes = ClassUnits[c] * UnitSize;
  // Text-area units are taken only while more than the request remains between TextTop and
  // TextLimit.
  if (bytes < TextLimit - TextTop) {
    TextLimit -= bytes;
    UnitsBottom -= bytes;
    return UnitsBottom;
  }
  return 0;
}

void UnitAllocator::MergeFreeBlocks()
{
  // A zero in the first stamp byte at the gap start keeps a free block ending there from merging
  // into the gap.
  if (GapLow != GapHigh)
    Base[GapLow] = 0;

  // Every free block onto the front of one list, marked with the stamp and its unit count.
  uint32_t head = 0;
  for (uint32_t c = 0; c < UnitClassCount; c++) {
    while (FreeLists[c] != 0) {
      const uint32_t block = Pop(c);
      Store16(block + StampAt, FreeStamp);
      Store16(block + CountAt, ClassUnits[c]);
      Store32(block + NextAt, head);
      Store32(block + PrevAt, 0);
      if (head != 0)
        Store32(head + PrevAt, block);
      head = block;
    }
  }

  // Each block absorbs the free blocks that follow it in memory.
  for (uint32_t block = head; block != 0; block = Load32(block + NextAt)) {
    for (;;) {
      const uint32_t count = Load16(block + CountAt);
      const uint32_t after = block + count * UnitSize;
      if (Load16(after + StampAt) != FreeStamp)
        break;
      const uint32_t total = count + Load16(after + CountAt);
      // The count is stored in 16 bits, so a merge that would reach 0x10000 units stops.
      if (total >= 0x10000)
        break;
      const uint32_t next = Load32(after + NextAt);
      const uint32_t prev = Load32(after + PrevAt);
      if (prev != 0)
        Store32(prev + NextAt, next);
      else
        head = next;
      if (next != 0)
        Store32(next + PrevAt, prev);
      Store16(block + CountAt, total);
    }
  }

  // Back onto the lists, cut into class sizes.
  uint32_t block = head;
  while (block != 0) {
    const uint32_t next = Load32(block + NextAt);
    uint32_t n = Load16(block + CountAt);
    // Runs longer than 128 units go back as 128-unit blocks first.
    while (n > MaxUnitsPerBlock) {
      Push(block, UnitClassCount - 1);
      block += MaxUnitsPerBlock * UnitSize;
      n -= MaxUnitsPerBlock;
    }
    uint32_t k = UnitsClass[n - 1];
    // A count between class sizes becomes the class below plus a remainder of at most three units,
    // whose class index is its count minus one: 5 units give 4 and 1.
    if (ClassUnits[k] != n) {
      k--;
      const uint32_t rest = n - ClassUnits[k];
      Push(block + ClassUnits[k] * UnitSize, rest - 1);
    }
    Push(block, k);
    block = next;
  }
}
