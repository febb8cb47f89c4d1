// The byte-code parser: Numbers, opcode fields, operand forms, jump targets, the check byte,
// static data, the recognition of the standard programs and the appended Ret.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter_code_writer.h"
#include "vm/filter_machine.h"

namespace filtertest {
namespace {

void Load(BitReader& reader, const std::vector<uint8_t>& bytes)
{
  std::memset(reader.Buffer, 0, InputBufferSize + InputBufferTail);
  std::memcpy(reader.Buffer, bytes.data(), bytes.size());
  reader.BytePosition = 0;
  reader.BitPosition = 0;
}

int BitsRead(const BitReader& reader) { return reader.BytePosition * 8 + reader.BitPosition; }

struct NumberRow {
  const char* bits;
  uint32_t value;
};

TEST(FilterProgramTest, NumbersInEveryForm)
{
  const NumberRow rows[] = {
      {"001111", 15},
      {"000000", 0},
      {"0100010000", 16},
      {"0111111111", 255},
      {"01000011111111", 0xFFFFFFFF},
      {"01000000000000", 0xFFFFFF00},
      {"100000000000000000", 0},
      {"101111111111111111", 0xFFFF},
      {"110000000000000001" "0000000000000010", 0x00010002},
      {"111111111111111111" "1111111111111111", 0xFFFFFFFF},
  };
  BitReader reader;
  for (const NumberRow& row : rows) {
    Bits bits;
    const int n = int(std::strlen(row.bits));
    for (int i = 0; i < n; i++)
      bits.Put(row.bits[i] == '1', 1);
    // The bits after the Number must not be taken.
    bits.Put(0x5A5A, 16);
    Load(reader, bits.Bytes());
    EXPECT_EQ(row.value, FilterMachine::ReadNumber(reader)) << row.bits;
    EXPECT_EQ(n, BitsRead(reader)) << row.bits;
  }
}

// One parsed program of the commands given, with a machine that outlives it.
struct Parsed {
  FilterMachine machine;
  FilterProgram program;
  explicit Parsed(const std::vector<uint8_t>& code) { machine.ParseProgram(code.data(), uint32_t(code.size()), program); }
  const FilterCommand& operator[](int i) const { return program.Commands[i]; }
};

TEST(FilterProgramTest, EveryOpcodeWithItsTraits)
{
  Assembler a;
  for (uint32_t op = 0; op < 40; op++) {
    std::vector<Operand> operands;
    for (int k = 0; k < OperandCount(op); k++)
      operands.push_back(R(k + 1));
    a.Emit(op, operands, HasByteForm(op) && op % 2 == 1);
  }
  Parsed p(a.Code());
  // Padding bits may add a command; every program ends with the appended Ret.
  ASSERT_GE(p.program.CommandCount, 41);
  EXPECT_EQ(p.program.CommandCount, p.program.Commands.Count);
  for (uint32_t op = 0; op < 40; op++) {
    SCOPED_TRACE(op);
    EXPECT_EQ(FilterOpcode(op), p[int(op)].Opcode);
    EXPECT_EQ(HasByteForm(op) && op % 2 == 1, p[int(op)].ByteMode != 0);
    EXPECT_EQ(OperandCount(op) >= 1 ? OperandKind::Register : OperandKind::None, p[int(op)].Op1.Kind);
    EXPECT_EQ(OperandCount(op) == 2 ? OperandKind::Register : OperandKind::None, p[int(op)].Op2.Kind);
  }
  EXPECT_EQ(FilterOpcode::Ret, p[p.program.CommandCount - 1].Opcode);
}

TEST(FilterProgramTest, OpcodeFieldsDecodeAsStored)
{
  struct Row {
    uint32_t field;
    int width;
    FilterOpcode opcode;
  };
  const Row rows[] = {
      {0b0111, 4, FilterOpcode::Dec},
      {0b100000, 6, FilterOpcode::Jmp},
      {0b101000, 6, FilterOpcode::Jbe},
      {0b111111, 6, FilterOpcode::Nop},
      {0b101110, 6, FilterOpcode::Ret},
      {0b110110, 6, FilterOpcode::PushFlags},
  };
  for (const Row& row : rows) {
    Bits bits;
    bits.Put(0, 1);
    bits.Put(row.field, row.width);
    // Operands and byte-mode bits, where the opcode has them, read the zeros that follow.
    bits.Put(0, 24);
    std::vector<uint8_t> code = bits.Bytes();
    uint8_t check = 0;
    for (uint8_t b : code)
      check ^= b;
    code.insert(code.begin(), check);
    Parsed p(code);
    EXPECT_EQ(row.opcode, p[0].Opcode) << row.field;
  }
}

TEST(FilterProgramTest, OperandFormsAndValueCells)
{
  Assembler a;
  a.Emit(kMov, {R(5), I(1234)});
  a.EmitB(kMov, {M(3), I(0xAB)});
  a.Emit(kMov, {M(2, 0x100), A(0x3C000)});
  a.Emit(kMov, {A(7), I(0xFFFFFFF0)});
  Parsed p(a.Code());
  const FilterMachine& m = p.machine;

  EXPECT_EQ(OperandKind::Register, p[0].Op1.Kind);
  EXPECT_EQ(5u, p[0].Op1.Data);
  EXPECT_EQ(&m.Registers[5], p[0].Op1.Value);
  EXPECT_EQ(OperandKind::Immediate, p[0].Op2.Kind);
  EXPECT_EQ(1234u, p[0].Op2.Data);
  EXPECT_EQ(&p[0].Op2.Data, p[0].Op2.Value);

  EXPECT_EQ(1, p[1].ByteMode);
  EXPECT_EQ(OperandKind::Memory, p[1].Op1.Kind);
  EXPECT_EQ(3u, p[1].Op1.Data);
  EXPECT_EQ(0u, p[1].Op1.Base);
  EXPECT_EQ(&m.Registers[3], p[1].Op1.Value);
  EXPECT_EQ(0xABu, p[1].Op2.Data);

  EXPECT_EQ(OperandKind::Memory, p[2].Op1.Kind);
  EXPECT_EQ(2u, p[2].Op1.Data);
  EXPECT_EQ(0x100u, p[2].Op1.Base);
  EXPECT_EQ(&m.Registers[2], p[2].Op1.Value);
  EXPECT_EQ(OperandKind::Memory, p[2].Op2.Kind);
  EXPECT_EQ(0u, p[2].Op2.Data);
  EXPECT_EQ(0x3C000u, p[2].Op2.Base);
  EXPECT_EQ(&p[2].Op2.Data, p[2].Op2.Value);

  EXPECT_EQ(7u, p[3].Op1.Base);
  EXPECT_EQ(0xFFFFFFF0u, p[3].Op2.Data);
  // The appended Ret and operand-less fields point at their own cells too.
  const FilterCommand& ret = p[p.program.CommandCount - 1];
  EXPECT_EQ(&ret.Op1.Data, ret.Op1.Value);
  EXPECT_EQ(&ret.Op2.Data, ret.Op2.Value);
}

TEST(FilterProgramTest, JumpTargetsFromTheStoredImmediate)
{
  struct Row {
    uint32_t op;
    uint32_t stored;
    uint32_t target;
  };
  // The jump or call is command 10.
  const Row rows[] = {
      {kJmp, 3, 13},         {kJmp, 0, 10},          {kJz, 7, 17},           {kJmp, 9, 3},
      {kJnz, 15, 9},         {kJmp, 16, 18},         {kJmp, 20, 22},         {kJa, 135, 137},
      {kJmp, 136, uint32_t(10 - 128)}, {kJmp, 255, 1},         {kJmp, 300, 44},        {kJmp, 256, 0},
      {kCall, 20, 22},       {kJmp, 200, uint32_t(-54)}, {kJmp, 0xFFFFFFFE, 8}, {kJmp, 0xFFFFFF00, uint32_t(10 - 256)},
  };
  for (const Row& row : rows) {
    Assembler a;
    for (int i = 0; i < 10; i++)
      a.Emit(kNop);
    a.Emit(row.op, {I(row.stored)});
    Parsed p(a.Code());
    EXPECT_EQ(OperandKind::Immediate, p[10].Op1.Kind);
    EXPECT_EQ(row.target, p[10].Op1.Data) << "op " << row.op << " stored " << row.stored;
  }
  // Targets through a register or memory and immediates of other commands stay as they are.
  Assembler a;
  a.Emit(kJmp, {R(1)});
  a.Emit(kJmp, {A(3)});
  a.Emit(kPush, {I(3)});
  a.Emit(kInc, {I(3)});
  Parsed p(a.Code());
  EXPECT_EQ(1u, p[0].Op1.Data);
  EXPECT_EQ(3u, p[1].Op1.Base);
  EXPECT_EQ(3u, p[2].Op1.Data);
  EXPECT_EQ(3u, p[3].Op1.Data);
}

TEST(FilterProgramTest, StaticDataStopsAtTheEndOfTheCode)
{
  struct Row {
    std::vector<uint8_t> data;
    uint32_t storedCount;
    int expected;
  };
  const Row rows[] = {
      {{1, 2, 3}, 3, 3},
      {{1, 2, 3, 4}, 2, 2},
      // A huge stored count: only the bytes inside the code are taken, nothing is sized up front.
      {{9, 8, 7}, 0xFFFFFFFF, -1},
      {{9, 8, 7}, 0x7FFFFFFF, -1},
  };
  for (const Row& row : rows) {
    Assembler a;
    a.Static(row.data, row.storedCount);
    const std::vector<uint8_t> code = a.Code();
    Parsed p(code);
    const int count = p.program.StaticData.Count;
    if (row.expected >= 0) {
      ASSERT_EQ(row.expected, count);
      EXPECT_EQ(0, std::memcmp(row.data.data(), p.program.StaticData.Buffer, size_t(count)));
    } else {
      // Up to the end of the code, which the given bytes fill but for the Number's own bits.
      EXPECT_GE(count, int(row.data.size()));
      EXPECT_LE(count, int(code.size()));
      EXPECT_EQ(0, std::memcmp(row.data.data(), p.program.StaticData.Buffer, row.data.size()));
      EXPECT_EQ(1, p.program.CommandCount);
    }
  }
}

TEST(FilterProgramTest, ProgramsThatBecomeASingleRet)
{
  // A one-byte program of 0 passes its check and has nothing in it.
  {
    Parsed p({0});
    EXPECT_EQ(1, p.program.CommandCount);
    EXPECT_EQ(FilterOpcode::Ret, p[0].Opcode);
  }
  // A wrong check byte.
  {
    Assembler a;
    a.Static({1, 2});
    a.Emit(kInc, {R(1)});
    std::vector<uint8_t> code = a.Code();
    code[0] ^= 1;
    Parsed p(code);
    EXPECT_EQ(1, p.program.CommandCount);
    EXPECT_EQ(0, p.program.StaticData.Count);
  }
  // A standard program's length and CRC with a wrong check byte: the check comes first.
  {
    Parsed p(Forge(kStandardRows[kDelta][0], kStandardRows[kDelta][1], 3, false));
    EXPECT_EQ(1, p.program.CommandCount);
    EXPECT_EQ(FilterOpcode::Ret, p[0].Opcode);
  }
  // Code longer than the parser's buffer is refused.
  {
    std::vector<uint8_t> code(uint32_t(InputBufferSize) + 1, 0);
    Parsed p(code);
    EXPECT_EQ(1, p.program.CommandCount);
  }
}

TEST(FilterProgramTest, StandardProgramsAreRecognised)
{
  const StandardFilterKind kinds[7] = {StandardFilterKind::X86Call, StandardFilterKind::X86CallJump,
                                       StandardFilterKind::Ia64Branch, StandardFilterKind::Delta,
                                       StandardFilterKind::Rgb24, StandardFilterKind::Audio,
                                       StandardFilterKind::TextUnescape};
  for (int s = 0; s < 7; s++) {
    const std::vector<uint8_t>& code = StandardCode(Standard(s));
    EXPECT_EQ(kinds[s], FilterMachine::FindStandardFilter(code.data(), uint32_t(code.size())));
    Parsed p(code);
    ASSERT_EQ(2, p.program.CommandCount) << s;
    EXPECT_EQ(FilterOpcode::StandardFilter, p[0].Opcode);
    EXPECT_EQ(uint32_t(kinds[s]), p[0].Op1.Data);
    EXPECT_EQ(OperandKind::None, p[0].Op1.Kind);
    EXPECT_EQ(FilterOpcode::Ret, p[1].Opcode);
    EXPECT_EQ(0, p.program.StaticData.Count);
  }
  // The same CRC at another length, or one byte changed, is an ordinary program.
  std::vector<uint8_t> changed = StandardCode(kDelta);
  changed[5] ^= 0x10;
  changed[0] ^= 0x10;
  EXPECT_EQ(StandardFilterKind::None, FilterMachine::FindStandardFilter(changed.data(), uint32_t(changed.size())));
  const std::vector<uint8_t> longer = Forge(30, kStandardRows[kDelta][1], 5);
  EXPECT_EQ(StandardFilterKind::None, FilterMachine::FindStandardFilter(longer.data(), uint32_t(longer.size())));
}

TEST(FilterProgramTest, TrailingBitsOfTheLastByteDecodeAsACommand)
{
  // The static-data flag and two Inc commands (9 bits each) end 3 bits into the third byte: the
  // five zero bits left start a Mov whose fields read the zeros after the code.
  Assembler a;
  a.Emit(kInc, {R(1)});
  a.Emit(kInc, {R(2)});
  Parsed p(a.Code());
  ASSERT_EQ(4, p.program.CommandCount);
  EXPECT_EQ(FilterOpcode::Inc, p[1].Opcode);
  EXPECT_EQ(FilterOpcode::Mov, p[2].Opcode);
  EXPECT_EQ(OperandKind::Immediate, p[2].Op1.Kind);
  EXPECT_EQ(FilterOpcode::Ret, p[3].Opcode);
}

} // namespace
} // namespace filtertest
