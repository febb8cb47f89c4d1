#include "decode/ppmd_model.h"

#include "decode/lz29_decoder.h"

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
    uint32_t order = (flags & PpmdBlockFlag::OrderBits) + 1;
    if (order > 16)
      order = 16 + (order - 16) * 3;
    if (order == 1) {
      Memory.Release();
      return false;
    }
    Memory.Reserve(memoryByte + 1);
    StartWithOrder(order);
  }
  // A model whose last byte failed has no current context: it cannot go on.
  return CurrentContext != 0;
}

void PpmdModel::StartWithOrder(uint32_t order)
{
  MaskStamp = 1;
  ModelOrder = order;
  Restart();
  BinaryColumnIndex[0] = 0;
  BinaryColumnIndex[1] = 2;
  std::memset(BinaryColumnIndex + 2, 4, 9);
  std::memset(BinaryColumnIndex + 11, 6, 256 - 11);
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
  InitialRun = -int32_t(ModelOrder < 12 ? ModelOrder : 12) - 1;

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

// A byte is decoded by one of two functions, for a binary context or for one with several
// symbols, each with its own small set of registers (the 32-bit build has few), and the range
// decoder's interval in locals: a store into model memory may alias any field of the model, so
// each reads what it needs before its first store.
int32_t PpmdModel::DecodeByte()
{
  const uint32_t context = CurrentContext;
  if (!IsContext(context))
    return -1;
  uint8_t* const c = At(context);
  // The same field holds the symbol array of a context with several symbols and the successor
  // of a binary context's symbol, which the next byte most likely starts in: either is read next,
  // and asking for it here, before the branch on the kind of context, keeps a wrongly guessed
  // branch off the path of dependent loads from one byte to the next.
  Prefetch(PpmdContext::Symbols(c));
  return PpmdContext::SymbolCount(c) == 1 ? DecodeBinary(c) : DecodeInContext(c);
}

int32_t PpmdModel::DecodeBinary(uint8_t* c)
{
  uint8_t* const r = PpmdContext::SingleSymbol(c);
  const uint32_t successor = SymbolRecord::SuccessorOf(r);
  const uint32_t suffix = PpmdContext::Suffix(c);
  if (!IsContext(suffix))
    return Fail();
  const uint8_t* const s = At(suffix);
  // A hit that is learnt looks its symbol up in the suffix: ask for the suffix's records now.
  if (OrderDrop != 0 || successor <= Memory.TextTop)
    Prefetch(PpmdContext::Symbols(s));
  const uint32_t lastHigh = HighSymbolFlag[*At(FoundSymbol)];
  LastHighFlag = uint8_t(lastHigh);
  const uint32_t frequency = r[1];
  const int32_t run = SuccessRun;
  // A model's own binary frequencies stay 1 to 128; the mask only keeps the index in the table.
  uint16_t& p = BinaryProbabilities[(frequency - 1) & 127]
                                   [PreviousHit + BinaryColumnIndex[(PpmdContext::SymbolCount(s) - 1) & 255] +
                                    lastHigh + 2 * HighSymbolFlag[r[0]] + (run < 0 ? 0x20 : 0)];
  const uint32_t probability = p;
  RangeDecoder rc;
  rc.TakeInterval(Coder);
  rc.TakeBinaryScale();
  if (rc.Below(probability)) {
    // Range is at least 2 after the scale and the probability never 0: the width stays.
    rc.Range *= probability;
    p = uint16_t(probability + 128 - ((probability + 32) >> 7));
    PreviousHit = 1;
    SuccessRun = run + 1;
    r[1] = uint8_t(frequency + (frequency < 128 ? 1 : 0));
    return FinishByte(r, rc);
  }
  rc.LowCount = probability;
  rc.HighCount = BinaryScale;
  const uint32_t lowered = probability - ((probability + 32) >> 7);
  p = uint16_t(lowered);
  InitialEscape = gEscapeEstimates[lowered >> 10];
  MaskedCount = 1;
  PreviousHit = 0;
  SymbolMask[r[0]] = MaskStamp;
  if (!rc.Consume())
    return Fail();
  rc.GiveInterval(Coder);
  return DecodeAfterEscapes(c);
}

int32_t PpmdModel::DecodeInContext(uint8_t* c)
{
  const uint32_t n = PpmdContext::SymbolCount(c);
  // The model's own contexts hold 2 to 256 symbols here; any other count would walk off the array.
  if (n - 2 > 254)
    return Fail();
  const uint32_t scale = PpmdContext::TotalFrequency(c);
  RangeDecoder rc;
  rc.TakeInterval(Coder);
  rc.Scale = scale;
  if (!rc.TakeScale() || !rc.Below(scale))
    return Fail();

  uint8_t* const first = At(PpmdContext::Symbols(c));
  Prefetch(SymbolRecord::SuccessorOf(first));
  uint32_t sum = first[1];
  if (rc.Below(sum)) {
    rc.Range *= sum;
    const uint32_t hit = 2 * sum > scale ? 1 : 0;
    PreviousHit = uint8_t(hit);
    SuccessRun += hit;
    first[1] = uint8_t(sum + 4);
    PpmdContext::SetTotalFrequency(c, scale + 4);
    uint8_t* found = first;
    if (sum + 4 > PpmdMaxFrequency)
      found = RescaleFound(c, first);
    return FinishByte(found, rc);
  }
  if (FoundSymbol == 0)
    return Fail();

  PreviousHit = 0;
  uint8_t* const end = first + n * RecordSize;
  for (uint8_t* r = first + RecordSize; r != end; r += RecordSize) {
    const uint32_t frequency = r[1];
    sum += frequency;
    if (rc.Below(sum)) {
      rc.LowCount = sum - frequency;
      rc.HighCount = sum;
      if (!rc.Consume())
        return Fail();
      r[1] = uint8_t(frequency + 4);
      PpmdContext::SetTotalFrequency(c, scale + 4);
      uint8_t* found = r;
      if (frequency + 4 > (r - RecordSize)[1]) {
        SymbolRecord::Swap(r, r - RecordSize);
        found = r - RecordSize;
        if (frequency + 4 > PpmdMaxFrequency)
          found = RescaleFound(c, found);
      }
      return FinishByte(found, rc);
    }
  }

  LastHighFlag = HighSymbolFlag[*At(FoundSymbol)];
  rc.LowCount = sum;
  rc.HighCount = scale;
  MaskedCount = n;
  const uint8_t stamp = MaskStamp;
  for (const uint8_t* r = first; r != end; r += RecordSize)
    SymbolMask[r[0]] = stamp;
  if (!rc.Consume())
    return Fail();
  rc.GiveInterval(Coder);
  return DecodeAfterEscapes(c);
}

uint8_t* PpmdModel::RescaleFound(uint8_t* c, uint8_t* found)
{
  FoundSymbol = OffsetOf(found);
  RescaleContext(c);
  return At(FoundSymbol);
}

// The end of every byte: the model goes on in the context after the symbol, or learns the
// symbol where that context is not made yet, and the range decoder takes in its next bytes.
[[gnu::always_inline]] inline int32_t PpmdModel::FinishByte(uint8_t* found, RangeDecoder& rc)
{
  const uint32_t symbol = found[0];
  const uint32_t successor = SymbolRecord::SuccessorOf(found);
  FoundSymbol = OffsetOf(found);
  if (OrderDrop == 0 && successor > Memory.TextTop) {
    CurrentContext = LongestContext = successor;
  } else {
    LearnSymbol();
    if (MaskStamp == 0)
      ClearMask();
  }
  rc.Normalize();
  rc.GiveInterval(Coder);
  return int32_t(symbol);
}

int32_t PpmdModel::DecodeAfterEscapes(uint8_t* c)
{
  if (!DecodeEscapes(c))
    return Fail();
  RangeDecoder rc;
  rc.TakeInterval(Coder);
  return FinishByte(At(FoundSymbol), rc);
}

int32_t PpmdModel::Fail()
{
  // The byte stopped half way through the model's state: nothing may continue from it.
  CurrentContext = 0;
  return -1;
}

int32_t PpmdModel::DecodeLiterals(uint8_t* out, uint32_t room, int32_t stop, uint32_t& written)
{
  const Lz29Decoder& input = *Coder.Input;
  uint32_t n = 0;
  int32_t symbol;
  for (;;) {
    symbol = DecodeByte();
    if (symbol < 0 || symbol == stop)
      break;
    out[n++] = uint8_t(symbol);
    if (n == room || input.BytePosition > input.ReadBorder) {
      symbol = LiteralsEnded;
      break;
    }
  }
  written = n;
  return symbol;
}

bool PpmdModel::DecodeEscapes(uint8_t* c)
{
  FoundSymbol = 0;
  do {
    Coder.Normalize();
    do {
      OrderDrop++;
      const uint32_t suffix = PpmdContext::Suffix(c);
      if (!IsContext(suffix))
        return false;
      c = At(suffix);
    } while (PpmdContext::SymbolCount(c) == MaskedCount);
    CurrentContext = OffsetOf(c);
    if (!DecodeAfterEscape(c))
      return false;
  } while (FoundSymbol == 0);
  return true;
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
    // The next escape, or the update after a hit here, reads the suffix's records.
    Prefetch(PpmdContext::Symbols(At(suffix)));
    const uint32_t column =
        (int32_t(candidates) < int32_t(PpmdContext::SymbolCount(At(suffix))) - int32_t(n) ? 1 : 0) +
        (PpmdContext::TotalFrequency(c) < 11 * n ? 2 : 0) + (MaskedCount > candidates ? 4 : 0) + LastHighFlag;
    see = &SeeContexts[SeeRowIndex[candidates - 1]][column];
    const uint32_t m = see->Sum >> see->Shift;
    see->Sum = uint16_t(see->Sum - m);
    scale = m != 0 ? m : 1;
  }

  // The first `candidates` records whose symbols are not excluded, in array order. A symbol that
  // a halving dropped from this context can still be excluded by a longer one, so there may be
  // more records left than candidates; the whole array is walked all the same, without a branch
  // per record (whether a symbol is excluded is as good as random), and cut afterwards.
  uint8_t* collected[256];
  uint32_t taken = 0;
  uint32_t high = 0;
  const uint8_t stamp = MaskStamp;
  uint8_t* r = At(PpmdContext::Symbols(c));
  uint8_t* const end = r + n * RecordSize;
  if (n & 1) {
    const uint32_t take = SymbolMask[r[0]] != stamp ? 1 : 0;
    collected[0] = r;
    high = r[1] * take;
    taken = take;
    r += RecordSize;
  }
  for (; r != end; r += 2 * RecordSize) {
    const uint32_t take0 = SymbolMask[r[0]] != stamp ? 1 : 0;
    const uint32_t take1 = SymbolMask[r[RecordSize]] != stamp ? 1 : 0;
    collected[taken] = r;
    high += r[1] * take0;
    taken += take0;
    collected[taken] = r + RecordSize;
    high += r[RecordSize + 1] * take1;
    taken += take1;
  }
  if (taken > candidates) {
    taken = candidates;
    high = 0;
    for (uint32_t i = 0; i < taken; i++)
      high += collected[i][1];
  }

  RangeDecoder rc;
  rc.TakeInterval(Coder);
  scale += high;
  rc.Scale = scale;
  if (!rc.TakeScale() || !rc.Below(scale))
    return false;

  if (rc.Below(high)) {
    uint8_t** q = collected;
    uint32_t sum = (*q)[1];
    while (!rc.Below(sum))
      sum += (*++q)[1];
    uint8_t* const hit = *q;
    rc.LowCount = sum - hit[1];
    rc.HighCount = sum;
    if (!rc.Consume())
      return false;
    rc.GiveInterval(Coder);
    if (see->Shift < 7 && --see->Count == 0) {
      see->Sum = uint16_t(see->Sum + see->Sum);
      see->Count = uint8_t(3 << see->Shift);
      see->Shift++;
    }
    MaskStamp = uint8_t(stamp + 1);
    SuccessRun = InitialRun;
    FoundSymbol = OffsetOf(hit);
    const uint32_t frequency = hit[1] + 4u;
    hit[1] = uint8_t(frequency);
    PpmdContext::SetTotalFrequency(c, PpmdContext::TotalFrequency(c) + 4);
    if (frequency > PpmdMaxFrequency)
      RescaleContext(c);
    return true;
  }

  rc.LowCount = high;
  rc.HighCount = scale;
  if (!rc.Consume())
    return false;
  rc.GiveInterval(Coder);
  see->Sum = uint16_t(see->Sum + scale);
  MaskedCount = n;
  for (uint32_t i = 0; i < taken; i++)
    SymbolMask[collected[i][0]] = stamp;
  return true;
}
