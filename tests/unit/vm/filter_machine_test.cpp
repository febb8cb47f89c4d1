// The interpreter: results and flags of every operation, transfers and the stack, the
// instruction budget, writes through immediates, and the run's global area and output block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "filter_code_writer.h"
#include "vm/filter_machine.h"

namespace filtertest {
namespace {

constexpr uint32_t C = MachineFlag::Carry;
constexpr uint32_t Z = MachineFlag::Zero;
constexpr uint32_t S = MachineFlag::Sign;

// A machine with memory and a program parsed into it.
struct Machine {
  FilterMachine m;
  FilterProgram program;
  Machine() { m.ReserveMemory(); }
  void Parse(const Assembler& a)
  {
    const std::vector<uint8_t> code = a.Code();
    m.ParseProgram(code.data(), uint32_t(code.size()), program);
  }
  bool Interpret() { return m.Interpret(program.Commands.Buffer, program.CommandCount); }
};

struct ArithmeticRow {
  const char* what;
  uint32_t op;
  bool byteMode;
  uint32_t a, b;
  uint32_t flagsBefore;
  uint32_t result;  // R0 afterwards
  uint32_t flags;   // afterwards
};

TEST(FilterMachineTest, ArithmeticResultsAndFlags)
{
  const ArithmeticRow rows[] = {
      {"mov", kMov, false, 1, 0xDEADBEEF, C, 0xDEADBEEF, C},
      {"mov byte keeps the upper bytes", kMov, true, 0x11223344, 0xAB, 0, 0x112233AB, 0},
      {"add", kAdd, false, 2, 3, 0, 5, 0},
      {"add wraps to zero: Zero alone", kAdd, false, 0xFFFFFFFF, 1, 0, 0, Z},
      {"add with carry out", kAdd, false, 0xFFFFFFFF, 2, 0, 1, C},
      {"add sign", kAdd, false, 0x7FFFFFFF, 1, 0, 0x80000000, S},
      {"add byte 0x80 + 0x80: flags of 0x100", kAdd, true, 0x12345680, 0x80, 0, 0x12345600, 0},
      {"sub borrow", kSub, false, 5, 7, 0, 0xFFFFFFFE, C | S},
      {"sub to zero", kSub, false, 9, 9, C, 0, Z},
      {"cmp stores nothing", kCmp, false, 9, 9, 0, 9, Z},
      {"cmp byte 1 - 2", kCmp, true, 1, 2, 0, 1, C | S},
      {"inc byte 0xFF", kInc, true, 0xFF, 0, C, 0, 0},
      {"inc", kInc, false, 0xFFFFFFFF, 0, 0, 0, Z},
      {"dec byte 0", kDec, true, 0x100, 0, 0, 0x1FF, S},
      {"dec", kDec, false, 1, 0, S, 0, Z},
      {"xor", kXor, false, 0xF0F0, 0xFF00, C, 0x0FF0, 0},
      {"and", kAnd, false, 0xF0F0, 0x0F0F, 0, 0, Z},
      {"or", kOr, false, 0x80000000, 1, 0, 0x80000001, S},
      {"test stores nothing", kTest, false, 0x80000001, 0x80000000, 0, 0x80000001, S},
      {"not byte", kNot, true, 0x1234560F, 0, C, 0x123456F0, C},
      {"shl", kShl, false, 3, 4, 0, 0x30, 0},
      {"shl out of bit 31", kShl, false, 0x80000000, 1, 0, 0, C | Z},
      {"shl by 0: carry from bit 0", kShl, false, 0x81, 0, 0, 0x81, C},
      {"shl by 33 shifts by 1", kShl, false, 0x40000000, 33, 0, 0x80000000, S},
      {"shr", kShr, false, 3, 1, 0, 1, C},
      {"shr by 0: carry from bit 31", kShr, false, 0x80000000, 0, 0, 0x80000000, C | S},
      {"sar spreads bit 31", kSar, false, 0x80000000, 4, 0, 0xF8000000, S},
      {"sar byte: bit 7 is not spread", kSar, true, 0x80, 1, 0, 0x40, 0},
      {"neg", kNeg, false, 1, 0, 0, 0xFFFFFFFF, C | S},
      {"neg of 0", kNeg, false, 0, 0, C, 0, Z},
      {"neg byte", kNeg, true, 0x101, 0, 0, 0x1FF, C | S},
      {"mul keeps the low half", kMul, false, 0x10001, 0x10001, C, 0x20001, C},
      {"div", kDiv, false, 7, 2, 0, 3, 0},
      {"div by 0 changes nothing", kDiv, false, 7, 0, C | Z, 7, C | Z},
      {"adc with carry", kAdc, false, 0xFFFFFFFF, 0, C, 0, Z},
      {"adc: r = a with carry in", kAdc, false, 5, 0xFFFFFFFF, C, 5, C},
      {"adc without carry", kAdc, false, 5, 1, Z, 6, 0},
      {"sbb with carry", kSbb, false, 5, 1, C, 3, 0},
      {"sbb: r = a with carry in", kSbb, false, 5, 0xFFFFFFFF, C, 5, C},
      {"sbb borrow", kSbb, false, 0, 0, C, 0xFFFFFFFF, C | S},
      {"movzx", kMovZx, false, 0xFFFFFFFF, 0x1280, 0, 0x80, 0},
      {"movsx", kMovSx, false, 0, 0x1280, 0, 0xFFFFFF80, 0},
      {"xchg byte", kXchg, true, 0x11111111, 0x22222222, 0, 0x11111122, 0},
      {"nop", kNop, false, 4, 5, S, 4, S},
  };
  for (const ArithmeticRow& row : rows) {
    Machine t;
    Assembler a;
    if (OperandCount(row.op) == 2)
      a.Emit(row.op, {R(0), R(1)}, row.byteMode);
    else if (OperandCount(row.op) == 1)
      a.Emit(row.op, {R(0)}, row.byteMode);
    else
      a.Emit(row.op);
    a.Emit(kRet);
    t.Parse(a);
    t.m.Registers[0] = row.a;
    t.m.Registers[1] = row.b;
    t.m.Registers[7] = FilterMemorySize;
    t.m.Flags = row.flagsBefore;
    EXPECT_TRUE(t.Interpret()) << row.what;
    EXPECT_EQ(row.result, t.m.Registers[0]) << row.what;
    EXPECT_EQ(row.flags, t.m.Flags) << row.what;
  }
}

TEST(FilterMachineTest, ConditionalJumps)
{
  struct Row {
    uint32_t op;
    uint32_t flags;
    bool taken;
  };
  const Row rows[] = {
      {kJz, Z, true},      {kJz, C | S, false}, {kJnz, 0, true},   {kJnz, Z, false},  {kJs, S, true},
      {kJs, C | Z, false}, {kJns, C, true},     {kJns, S, false},  {kJb, C, true},    {kJb, Z, false},
      {kJbe, Z, true},     {kJbe, C, true},     {kJbe, S, false},  {kJa, S, true},    {kJa, C, false},
      {kJa, Z, false},     {kJae, Z, true},     {kJae, C, false},  {kJmp, 0, true},
  };
  for (const Row& row : rows) {
    Machine t;
    Assembler a;
    a.Emit(row.op, {L(1)});
    a.Emit(kMov, {R(0), I(1)});
    a.Emit(kRet);
    a.Label(1);
    a.Emit(kMov, {R(0), I(2)});
    a.Emit(kRet);
    t.Parse(a);
    t.m.Registers[7] = FilterMemorySize;
    t.m.Flags = row.flags;
    EXPECT_TRUE(t.Interpret());
    EXPECT_EQ(row.taken ? 2u : 1u, t.m.Registers[0]) << "op " << row.op << " flags " << row.flags;
  }
}

TEST(FilterMachineTest, StackCommands)
{
  Machine t;
  Assembler a;
  a.Emit(kPush, {R(7)});            // stores R7 after its decrease
  a.Emit(kMov, {R(1), M(7)});
  a.Emit(kPush, {M(7)});            // [R7] from before the command: the value just pushed
  a.Emit(kPop, {R(2)});
  a.Emit(kPushAll);
  a.Emit(kMov, {R(0), I(0)});
  a.Emit(kMov, {R(3), I(0)});
  a.Emit(kMov, {R(7), I(0x100)});
  a.Emit(kMov, {R(7), I(0x3FFDC)});  // back to where PushAll left it
  a.Emit(kPopAll);
  a.Emit(kCmp, {R(0), R(0)});
  a.Emit(kPushFlags);
  a.Emit(kMov, {R(5), M(7)});
  a.Emit(kPopFlags);
  a.Emit(kPush, {I(0x1234)});
  a.Emit(kPop, {R(7)});             // the popped value, plus 4
  a.Emit(kRet);                      // pops the index at 0x1238, past the end
  t.Parse(a);
  t.m.Registers[0] = 0xA0;
  t.m.Registers[3] = 0xA3;
  t.m.Registers[7] = FilterMemorySize;
  StoreLe32(t.m.Memory + 0x1238, 1000);
  EXPECT_TRUE(t.Interpret());
  EXPECT_EQ(0x3FFFCu, t.m.Registers[1]);
  EXPECT_EQ(0x3FFFCu, t.m.Registers[2]);
  EXPECT_EQ(0xA0u, t.m.Registers[0]);
  EXPECT_EQ(0xA3u, t.m.Registers[3]);
  EXPECT_EQ(Z, t.m.Registers[5]);
  EXPECT_EQ(Z, t.m.Flags);
  // A Ret whose index is past the end leaves R7 where it was.
  EXPECT_EQ(0x1238u, t.m.Registers[7]);
}

TEST(FilterMachineTest, CallsAndReturns)
{
  // Call pushes the next index and goes on at the target; Ret comes back.
  {
    Machine t;
    Assembler a;
    a.Emit(kCall, {L(1)});
    a.Emit(kAdd, {R(0), I(10)});
    a.Emit(kRet);
    a.Label(1);
    a.Emit(kAdd, {R(0), I(1)});
    a.Emit(kRet);
    t.Parse(a);
    t.m.Registers[7] = FilterMemorySize;
    EXPECT_TRUE(t.Interpret());
    EXPECT_EQ(11u, t.m.Registers[0]);
    EXPECT_EQ(FilterMemorySize, t.m.Registers[7]);
  }
  // A call to an index past the end pushes the return index and ends the program.
  {
    Machine t;
    Assembler a;
    a.Emit(kCall, {I(256 + 500)});
    a.Emit(kInc, {R(0)});
    t.Parse(a);
    t.m.Registers[7] = FilterMemorySize;
    EXPECT_TRUE(t.Interpret());
    EXPECT_EQ(0u, t.m.Registers[0]);
    EXPECT_EQ(FilterMemorySize - 4, t.m.Registers[7]);
    EXPECT_EQ(1u, LoadLe32(t.m.Memory + FilterMemorySize - 4));
  }
  // Jumps through a register take its value as the command index; a wrapped target ends.
  {
    Machine t;
    Assembler a;
    a.Emit(kJmp, {R(1)});
    a.Emit(kInc, {R(0)});
    a.Emit(kInc, {R(0)});
    a.Emit(kRet);
    t.Parse(a);
    t.m.Registers[1] = 2;
    t.m.Registers[7] = FilterMemorySize;
    EXPECT_TRUE(t.Interpret());
    EXPECT_EQ(1u, t.m.Registers[0]);
    t.m.Registers[0] = 0;
    t.m.Registers[1] = 0xFFFFFFF0;
    EXPECT_TRUE(t.Interpret());
    EXPECT_EQ(0u, t.m.Registers[0]);
  }
}

TEST(FilterMachineTest, AddressesStayInsideMemory)
{
  Machine t;
  Assembler a;
  a.Emit(kMov, {M(1, 0xFFFFFFFF), I(0x11223344)});  // address 0xFFFFFFFF + R1 masked
  a.Emit(kPush, {I(0xCAFE)});                         // below address 0: wraps
  a.Emit(kMov, {R(2), A(0x3FFFE)});
  a.Emit(kMov, {A(0x7FFFFFFF), I(0x55667788)});     // 0x3FFFF: three bytes in the spare ones
  a.Emit(kRet);
  t.Parse(a);
  t.m.Registers[1] = 0x40001;
  t.m.Registers[7] = 2;
  EXPECT_TRUE(t.Interpret());
  EXPECT_EQ(0x11223344u, LoadLe32(t.m.Memory + 0));
  EXPECT_EQ(0xFFFFFFFEu, t.m.Registers[7]);
  EXPECT_EQ(0xCAFEu, t.m.Registers[2]);
  EXPECT_EQ(0x55667788u, LoadLe32(t.m.Memory + 0x3FFFF));
}

// A program running over a block in memory through RunProgram, with the global area the decoder
// would give it.
struct BlockRun {
  Machine t;
  explicit BlockRun(const Assembler& a, uint32_t blockLength = 0)
  {
    t.Parse(a);
    Header(blockLength);
  }
  // A fresh header, as the decoder gives each queued run.
  void Header(uint32_t blockLength)
  {
    t.program.GlobalData.CreateSized(FilterGlobalHeader::Size);
    std::memset(t.program.GlobalData.Buffer, 0, FilterGlobalHeader::Size);
    StoreLe32(t.program.GlobalData.Buffer + FilterGlobalHeader::OutputSize, blockLength);
    t.program.InitialRegisters[4] = blockLength;
  }
  std::vector<uint8_t> Go()
  {
    t.m.RunProgram(t.program);
    return std::vector<uint8_t>(t.program.FilteredData, t.program.FilteredData + t.program.FilteredDataSize);
  }
};

TEST(FilterMachineTest, WritesThroughAnImmediateChangeTheCommand)
{
  // xchg R0, 100: the first run gets 100 and leaves its R0 in the command; the second gets that.
  Assembler a;
  a.Emit(kXchg, {R(0), I(100)});
  a.Emit(kMov, {A(0), R(0)});
  a.Emit(kMov, {A(0x3C01C), I(4)});
  a.Emit(kRet);
  BlockRun run(a);
  run.t.program.InitialRegisters[0] = 7;
  std::vector<uint8_t> first = run.Go();
  EXPECT_EQ(100u, LoadLe32(first.data()));
  run.t.program.InitialRegisters[0] = 9;
  std::vector<uint8_t> second = run.Go();
  EXPECT_EQ(7u, LoadLe32(second.data()));
}

TEST(FilterMachineTest, BudgetEndsALoopAndDisablesTheProgram)
{
  // dec R0 / jnz back: the jump at iteration j is the (2j)th command; 12,500,000 iterations make
  // the last taken jump the 24,999,998th command, one more makes it the 25,000,000th.
  struct Row {
    uint32_t count;
    bool ends;
  };
  for (const Row& row : {Row{12500000, true}, Row{12500001, false}}) {
    Machine t;
    Assembler a;
    a.Label(0);
    a.Emit(kDec, {R(0)});
    a.Emit(kJnz, {L(0)});
    a.Emit(kRet);
    t.Parse(a);
    t.m.Registers[0] = row.count;
    t.m.Registers[7] = FilterMemorySize;
    EXPECT_EQ(row.ends, t.Interpret()) << row.count;
  }

  // A run that fails leaves the block its global area names at that moment, and disables the
  // commands: the next run ends at once and leaves the block as described.
  Assembler a;
  a.Emit(kMov, {A(0x3C01C), I(2)});
  a.Emit(kMov, {A(0x3C020), I(0x10)});
  a.Emit(kMov, {A(0x10), I(0x4241)});
  a.Label(1);
  a.Emit(kJmp, {L(1)});
  BlockRun run(a, 5);
  std::memcpy(run.t.m.Memory, "hello", 5);
  EXPECT_EQ(std::vector<uint8_t>({'A', 'B'}), run.Go());
  EXPECT_EQ(FilterOpcode::Ret, run.t.program.Commands[0].Opcode);
  run.Header(5);
  EXPECT_EQ(std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}), run.Go());
}

