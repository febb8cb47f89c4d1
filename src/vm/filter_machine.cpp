/*
 * Interprets filter programs against one byte-addressed memory block. RunProgram reserves the
 * memory once, loads a pending staged input block unless the x86 filter can take it in place,
 * fills the registers and the global area, runs Interpret, then reads the output window and the
 * kept global bytes back into the program. StageBlock, LoadStagedBlock and CopyIntoMemory share
 * the pending pointer: each of them first loads a block still pending, so writes reach memory in
 * the order they were asked for. Interpret returns false only when a jump exhausts the instruction
 * budget.
 */
#include "vm/filter_machine.h"

#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"

namespace {

// Where an operand's value lives: in filter memory for a Memory operand (its address taken from
// the value cell before the command changes anything), else the value cell itself.
inline uint8_t* Locate(uint8_t* memory, const FilterOperand& operand)
{
  // Base is added to the cell's current value and the sum is masked, so the address stays bounded
  // whatever the register holds.
  if (operand.Kind == OperandKind::Memory)
    return memory + ((*operand.Value + operand.Base) & FilterMemoryMask);
  return reinterpret_cast<uint8_t*>(operand.Value);
}

inline uint32_t Get(const uint8_t* at, bool byteMode) { return byteMode ? *at : LoadLe32(at); }

// Byte mode keeps only the low 8 bits: storing 0x1234 writes 0x34.
inline void Put(uint8_t* at, bool byteMode, uint32_t value)
{
  if (byteMode)
    *at = uint8_t(value);
  else
    StoreLe32(at, value);
}

// A zero result sets Zero alone; otherwise only the result's bit under the Sign mask survives, so
// Carry is always cleared.
inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? MachineFlag::Zero : (r & MachineFlag::Sign); }

// Flags after a subtraction r = a - b (- carry): Carry when it borrowed.
inline uint32_t SubtractFlags(uint32_t a, uint32_t r, uint32_t carryIn)
{
  if (r == 0)
    return MachineFlag::Zero;
  // Example: 1 - 2 gives 0xFFFFFFFF, above a, so Carry and Sign are set. A zero result reports
  // Zero alone, with no Carry.
  return ((r > a || (r == a && carryIn)) ? MachineFlag::Carry : 0) | (r & MachineFlag::Sign);
}

// Flags after an addition r = a + b (+ carry): Carry when it overflowed.
inline uint32_t AddFlags(uint32_t a, uint32_t r, uint32_t carryIn)
{
  if (r == 0)
    return MachineFlag::Zero;
  // Example: 0xFFFFFFFE + 3 gives 1, below a, so Carry; 0xFFFFFFFF + 1 gives 0 and reports Zero
  // alone.
  return ((r < a || (r == a && carryIn)) ? MachineFlag::Carry : 0) | (r & MachineFlag::Sign);
}

} // namespace

FilterMachine::~FilterMachine() { MemFree(Memory); }

void FilterMachine::ReserveMemory()
{
  if (Memory)
    return;
  // The four spare bytes past FilterMemorySize leave room for a 32-bit access that starts near the
  // end of memory.
  Memory = static_cast<uint8_t*>(MemAlloc(FilterMemorySize + 4));
  if (!Memory)
    gErrorReporter.OutOfMemory();
  // A program that reads memory nobody wrote reads zeros, the same on every run of the module.
  std::memset(Memory, 0, FilterMemorySize + 4);
}

void FilterMachine::StageBlock(const uint8_t* source, uint32_t size)
{
  LoadStagedBlock();
  // Only the pointer is kept, so the source bytes must stay valid until a later copy or run loads
  // them.
  StagedSource = source;
  StagedSize = size;
}

void FilterMachine::LoadStagedBlock()
{
  const uint8_t* const source = StagedSource;
  if (!source)
    return;
  // Cleared before copying because CopyIntoMemory calls LoadStagedBlock itself; otherwise the call
  // would recurse forever.
  StagedSource = nullptr;
  CopyIntoMemory(0, source, StagedSize);
}

