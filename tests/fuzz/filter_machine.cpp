// Fuzz target: the filter byte-code parser and the machine with arbitrary code and registers,
// and the standard filters with arbitrary registers. Input: R0 to R6 (28 bytes, little-endian),
// a mode byte (low three bits: 0 parses the rest as byte code, 1 to 7 runs that standard filter),
// then the code; the whole input is also the block in memory. Every run stays within the
// instruction budget and every access inside filter memory, and a standard filter leaves memory
// and its output block as the model of the standard filters (support/standard_filter_model.h)
// does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fuzz_check.h"
#include "support/standard_filter_model.h"
#include "vm/filter_machine.h"

namespace {

void SetHeader(FilterProgram& program)
{
  program.GlobalData.CreateSized(FilterGlobalHeader::Size);
  std::memset(program.GlobalData.Buffer, 0, FilterGlobalHeader::Size);
  for (uint32_t i = 0; i < 7; i++)
    StoreLe32(program.GlobalData.Buffer + 4 * i, program.InitialRegisters[i]);
  StoreLe32(program.GlobalData.Buffer + FilterGlobalHeader::OutputSize, program.InitialRegisters[4]);
}

void CheckOutput(const FilterMachine& machine, const FilterProgram& program)
{
  if (program.FilteredData < machine.Memory ||
      program.FilteredData + program.FilteredDataSize > machine.Memory + FilterMemorySize)
    std::abort();
}

// Runs the program, and for a standard filter the model beside it over a copy of memory as the
// run finds it (the global data copied in): both must leave the same memory and output block.
void RunAndCompare(FilterMachine& machine, FilterProgram& program, uint32_t kind)
{
  const size_t size = FilterMemorySize + 4;
  std::vector<uint8_t> model;
  bool modelled = false;
  if (kind != 0) {
    model.assign(machine.Memory, machine.Memory + size);
    std::memcpy(&model[GlobalAreaAddress], program.GlobalData.Buffer, size_t(program.GlobalData.Count));
    modelled = filtermodel::Run(model, kind, program.InitialRegisters);
  }
  machine.RunProgram(program);
  CheckOutput(machine, program);
  if (!modelled)
    return;
  FUZZ_CHECK(std::memcmp(machine.Memory, model.data(), size) == 0);
  const filtermodel::Block block = filtermodel::OutputBlock(model);
  FUZZ_CHECK(program.FilteredData == machine.Memory + block.Position);
  FUZZ_CHECK(program.FilteredDataSize == block.Size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 29)
    return 0;
  static FilterMachine* machine = [] {
    FilterMachine* m = new FilterMachine;
    m->ReserveMemory();
    return m;
  }();
  std::memset(machine->Memory, 0, FilterMemorySize + 4);
  std::memcpy(machine->Memory, data, size < GlobalAreaAddress ? size : GlobalAreaAddress);

  FilterProgram program;
  for (uint32_t i = 0; i < 7; i++)
    program.InitialRegisters[i] = LoadLe32(data + 4 * i);
  const uint32_t kind = data[28] & 7;
  if (kind == 0) {
    machine->ParseProgram(data + 29, uint32_t(size - 29), program);
  } else {
    program.Commands.CreateSized(2);
    FilterCommand* commands = program.Commands.Buffer;
    for (int i = 0; i < 2; i++) {
      commands[i].Opcode = i == 0 ? FilterOpcode::StandardFilter : FilterOpcode::Ret;
      commands[i].ByteMode = 0;
      commands[i].Op1 = {OperandKind::None, i == 0 ? kind : 0, 0, nullptr};
      commands[i].Op2 = {OperandKind::None, 0, 0, nullptr};
      commands[i].Op1.Value = &commands[i].Op1.Data;
      commands[i].Op2.Value = &commands[i].Op2.Data;
    }
    program.CommandCount = 2;
  }
  // Twice: the second run sees what the first left in memory, in the commands (writes through
  // immediates, a program disabled by the budget) and in the kept global data.
  SetHeader(program);
  RunAndCompare(*machine, program, kind);
  if (program.GlobalData.Count == 0)
    SetHeader(program);
  RunAndCompare(*machine, program, kind);
  return 0;
}