TEST(FilterMachineTest, ProgramWithoutCommandsEndsAtOnce)
{
  FilterMachine m;
  m.ReserveMemory();
  FilterProgram program;
  program.GlobalData.CreateSized(FilterGlobalHeader::Size);
  std::memset(program.GlobalData.Buffer, 0, FilterGlobalHeader::Size);
  StoreLe32(program.GlobalData.Buffer + FilterGlobalHeader::OutputSize, 3);
  EXPECT_TRUE(m.Interpret(nullptr, 0));
  m.RunProgram(program);
  EXPECT_EQ(m.Memory, program.FilteredData);
  EXPECT_EQ(3u, program.FilteredDataSize);
}

TEST(FilterMachineTest, OutputBlockFromTheGlobalArea)
{
  struct Row {
    uint32_t position, size;
    uint32_t wantPosition, wantSize;
  };
  const Row rows[] = {
      {0x100, 0x20, 0x100, 0x20},
      {0x3FFFE, 1, 0x3FFFE, 1},
      {0x3FFFF, 1, 0, 0},
      {0x40010, 0x40008, 0x10, 8},  // both masked first
      {0x20000, 0x20000, 0, 0},
  };
  for (const Row& row : rows) {
    Assembler a;
    a.Emit(kMov, {A(0x3C020), I(row.position)});
    a.Emit(kMov, {A(0x3C01C), I(row.size)});
    a.Emit(kRet);
    BlockRun run(a);
    run.Go();
    EXPECT_EQ(run.t.m.Memory + row.wantPosition, run.t.program.FilteredData) << row.position;
    EXPECT_EQ(row.wantSize, run.t.program.FilteredDataSize) << row.position;
  }
}