void FilterMachine::CopyIntoMemory(uint32_t position, const uint8_t* source, uint32_t size)
{
  LoadStagedBlock();
  // A source already lying at that place needs no copy, and a position past memory copies nothing.
  if (position >= FilterMemorySize || source == Memory + position)
    return;
  // The copy is clipped at the end of memory: 100 bytes at FilterMemorySize - 10 copy 10.
  const uint32_t n = size < FilterMemorySize - position ? size : FilterMemorySize - position;
  if (n > 0)
    std::memmove(Memory + position, source, n);
}

void FilterMachine::RunProgram(FilterProgram& program)
{
  ReserveMemory();
  // Shared commands, when present, run in place of the program's own buffer.
  FilterCommand* const commands = program.SharedCommands ? program.SharedCommands : program.Commands.Buffer;
  // Only the x86 filter over the whole staged block takes it from where it lies; its first
  // command runs before anything else reads memory, and the block stays below the global area.
  if (StagedSource) {
    const bool x86 = program.CommandCount > 0 && commands[0].Opcode == FilterOpcode::StandardFilter &&
                     (StandardFilterKind(commands[0].Op1.Data) == StandardFilterKind::X86Call ||
                      StandardFilterKind(commands[0].Op1.Data) == StandardFilterKind::X86CallJump);
    if (!x86 || program.InitialRegisters[4] != StagedSize || StagedSize >= GlobalAreaAddress)
      LoadStagedBlock();
  }
  std::memcpy(Registers, program.InitialRegisters, sizeof program.InitialRegisters);
  uint8_t* const global = Memory + GlobalAreaAddress;
  const uint32_t globalSize = uint32_t(program.GlobalData.Count);
  // Global data is clipped to the global area, and static data follows it directly in whatever
  // room is left.
  const uint32_t g = globalSize < GlobalAreaSize ? globalSize : GlobalAreaSize;
  if (g > 0)
    std::memcpy(global, program.GlobalData.Buffer, g);
  const uint32_t staticSize = uint32_t(program.StaticData.Count);
  const uint32_t s = staticSize < GlobalAreaSize - g ? staticSize : GlobalAreaSize - g;
  if (s > 0)
    std::memcpy(global + g, program.StaticData.Buffer, s);
  // The stack starts empty at the top of memory: the first Push stores at FilterMemorySize - 4,
  // and a Ret on this empty stack ends the program.
  Registers[7] = FilterMemorySize;
  Flags = 0;

  // After the budget runs out the first command becomes Ret, so a later run of these commands ends
  // at once, since R7 again starts at FilterMemorySize.
  if (!Interpret(commands, program.CommandCount))
    commands[0].Opcode = FilterOpcode::Ret;

  uint32_t size = LoadLe32(global + FilterGlobalHeader::OutputSize) & FilterMemoryMask;
  uint32_t position = LoadLe32(global + FilterGlobalHeader::OutputPosition) & FilterMemoryMask;
  // An output window reaching the end of memory counts as no output at all.
  if (position + size >= FilterMemorySize)
    position = size = 0;
  // The filtered data points into filter memory, so the next run may overwrite it.
  program.FilteredData = Memory + position;
  program.FilteredDataSize = size;

  program.GlobalData.SetCount(0);
  // The global header plus KeepSize bytes, at most GlobalAreaSize, are carried into the next run;
  // a KeepSize of 0 leaves no global data.
  uint32_t keep = LoadLe32(global + FilterGlobalHeader::KeepSize);
  if (keep > GlobalAreaSize)
    keep = GlobalAreaSize;
  if (keep > 0) {
    program.GlobalData.SetCount(int32_t(FilterGlobalHeader::Size + keep));
    std::memcpy(program.GlobalData.Buffer, global, FilterGlobalHeader::Size + keep);
  }
}

