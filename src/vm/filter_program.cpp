/*
 * Turns filter byte code into an array of prepared FilterCommands. The code is copied into the
 * reader's buffer and checked against its leading XOR byte. It is then compared by length and
 * CRC-32 with the standard programs; a match becomes one StandardFilter command. Otherwise an
 * optional static data block and a bit-packed command stream are decoded through ReadNumber and
 * DecodeOperand. Register operands point into this machine's Registers, and every program ends
 * with an appended Ret.
 */
#include "vm/filter_program.h"

#include <cstring>

#include "core/crc32.h"
#include "vm/filter_machine.h"

// One trait byte per opcode, indexed by opcode number. ParseProgram takes the operand count from
// the low two bits and tests the ByteForm, Jump and CallReturn bits.
const uint8_t gCommandTraits[ByteCodeOpcodeCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46, // Mov .. Xor
    0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01, // And .. Push
    0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00, // Pop .. PopAll
    0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00, // PushFlags .. Nop
};

const StandardFilterRow gStandardFilters[7] = {
    {53, 0xAD576887, StandardFilterKind::X86Call},     {57, 0x3CD7E57E, StandardFilterKind::X86CallJump},
    {120, 0x3769893F, StandardFilterKind::Ia64Branch}, {29, 0x0E06077D, StandardFilterKind::Delta},
    {149, 0x1C2C5DC8, StandardFilterKind::Rgb24},      {216, 0xBC85E701, StandardFilterKind::Audio},
    {40, 0x46B9C560, StandardFilterKind::TextUnescape},
};

namespace {

// The parse reads up to a few bytes past the last code byte (a command that starts in the last
// byte reads its fields from the bytes after it): they read as zeros.
static_assert(InputBufferTail >= 16, "the longest command that starts in the last byte stays in the tail");

// The new command has null Value pointers, which the last loop of ParseProgram points at each
// operand's Data. The returned reference lasts only until the next append.
FilterCommand& AppendCommand(FilterProgram& program)
{
  program.Commands.Append(1);
  FilterCommand& command = program.Commands[program.Commands.Count - 1];
  command.Opcode = FilterOpcode::Ret;
  command.ByteMode = 0;
  command.Op1 = {OperandKind::None, 0, 0, nullptr};
  command.Op2 = {OperandKind::None, 0, 0, nullptr};
  return command;
}

// Jump and call targets are stored relative to the command in four ranges, absolute beyond.
uint32_t JumpTarget(uint32_t value, uint32_t index)
{
  // Value 20 at index 30 gives 30 + 20 - 8 = 42, and value 300 gives command 44. The signed cast
  // sends values with the top bit set, such as 0xFFFFFF05 from ReadNumber, to the last case, so at
  // index 300 the target is 300 - 251 = 49.
  const int32_t v = int32_t(value);
  if (v >= 256)
    return value - 256;
  if (v >= 136)
    return index + value - 264;
  if (v >= 16)
    return index + value - 8;
  if (v >= 8)
    return index + value - 16;
  return index + value;
}

} // namespace

uint32_t FilterMachine::ReadNumber(BitReader& reader)
{
  // The top two bits pick the form: a 4-bit value in 6 bits, an 8-bit value in 10 bits, a negative
  // byte in 14 bits when the next four bits are zero, 16 bits after a 2-bit tag, or 32 bits as two
  // 16-bit halves, high first. For example v = 0x1C00 gives 7.
  const uint32_t v = reader.Peek16();
  switch (v & 0xC000) {
  case 0:
    reader.SkipBits(6);
    return (v >> 10) & 0xF;
  case 0x4000:
    if ((v & 0x3C00) == 0) {
      reader.SkipBits(14);
      return 0xFFFFFF00u | ((v >> 2) & 0xFF);
    }
    reader.SkipBits(10);
    return (v >> 6) & 0xFF;
  case 0x8000:
    reader.SkipBits(2);
    {
      const uint32_t value = reader.Peek16();
      reader.SkipBits(16);
      return value;
    }
  default: {
    reader.SkipBits(2);
    const uint32_t high = reader.Peek16();
    reader.SkipBits(16);
    const uint32_t low = reader.Peek16();
    reader.SkipBits(16);
    return high << 16 | low;
  }
  }
}

void FilterMachine::DecodeOperand(FilterOperand& operand, bool byteMode)
{
  // A set top bit marks a register in the next three bits. 00 marks an immediate, 8 bits in byte
  // mode or a ReadNumber value otherwise. 01 marks memory: [Rn], [Rn + number], or [number] with
  // Data 0 when the next two bits are both set.
  const uint32_t v = Peek16();
  if (v & 0x8000) {
    operand.Kind = OperandKind::Register;
    operand.Data = (v >> 12) & 7;
    operand.Value = &Registers[operand.Data];
    SkipBits(4);
  } else if ((v & 0xC000) == 0) {
    operand.Kind = OperandKind::Immediate;
    if (byteMode) {
      operand.Data = (v >> 6) & 0xFF;
      SkipBits(10);
    } else {
      SkipBits(2);
      operand.Data = ReadNumber(*this);
    }
  } else {
    operand.Kind = OperandKind::Memory;
    if ((v & 0x2000) == 0) {
      operand.Data = (v >> 10) & 7;
      operand.Value = &Registers[operand.Data];
      operand.Base = 0;
      SkipBits(6);
    } else if ((v & 0x1000) == 0) {
      operand.Data = (v >> 9) & 7;
      operand.Value = &Registers[operand.Data];
      SkipBits(7);
      operand.Base = ReadNumber(*this);
    } else {
      operand.Data = 0;
      SkipBits(4);
      operand.Base = ReadNumber(*this);
    }
  }
}