TEST(FilterMachineTest, GlobalAndStaticDataAndWhatTheRunKeeps)
{
  // Registers and header come in, static data follows the global data, and KeepSize names how
  // much of the area the program keeps.
  struct Row {
    uint32_t globalSize, staticSize, keep;
    uint32_t staticAt, staticCopied;
    int32_t kept;
  };
  const Row rows[] = {
      {0x40, 0x10, 0, 0x40, 0x10, 0},
      {0x1F00, 0x200, 0x5000, 0x1F00, 0x100, 0x2040},
      {0x2100, 0x10, 0x20, 0, 0, 0x60},
  };
  for (const Row& row : rows) {
    Assembler a;
    a.Emit(kMov, {A(0x3C030), I(row.keep)});
    a.Emit(kRet);
    BlockRun run(a);
    FilterProgram& p = run.t.program;
    p.GlobalData.SetCount(int32_t(row.globalSize));
    std::memset(p.GlobalData.Buffer + 0x40, 0x11, row.globalSize - 0x40);
    p.StaticData.CreateSized(int32_t(row.staticSize));
    std::memset(p.StaticData.Buffer, 0x22, row.staticSize);
    std::memset(run.t.m.Memory + GlobalAreaAddress, 0, GlobalAreaSize);
    run.Go();
    const uint8_t* area = run.t.m.Memory + GlobalAreaAddress;
    int copied = 0;
    for (uint32_t i = row.staticAt; row.staticCopied && i < GlobalAreaSize && area[i] == 0x22; i++)
      copied++;
    EXPECT_EQ(int(row.staticCopied), copied) << row.globalSize;
    EXPECT_EQ(row.kept, p.GlobalData.Count) << row.globalSize;
    if (row.kept > 0) {
      EXPECT_EQ(0, std::memcmp(p.GlobalData.Buffer, area, size_t(row.kept)));
    }
  }
}

