// How the PPMd model learns after each byte: the found symbol gains frequency in the suffix too,
// the contexts that escaped gain the symbol, longer contexts are made along the path the byte
// took, and the model starts afresh when its memory runs out. Guards that a model's own state
// never trips (a context already full, a symbol missing from a suffix, a path longer than the
// maximum order) restart it as well, so that nothing ever leaves the model memory.
#include "decode/ppmd_model.h"

namespace {

constexpr uint32_t RecordSize = SymbolRecord::Size;

// The record of symbol in the array of n records at first, or null when it is not there.
uint8_t* FindRecord(uint8_t* first, uint32_t n, uint32_t symbol)
{
  for (uint8_t* const end = first + n * RecordSize; first != end; first += RecordSize) {
    if (first[0] == symbol)
      return first;
  }
  return nullptr;
}

} // namespace

// Updates the model after FoundSymbol was decoded in CurrentContext. It first credits the symbol
// in the suffix context. Then, by OrderDrop, it either builds successor contexts right away, or
// appends the symbol to the text and adds it to every context from LongestContext down to
// CurrentContext.
void PpmdModel::LearnSymbol()
{
  uint8_t* const base = Memory.Base;
  uint8_t* const found = base + FoundSymbol;
  const SymbolRecord fs = SymbolRecord::Load(found);
  uint32_t next = fs.Successor;
  uint8_t* const mc = base + CurrentContext;
  uint32_t p = 0;

  // Only a found frequency below 31 bumps the suffix. p then holds the suffix's record for
  // BuildSuccessors; otherwise it stays 0, and BuildSuccessors looks the symbol up itself.
  if (fs.Frequency < 31) {
    const uint32_t suffix = PpmdContext::Suffix(mc);
    if (suffix != 0) {
      if (!IsContext(suffix))
        goto restart;
      uint8_t* const pc = base + suffix;
      const uint32_t count = PpmdContext::SymbolCount(pc);
      if (count != 1) {
        uint8_t* const first = base + PpmdContext::Symbols(pc);
        uint8_t* r = FindRecord(first, count, fs.Symbol);
        if (!r)
          goto restart;
        // A record that now ties or beats its predecessor swaps one place forward, keeping the
        // array roughly in descending frequency; r follows it to its new place.
        if (r != first && r[1] >= (r - RecordSize)[1]) {
          SymbolRecord::Swap(r, r - RecordSize);
          r -= RecordSize;
        }
        // A frequency of 114 becomes 116; at 115 or more, neither it nor the total changes, so the
        // byte cannot wrap.
        if (r[1] < 115) {
          r[1] = uint8_t(r[1] + 2);
          PpmdContext::SetTotalFrequency(pc, PpmdContext::TotalFrequency(pc) + 2);
        }
        p = OffsetOf(r);
      } else {
        uint8_t* const r = PpmdContext::SingleSymbol(pc);
        // A binary context's single record grows by 1, up to 32.
        if (r[1] < 32)
          r[1]++;
        p = OffsetOf(r);
      }
    }
  }

  // With OrderDrop at 0 the successor contexts are built at once and both context pointers move to
  // them; an answer of 0 restarts the model.
  if (OrderDrop == 0) {
    const uint32_t s = BuildSuccessors(true, p);
    SymbolRecord::SetSuccessor(found, s);
    LongestContext = CurrentContext = s;
    if (s == 0)
      goto restart;
    return;
  }

  {
    // The symbol is appended at TextTop, and succ points just past it as the raw successor that
    // the new records get.
    base[Memory.TextTop] = fs.Symbol;
    Memory.TextTop++;
    uint32_t succ = Memory.TextTop;
    if (Memory.TextTop >= Memory.TextLimit)
      goto restart;

    if (next != 0) {
      // A successor no higher than TextTop is taken as raw text and replaced by contexts built
      // now.
      if (next <= Memory.TextTop) {
        next = BuildSuccessors(false, p);
        if (next == 0)
          goto restart;
      }
      // Once OrderDrop reaches 0 the new records point at next itself, and the appended byte is
      // taken back only when LongestContext differs from CurrentContext.
      if (--OrderDrop == 0) {
        succ = next;
        if (LongestContext != CurrentContext)
          Memory.TextTop--;
      }
    } else {
      SymbolRecord::SetSuccessor(found, succ);
      next = CurrentContext;
    }

    const uint32_t ns = PpmdContext::SymbolCount(mc);
    // For a binary mc this reads its single record's symbol and frequency as the 16-bit total,
    // as the model has always done.
    const uint32_t s0 = PpmdContext::TotalFrequency(mc) - ns - (fs.Frequency - 1u);
    // Walks the suffix chain from LongestContext to CurrentContext, excluding it, adding the
    // symbol to each context passed.
    for (uint32_t context = LongestContext; context != CurrentContext;) {
      if (!IsContext(context))
        goto restart;
      uint8_t* const pc = base + context;
      const uint32_t k = PpmdContext::SymbolCount(pc);
      if (k >= 256)
        goto restart;
      if (k != 1) {
        // Records fit two to a unit, so an even count means the array is full: with k=4 the 2
        // units grow to 3.
        if ((k & 1) == 0) {
          const uint32_t grown = Memory.GrowUnits(PpmdContext::Symbols(pc), k >> 1);
          if (grown == 0)
            goto restart;
          PpmdContext::SetSymbols(pc, grown);
        }
        const uint32_t t = PpmdContext::TotalFrequency(pc);
        // Example: k=2 and ns=10 give +1 (4<10), and +2 more when t<=16 (8<=10), so the total
        // grows by 3.
        PpmdContext::SetTotalFrequency(pc, t + (2 * k < ns ? 1 : 0) + ((4 * k <= ns && t <= 8 * k) ? 2 : 0));
      } else {
        // A binary context gets a one-unit array holding its old record, doubled below 30 (7
        // becomes 14) and otherwise set to 120.
        const uint32_t array = Memory.TakeUnits(1);
        if (array == 0)
          goto restart;
        SymbolRecord single = SymbolRecord::Load(PpmdContext::SingleSymbol(pc));
        single.Frequency = single.Frequency < 30 ? uint8_t(2 * single.Frequency) : uint8_t(120);
        SymbolRecord::Store(base + array, single);
        PpmdContext::SetSymbols(pc, array);
        PpmdContext::SetTotalFrequency(pc, single.Frequency + InitialEscape + (ns > 3 ? 1 : 0));
      }

      const uint32_t total = PpmdContext::TotalFrequency(pc);
      // Example: frequency 4, total 10 and sf 30 give cf=128. That is below 180, so cf becomes
      // 1+1+1=3 (128>30 and 128>=120), and the total grows by 3.
      uint32_t cf = 2 * uint32_t(fs.Frequency) * (total + 6);
      const uint32_t sf = s0 + total;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        PpmdContext::SetTotalFrequency(pc, total + 3);
      } else {
        // The high case gives 4 to 7, and the total grows by that same amount.
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        PpmdContext::SetTotalFrequency(pc, total + cf);
      }
      // The array has room at index k, either by growth or because it is a new unit holding one
      // record.
      SymbolRecord::Store(base + PpmdContext::Symbols(pc) + k * RecordSize, {fs.Symbol, uint8_t(cf), succ});
      PpmdContext::SetSymbolCount(pc, k + 1);
      context = PpmdContext::Suffix(pc);
    }
    LongestContext = CurrentContext = next;
    return;
  }