StandardFilterKind FilterMachine::FindStandardFilter(const uint8_t* code, uint32_t n)
{
  for (const StandardFilterRow& row : gStandardFilters) {
    if (row.Length != n)
      continue;
    if (gCrcTable[1] == 0)
      Crc32BuildTable();
    if ((Crc32Update(0xFFFFFFFFu, code, n) ^ 0xFFFFFFFFu) == row.Crc)
      return row.Kind;
  }
  return StandardFilterKind::None;
}

void FilterMachine::ParseProgram(const uint8_t* code, uint32_t n, FilterProgram& program)
{
  program.CommandCount = 0;
  BytePosition = 0;
  BitPosition = 0;
  // Longer code cannot come from a definition (those are refused beyond the buffer's size);
  // from anywhere else it is refused here, as a program that does nothing.
  const bool fits = n >= 1 && n <= uint32_t(InputBufferSize);
  if (fits) {
    std::memmove(Buffer, code, n);
    std::memset(Buffer + n, 0, InputBufferTail);
  }
  // The first byte must equal the XOR of all the others, so a one-byte program passes only when
  // that byte is 0.
  uint8_t check = 0;
  for (uint32_t i = 1; fits && i < n; i++)
    check ^= code[i];
  if (fits && check == code[0]) {
    SkipBits(8);
    int32_t end = int32_t(n);
    const StandardFilterKind kind = FindStandardFilter(code, n);
    // A standard program sets end to 0, so neither static data nor commands are read after its one
    // command.
    if (kind != StandardFilterKind::None) {
      FilterCommand& command = AppendCommand(program);
      command.Opcode = FilterOpcode::StandardFilter;
      command.Op1.Data = uint32_t(kind);
      program.CommandCount++;
      end = 0;
    }
    if (end > 0) {
      const bool hasStaticData = (Peek16() & 0x8000) != 0;
      SkipBits(1);
      // The stored count may be anything: the array grows as bytes arrive and never beyond
      // the code, whatever the count says.
      const uint32_t count = hasStaticData ? ReadNumber(*this) + 1 : 0;
      for (uint32_t i = 0; i < count && BytePosition < end; i++) {
        program.StaticData.Append(1);
        program.StaticData[program.StaticData.Count - 1] = uint8_t(Peek16() >> 8);
        SkipBits(8);
      }
    }
    while (BytePosition < end) {
      const uint32_t index = uint32_t(program.CommandCount);
      FilterCommand& command = AppendCommand(program);
      const uint32_t v = Peek16();
      uint32_t opcode;
      if (v & 0x8000) {
        // The long form's 6-bit field is 32..63, giving opcodes 8..39, while the short form gives
        // 0..7. Both stay inside gCommandTraits.
        opcode = (v >> 10) - 24;
        SkipBits(6);
      } else {
        opcode = v >> 12;
        SkipBits(4);
      }
      command.Opcode = FilterOpcode(opcode);
      const uint8_t trait = gCommandTraits[opcode];
      if (trait & CommandTrait::ByteForm) {
        command.ByteMode = uint8_t(Peek16() >> 15);
        SkipBits(1);
      }
      const uint32_t operands = trait & 3;
      if (operands >= 1)
        DecodeOperand(command.Op1, command.ByteMode != 0);
      if (operands == 2)
        DecodeOperand(command.Op2, command.ByteMode != 0);
      // Only a lone immediate target of a jump or call-return opcode is rebased; a register or
      // memory target is left as it is.
      if (operands == 1 && command.Op1.Kind == OperandKind::Immediate &&
          (trait & (CommandTrait::Jump | CommandTrait::CallReturn)))
        command.Op1.Data = JumpTarget(command.Op1.Data, index);
      program.CommandCount++;
    }
  }
  // Reached on every path, so a wrong check byte, an out-of-range size or a standard program still
  // ends in Ret.
  AppendCommand(program);
  program.CommandCount++;
  // Only now: the array may have moved while it grew.
  for (int32_t i = 0; i < program.Commands.Count; i++) {
    FilterCommand& command = program.Commands[i];
    if (!command.Op1.Value)
      command.Op1.Value = &command.Op1.Data;
    if (!command.Op2.Value)
      command.Op2.Value = &command.Op2.Data;
  }
}