TEST(FilterMachineTest, RegistersAndMemoryBetweenRuns)
{
  // R7 and the flags start afresh; memory keeps what earlier runs left.
  Assembler a;
  a.Emit(kMov, {R(0), R(7)});
  a.Emit(kPushFlags);
  a.Emit(kPop, {R(1)});
  a.Emit(kMov, {A(0x20), R(0)});
  a.Emit(kMov, {A(0x24), R(1)});
  a.Emit(kMov, {A(0x28), R(3)});
  a.Emit(kAdd, {A(0x30), I(1)});
  a.Emit(kMov, {A(0x3C020), I(0x20)});
  a.Emit(kMov, {A(0x3C01C), I(0x14)});
  a.Emit(kRet);
  BlockRun run(a);
  run.t.program.InitialRegisters[3] = 0x3C000;
  run.Go();
  run.t.m.Flags = C;
  const std::vector<uint8_t> out = run.Go();
  ASSERT_EQ(0x14u, out.size());
  EXPECT_EQ(FilterMemorySize, LoadLe32(&out[0]));
  EXPECT_EQ(0u, LoadLe32(&out[4]));
  EXPECT_EQ(0x3C000u, LoadLe32(&out[8]));
  EXPECT_EQ(2u, LoadLe32(&out[0x10]));
}