bool FilterMachine::Interpret(FilterCommand* commands, int32_t count)
{
  // A filter whose definition failed before its code was read has no commands at all.
  if (count <= 0)
    return true;
  uint8_t* const memory = Memory;
  uint32_t* const r = Registers;
  const uint32_t end = uint32_t(count);
  int32_t budget = InstructionBudget;
  uint32_t index = 0;
  for (;;) {
    // Both operands are located before anything runs, so a Memory operand uses its register's
    // value from before this command.
    FilterCommand& command = commands[index];
    uint8_t* const a = Locate(memory, command.Op1);
    uint8_t* const b = Locate(memory, command.Op2);
    const bool bytes = command.ByteMode != 0;
    uint32_t target;
    switch (command.Opcode) {
    case FilterOpcode::Mov:
      Put(a, bytes, Get(b, bytes));
      break;
    case FilterOpcode::Cmp: {
      const uint32_t x = Get(a, bytes);
      Flags = SubtractFlags(x, x - Get(b, bytes), 0);
      break;
    }
    case FilterOpcode::Add: {
      const uint32_t x = Get(a, bytes);
      const uint32_t result = x + Get(b, bytes);
      Flags = AddFlags(x, result, 0);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Sub: {
      const uint32_t x = Get(a, bytes);
      const uint32_t result = x - Get(b, bytes);
      Flags = SubtractFlags(x, result, 0);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Jz:
      if (Flags & MachineFlag::Zero) {
        // Every jump target is the first operand's 32-bit value, whatever the byte mode.
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Jnz:
      if (!(Flags & MachineFlag::Zero)) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Inc: {
      const uint32_t result = Get(a, bytes) + 1;
      Flags = ZeroSign(result);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Dec: {
      const uint32_t result = Get(a, bytes) - 1;
      Flags = ZeroSign(result);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Jmp:
      target = LoadLe32(a);
      goto transfer;
    case FilterOpcode::Xor: {
      const uint32_t result = Get(a, bytes) ^ Get(b, bytes);
      Flags = ZeroSign(result);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::And: {
      const uint32_t result = Get(a, bytes) & Get(b, bytes);
      Flags = ZeroSign(result);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Or: {
      const uint32_t result = Get(a, bytes) | Get(b, bytes);
      Flags = ZeroSign(result);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Test:
      Flags = ZeroSign(Get(a, bytes) & Get(b, bytes));
      break;
    case FilterOpcode::Js:
      if (Flags & MachineFlag::Sign) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Jns:
      if (!(Flags & MachineFlag::Sign)) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Jb:
      if (Flags & MachineFlag::Carry) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Jbe:
      if (Flags & (MachineFlag::Carry | MachineFlag::Zero)) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Ja:
      if (!(Flags & (MachineFlag::Carry | MachineFlag::Zero))) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Jae:
      if (!(Flags & MachineFlag::Carry)) {
        target = LoadLe32(a);
        goto transfer;
      }
      break;
    case FilterOpcode::Push:
      r[7] -= 4;
      // The stack grows down through R7, masked at every access.
      StoreLe32(memory + (r[7] & FilterMemoryMask), LoadLe32(a));
      break;
    case FilterOpcode::Pop:
      StoreLe32(a, LoadLe32(memory + (r[7] & FilterMemoryMask)));
      r[7] += 4;
      break;
    case FilterOpcode::Call:
      r[7] -= 4;
      // The return address is the index of the next command.
      StoreLe32(memory + (r[7] & FilterMemoryMask), index + 1);
      target = LoadLe32(a);
      goto transfer;
    case FilterOpcode::Ret:
      // A Ret with R7 at or above FilterMemorySize, or returning past the last command, ends the
      // program successfully.
      if (r[7] >= FilterMemorySize)
        return true;
      target = LoadLe32(memory + (r[7] & FilterMemoryMask));
      if (target >= end)
        return true;
      r[7] += 4;
      goto transfer;
    case FilterOpcode::Not:
      // Not changes no flags.
      Put(a, bytes, ~Get(a, bytes));
      break;
    case FilterOpcode::Shl: {
      const uint32_t x = Get(a, bytes);
      const uint32_t y = Get(b, bytes);
      const uint32_t result = x << (y & 31);
      // Carry is the last bit shifted out: 0x80000001 << 1 gives 2 with Carry set. A count of 0
      // leaves x and takes the low bit of x as Carry.
      Flags = ZeroSign(result) | ((x << ((y - 1) & 31)) >> 31);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Shr: {
      const uint32_t x = Get(a, bytes);
      const uint32_t y = Get(b, bytes);
      const uint32_t result = x >> (y & 31);
      // Carry is the last bit shifted out: 3 >> 1 gives 1 with Carry set.
      Flags = ZeroSign(result) | ((x >> ((y - 1) & 31)) & MachineFlag::Carry);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Sar: {
      const uint32_t x = Get(a, bytes);
      const uint32_t y = Get(b, bytes);
      // The sign bit is copied in from the left: 0x80000000 >> 4 gives 0xF8000000.
      const uint32_t result = uint32_t(int32_t(x) >> (y & 31));
      Flags = ZeroSign(result) | ((x >> ((y - 1) & 31)) & MachineFlag::Carry);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Neg: {
      const uint32_t result = 0u - Get(a, bytes);
      // Carry is set for every nonzero result.
      Flags = result == 0 ? MachineFlag::Zero : MachineFlag::Carry | (result & MachineFlag::Sign);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::PushAll:
      // R0 lands at the highest address and R7 (its value before the push) at the lowest, the new
      // top of stack.
      for (uint32_t i = 0; i < 8; i++)
        StoreLe32(memory + ((r[7] - 4 - 4 * i) & FilterMemoryMask), r[i]);
      r[7] -= 32;
      break;
    case FilterOpcode::PopAll: {
      const uint32_t s = r[7];
      // R7 is restored from the slot written last, so the stack pointer returns to its value
      // before PushAll without adding 32.
      for (uint32_t i = 0; i < 8; i++)
        r[7 - i] = LoadLe32(memory + ((s + 4 * i) & FilterMemoryMask));
      break;
    }
    case FilterOpcode::PushFlags:
      r[7] -= 4;
      StoreLe32(memory + (r[7] & FilterMemoryMask), Flags);
      break;
    case FilterOpcode::PopFlags:
      Flags = LoadLe32(memory + (r[7] & FilterMemoryMask));
      r[7] += 4;
      break;
    case FilterOpcode::MovZx:
      // Reads one byte from b and always writes four bytes to a, whatever the byte mode.
      StoreLe32(a, *b);
      break;
    case FilterOpcode::MovSx:
      // The byte is sign-extended: 0x80 becomes 0xFFFFFF80.
      StoreLe32(a, uint32_t(int32_t(int8_t(*b))));
      break;
    case FilterOpcode::Xchg: {
      const uint32_t x = Get(a, bytes);
      Put(a, bytes, Get(b, bytes));
      Put(b, bytes, x);
      break;
    }
    case FilterOpcode::Mul:
      // Mul and Div change no flags.
      Put(a, bytes, Get(a, bytes) * Get(b, bytes));
      break;
    case FilterOpcode::Div: {
      const uint32_t y = Get(b, bytes);
      // A zero divisor leaves a unchanged.
      if (y != 0)
        Put(a, bytes, Get(a, bytes) / y);
      break;
    }
    case FilterOpcode::Adc: {
      const uint32_t x = Get(a, bytes);
      // The incoming carry joins the sum and AddFlags' wrap test, so 0 + 0xFFFFFFFF + carry gives
      // Carry.
      const uint32_t carry = Flags & MachineFlag::Carry;
      const uint32_t result = x + Get(b, bytes) + carry;
      Flags = AddFlags(x, result, carry);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::Sbb: {
      const uint32_t x = Get(a, bytes);
      const uint32_t carry = Flags & MachineFlag::Carry;
      const uint32_t result = x - Get(b, bytes) - carry;
      Flags = SubtractFlags(x, result, carry);
      Put(a, bytes, result);
      break;
    }
    case FilterOpcode::StandardFilter:
      // The kind is the first operand's raw data.
      RunStandardFilter(StandardFilterKind(command.Op1.Data));
      break;
    case FilterOpcode::Nop:
      break;
    }
    // Each command costs one unit of budget, but the budget is only checked on a transfer, so
    // straight-line code always finishes and every loop stays bounded.
    budget--;
    // The parser ends every program with a Ret, which never falls through; commands built
    // elsewhere need not.
    if (++index >= end)
      return true;
    continue;
  transfer:
    if (target >= end)
      return true;
    // A transfer costs one unit, the one skipped above; a transfer past the last command ends
    // successfully without spending any.
    if (--budget <= 0)
      return false;
    index = target;
  }
}
