// The machine that runs filter programs over decoded blocks: 0x40000 bytes of memory, eight
// registers and a flags word. One machine lives in each decoder and serves every filter of every
// entry; memory is allocated on the first filter and never cleared afterwards.
#pragma once
#include <cstdint>

#include "core/bit_reader.h"
#include "core/grow_array.h"
#include "vm/filter_program.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "filter memory and registers are read and written as little-endian words");

constexpr uint32_t FilterMemorySize = 0x40000;
constexpr uint32_t FilterMemoryMask = FilterMemorySize - 1;
constexpr uint32_t GlobalAreaAddress = 0x3C000;
constexpr uint32_t GlobalAreaSize = 0x2000;
constexpr int32_t InstructionBudget = 25000000;

// The 64-byte header at the start of the global area: byte offsets of its 32-bit fields.
struct FilterGlobalHeader {
  enum : uint32_t {
    InitialRegisters = 0x00,
    OutputSize = 0x1C,
    OutputPosition = 0x20,
    WrittenLow = 0x24,
    WrittenHigh = 0x28,
    ExecutionCount = 0x2C,
    KeepSize = 0x30,
    Size = 0x40,
  };
};

struct MachineFlag {
  static constexpr uint32_t Carry = 1;
  static constexpr uint32_t Zero = 2;
  static constexpr uint32_t Sign = 0x80000000u;
};

struct FilterProgram {
  GrowArray<FilterCommand> Commands;
  // When set, the commands of the filter that a queued run belongs to; not owned.
  FilterCommand* SharedCommands = nullptr;
  // The final Ret included.
  int32_t CommandCount = 0;
  GrowArray<uint8_t> GlobalData;
  GrowArray<uint8_t> StaticData;
  uint32_t InitialRegisters[7] = {};
  // The output block that the last run left, inside filter memory.
  uint8_t* FilteredData = nullptr;
  uint32_t FilteredDataSize = 0;
};

inline uint32_t LoadLe32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

class FilterMachine : public BitReader {
public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Allocates the memory on the first call (zero-filled); later calls keep it.
  void ReserveMemory();

  // Prepares n bytes of byte code into program, whose arrays must be empty. The program always
  // ends with a Ret; a wrong check byte leaves only that.
  void ParseProgram(const uint8_t* code, uint32_t n, FilterProgram& program);
  static uint32_t ReadNumber(BitReader& reader);
  void DecodeOperand(FilterOperand& operand, bool byteMode);
  static StandardFilterKind FindStandardFilter(const uint8_t* code, uint32_t n);

  // Moves min(size, 0x40000 - position) bytes into memory at position; overlapping ranges are
  // fine. Nothing happens for a position past memory or a source that is that very address.
  void CopyIntoMemory(uint32_t position, const uint8_t* source, uint32_t size);

  // Names size bytes at source (outside memory) as the block that the next run finds in memory
  // from address 0. The block is moved in as that run starts, or by the x86 filter as it converts
  // it, which saves a pass over the block; any other use of memory moves it in first.
  void StageBlock(const uint8_t* source, uint32_t size);
  void LoadStagedBlock();

  // Runs a prepared program and leaves its output block in FilteredData and FilteredDataSize.
  // A run that uses up the budget disables the commands for every later run.
  void RunProgram(FilterProgram& program);
  // True when the program ends normally, false when the budget is used up.
  bool Interpret(FilterCommand* commands, int32_t count);
  void RunStandardFilter(StandardFilterKind kind);

  // FilterMemorySize bytes and four more, so that a 32-bit access at the last address stays
  // inside; absent until the first ReserveMemory.
  uint8_t* Memory = nullptr;
  uint32_t Registers[8] = {};
  uint32_t Flags = 0;
  // The block named by StageBlock while it is not in memory yet.
  const uint8_t* StagedSource = nullptr;
  uint32_t StagedSize = 0;
};