TEST(FilterMachineTest, AStagedBlockReadsAsACopiedOne)
{
  // The x86 filters take a staged block while they convert it; every other run, and a size
  // register other than the block's length, finds it copied in first. Memory behind the block
  // holds what earlier runs left.
  std::vector<uint8_t> block(3000);
  uint32_t seed = 1;
  for (uint8_t& b : block) {
    seed = seed * 1103515245u + 12345u;
    b = (seed >> 16) % 6 == 0 ? uint8_t(0xE8 + (seed >> 24) % 2) : uint8_t(seed >> 24);
  }
  // Calls and jumps with addresses that convert, among the random ones that mostly do not.
  for (uint32_t i = 7; i + 5 <= block.size(); i += 37) {
    block[i] = uint8_t(0xE8 + i % 2);
    StoreLe32(&block[i + 1], i * 977);
  }
  struct Case {
    const char* what;
    Standard kind;
    uint32_t size;
  };
  const Case cases[] = {{"x86 calls", kX86Call, 3000},
                        {"x86 calls and jumps", kX86CallJump, 3000},
                        {"a shorter size register", kX86CallJump, 1000},
                        {"a longer size register", kX86Call, 5000},
                        {"delta", kDelta, 3000}};
  for (const Case& c : cases) {
    std::vector<uint8_t> memory[2];
    for (int staged = 0; staged < 2; staged++) {
      Machine t;
      const std::vector<uint8_t>& code = StandardCode(c.kind);
      t.m.ParseProgram(code.data(), uint32_t(code.size()), t.program);
      t.program.GlobalData.CreateSized(FilterGlobalHeader::Size);
      std::memset(t.program.GlobalData.Buffer, 0, FilterGlobalHeader::Size);
      StoreLe32(t.program.GlobalData.Buffer + FilterGlobalHeader::OutputSize, c.size);
      t.program.InitialRegisters[0] = 3;
      t.program.InitialRegisters[4] = c.size;
      t.program.InitialRegisters[6] = 0x12345;
      std::memset(t.m.Memory, 0x55, GlobalAreaAddress);
      if (staged)
        t.m.StageBlock(block.data(), uint32_t(block.size()));
      else
        t.m.CopyIntoMemory(0, block.data(), uint32_t(block.size()));
      t.m.RunProgram(t.program);
      memory[staged].assign(t.m.Memory, t.m.Memory + 12000);
    }
    EXPECT_EQ(memory[0], memory[1]) << c.what;
    // And the run did change memory.
    std::vector<uint8_t> copiedOnly(12000, 0x55);
    std::copy(block.begin(), block.end(), copiedOnly.begin());
    EXPECT_NE(copiedOnly, memory[1]) << c.what;
  }

  // A copy into memory before the run puts the staged block in first.
  Machine t;
  std::memset(t.m.Memory, 0x55, GlobalAreaAddress);
  t.m.StageBlock(block.data(), uint32_t(block.size()));
  const uint8_t seven = 7;
  t.m.CopyIntoMemory(10, &seven, 1);
  std::vector<uint8_t> expected = block;
  expected[10] = 7;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), t.m.Memory));
  EXPECT_EQ(0x55, t.m.Memory[block.size()]);
}

} // namespace
} // namespace filtertest
