// The PPMd variant H model of version-29 data: contexts of up to 64 preceding bytes predict the
// next byte, binary contexts through an adaptive probability table and escapes through secondary
// estimation, all coded with the range decoder. The records live in the unit allocator's memory:
//
//   PpmdContext, one unit (12 bytes):
//     +0 SymbolCount (16)  +2 TotalFrequency (16)  +4 Symbols (32)  +8 Suffix (32)
//     With one symbol, bytes +2 to +7 hold that symbol's record instead (SingleSymbol).
//   SymbolRecord, 6 bytes (two a unit in an array of SymbolCount records):
//     +0 Symbol (8)  +1 Frequency (8)  +2 Successor (32)
//
// A Successor at or below the allocator's TextTop is a position in the text area (the raw
// symbols that followed, not yet made a context); above it, a context.
#pragma once
#include <cstdint>

#include "decode/ppmd_range_decoder.h"
#include "decode/ppmd_unit_allocator.h"

class Lz29Decoder;

struct PpmdBlockFlag {
  enum : uint32_t { NewEscape = 0x40, NewModel = 0x20, OrderBits = 0x1F };
};

struct SeeContext {
  uint16_t Sum;
  uint8_t Shift;
  uint8_t Count;
};

// A symbol record copied out of model memory.
struct SymbolState {
  uint8_t Symbol;
  uint8_t Frequency;
  uint32_t Successor;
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

  bool DecodeBinary();
  bool DecodeInContext();
  bool DecodeAfterEscape();
  void RescaleContext(uint32_t context);
  void LearnSymbol();
  uint32_t BuildSuccessors(bool skip, uint32_t p1);

  // Record fields in model memory (offsets as above).
  uint32_t SymbolCount(uint32_t c) const { return Memory.Load16(c); }
  uint32_t TotalFrequency(uint32_t c) const { return Memory.Load16(c + 2); }
  uint32_t Symbols(uint32_t c) const { return Memory.Load32(c + 4); }
  uint32_t Suffix(uint32_t c) const { return Memory.Load32(c + 8); }
  static uint32_t SingleSymbol(uint32_t c) { return c + 2; }
  void SetSymbolCount(uint32_t c, uint32_t v) { Memory.Store16(c, v); }
  void SetTotalFrequency(uint32_t c, uint32_t v) { Memory.Store16(c + 2, v); }
  void SetSymbols(uint32_t c, uint32_t v) { Memory.Store32(c + 4, v); }
  void SetSuffix(uint32_t c, uint32_t v) { Memory.Store32(c + 8, v); }

  uint8_t& SymbolOf(uint32_t r) { return Memory.Base[r]; }
  uint8_t& FrequencyOf(uint32_t r) { return Memory.Base[r + 1]; }
  uint32_t SuccessorOf(uint32_t r) const { return Memory.Load32(r + 2); }
  void SetSuccessor(uint32_t r, uint32_t v) { Memory.Store32(r + 2, v); }
  SymbolState LoadRecord(uint32_t r) const;
  void StoreRecord(uint32_t r, const SymbolState& s);
  void SwapRecords(uint32_t a, uint32_t b);

  // A reference that may be used as a context: above the text area and inside the memory.
  bool IsContext(uint32_t c) const { return c > Memory.TextTop && c <= Memory.Limit; }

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
  uint16_t BinaryProbabilities[128][64];
  RangeDecoder Coder;
  UnitAllocator Memory;
};
