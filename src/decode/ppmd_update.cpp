// How the PPMd model learns after each byte: the found symbol gains frequency in the suffix too,
// the contexts that escaped gain the symbol, longer contexts are made along the path the byte
// took, and the model starts afresh when its memory runs out. Guards that a model's own state
// never trips (a context already full, a symbol missing from a suffix) restart it as well, so
// that nothing ever leaves the model memory.
#include <cstring>

#include "decode/ppmd_model.h"

namespace {

constexpr uint32_t RecordSize = 6;

// The record of symbol in the array of n records at symbols, or 0 when it is not there.
uint32_t FindRecord(const uint8_t* base, uint32_t symbols, uint32_t n, uint32_t symbol)
{
  for (uint32_t i = 0, r = symbols; i < n; i++, r += RecordSize) {
    if (base[r] == symbol)
      return r;
  }
  return 0;
}

} // namespace

void PpmdModel::LearnSymbol()
{
  const SymbolState fs = LoadRecord(FoundSymbol);
  SymbolState next = fs;
  const uint32_t mc = CurrentContext;
  uint32_t p = 0;

  if (fs.Frequency < 31) {
    const uint32_t pc = Suffix(mc);
    if (pc != 0) {
      const uint32_t count = SymbolCount(pc);
      if (count != 1) {
        const uint32_t symbols = Symbols(pc);
        p = FindRecord(Memory.Base, symbols, count, fs.Symbol);
        if (p == 0)
          goto restart;
        if (p != symbols && FrequencyOf(p) >= FrequencyOf(p - RecordSize)) {
          SwapRecords(p, p - RecordSize);
          p -= RecordSize;
        }
        if (FrequencyOf(p) < 115) {
          FrequencyOf(p) += 2;
          SetTotalFrequency(pc, TotalFrequency(pc) + 2);
        }
      } else {
        p = SingleSymbol(pc);
        if (FrequencyOf(p) < 32)
          FrequencyOf(p)++;
      }
    }
  }

  if (OrderDrop == 0) {
    const uint32_t s = BuildSuccessors(true, p);
    SetSuccessor(FoundSymbol, s);
    LongestContext = CurrentContext = s;
    if (s == 0)
      goto restart;
    return;
  }

  {
    Memory.Base[Memory.TextTop] = fs.Symbol;
    Memory.TextTop++;
    uint32_t succ = Memory.TextTop;
    if (Memory.TextTop >= Memory.TextLimit)
      goto restart;

    if (next.Successor != 0) {
      if (next.Successor <= Memory.TextTop) {
        next.Successor = BuildSuccessors(false, p);
        if (next.Successor == 0)
          goto restart;
      }
      if (--OrderDrop == 0) {
        succ = next.Successor;
        if (LongestContext != CurrentContext)
          Memory.TextTop--;
      }
    } else {
      SetSuccessor(FoundSymbol, succ);
      next.Successor = CurrentContext;
    }

    const uint32_t ns = SymbolCount(mc);
    // For a binary mc this reads its single record's symbol and frequency as the 16-bit total,
    // as the model has always done.
    const uint32_t s0 = TotalFrequency(mc) - ns - (fs.Frequency - 1u);
    for (uint32_t pc = LongestContext; pc != mc; pc = Suffix(pc)) {
      if (!IsContext(pc))
        goto restart;
      const uint32_t k = SymbolCount(pc);
      if (k >= 256)
        goto restart;
      if (k != 1) {
        if ((k & 1) == 0) {
          const uint32_t grown = Memory.GrowUnits(Symbols(pc), k >> 1);
          if (grown == 0)
            goto restart;
          SetSymbols(pc, grown);
        }
        const uint32_t t = TotalFrequency(pc);
        SetTotalFrequency(pc, t + (2 * k < ns ? 1 : 0) + ((4 * k <= ns && t <= 8 * k) ? 2 : 0));
      } else {
        const uint32_t array = Memory.TakeUnits(1);
        if (array == 0)
          goto restart;
        SymbolState single = LoadRecord(SingleSymbol(pc));
        single.Frequency = single.Frequency < 30 ? uint8_t(2 * single.Frequency) : uint8_t(120);
        StoreRecord(array, single);
        SetSymbols(pc, array);
        SetTotalFrequency(pc, single.Frequency + InitialEscape + (ns > 3 ? 1 : 0));
      }

      const uint32_t total = TotalFrequency(pc);
      uint32_t cf = 2 * uint32_t(fs.Frequency) * (total + 6);
      const uint32_t sf = s0 + total;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        SetTotalFrequency(pc, total + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        SetTotalFrequency(pc, total + cf);
      }
      StoreRecord(Symbols(pc) + k * RecordSize, {fs.Symbol, uint8_t(cf), succ});
      SetSymbolCount(pc, k + 1);
    }
    LongestContext = CurrentContext = next.Successor;
    return;
  }

restart:
  Restart();
  MaskStamp = 0;
}