// Every failed check ends here: the model is rebuilt and MaskStamp reset to 0.
restart:
  Restart();
  MaskStamp = 0;
}

// Walks suffixes and lists each record of the symbol whose successor is still the raw text
// position up. It stops at the first record leading elsewhere, whose successor becomes the parent.
// It then makes one single-symbol context per listed record. Answers the last context made, the
// parent when none were listed, or 0 on failure.
uint32_t PpmdModel::BuildSuccessors(bool skip, uint32_t p1)
{
  uint8_t* const base = Memory.Base;
  uint8_t* const found = base + FoundSymbol;
  uint32_t pc = CurrentContext;
  const uint32_t up = SymbolRecord::SuccessorOf(found);
  const uint32_t symbol = found[0];
  uint8_t* list[PpmdMaxOrder];
  uint32_t listed = 0;

  if (!skip) {
    list[listed++] = found;
    if (PpmdContext::Suffix(base + pc) == 0)
      goto spread;
  }
  {
    uint8_t* p;
    // A suffix record found by LearnSymbol skips the first lookup.
    if (p1 != 0) {
      p = base + p1;
      pc = PpmdContext::Suffix(base + pc);
      goto test;
    }
    do {
      pc = PpmdContext::Suffix(base + pc);
      if (!IsContext(pc))
        return 0;
      if (PpmdContext::SymbolCount(base + pc) != 1) {
        p = FindRecord(base + PpmdContext::Symbols(base + pc), PpmdContext::SymbolCount(base + pc), symbol);
        if (!p)
          return 0;
      } else {
        p = PpmdContext::SingleSymbol(base + pc);
      }
    test:
      if (SymbolRecord::SuccessorOf(p) != up) {
        pc = SymbolRecord::SuccessorOf(p);
        break;
      }
      // Order 64 at most makes a path of 64 records; a longer one is not the model's own.
      if (listed == PpmdMaxOrder)
        return 0;
      list[listed++] = p;
    } while (PpmdContext::Suffix(base + pc) != 0);
  }

spread:
  if (listed == 0)
    return pc;
  if (!IsContext(pc))
    return 0;
  {
    uint8_t* const c = base + pc;
    SymbolRecord state;
    // Every new context holds the byte found at up in the text, with up+1 as its successor.
    state.Symbol = base[up];
    state.Successor = up + 1;
    if (PpmdContext::SymbolCount(c) != 1) {
      const uint8_t* const r = FindRecord(base + PpmdContext::Symbols(c), PpmdContext::SymbolCount(c), state.Symbol);
      if (!r)
        return 0;
      // Example: cf=3 and s0=10 give frequency 2, since 6<=10 and 15>10. cf=10 and s0=4 give
      // (20+12-1)/8=3, so frequency 4.
      const uint32_t cf = r[1] - 1u;
      const uint32_t s0 = PpmdContext::TotalFrequency(c) - PpmdContext::SymbolCount(c) - cf;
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
      state.Frequency = PpmdContext::SingleSymbol(c)[1];
    }

    // The list pops from its end, so each new context is the suffix of the next, and each listed
    // record points to its own context.
    while (listed > 0) {
      const uint32_t context = Memory.TakeContextUnit();
      if (context == 0)
        return 0;
      uint8_t* const made = base + context;
      PpmdContext::SetSymbolCount(made, 1);
      SymbolRecord::Store(PpmdContext::SingleSymbol(made), state);
      PpmdContext::SetSuffix(made, pc);
      SymbolRecord::SetSuccessor(list[--listed], context);
      pc = context;
    }
  }
  return pc;
}

