/*
 * Decodes bytes with the PPMd model over the range decoder. StartBlock reads the block header,
 * starts the coder and, when the header asks, reserves memory and builds a fresh model through
 * StartWithOrder and Restart. DecodeByte tries the current context, through DecodeBinary when it
 * holds one symbol and DecodeInContext otherwise. On an escape it climbs the suffix chain and
 * decodes with DecodeAfterEscape, which skips symbols already tried, those whose SymbolMask entry
 * equals MaskStamp. Any failure zeroes CurrentContext, so later DecodeByte calls answer -1 and
 * StartBlock refuses to continue that model.
 */
#include "decode/ppmd_model.h"

#include "decode/lz29_decoder.h"

#if defined(__i386__) && !defined(__SSE__)
#include <cpuid.h>
#endif

namespace {

const uint16_t gBinaryContextSeeds[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
const uint8_t gEscapeEstimates[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr uint32_t BinaryScale = 1u << 14;
constexpr uint32_t RecordSize = SymbolRecord::Size;

} // namespace

bool PpmdModel::StartBlock(Lz29Decoder& decoder, int32_t* escapeByte)
{
  Coder.Input = &decoder;
  const uint32_t flags = Coder.NextByte();
  uint32_t memoryByte = 0;
  if (flags & PpmdBlockFlag::NewModel)
    memoryByte = Coder.NextByte();
  else if (Memory.Size == 0)
    return false;
  if (flags & PpmdBlockFlag::NewEscape)
    *escapeByte = int32_t(Coder.NextByte());
  Coder.Start(decoder);
  if (flags & PpmdBlockFlag::NewModel) {
    // Order is the low five bits plus one, stretched above 16: bits 17 give 16 + 2 * 3 = 22, bits
    // 31 give 64, PpmdMaxOrder; bits 0 give order 1, which frees the memory and fails the block.
    uint32_t order = (flags & PpmdBlockFlag::OrderBits) + 1;
    if (order > 16)
      order = 16 + (order - 16) * 3;
    if (order == 1) {
      Memory.Release();
      return false;
    }
    // The memory byte counts MB from 1: 0 gives 1 MB, 255 gives 256.
    Memory.Reserve(memoryByte + 1);
    StartWithOrder(order);
  }
  // A model whose last byte failed has no current context: it cannot go on.
  return CurrentContext != 0;
}

void PpmdModel::StartWithOrder(uint32_t order)
{
#if defined(__i386__) && !defined(__SSE__)
  uint32_t eax, ebx, ecx, edx;
  CanPrefetch = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE) != 0;
#endif
  // Stamp 0 stays unused: cleared SymbolMask entries are 0 and must not read as masked.
  MaskStamp = 1;
  ModelOrder = order;
  Restart();
  // Binary column offset by the suffix's symbol count minus one: a suffix of 1 symbol gives 0, of
  // 2 gives 2, of 3 to 11 gives 4, of more gives 6.
  BinaryColumnIndex[0] = 0;
  BinaryColumnIndex[1] = 2;
  std::memset(BinaryColumnIndex + 2, 4, 9);
  std::memset(BinaryColumnIndex + 11, 6, 256 - 11);
  // SEE row by candidate count minus one: rows 0 to 2 for the first three, then row 3 once, 4
  // twice, 5 three times; the 22nd run ends exactly at index 255 with row 24, the last of the 25
  // rows.
  for (uint32_t i = 0; i < 3; i++)
    SeeRowIndex[i] = uint8_t(i);
  for (uint32_t i = 3, value = 3, run = 1, left = 1; i < 256; i++) {
    SeeRowIndex[i] = uint8_t(value);
    if (--left == 0) {
      value++;
      left = ++run;
    }
  }
  for (uint32_t s = 0; s < 256; s++)
    HighSymbolFlag[s] = s < 0x40 ? 0 : 8;
  FixedSee = {};
  FixedSee.Shift = 7;
}

void PpmdModel::Restart()
{
  std::memset(SymbolMask, 0, sizeof SymbolMask);
  Memory.Reset();
  // A success run starts negative: order 6 gives -7, any order from 12 up gives -13.
  InitialRun = -int32_t(ModelOrder < 12 ? ModelOrder : 12) - 1;

  // The root context: all 256 symbols at frequency 1 with a total of 257; 256 six-byte records
  // fill exactly 128 units.
  const uint32_t context = Memory.TakeContextUnit();
  uint8_t* const c = At(context);
  CurrentContext = LongestContext = context;
  PpmdContext::SetSuffix(c, 0);
  OrderDrop = ModelOrder;
  PpmdContext::SetSymbolCount(c, 256);
  PpmdContext::SetTotalFrequency(c, 257);
  const uint32_t symbols = Memory.TakeUnits(MaxUnitsPerBlock);
  PpmdContext::SetSymbols(c, symbols);
  for (uint32_t i = 0; i < 256; i++)
    SymbolRecord::Store(At(symbols + i * RecordSize), {uint8_t(i), 1, 0});
  FoundSymbol = symbols;
  SuccessRun = InitialRun;
  PreviousHit = 0;

  for (uint32_t i = 0; i < 128; i++) {
    for (uint32_t k = 0; k < 8; k++) {
      const uint16_t p = uint16_t(BinaryScale - gBinaryContextSeeds[k] / (i + 2));
      for (uint32_t m = 0; m < 64; m += 8)
        BinaryProbabilities[i][k + m] = p;
    }
  }
  // Row r starts with Sum (5r + 10) << 3 at Shift 3, so row 0 first estimates 80 >> 3 = 10 escape
  // counts.
  for (uint32_t i = 0; i < 25; i++) {
    for (uint32_t k = 0; k < 16; k++)
      SeeContexts[i][k] = {uint16_t((5 * i + 10) << 3), 3, 4};
  }
}

void PpmdModel::ClearMask()
{
  MaskStamp = 1;
  std::memset(SymbolMask, 0, sizeof SymbolMask);
}

// Inlined: together with the one in context they are the steps of almost every byte.
[[gnu::always_inline]] inline bool PpmdModel::DecodeBinary(uint8_t* c)
{
  uint8_t* const r = PpmdContext::SingleSymbol(c);
  // Most binary decisions are hits, and the next byte starts in the hit's successor.
  Prefetch(SymbolRecord::SuccessorOf(r));
  const uint32_t suffix = PpmdContext::Suffix(c);
  if (!IsContext(suffix))
    return false;
  const uint32_t lastHigh = HighSymbolFlag[*At(FoundSymbol)];
  LastHighFlag = uint8_t(lastHigh);
  const uint32_t frequency = r[1];
  // A model's own binary frequencies stay 1 to 128; the mask only keeps the index in the table.
  uint16_t& p = BinaryProbabilities[(frequency - 1) & 127]
                                   [PreviousHit + BinaryColumnIndex[(PpmdContext::SymbolCount(At(suffix)) - 1) & 255] +
                                    lastHigh + 2 * HighSymbolFlag[r[0]] + (SuccessRun < 0 ? 0x20 : 0)];
  // The column adds PreviousHit (0/1), the suffix offset (0 to 6), the previous symbol's flag
  // (0/8), twice this symbol's flag (0/16) and 0x20 for a negative SuccessRun: at most 63, inside
  // the 64 columns.
  const uint32_t probability = p;
  Coder.TakeBinaryScale();
  if (Coder.Below(probability)) {
    FoundSymbol = OffsetOf(r);
    // A hit takes [0, p); frequency saturates at 128 and p gains 128 minus about p/128: p = 8192
    // gains 128 - 64 = 64.
    r[1] = uint8_t(frequency + (frequency < 128 ? 1 : 0));
    Coder.LowCount = 0;
    Coder.HighCount = probability;
    p = uint16_t(probability + 128 - ((probability + 32) >> 7));
    PreviousHit = 1;
    SuccessRun++;
  } else {
    // An escape takes [p, 1 << 14) with this symbol masked; FoundSymbol 0 sends DecodeByte on to
    // the suffixes. lowered stays below 1 << 14, so lowered >> 10 indexes the 16 estimates.
    Coder.LowCount = probability;
    Coder.HighCount = BinaryScale;
    const uint32_t lowered = probability - ((probability + 32) >> 7);
    p = uint16_t(lowered);
    InitialEscape = gEscapeEstimates[lowered >> 10];
    MaskedCount = 1;
    SymbolMask[r[0]] = MaskStamp;
    PreviousHit = 0;
    FoundSymbol = 0;
  }
  return true;
}

[[gnu::always_inline]] inline bool PpmdModel::DecodeInContext(uint8_t* c)
{
  const uint32_t n = PpmdContext::SymbolCount(c);
  // The model's own contexts hold 2 to 256 symbols here; any other count would walk off the array.
  if (n - 2 > 254)
    return false;
  const uint32_t scale = PpmdContext::TotalFrequency(c);
  Coder.Scale = scale;
  // The update after a byte found here starts in the suffix.
  Prefetch(PpmdContext::Suffix(c));
  if (!Coder.TakeScale() || !Coder.Below(scale))
    return false;

  uint8_t* const first = At(PpmdContext::Symbols(c));
  Prefetch(SymbolRecord::SuccessorOf(first));
  uint32_t sum = first[1];
  if (Coder.Below(sum)) {
    Coder.HighCount = sum;
    // PreviousHit is set when the first symbol holds more than half the total: 30 of 50 does, 25
    // of 50 does not.
    const uint8_t hit = 2 * sum > scale ? 1 : 0;
    PreviousHit = hit;
    SuccessRun += hit;
    FoundSymbol = OffsetOf(first);
    first[1] = uint8_t(sum + 4);
    PpmdContext::SetTotalFrequency(c, scale + 4);
    if (sum + 4 > PpmdMaxFrequency)
      RescaleContext(c);
    Coder.LowCount = 0;
    return true;
  }
  if (FoundSymbol == 0)
    return false;

  PreviousHit = 0;
  uint8_t* const end = first + n * RecordSize;
  for (uint8_t* r = first + RecordSize; r != end; r += RecordSize) {
    const uint32_t frequency = r[1];
    sum += frequency;
    if (Coder.Below(sum)) {
      // Asked for now, the next context arrives while the model learns.
      Prefetch(SymbolRecord::SuccessorOf(r));
      Coder.LowCount = sum - frequency;
      Coder.HighCount = sum;
      r[1] = uint8_t(frequency + 4);
      PpmdContext::SetTotalFrequency(c, scale + 4);
      // A symbol that passes its neighbour moves one place forward, keeping frequent symbols near
      // the front; FoundSymbol follows the moved record.
      if (frequency + 4 > (r - RecordSize)[1]) {
        SymbolRecord::Swap(r, r - RecordSize);
        FoundSymbol = OffsetOf(r - RecordSize);
        if (frequency + 4 > PpmdMaxFrequency)
          RescaleContext(c);
      } else {
        FoundSymbol = OffsetOf(r);
      }
      return true;
    }
  }

  // FoundSymbol still names the previous byte's record here; its flag feeds the SEE column of the
  // coming escape.
  LastHighFlag = HighSymbolFlag[*At(FoundSymbol)];
  Coder.LowCount = sum;
  Coder.HighCount = scale;
  MaskedCount = n;
  const uint8_t stamp = MaskStamp;
  for (const uint8_t* r = first; r != end; r += RecordSize)
    SymbolMask[r[0]] = stamp;
  FoundSymbol = 0;
  return true;
}

int32_t PpmdModel::DecodeByte()
{
  if (!IsContext(CurrentContext))
    return -1;
  {
    uint8_t* c = At(CurrentContext);
    const bool decoded = PpmdContext::SymbolCount(c) == 1 ? DecodeBinary(c) : DecodeInContext(c);
    if (!decoded || !Coder.Consume())
      goto failed;

    // FoundSymbol 0 means an escape: each round normalizes, then climbs to the first suffix with
    // more symbols than are masked, counting each step in OrderDrop.
    while (FoundSymbol == 0) {
      Coder.Normalize();
      do {
        OrderDrop++;
        const uint32_t suffix = PpmdContext::Suffix(c);
        if (!IsContext(suffix))
          goto failed;
        c = At(suffix);
      } while (PpmdContext::SymbolCount(c) == MaskedCount);
      CurrentContext = OffsetOf(c);
      if (!DecodeAfterEscape(c) || !Coder.Consume())
        goto failed;
    }

    const uint8_t* const found = At(FoundSymbol);
    const uint32_t symbol = found[0];
    const uint32_t successor = SymbolRecord::SuccessorOf(found);
    // With OrderDrop 0 and a successor above TextTop, the successor already is a context and
    // becomes current without learning.
    if (OrderDrop == 0 && successor > Memory.TextTop) {
      CurrentContext = LongestContext = successor;
    } else {
      LearnSymbol();
      // The stamp wraps to 0 after 255 raises in DecodeAfterEscape; stamp 0 would match every
      // cleared entry, so the whole mask is cleared.
      if (MaskStamp == 0)
        ClearMask();
    }
    Coder.Normalize();
    return int32_t(symbol);
  }

failed:
  // The byte stopped half way through the model's state: nothing may continue from it.
  CurrentContext = 0;
  return -1;
}

bool PpmdModel::DecodeAfterEscape(uint8_t* c)
{
  const uint32_t n = PpmdContext::SymbolCount(c);
  // A suffix holds every symbol of its longer contexts; fewer would leave no candidates.
  if (n <= MaskedCount || n > 256)
    return false;
  const uint32_t candidates = n - MaskedCount;

  SeeContext* see;
  uint32_t scale;
  if (n == 256) {
    see = &FixedSee;
    scale = 1;
  } else {
    const uint32_t suffix = PpmdContext::Suffix(c);
    if (!IsContext(suffix))
      return false;
    // The update after a byte found here looks it up in the suffix's records.
    Prefetch(PpmdContext::Symbols(At(suffix)));
    // Column bits: 1 when fewer candidates remain than the suffix has symbols beyond this
    // context's count, 2 when the total is under 11 per symbol, 4 when more are masked than
    // remain, plus LastHighFlag 8: at most 15.
    const uint32_t column =
        (int32_t(candidates) < int32_t(PpmdContext::SymbolCount(At(suffix))) - int32_t(n) ? 1 : 0) +
        (PpmdContext::TotalFrequency(c) < 11 * n ? 2 : 0) + (MaskedCount > candidates ? 4 : 0) + LastHighFlag;
    see = &SeeContexts[SeeRowIndex[candidates - 1]][column];
    // The estimate Sum >> Shift is taken back out of Sum: Sum 80 at Shift 3 gives an escape scale
    // of 10 and leaves Sum 70.
    const uint32_t m = see->Sum >> see->Shift;
    see->Sum = uint16_t(see->Sum - m);
    scale = m != 0 ? m : 1;
  }

  // The candidates in array order; the walk never leaves the array.
  uint8_t* collected[256];
  uint32_t found = 0;
  uint32_t high = 0;
  const uint8_t stamp = MaskStamp;
  uint8_t* r = At(PpmdContext::Symbols(c));
  // Without a branch per record: whether a symbol is excluded is as good as random.
  for (uint8_t* const end = r + n * RecordSize; r != end && found < candidates; r += RecordSize) {
    // collected[found] is written every time but kept only for an unmasked symbol; the walk stops
    // once all candidates are in.
    const uint32_t take = SymbolMask[r[0]] != stamp ? 1 : 0;
    collected[found] = r;
    high += r[1] & (0u - take);
    found += take;
  }
  scale += high;
  Coder.Scale = scale;
  if (!Coder.TakeScale() || !Coder.Below(scale))
    return false;

  if (Coder.Below(high)) {
    uint8_t** q = collected;
    uint32_t sum = (*q)[1];
    while (!Coder.Below(sum))
      sum += (*++q)[1];
    uint8_t* const hit = *q;
    Prefetch(SymbolRecord::SuccessorOf(hit));
    Coder.LowCount = sum - hit[1];
    Coder.HighCount = sum;
    // After Count hits Sum doubles, Count becomes 3 << Shift and Shift grows: from Shift 3 the
    // next step comes after 24 hits; it stops at Shift 7.
    if (see->Shift < 7 && --see->Count == 0) {
      see->Sum = uint16_t(see->Sum + see->Sum);
      see->Count = uint8_t(3 << see->Shift);
      see->Shift++;
    }
    FoundSymbol = OffsetOf(hit);
    hit[1] = uint8_t(hit[1] + 4);
    PpmdContext::SetTotalFrequency(c, PpmdContext::TotalFrequency(c) + 4);
    if (hit[1] > PpmdMaxFrequency)
      RescaleContext(c);
    // Raising the stamp unmasks every symbol at once for the next byte.
    MaskStamp = uint8_t(stamp + 1);
    SuccessRun = InitialRun;
    return true;
  }

  // On escape all candidates are masked, Sum grows by the whole scale, and MaskedCount n lets
  // DecodeByte skip suffixes with no other symbols.
  Coder.LowCount = high;
  Coder.HighCount = scale;
  for (uint32_t i = 0; i < found; i++)
    SymbolMask[collected[i][0]] = stamp;
  see->Sum = uint16_t(see->Sum + scale);
  MaskedCount = n;
  return true;
}
