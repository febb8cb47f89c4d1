// Filter byte code as the compressed data carries it, and the prepared commands the parser turns
// it into. The parser itself is FilterMachine::ParseProgram (filter_program.cpp).
#pragma once
#include <cstdint>

enum class FilterOpcode : uint32_t {
  Mov = 0,
  Cmp = 1,
  Add = 2,
  Sub = 3,
  Jz = 4,
  Jnz = 5,
  Inc = 6,
  Dec = 7,
  Jmp = 8,
  Xor = 9,
  And = 10,
  Or = 11,
  Test = 12,
  Js = 13,
  Jns = 14,
  Jb = 15,
  Jbe = 16,
  Ja = 17,
  Jae = 18,
  Push = 19,
  Pop = 20,
  Call = 21,
  Ret = 22,
  Not = 23,
  Shl = 24,
  Shr = 25,
  Sar = 26,
  Neg = 27,
  PushAll = 28,
  PopAll = 29,
  PushFlags = 30,
  PopFlags = 31,
  MovZx = 32,
  MovSx = 33,
  Xchg = 34,
  Mul = 35,
  Div = 36,
  Adc = 37,
  Sbb = 38,
  Nop = 39,
  // Never read from byte code: a recognised standard program becomes this one command.
  StandardFilter = 40,
};

constexpr uint32_t ByteCodeOpcodeCount = 40;

enum class OperandKind : uint32_t { Register = 0, Immediate = 1, Memory = 2, None = 3 };

// One trait byte per opcode read from byte code. The operand count is the byte AND 3.
struct CommandTrait {
  enum : uint8_t {
    OneOperand = 0x01,
    TwoOperands = 0x02,
    ByteForm = 0x04,
    Jump = 0x08,
    CallReturn = 0x10,
    ReadsFlags = 0x20,
    WritesFlags = 0x40,
  };
};

extern const uint8_t gCommandTraits[ByteCodeOpcodeCount];

enum class StandardFilterKind : uint32_t {
  None = 0,
  X86Call = 1,
  X86CallJump = 2,
  Ia64Branch = 3,
  Rgb24 = 4,
  Audio = 5,
  Delta = 6,
  TextUnescape = 7,
};

struct StandardFilterRow {
  uint32_t Length;
  uint32_t Crc;
  StandardFilterKind Kind;
};

// Searched in this order; a program is standard when its length and CRC-32 both match a row.
extern const StandardFilterRow gStandardFilters[7];

struct FilterOperand {
  OperandKind Kind;
  // Register number, immediate value, or 0.
  uint32_t Data;
  // Displacement of a Memory operand.
  uint32_t Base;
  // The value cell: a machine register for Register and [Rn + b] operands, the operand's own Data
  // otherwise. A write through an Immediate operand therefore changes the command itself.
  uint32_t* Value;
};

struct FilterCommand {
  FilterOpcode Opcode;
  uint8_t ByteMode;
  FilterOperand Op1;
  FilterOperand Op2;
};