// Moves the found record to the front, halves all frequencies, re-sorts them, drops records that
// reach 0, and frees or shrinks the array to fit.
void PpmdModel::RescaleContext(uint8_t* c)
{
  const uint32_t n = PpmdContext::SymbolCount(c);
  uint8_t* const first = At(PpmdContext::Symbols(c));

  for (uint8_t* r = At(FoundSymbol); r != first; r -= RecordSize)
    SymbolRecord::Swap(r, r - RecordSize);

  // The total is a 16-bit field, the sums below are 32-bit.
  uint32_t total = uint16_t(PpmdContext::TotalFrequency(c) + 4);
  // The found record gets 4 extra before halving. escape keeps the total left over beyond the
  // records.
  uint32_t frequency = first[1] + 4u;
  uint32_t escape = total - frequency;
  // A nonzero OrderDrop rounds halves up: 7 becomes 4 instead of 3.
  const uint32_t adder = OrderDrop != 0 ? 1 : 0;
  frequency = (frequency + adder) >> 1;
  first[1] = uint8_t(frequency);
  total = frequency;

  for (uint32_t i = 1; i < n; i++) {
    uint8_t* const r = first + i * RecordSize;
    escape -= r[1];
    const uint32_t halved = (r[1] + adder) >> 1;
    r[1] = uint8_t(halved);
    total += halved;
    // Insertion step: a record moves ahead of every predecessor with a smaller frequency, and ties
    // keep their order.
    if (halved > (r - RecordSize)[1]) {
      uint8_t moved[RecordSize];
      std::memcpy(moved, r, RecordSize);
      uint8_t* at = r;
      do {
        std::memcpy(at, at - RecordSize, RecordSize);
        at -= RecordSize;
      } while (at != first && halved > (at - RecordSize)[1]);
      std::memcpy(at, moved, RecordSize);
    }
  }

  // Two records per unit, so 5 records use 3 units.
  const uint32_t oldUnits = (n + 1) >> 1;
  // Since the sort puts zeros last, checking the last record is enough; each dropped record adds 1
  // to the escape.
  if (first[(n - 1) * RecordSize + 1] == 0) {
    uint32_t zeros = 0;
    while (zeros < n && first[(n - 1 - zeros) * RecordSize + 1] == 0)
      zeros++;
    escape += zeros;
    const uint32_t left = n - zeros;
    PpmdContext::SetSymbolCount(c, left);
    // When a single record remains, it and escape are halved together until escape is at most 1.
    // Frequency 10 with escape 5 gives 5 and 2, then 3 and 1.
    if (left == 1) {
      SymbolRecord single = SymbolRecord::Load(first);
      do {
        single.Frequency = uint8_t(single.Frequency - (single.Frequency >> 1));
        escape >>= 1;
      } while (escape > 1);
      Memory.ReturnUnits(OffsetOf(first), Memory.UnitsClass[oldUnits - 1]);
      SymbolRecord::Store(PpmdContext::SingleSymbol(c), single);
      FoundSymbol = OffsetOf(PpmdContext::SingleSymbol(c));
      return;
    }
  }

  // The escape is halved rounding up, so 5 adds 3 to the total.
  PpmdContext::SetTotalFrequency(c, total + escape - (escape >> 1));
  const uint32_t newUnits = (PpmdContext::SymbolCount(c) + 1) >> 1;
  if (oldUnits != newUnits)
    PpmdContext::SetSymbols(c, Memory.ShrinkBlock(OffsetOf(first), oldUnits, newUnits));
  FoundSymbol = PpmdContext::Symbols(c);
}
