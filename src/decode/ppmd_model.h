// The PPMd variant H model of version-29 data: contexts of up to 64 preceding bytes predict the
// next byte, binary contexts through an adaptive probability table and escapes through secondary
// estimation, all coded with the range decoder. The records live in the unit allocator's memory
// and refer to each other by 32-bit offsets (0 = none):
//
//   PpmdContext, one unit (12 bytes):
//     +0 SymbolCount (16)  +2 TotalFrequency (16)  +4 Symbols (32)  +8 Suffix (32)
//     With one symbol (a binary context), bytes +2 to +7 hold that symbol's record instead.
//   SymbolRecord, 6 bytes, two a unit in an array of SymbolCount records:
//     +0 Symbol (8)  +1 Frequency (8)  +2 Successor (32)
//
// A Successor at or below the allocator's TextTop is a position in the text area (the raw
// symbols that followed, not yet made a context); above it, a context.
#pragma once
#include <cstdint>
#include <cstring>

#include "decode/ppmd_range_decoder.h"
#include "decode/ppmd_unit_allocator.h"

class Lz29Decoder;

struct PpmdBlockFlag {
  enum : uint32_t { NewEscape = 0x40, NewModel = 0x20, OrderBits = 0x1F };
};

inline uint32_t PpmdLoad16(const uint8_t* p)
{
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t PpmdLoad32(const uint8_t* p)
{
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void PpmdStore16(uint8_t* p, uint32_t v)
{
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, sizeof w);
}
inline void PpmdStore32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The fields of a context record, at its address in model memory.
struct PpmdContext {
  static uint32_t SymbolCount(const uint8_t* c) { return PpmdLoad16(c); }
  static uint32_t TotalFrequency(const uint8_t* c) { return PpmdLoad16(c + 2); }
  static uint32_t Symbols(const uint8_t* c) { return PpmdLoad32(c + 4); }
  static uint32_t Suffix(const uint8_t* c) { return PpmdLoad32(c + 8); }
  static uint8_t* SingleSymbol(uint8_t* c) { return c + 2; }
  static void SetSymbolCount(uint8_t* c, uint32_t v) { PpmdStore16(c, v); }
  static void SetTotalFrequency(uint8_t* c, uint32_t v) { PpmdStore16(c + 2, v); }
  static void SetSymbols(uint8_t* c, uint32_t v) { PpmdStore32(c + 4, v); }
  static void SetSuffix(uint8_t* c, uint32_t v) { PpmdStore32(c + 8, v); }
};

// The fields of a symbol record, at its address in model memory.
struct SymbolRecord {
  static constexpr uint32_t Size = 6;
  uint8_t Symbol;
  uint8_t Frequency;
  uint32_t Successor;

  static SymbolRecord Load(const uint8_t* r) { return {r[0], r[1], PpmdLoad32(r + 2)}; }
  static void Store(uint8_t* r, const SymbolRecord& s)
  {
    r[0] = s.Symbol;
    r[1] = s.Frequency;
    PpmdStore32(r + 2, s.Successor);
  }
  static uint32_t SuccessorOf(const uint8_t* r) { return PpmdLoad32(r + 2); }
  static void SetSuccessor(uint8_t* r, uint32_t v) { PpmdStore32(r + 2, v); }
  static void Swap(uint8_t* a, uint8_t* b)
  {
    uint8_t t[Size];
    std::memcpy(t, a, Size);
    std::memcpy(a, b, Size);
    std::memcpy(b, t, Size);
  }
};

struct SeeContext {
  uint16_t Sum;
  uint8_t Shift;
  uint8_t Count;
};

constexpr uint32_t PpmdMaxOrder = 64;
constexpr uint32_t PpmdMaxFrequency = 124;

class PpmdModel {
public:
  PpmdModel() = default;
  PpmdModel(const PpmdModel&) = delete;
  PpmdModel& operator=(const PpmdModel&) = delete;

  // Reads a block header at the decoder's byte position and starts the range decoder; true when
  // bytes can be decoded. May set the decoder's escape byte.
  bool StartBlock(Lz29Decoder& decoder, int32_t* escapeByte);
  // The next byte, or -1 when it cannot be decoded; after -1 the model is unusable until a block
  // starts a new one.
  int32_t DecodeByte();

  void StartWithOrder(uint32_t order);
  void Restart();
  void ClearMask();

  // The steps of one byte, on the context at c (CurrentContext); false when the byte fails.
  bool DecodeBinary(uint8_t* c);
  bool DecodeInContext(uint8_t* c);
  bool DecodeAfterEscape(uint8_t* c);
  void RescaleContext(uint8_t* c);
  void LearnSymbol();
  uint32_t BuildSuccessors(bool skip, uint32_t p1);

  // Asks for the cache line at a reference that is likely read soon; never faults. Always
  // inlined: GCC takes an out-of-line call of it for one without effect and drops it. The i686
  // build runs on processors without SSE too, where GCC has no prefetch to give, so there the
  // instruction is written out and run only where the processor has it. The model waits on
  // memory more than on anything else: the prefetches take about 8 % off the benchmark's text
  // on the i686 build.
  [[gnu::always_inline]] void Prefetch(uint32_t at) const
  {
    const uintptr_t p = uintptr_t(Memory.Base) + at;
#if defined(__i386__) && !defined(__SSE__)
    if (CanPrefetch)
      asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(p));
#endif
  }

  // A reference that may be used as a context: above the text area and inside the memory.
  bool IsContext(uint32_t c) const { return c > Memory.TextTop && c <= Memory.Limit; }
  uint8_t* At(uint32_t offset) const { return Memory.Base + offset; }
  uint32_t OffsetOf(const uint8_t* p) const { return uint32_t(p - Memory.Base); }

  SeeContext SeeContexts[25][16];
  SeeContext FixedSee = {};
  uint32_t CurrentContext = 0;
  uint32_t LongestContext = 0;
  uint32_t FoundSymbol = 0;
  uint32_t MaskedCount = 0;
  uint32_t InitialEscape = 0;
  uint32_t OrderDrop = 0;
  uint32_t ModelOrder = 0;
  int32_t SuccessRun = 0;
  int32_t InitialRun = 0;
  uint8_t SymbolMask[256];
  uint8_t SeeRowIndex[256];
  uint8_t BinaryColumnIndex[256];
  uint8_t HighSymbolFlag[256];
  uint8_t MaskStamp = 0;
  uint8_t PreviousHit = 0;
  uint8_t LastHighFlag = 0;
  bool CanPrefetch = false;
  uint16_t BinaryProbabilities[128][64];
  RangeDecoder Coder;
  UnitAllocator Memory;
};
