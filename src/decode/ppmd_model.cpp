#include "decode/ppmd_model.h"

#include <cstring>

#include "decode/lz29_decoder.h"

namespace {

const uint16_t gBinaryContextSeeds[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
const uint8_t gEscapeEstimates[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr uint32_t BinaryScaleBits = 14;
constexpr uint32_t BinaryScale = 1u << BinaryScaleBits;
constexpr uint32_t RecordSize = 6;

} // namespace

SymbolState PpmdModel::LoadRecord(uint32_t r) const
{
  return {Memory.Base[r], Memory.Base[r + 1], Memory.Load32(r + 2)};
}

void PpmdModel::StoreRecord(uint32_t r, const SymbolState& s)
{
  Memory.Base[r] = s.Symbol;
  Memory.Base[r + 1] = s.Frequency;
  Memory.Store32(r + 2, s.Successor);
}

void PpmdModel::SwapRecords(uint32_t a, uint32_t b)
{
  uint8_t t[RecordSize];
  std::memcpy(t, Memory.Base + a, RecordSize);
  std::memcpy(Memory.Base + a, Memory.Base + b, RecordSize);
  std::memcpy(Memory.Base + b, t, RecordSize);
}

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
  CurrentContext = LongestContext = context;
  SetSuffix(context, 0);
  OrderDrop = ModelOrder;
  SetSymbolCount(context, 256);
  SetTotalFrequency(context, 257);
  const uint32_t symbols = Memory.TakeUnits(MaxUnitsPerBlock);
  SetSymbols(context, symbols);
  for (uint32_t i = 0; i < 256; i++)
    StoreRecord(symbols + i * RecordSize, {uint8_t(i), 1, 0});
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

int32_t PpmdModel::DecodeByte()
{
  if (!IsContext(CurrentContext))
    return -1;
  bool decoded;
  if (SymbolCount(CurrentContext) == 1) {
    decoded = DecodeBinary();
  } else {
    decoded = DecodeInContext();
  }
  if (!decoded || !Coder.Consume())
    goto failed;

  while (FoundSymbol == 0) {
    Coder.Normalize();
    do {
      OrderDrop++;
      CurrentContext = Suffix(CurrentContext);
      if (!IsContext(CurrentContext))
        goto failed;
    } while (SymbolCount(CurrentContext) == MaskedCount);
    if (!DecodeAfterEscape() || !Coder.Consume())
      goto failed;
  }

  {
    const uint32_t symbol = SymbolOf(FoundSymbol);
    const uint32_t successor = SuccessorOf(FoundSymbol);
    if (OrderDrop == 0 && successor > Memory.TextTop) {
      CurrentContext = LongestContext = successor;
    } else {
      LearnSymbol();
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

bool PpmdModel::DecodeBinary()
{
  const uint32_t context = CurrentContext;
  const uint32_t r = SingleSymbol(context);
  const uint32_t suffix = Suffix(context);
  if (!IsContext(suffix))
    return false;
  LastHighFlag = HighSymbolFlag[SymbolOf(FoundSymbol)];
  const uint32_t symbol = SymbolOf(r);
  uint8_t& frequency = FrequencyOf(r);
  // A model's own binary frequencies stay 1 to 128; the mask only keeps the index in the table.
  uint16_t& p = BinaryProbabilities[(frequency - 1u) & 127]
                                   [PreviousHit + BinaryColumnIndex[(SymbolCount(suffix) - 1) & 255] +
                                    LastHighFlag + 2 * HighSymbolFlag[symbol] + (SuccessRun < 0 ? 0x20 : 0)];
  const uint32_t probability = p;
  if (Coder.GetCountShifted() < probability) {
    FoundSymbol = r;
    if (frequency < 128)
      frequency++;
    Coder.LowCount = 0;
    Coder.HighCount = probability;
    p = uint16_t(probability + 128 - ((probability + 32) >> 7));
    PreviousHit = 1;
    SuccessRun++;
  } else {
    Coder.LowCount = probability;
    Coder.HighCount = BinaryScale;
    p = uint16_t(probability - ((probability + 32) >> 7));
    InitialEscape = gEscapeEstimates[p >> 10];
    MaskedCount = 1;
    SymbolMask[symbol] = MaskStamp;
    PreviousHit = 0;
    FoundSymbol = 0;
  }
  return true;
}

bool PpmdModel::DecodeInContext()
{
  const uint32_t context = CurrentContext;
  const uint32_t n = SymbolCount(context);
  const uint32_t scale = TotalFrequency(context);
  Coder.Scale = scale;
  uint32_t count;
  if (!Coder.GetCount(count) || count >= scale)
    return false;

  const uint32_t first = Symbols(context);
  uint32_t r = first;
  uint32_t sum = FrequencyOf(r);
  if (count < sum) {
    Coder.HighCount = sum;
    PreviousHit = 2 * sum > scale ? 1 : 0;
    SuccessRun += PreviousHit;
    FoundSymbol = r;
    FrequencyOf(r) = uint8_t(sum + 4);
    SetTotalFrequency(context, scale + 4);
    if (sum + 4 > PpmdMaxFrequency)
      RescaleContext(context);
    Coder.LowCount = 0;
    return true;
  }
  if (FoundSymbol == 0)
    return false;

  PreviousHit = 0;
  for (uint32_t i = 1; i < n; i++) {
    r += RecordSize;
    const uint32_t frequency = FrequencyOf(r);
    sum += frequency;
    if (sum > count) {
      Coder.LowCount = sum - frequency;
      Coder.HighCount = sum;
      FrequencyOf(r) = uint8_t(frequency + 4);
      SetTotalFrequency(context, scale + 4);
      FoundSymbol = r;
      if (frequency + 4 > FrequencyOf(r - RecordSize)) {
        SwapRecords(r, r - RecordSize);
        FoundSymbol = r - RecordSize;
        if (FrequencyOf(FoundSymbol) > PpmdMaxFrequency)
          RescaleContext(context);
      }
      return true;
    }
  }

  LastHighFlag = HighSymbolFlag[SymbolOf(FoundSymbol)];
  Coder.LowCount = sum;
  Coder.HighCount = scale;
  MaskedCount = n;
  r = first;
  for (uint32_t i = 0; i < n; i++, r += RecordSize)
    SymbolMask[SymbolOf(r)] = MaskStamp;
  FoundSymbol = 0;
  return true;
}

bool PpmdModel::DecodeAfterEscape()
{
  const uint32_t context = CurrentContext;
  const uint32_t n = SymbolCount(context);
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
    const uint32_t suffix = Suffix(context);
    if (!IsContext(suffix))
      return false;
    const uint32_t column = (int32_t(candidates) < int32_t(SymbolCount(suffix)) - int32_t(n) ? 1 : 0) +
                            (TotalFrequency(context) < 11 * n ? 2 : 0) + (MaskedCount > candidates ? 4 : 0) +
                            LastHighFlag;
    see = &SeeContexts[SeeRowIndex[candidates - 1]][column];
    const uint32_t m = see->Sum >> see->Shift;
    see->Sum = uint16_t(see->Sum - m);
    scale = m != 0 ? m : 1;
  }

  // The candidates in array order; the walk never leaves the array.
  uint32_t collected[256];
  uint32_t found = 0;
  uint32_t high = 0;
  uint32_t r = Symbols(context);
  for (uint32_t i = 0; i < n && found < candidates; i++, r += RecordSize) {
    if (SymbolMask[SymbolOf(r)] != MaskStamp) {
      collected[found++] = r;
      high += FrequencyOf(r);
    }
  }
  scale += high;
  Coder.Scale = scale;
  uint32_t count;
  if (!Coder.GetCount(count) || count >= scale)
    return false;

  if (count < high) {
    uint32_t sum = 0;
    uint32_t i = 0;
    for (;; i++) {
      sum += FrequencyOf(collected[i]);
      if (sum > count)
        break;
    }
    const uint32_t q = collected[i];
    Coder.LowCount = sum - FrequencyOf(q);
    Coder.HighCount = sum;
    if (see->Shift < 7 && --see->Count == 0) {
      see->Sum = uint16_t(see->Sum + see->Sum);
      see->Count = uint8_t(3 << see->Shift);
      see->Shift++;
    }
    FoundSymbol = q;
    FrequencyOf(q) = uint8_t(FrequencyOf(q) + 4);
    SetTotalFrequency(context, TotalFrequency(context) + 4);
    if (FrequencyOf(q) > PpmdMaxFrequency)
      RescaleContext(context);
    MaskStamp++;
    SuccessRun = InitialRun;
    return true;
  }

  Coder.LowCount = high;
  Coder.HighCount = scale;
  for (uint32_t i = 0; i < found; i++)
    SymbolMask[SymbolOf(collected[i])] = MaskStamp;
  see->Sum = uint16_t(see->Sum + scale);
  MaskedCount = n;
  return true;
}