uint32_t PpmdModel::BuildSuccessors(bool skip, uint32_t p1)
{
  uint32_t pc = CurrentContext;
  const uint32_t up = SuccessorOf(FoundSymbol);
  const uint32_t symbol = SymbolOf(FoundSymbol);
  uint32_t list[PpmdMaxOrder];
  uint32_t listed = 0;

  if (!skip) {
    list[listed++] = FoundSymbol;
    if (Suffix(pc) == 0)
      goto spread;
  }
  {
    uint32_t p;
    if (p1 != 0) {
      p = p1;
      pc = Suffix(pc);
      goto test;
    }
    do {
      pc = Suffix(pc);
      if (!IsContext(pc))
        return 0;
      if (SymbolCount(pc) != 1) {
        p = FindRecord(Memory.Base, Symbols(pc), SymbolCount(pc), symbol);
        if (p == 0)
          return 0;
      } else {
        p = SingleSymbol(pc);
      }
    test:
      if (SuccessorOf(p) != up) {
        pc = SuccessorOf(p);
        break;
      }
      // Order 64 at most makes a path of 64 records; a longer one is not the model's own.
      if (listed == PpmdMaxOrder)
        return 0;
      list[listed++] = p;
    } while (Suffix(pc) != 0);
  }

spread:
  if (listed == 0)
    return pc;
  if (!IsContext(pc))
    return 0;
  {
    SymbolState state;
    state.Symbol = Memory.Base[up];
    state.Successor = up + 1;
    if (SymbolCount(pc) != 1) {
      if (pc <= Memory.TextTop)
        return 0;
      const uint32_t r = FindRecord(Memory.Base, Symbols(pc), SymbolCount(pc), state.Symbol);
      if (r == 0)
        return 0;
      const uint32_t cf = FrequencyOf(r) - 1u;
      const uint32_t s0 = TotalFrequency(pc) - SymbolCount(pc) - cf;
      uint32_t frequency;
      if (2 * cf <= s0) {
        frequency = 5 * cf > s0 ? 1 : 0;
      } else {
        if (s0 == 0)
          return 0;
        frequency = (2 * cf + 3 * s0 - 1) / (2 * s0);
      }
      state.Frequency = uint8_t(1 + frequency);
    } else {
      state.Frequency = FrequencyOf(SingleSymbol(pc));
    }

    while (listed > 0) {
      const uint32_t context = Memory.TakeContextUnit();
      if (context == 0)
        return 0;
      SetSymbolCount(context, 1);
      StoreRecord(SingleSymbol(context), state);
      SetSuffix(context, pc);
      SetSuccessor(list[--listed], context);
      pc = context;
    }
  }
  return pc;
}

void PpmdModel::RescaleContext(uint32_t context)
{
  const uint32_t n = SymbolCount(context);
  const uint32_t symbols = Symbols(context);

  for (uint32_t r = FoundSymbol; r != symbols; r -= RecordSize)
    SwapRecords(r, r - RecordSize);

  // The total is a 16-bit field, the sums below are 32-bit.
  uint32_t total = uint16_t(TotalFrequency(context) + 4);
  uint32_t first = FrequencyOf(symbols) + 4u;
  uint32_t escape = total - first;
  const uint32_t adder = OrderDrop != 0 ? 1 : 0;
  first = (first + adder) >> 1;
  FrequencyOf(symbols) = uint8_t(first);
  total = first;

  for (uint32_t i = 1; i < n; i++) {
    const uint32_t r = symbols + i * RecordSize;
    const uint32_t old = FrequencyOf(r);
    escape -= old;
    const uint32_t halved = (old + adder) >> 1;
    FrequencyOf(r) = uint8_t(halved);
    total += halved;
    if (halved > FrequencyOf(r - RecordSize)) {
      uint8_t moved[RecordSize];
      std::memcpy(moved, Memory.Base + r, RecordSize);
      uint32_t at = r;
      do {
        std::memcpy(Memory.Base + at, Memory.Base + at - RecordSize, RecordSize);
        at -= RecordSize;
      } while (at != symbols && halved > FrequencyOf(at - RecordSize));
      std::memcpy(Memory.Base + at, moved, RecordSize);
    }
  }

  const uint32_t oldUnits = (n + 1) >> 1;
  if (FrequencyOf(symbols + (n - 1) * RecordSize) == 0) {
    uint32_t zeros = 0;
    while (zeros < n && FrequencyOf(symbols + (n - 1 - zeros) * RecordSize) == 0)
      zeros++;
    escape += zeros;
    const uint32_t left = n - zeros;
    SetSymbolCount(context, left);
    if (left == 1) {
      SymbolState single = LoadRecord(symbols);
      do {
        single.Frequency = uint8_t(single.Frequency - (single.Frequency >> 1));
        escape >>= 1;
      } while (escape > 1);
      Memory.ReturnUnits(symbols, Memory.UnitsClass[oldUnits - 1]);
      StoreRecord(SingleSymbol(context), single);
      FoundSymbol = SingleSymbol(context);
      return;
    }
  }

  SetTotalFrequency(context, total + escape - (escape >> 1));
  const uint32_t count = SymbolCount(context);
  const uint32_t newUnits = (count + 1) >> 1;
  if (oldUnits != newUnits)
    SetSymbols(context, Memory.ShrinkBlock(symbols, oldUnits, newUnits));
  FoundSymbol = Symbols(context);
}
