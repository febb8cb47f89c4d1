// Test-side encoder of PPMd variant H, written from the format's description and independent of the
// product's code; it codes as tests/zefwriter/ppmd.py does, byte for byte. Used by the encoder
// tool (tests/tools/ppmd_encode.cpp) and by the decoder's unit tests.
//
//   ppmdenc::Model model(order, megabytes);      // a new model
//   ppmdenc::RangeEncoder rc;  rc.Out = &bytes;  // one per block
//   model.Encode(rc, byte); ... rc.Finish();
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ppmdenc {


// The size in bytes of one memory unit. A context fills one unit: count, total, records and suffix
// take 2+2+4+4 bytes. Two 6-byte records also share a unit, so a context with n records keeps them
// in (n+1)/2 units.
constexpr uint32_t kUnit = 12;
// Narrow emits the top byte of Low once Low and Low+Range agree above bit 24. If they still differ
// but Range has fallen below kBottom, Range is cut and bytes go out anyway.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;
// Binary probabilities are 14-bit values, so EncodeBinary shifts Range right by 14 instead of
// dividing.
constexpr uint32_t kBinScale = 1u << 14;
// A frequency that passes this after its increase of 4 makes the context rescale, which keeps
// every frequency within one byte.
constexpr uint32_t kMaxFreq = 124;
// Also the longest chain of records that Successors will turn into new contexts in one call.
constexpr uint32_t kMaxOrder = 64;
// In the coded stream this byte is followed by a code: 1 for the literal byte itself, 2 for the
// end of the data, 5 for a byte run.
constexpr uint8_t kEscape = 2;

// Seeds for the binary probabilities that Restart computes as kBinScale - kSeeds[k % 8] / (i + 2).
inline const uint16_t kSeeds[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by the 14-bit binary probability shifted right by 10 (0 to 15) after a binary escape.
// The result is initEsc_, the escape weight given to a one-symbol context when it gains a second
// symbol.
inline const uint8_t kEscapeEstimates[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Every error in the encoder ends the process with status 1 rather than returning to the caller.
[[noreturn]] inline void Fail(const char* what)
{
  std::fprintf(stderr, "ppmd encoder: %s\n", what);
  std::exit(1);
}

// -----------------------------------------------------------------------------------------------
// Range encoder

struct RangeEncoder {
  // Low and Range make up the 32-bit coder state: Low starts at 0 and Range covers the whole
  // interval.
  uint32_t Low = 0;
  uint32_t Range = 0xFFFFFFFF;
  // Must be set before the first Encode, since Narrow and Finish append to it.
  std::vector<uint8_t>* Out = nullptr;

  // Codes the interval [lowCount, highCount) out of scale: Range becomes Range/scale per count. A
  // zero scale, or one above Range, ends the process.
  void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale)
  {
    if (scale == 0 || Range < scale)
      Fail("a scale above the range");
    Range /= scale;
    Narrow(lowCount, highCount);
  }
  // For a binary decision with probability p out of 2^14, a hit is coded as [0, p) and an escape
  // as [p, 16384).
  void EncodeBinary(uint32_t lowCount, uint32_t highCount)
  {
    Range >>= 14;
    Narrow(lowCount, highCount);
  }
  // Moves Low to the start of the decision and Range to its width, then renormalises until Range
  // is at least kBottom with the top byte still open.
  void Narrow(uint32_t lowCount, uint32_t highCount)
  {
    Low += Range * lowCount;
    Range *= highCount - lowCount;
    if (Range == 0)
      Fail("a decision of no width");
    for (;;) {
      if ((Low ^ (Low + Range)) >= kTop) {
        if (Range >= kBottom)
          break;
        // Range shrinks so that Low + Range lands on the next multiple of 2^15. For example, Low
        // 0x12FFFF00 with Range 0x200 becomes Range 0x100, which lets the top byte be emitted.
        Range = (0u - Low) & (kBottom - 1);
      }
      Out->push_back(uint8_t(Low >> 24));
      Low <<= 8;
      Range <<= 8;
    }
  }
  // Writes all four bytes of Low. It must follow the last code of a block, or the tail of that
  // code is lost.
  void Finish()
  {
    for (int i = 0; i < 4; i++) {
      Out->push_back(uint8_t(Low >> 24));
      Low <<= 8;
    }
  }
};

// -----------------------------------------------------------------------------------------------
// Model memory: text from offset 0 up, units above; 0 is none.

inline uint8_t gClassUnits[38];
// gClassUnits holds the 38 block sizes in units: 1-4, then 6-12 by 2, 15-24 by 3 and 28-128 by 4.
// gUnitsClass maps a unit count n (1 to 128), stored at n-1, to the smallest class that holds it.
inline uint8_t gUnitsClass[128];

// Both tables must be built before any heap is used, because Units and Restart index them.
// Examples: n=5 maps to class 4 (6 units) and n=13 to class 8 (15 units).
inline void BuildClasses()
{
  int c = 0;
  for (int u = 1; u <= 4; u++)
    gClassUnits[c++] = uint8_t(u);
  for (int u = 6; u <= 12; u += 2)
    gClassUnits[c++] = uint8_t(u);
  for (int u = 15; u <= 24; u += 3)
    gClassUnits[c++] = uint8_t(u);
  for (int u = 28; u <= 128; u += 4)
    gClassUnits[c++] = uint8_t(u);
  int k = 0;
  for (int n = 1; n <= 128; n++) {
    while (gClassUnits[k] < n)
      k++;
    gUnitsClass[n - 1] = uint8_t(k);
  }
}

// Offsets into Mem stand for pointers, and 0 means none. Text grows up from 0 to TextLimit. In the
// unit area, record arrays are taken upward from Lo and contexts downward from Hi. Freed blocks
// sit on one list per class, linked through their first 4 bytes.
struct UnitHeap {
  std::vector<uint8_t> Mem;
  uint32_t Size = 0;
  uint32_t Limit = 0;
  uint32_t Free[38];
  uint32_t Text = 0, TextLimit = 0, UnitsStart = 0, Lo = 0, Hi = 0;
  int GlueCount = 0;

  explicit UnitHeap(uint32_t megabytes)
  {
    // For 16 MB, Size is 16777216 and allocated is 16777212+12. Limit, the last unit start, is
    // 16777212.
    Size = megabytes << 20;
    const uint32_t allocated = Size / kUnit * kUnit + kUnit;
    Mem.assign(allocated, 0);
    Limit = allocated - kUnit;
    Reset();
  }

  void Reset()
  {
    std::memset(Free, 0, sizeof Free);
    // About 7/8 of the memory goes to units. For 16 MB: 84*174762 = 14680008 unit bytes, leaving
    // 2097208 bytes for text.
    const uint32_t units = 84 * (Size / 96);
    Text = 0;
    TextLimit = UnitsStart = Size - units;
    Lo = UnitsStart;
    Hi = Size;
    GlueCount = 0;
  }

  // Fields are little-endian 16- and 32-bit values at any byte offset.
  uint32_t U16(uint32_t at) const { return uint32_t(Mem[at]) | uint32_t(Mem[at + 1]) << 8; }
  uint32_t U32(uint32_t at) const { return U16(at) | U16(at + 2) << 16; }
  void Put16(uint32_t at, uint32_t v)
  {
    Mem[at] = uint8_t(v);
    Mem[at + 1] = uint8_t(v >> 8);
  }
  void Put32(uint32_t at, uint32_t v)
  {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }

  // LIFO free lists: Push stores the old head in the block's first 4 bytes. Callers call Pop only
  // after checking that the list is non-empty.
  void Push(uint32_t block, uint32_t index)
  {
    Put32(block, Free[index]);
    Free[index] = block;
  }
  uint32_t Pop(uint32_t index)
  {
    const uint32_t block = Free[index];
    Free[index] = U32(block);
    return block;
  }

  // One unit for a context: first from Hi downward, then from free class 0, then from Rare. It
  // returns 0 when all of these fail.
  uint32_t ContextUnit()
  {
    if (Hi != Lo) {
      Hi -= kUnit;
      return Hi;
    }
    if (Free[0])
      return Pop(0);
    return Rare(0);
  }

  // Rounds n up to its class, then tries that class's free list, then the gap from Lo, then Rare.
  // It returns 0 when there is no room.
  uint32_t Units(uint32_t n)
  {
    const uint32_t index = gUnitsClass[n - 1];
    if (Free[index])
      return Pop(index);
    const uint32_t need = gClassUnits[index] * kUnit;
    if (Lo + need <= Hi) {
      const uint32_t block = Lo;
      Lo += need;
      return block;
    }
    return Rare(index);
  }

  // Makes room for n+1 units. If n and n+1 share a class (for example 5 and 6 in the 6-unit
  // class), the block stays. Otherwise the contents move and the old block goes to its free list.
  // On 0 the old block is untouched.
  uint32_t Grow(uint32_t block, uint32_t n)
  {
    if (gUnitsClass[n - 1] == gUnitsClass[n])
      return block;
    const uint32_t grown = Units(n + 1);
    if (!grown)
      return 0;
    std::memmove(&Mem[grown], &Mem[block], n * kUnit);
    Push(block, gUnitsClass[n - 1]);
    return grown;
  }

  // Prefers to copy into a free block of the new class and free the whole old one. Otherwise the
  // tail is split off in place and the block keeps its offset.
  uint32_t Shrink(uint32_t block, uint32_t oldUnits, uint32_t newUnits)
  {
    const uint32_t i0 = gUnitsClass[oldUnits - 1], i1 = gUnitsClass[newUnits - 1];
    if (i0 == i1)
      return block;
    if (Free[i1]) {
      const uint32_t moved = Pop(i1);
      std::memmove(&Mem[moved], &Mem[block], newUnits * kUnit);
      Push(block, i0);
      return moved;
    }
    Split(block, i0, i1);
    return block;
  }

  // Frees the units beyond class i1 as at most two blocks. Example: 128 units down to 1 gives a
  // diff of 127, which is not a class, so 124 units (class 36) go first and then 3 units (class
  // 2).
  void Split(uint32_t block, uint32_t i0, uint32_t i1)
  {
    uint32_t diff = gClassUnits[i0] - gClassUnits[i1];
    uint32_t at = block + gClassUnits[i1] * kUnit;
    const uint32_t k = gUnitsClass[diff - 1];
    if (gClassUnits[k] != diff) {
      Push(at, k - 1);
      at += gClassUnits[k - 1] * kUnit;
      diff -= gClassUnits[k - 1];
    }
    Push(at, gUnitsClass[diff - 1]);
  }

  // Fallback order: glue free blocks once every 255 fallbacks, then split a larger free block,
  // then take the units from the top of the text area, which moves UnitsStart and TextLimit down.
  // A result of 0 makes the model restart.
  uint32_t Rare(uint32_t index)
  {
    if (GlueCount == 0) {
      GlueCount = 255;
      Glue();
      if (Free[index])
        return Pop(index);
    }
    for (uint32_t i = index + 1; i < 38; i++) {
      if (Free[i]) {
        const uint32_t block = Pop(i);
        Split(block, i, index);
        return block;
      }
    }
    GlueCount--;
    const uint32_t need = gClassUnits[index] * kUnit;
    if (need < TextLimit - Text) {
      TextLimit -= need;
      UnitsStart -= need;
      return UnitsStart;
    }
    return 0;
  }

  void Glue()
  {
    // Clears the byte at Lo so the gap between Lo and Hi never reads as a free-block mark when a
    // free block ends at Lo.
    if (Lo != Hi)
      Mem[Lo] = 0;
    std::vector<uint32_t> order;
    for (uint32_t index = 0; index < 38; index++) {
      while (Free[index]) {
        const uint32_t block = Pop(index);
        // Each free block is marked with 0xFFFF at +0 and its unit count at +2, so the merge pass
        // can see by address whether the next block is free.
        Put16(block, 0xFFFF);
        Put16(block + 2, gClassUnits[index]);
        order.push_back(block);
      }
    }
    std::vector<bool> alive(order.size(), true);
    // The last one moved comes first; absorbed blocks are found by address.
    std::vector<uint32_t> front(order.rbegin(), order.rend());
    // Marks are kept per unit index. A block absorbed into the one before it is skipped on both
    // passes.
    std::vector<uint8_t> absorbed(Mem.size() / kUnit + 1, 0);
    for (uint32_t block : front) {
      if (absorbed[block / kUnit])
        continue;
      // Keeps absorbing the block that starts right after the run while it carries the mark. It
      // stops before the count would reach 0x10000.
      for (;;) {
        const uint32_t count = U16(block + 2);
        const uint32_t after = block + count * kUnit;
        if (U16(after) != 0xFFFF)
          break;
        const uint32_t total = count + U16(after + 2);
        if (total >= 0x10000)
          break;
        absorbed[after / kUnit] = 1;
        Put16(block + 2, total);
      }
    }
    // Re-files each merged run: 128-unit pieces go to class 37, and the remainder is filed either
    // at its exact class or at the class below plus a leftover. For example, 27 gives 24 units and
    // 3 units.
    for (uint32_t block : front) {
      if (absorbed[block / kUnit])
        continue;
      uint32_t n = U16(block + 2);
      while (n > 128) {
        Push(block, 37);
        block += 128 * kUnit;
        n -= 128;
      }
      uint32_t k = gUnitsClass[n - 1];
      if (gClassUnits[k] != n) {
        k--;
        const uint32_t rest = n - gClassUnits[k];
        Push(block + gClassUnits[k] * kUnit, rest - 1);
      }
      Push(block, k);
    }
  }
};

// -----------------------------------------------------------------------------------------------
// Model. Context: +0 count, +2 total, +4 records, +8 suffix; one symbol: its record at +2.
// Record: +0 symbol, +1 freq, +2 successor.

inline uint8_t gSeeRow[256];
// gSeeRow (built below) maps the number of unmasked symbols minus one to a SEE row. gBinColumn
// maps a suffix's symbol count minus one to a binary column offset. gHighFlag is 8 for bytes from
// 0x40 up.
inline uint8_t gBinColumn[256];
inline uint8_t gHighFlag[256];

// gSeeRow runs 0, 1, 2, then 3 once, 4 twice, 5 three times, and so on, reaching 24 at index 255,
// inside see_'s 25 rows.
inline void BuildIndexes()
{
  gSeeRow[0] = 0;
  gSeeRow[1] = 1;
  gSeeRow[2] = 2;
  for (int i = 3, value = 3, run = 1, left = 1; i < 256; i++) {
    gSeeRow[i] = uint8_t(value);
    if (--left == 0) {
      value++;
      left = ++run;
    }
  }
  for (int i = 0; i < 256; i++) {
    gBinColumn[i] = i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6;
    gHighFlag[i] = i < 0x40 ? 0 : 8;
  }
}

// An adaptive escape weight: its mean is Sum >> Shift, and Count counts down hits before Shift
// grows, up to 7.
struct See {
  uint32_t Sum, Shift, Count;
};

// A PPMd model kept in a UnitHeap. Encode codes one byte through the context chain and grows the
// model, and Restart rebuilds it when memory runs out.
class Model {
public:
  // Orders outside 2 to 64 end the process. BuildClasses and BuildIndexes must have run, since
  // Restart allocates through the class tables.
  Model(uint32_t order, uint32_t megabytes) : heap_(megabytes), order_(order)
  {
    if (order < 2 || order > kMaxOrder)
      Fail("bad order");
    Restart();
  }

  // Codes in the current context, then escapes down suffixes, skipping any whose count equals
  // masked_ because all their symbols are excluded. At the top order, with a successor that is a
  // real context, the model just moves there. Otherwise Update grows it. When stamp_ wraps to 0 it
  // would match the cleared mask entries, so masks are cleared and stamp_ restarts at 1.
  void Encode(RangeEncoder& rc, uint8_t symbol)
  {
    if (!IsContext(ctx_))
      Fail("no context to code in");
    if (Count(ctx_) == 1)
      Binary(rc, symbol);
    else
      First(rc, symbol);
    while (found_ == 0) {
      do {
        orderFall_++;
        ctx_ = Suffix(ctx_);
        if (!IsContext(ctx_))
          Fail("a symbol escapes below order 0");
      } while (Count(ctx_) == masked_);
      AfterEscape(rc, symbol);
    }
    const uint32_t succ = Succ(found_);
    if (orderFall_ == 0 && succ > heap_.Text) {
      ctx_ = longest_ = succ;
    } else {
      Update();
      if (stamp_ == 0) {
        stamp_ = 1;
        std::memset(mask_, 0, sizeof mask_);
      }
    }
  }

  // How often the model ran out of memory and started afresh.
  uint32_t Restarts() const { return restarts_ - 1; }

private:
  uint8_t* M() { return heap_.Mem.data(); }
  uint32_t Count(uint32_t c) const { return heap_.U16(c); }
  uint32_t Total(uint32_t c) const { return heap_.U16(c + 2); }
  void SetTotal(uint32_t c, uint32_t v) { heap_.Put16(c + 2, v & 0xFFFF); }
  uint32_t Stats(uint32_t c) const { return heap_.U32(c + 4); }
  uint32_t Suffix(uint32_t c) const { return heap_.U32(c + 8); }
  uint32_t Succ(uint32_t r) const { return heap_.U32(r + 2); }
  void SetSucc(uint32_t r, uint32_t v) { heap_.Put32(r + 2, v); }
  // Successor offsets at or below Text point into raw text and are not contexts yet.
  bool IsContext(uint32_t c) const { return c > heap_.Text && c <= heap_.Limit; }
  // A one-symbol context keeps its only record inline at +2 instead of in a record array.
  uint32_t Record(uint32_t c, uint32_t i) const { return Count(c) == 1 ? c + 2 : Stats(c) + 6 * i; }
  void Swap(uint32_t a, uint32_t b)
  {
    uint8_t t[6];
    std::memcpy(t, M() + a, 6);
    std::memcpy(M() + a, M() + b, 6);
    std::memcpy(M() + b, t, 6);
  }

  // Builds the order-0 context: all 256 symbols with frequency 1 and a total of 257, in 128 units
  // (256 records of 6 bytes). For order 6, initRun_ is -7. found_ points at a valid record so the
  // first escape passes its check in First.
  void Restart()
  {
    std::memset(mask_, 0, sizeof mask_);
    heap_.Reset();
    initRun_ = -int32_t(order_ < 12 ? order_ : 12) - 1;
    const uint32_t ctx = heap_.ContextUnit();
    ctx_ = longest_ = ctx;
    heap_.Put32(ctx + 8, 0);
    orderFall_ = order_;
    heap_.Put16(ctx, 256);
    heap_.Put16(ctx + 2, 257);
    const uint32_t stats = heap_.Units(128);
    heap_.Put32(ctx + 4, stats);
    for (uint32_t i = 0; i < 256; i++) {
      M()[stats + 6 * i] = uint8_t(i);
      M()[stats + 6 * i + 1] = 1;
      heap_.Put32(stats + 6 * i + 2, 0);
    }
    found_ = stats;
    run_ = initRun_;
    prevSuccess_ = 0;
    for (uint32_t i = 0; i < 128; i++)
      for (uint32_t k = 0; k < 64; k++)
        bin_[i][k] = uint16_t(kBinScale - kSeeds[k % 8] / (i + 2));
    // Each SEE cell starts with mean 5i+10 (Sum (5i+10)<<3, Shift 3) and 4 hits before its shift
    // grows.
    for (uint32_t i = 0; i < 25; i++)
      for (uint32_t k = 0; k < 16; k++)
        see_[i][k] = {(5 * i + 10) << 3, 3, 4};
    seeFixed_ = {0, 7, 0};
    restarts_++;
  }

  // The zero stamp makes Encode clear the masks and set stamp_ to 1 once Update returns.
  void RestartNow()
  {
    Restart();
    stamp_ = 0;
  }

  // A one-symbol context. Its probability comes from bin_: the row is the frequency minus 1, and
  // the column is the sum of prevSuccess_, the suffix size column, the previous symbol's high
  // flag, twice this symbol's flag and 0x20 for a negative run, at most 63. Example: p=8192
  // becomes 8256 on a hit. On an escape it becomes 8128, and initEsc_ is kEscapeEstimates[7]=4.
  void Binary(RangeEncoder& rc, uint8_t symbol)
  {
    const uint32_t r = ctx_ + 2;
    hiFlag_ = gHighFlag[M()[found_]];
    const uint32_t freq = M()[r + 1];
    uint16_t& p = bin_[freq - 1][prevSuccess_ + gBinColumn[Count(Suffix(ctx_)) - 1] + hiFlag_ +
                                 2 * gHighFlag[M()[r]] + (run_ < 0 ? 0x20 : 0)];
    const uint32_t prob = p;
    if (M()[r] == symbol) {
      rc.EncodeBinary(0, prob);
      found_ = r;
      if (freq < 128)
        M()[r + 1] = uint8_t(freq + 1);
      p = uint16_t(prob + 128 - ((prob + 32) >> 7));
      prevSuccess_ = 1;
      run_++;
    } else {
      rc.EncodeBinary(prob, kBinScale);
      p = uint16_t(prob - ((prob + 32) >> 7));
      initEsc_ = kEscapeEstimates[p >> 10];
      masked_ = 1;
      mask_[M()[r]] = stamp_;
      prevSuccess_ = 0;
      found_ = 0;
    }
  }

  // Searches the records in stored order, adding up frequencies below the symbol. The escape is
  // coded as [sum of all frequencies, Total), so its weight is Total minus that sum.
  void First(RangeEncoder& rc, uint8_t symbol)
  {
    const uint32_t ctx = ctx_;
    const uint32_t scale = Total(ctx);
    const uint32_t n = Count(ctx);
    const uint32_t stats = Stats(ctx);
    uint32_t low = 0;
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t r = stats + 6 * i;
      const uint32_t freq = M()[r + 1];
      if (M()[r] != symbol) {
        low += freq;
        continue;
      }
      rc.Encode(low, low + freq, scale);
      if (i == 0) {
        // For example, a first symbol with frequency 60 out of a total of 100 counts as a success
        // and lengthens the run.
        prevSuccess_ = 2 * freq > scale ? 1 : 0;
        run_ += prevSuccess_;
        found_ = r;
        M()[r + 1] = uint8_t(freq + 4);
        SetTotal(ctx, scale + 4);
        if (freq + 4 > kMaxFreq)
          Rescale(ctx);
        return;
      }
      if (found_ == 0)
        Fail("a later symbol with no symbol found before");
      prevSuccess_ = 0;
      M()[r + 1] = uint8_t(freq + 4);
      SetTotal(ctx, scale + 4);
      found_ = r;
      // Keeps the array roughly sorted: a symbol that now outweighs its predecessor moves up one
      // place.
      if (freq + 4 > M()[r - 6 + 1]) {
        Swap(r, r - 6);
        found_ = r - 6;
        if (M()[found_ + 1] > kMaxFreq)
          Rescale(ctx);
      }
      return;
    }
    if (found_ == 0)
      Fail("an escape with no symbol found before");
    rc.Encode(low, scale, scale);
    hiFlag_ = gHighFlag[M()[found_]];
    prevSuccess_ = 0;
    masked_ = n;
    for (uint32_t i = 0; i < n; i++)
      mask_[M()[stats + 6 * i]] = stamp_;
    found_ = 0;
  }

  // Codes in a suffix with the symbols already seen excluded. The escape weight comes from a SEE
  // cell picked by row gSeeRow[diff-1] and a column made of four flags plus hiFlag_ (at most 15).
  // The order-0 context with all 256 symbols uses seeFixed_ with weight 1. Example: Sum 80 and
  // Shift 3 give a weight of 10 and leave Sum at 70.
  void AfterEscape(RangeEncoder& rc, uint8_t symbol)
  {
    const uint32_t ctx = ctx_;
    const uint32_t n = Count(ctx);
    if (n <= masked_)
      Fail("a suffix with fewer symbols than were excluded");
    const uint32_t diff = n - masked_;
    See* see;
    uint32_t scale;
    if (n == 256) {
      see = &seeFixed_;
      scale = 1;
    } else {
      const uint32_t suffix = Suffix(ctx);
      const uint32_t col = (int32_t(diff) < int32_t(Count(suffix)) - int32_t(n) ? 1 : 0) +
                           (Total(ctx) < 11 * n ? 2 : 0) + (masked_ > diff ? 4 : 0) + hiFlag_;
      see = &see_[gSeeRow[diff - 1]][col];
      const uint32_t m = see->Sum >> see->Shift;
      see->Sum = (see->Sum - m) & 0xFFFF;
      scale = m ? m : 1;
    }
    uint32_t candidates[256];
    uint32_t found = 0, high = 0;
    const uint32_t stats = Stats(ctx);
    // Collects at most diff unmasked records, in stored order. Their frequencies sum to high,
    // which forms the lower part of the scale.
    for (uint32_t i = 0; i < n && found < diff; i++) {
      const uint32_t r = stats + 6 * i;
      if (mask_[M()[r]] != stamp_) {
        candidates[found++] = r;
        high += M()[r + 1];
      }
    }
    scale += high;
    uint32_t low = 0;
    for (uint32_t i = 0; i < found; i++) {
      const uint32_t r = candidates[i];
      if (M()[r] == symbol) {
        rc.Encode(low, low + M()[r + 1], scale);
        if (see->Shift < 7 && --see->Count == 0) {
          see->Sum = (see->Sum * 2) & 0xFFFF;
          see->Count = 3u << see->Shift;
          see->Shift++;
        }
        found_ = r;
        M()[r + 1] = uint8_t(M()[r + 1] + 4);
        SetTotal(ctx, Total(ctx) + 4);
        if (M()[r + 1] > kMaxFreq)
          Rescale(ctx);
        stamp_ = uint8_t(stamp_ + 1);
        run_ = initRun_;
        return;
      }
      low += M()[r + 1];
    }
    rc.Encode(high, scale, scale);
    for (uint32_t i = 0; i < found; i++)
      mask_[M()[candidates[i]]] = stamp_;
    // An escape adds the whole coded scale back to the cell, and every symbol seen here becomes
    // excluded for the next suffix.
    see->Sum = (see->Sum + scale) & 0xFFFF;
    masked_ = n;
  }

  // Moves the found record to the front and adds another 4 to it. It then halves every frequency,
  // rounding up unless orderFall_ is 0, and re-sorts by descending frequency with an insertion
  // that keeps equal ones in order. Records that fall to 0 are dropped, and esc tracks the weight
  // left over for the escape.
  void Rescale(uint32_t ctx)
  {
    const uint32_t n = Count(ctx);
    const uint32_t stats = Stats(ctx);
    for (uint32_t r = found_; r != stats; r -= 6)
      Swap(r, r - 6);
    uint32_t total = (Total(ctx) + 4) & 0xFFFF;
    M()[stats + 1] = uint8_t(M()[stats + 1] + 4);
    uint32_t esc = total - M()[stats + 1];
    const uint32_t adder = orderFall_ != 0 ? 1 : 0;
    M()[stats + 1] = uint8_t((M()[stats + 1] + adder) >> 1);
    total = M()[stats + 1];
    for (uint32_t i = 1; i < n; i++) {
      const uint32_t r = stats + 6 * i;
      esc -= M()[r + 1];
      M()[r + 1] = uint8_t((M()[r + 1] + adder) >> 1);
      total += M()[r + 1];
      if (M()[r + 1] > M()[r - 6 + 1]) {
        uint8_t record[6];
        std::memcpy(record, M() + r, 6);
        uint32_t j = i;
        while (j > 0 && record[1] > M()[stats + 6 * (j - 1) + 1])
          j--;
        std::memmove(M() + stats + 6 * (j + 1), M() + stats + 6 * j, 6 * (i - j));
        std::memcpy(M() + stats + 6 * j, record, 6);
      }
    }
    const uint32_t oldUnits = (n + 1) >> 1;
    // Example: with orderFall_ 0, frequencies 3 and 1 become 1 and 0, so the last record is
    // dropped.
    if (M()[stats + 6 * (n - 1) + 1] == 0) {
      uint32_t zeros = 0;
      while (zeros < n && M()[stats + 6 * (n - 1 - zeros) + 1] == 0)
        zeros++;
      esc += zeros;
      const uint32_t left = n - zeros;
      heap_.Put16(ctx, left);
      // With one record left, the array is freed and the record goes inline. Its frequency is
      // halved again for each halving that esc takes to reach 1.
      if (left == 1) {
        uint8_t record[6];
        std::memcpy(record, M() + stats, 6);
        do {
          record[1] = uint8_t(record[1] - (record[1] >> 1));
          esc >>= 1;
        } while (esc > 1);
        heap_.Push(stats, gUnitsClass[oldUnits - 1]);
        std::memcpy(M() + ctx + 2, record, 6);
        found_ = ctx + 2;
        return;
      }
    }
    // The new total keeps the frequency sum plus about half the escape weight. The array shrinks
    // when fewer units are needed.
    SetTotal(ctx, total + esc - (esc >> 1));
    const uint32_t newUnits = (Count(ctx) + 1) >> 1;
    if (newUnits != oldUnits)
      heap_.Put32(ctx + 4, heap_.Shrink(stats, oldUnits, newUnits));
    found_ = Stats(ctx);
  }

  // A linear search. A missing symbol ends the process, since a suffix must hold every symbol of
  // its longer contexts.
  uint32_t Find(uint32_t ctx, uint32_t symbol)
  {
    const uint32_t n = Count(ctx);
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t r = Record(ctx, i);
      if (M()[r] == symbol)
        return r;
    }
    Fail("a symbol missing from a suffix");
  }

  // Collects found_ (unless skip) and the matching records in successive suffixes whose successor
  // still points at the same raw text position up. It stops at the first record that already leads
  // to a context, which becomes pc. It then builds one-symbol contexts from the shortest to the
  // longest, each predicting the text byte at up. p1 is the suffix record Update already found. A
  // result of 0 means memory ran out.
  uint32_t Successors(bool skip, uint32_t p1)
  {
    uint32_t pc = ctx_;
    const uint32_t up = Succ(found_);
    const uint32_t symbol = M()[found_];
    std::vector<uint32_t> chain;
    if (!skip)
      chain.push_back(found_);
    if (skip || Suffix(pc)) {
      bool first = true;
      for (;;) {
        uint32_t p;
        if (first && p1) {
          p = p1;
          pc = Suffix(pc);
        } else {
          pc = Suffix(pc);
          p = Count(pc) == 1 ? pc + 2 : Find(pc, symbol);
        }
        first = false;
        if (Succ(p) != up) {
          pc = Succ(p);
          break;
        }
        if (chain.size() == kMaxOrder)
          Fail("a successor path longer than the maximum order");
        chain.push_back(p);
        if (!Suffix(pc))
          break;
      }
    }
    if (chain.empty())
      return pc;
    if (!IsContext(pc))
      Fail("a successor path that ends outside the contexts");
    const uint8_t newSymbol = M()[up];
    const uint32_t newSucc = up + 1;
    uint32_t freq;
    if (Count(pc) != 1) {
      const uint32_t r = Find(pc, newSymbol);
      const uint32_t cf = M()[r + 1] - 1u;
      const uint32_t s0 = Total(pc) - Count(pc) - cf;
      // Takes the weight of the new symbol in pc against the rest. Example: count 3, total 30 and
      // frequency 11 give cf 10 and s0 17, so 2cf > s0 and freq = 1 + 70/34 = 3.
      if (2 * cf <= s0) {
        freq = 1 + (5 * cf > s0 ? 1 : 0);
      } else {
        if (s0 == 0)
          Fail("a suffix whose other symbols leave no weight");
        freq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
      }
    } else {
      freq = M()[pc + 3];
    }
    for (size_t i = chain.size(); i-- > 0;) {
      const uint32_t ctx = heap_.ContextUnit();
      if (!ctx)
        return 0;
      heap_.Put16(ctx, 1);
      M()[ctx + 2] = newSymbol;
      M()[ctx + 3] = uint8_t(freq);
      heap_.Put32(ctx + 4, newSucc);
      heap_.Put32(ctx + 8, pc);
      SetSucc(chain[i], ctx);
      pc = ctx;
    }
    return pc;
  }

  // Bumps the coded symbol in the parent suffix: by 2 (with a move up) in an array, or by 1 up to
  // 32 inline. It then appends the symbol to the text and gives the found record a context
  // successor where needed. Each longer context that escaped without the symbol gets a new record.
  // Running out of memory restarts the model at any of these steps.
  void Update()
  {
    const uint8_t fsSymbol = M()[found_];
    const uint32_t fsFreq = M()[found_ + 1];
    uint32_t fsSucc = Succ(found_);
    const uint32_t mc = ctx_;
    uint32_t p = 0;
    if (fsFreq < 31) {
      const uint32_t pc = Suffix(mc);
      if (pc) {
        if (Count(pc) != 1) {
          p = Find(pc, fsSymbol);
          if (p != Stats(pc) && M()[p + 1] >= M()[p - 6 + 1]) {
            Swap(p, p - 6);
            p -= 6;
          }
          if (M()[p + 1] < 115) {
            M()[p + 1] = uint8_t(M()[p + 1] + 2);
            SetTotal(pc, Total(pc) + 2);
          }
        } else {
          p = pc + 2;
          if (M()[p + 1] < 32)
            M()[p + 1]++;
        }
      }
    }
    if (orderFall_ == 0) {
      const uint32_t s = Successors(true, p);
      SetSucc(found_, s);
      ctx_ = longest_ = s;
      if (!s)
        RestartNow();
      return;
    }
    M()[heap_.Text] = fsSymbol;
    heap_.Text++;
    uint32_t succ = heap_.Text;
    if (heap_.Text >= heap_.TextLimit) {
      RestartNow();
      return;
    }
    if (fsSucc) {
      if (fsSucc <= heap_.Text) {
        fsSucc = Successors(false, p);
        if (!fsSucc) {
          RestartNow();
          return;
        }
      }
      // When the fall reaches 0, the new records lead straight to fsSucc. The text byte just
      // written is taken back if longest_ differs from ctx_.
      if (--orderFall_ == 0) {
        succ = fsSucc;
        if (longest_ != ctx_)
          heap_.Text--;
      }
    } else {
      SetSucc(found_, succ);
      fsSucc = ctx_;
    }
    const uint32_t ns = Count(mc);
    const uint32_t s0 = Total(mc) - ns - (fsFreq - 1);
    // Walks from the longest context down to, but not including, the one where the symbol was
    // found. Each of these escaped, so each lacks the symbol.
    for (uint32_t pc = longest_; pc != mc; pc = Suffix(pc)) {
      const uint32_t k = Count(pc);
      if (k >= 256)
        Fail("a context with 256 symbols escaped");
      if (k != 1) {
        // An even count means the units are full: k/2 units must grow to k/2+1 before record k
        // fits.
        if (k % 2 == 0) {
          const uint32_t stats = heap_.Grow(Stats(pc), k / 2);
          if (!stats) {
            RestartNow();
            return;
          }
          heap_.Put32(pc + 4, stats);
        }
        uint32_t t = Total(pc);
        t += (2 * k < ns ? 1 : 0) + ((4 * k <= ns && t <= 8 * k) ? 2 : 0);
        SetTotal(pc, t);
      } else {
        const uint32_t stats = heap_.Units(1);
        if (!stats) {
          RestartNow();
          return;
        }
        std::memmove(M() + stats, M() + pc + 2, 6);
        heap_.Put32(pc + 4, stats);
        uint32_t f = M()[stats + 1];
        // Converting an inline record doubles its frequency, capped at 120. The total is seeded
        // from initEsc_ plus 1 when the found context has more than 3 symbols.
        f = f < 30 ? 2 * f : 120;
        M()[stats + 1] = uint8_t(f);
        SetTotal(pc, f + initEsc_ + (ns > 3 ? 1 : 0));
      }
      const uint32_t total = Total(pc);
      // The new frequency follows fsFreq's share of the found context, scaled to this one.
      // Example: fsFreq 10, a total here of 20, ns 4 and Total(mc) 50 give s0 37, sf 57 and cf
      // 520. That is at least 9*57 but below 12*57, so the frequency is 5 and the total becomes
      // 25.
      uint32_t cf = 2 * fsFreq * (total + 6);
      const uint32_t sf = s0 + total;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        SetTotal(pc, total + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        SetTotal(pc, total + cf);
      }
      const uint32_t r = Stats(pc) + 6 * k;
      M()[r] = fsSymbol;
      M()[r + 1] = uint8_t(cf);
      heap_.Put32(r + 2, succ);
      heap_.Put16(pc, k + 1);
    }
    ctx_ = longest_ = fsSucc;
  }

  UnitHeap heap_;
  uint32_t order_;
  // found_ of 0 means the symbol has not been coded yet. masked_ is how many symbols are excluded.
  // orderFall_ is set to order_ by Restart, raised by each escape and lowered when Update reaches
  // a context successor, and at 0 Update takes the Successors path.
  uint32_t ctx_ = 0, longest_ = 0, found_ = 0, masked_ = 0, orderFall_ = 0, initEsc_ = 0;
  int32_t run_ = 0, initRun_ = 0;
  uint32_t prevSuccess_ = 0, hiFlag_ = 0;
  // A symbol is excluded while mask_ holds the current stamp_, so raising stamp_ lifts every
  // exclusion at once.
  uint8_t stamp_ = 1;
  uint8_t mask_[256];
  // 128 frequency rows by 64 columns of 14-bit hit probabilities.
  uint16_t bin_[128][64];
  See see_[25][16];
  See seeFixed_{0, 7, 0};
  // Counts every Restart, the constructor's one included, which is why Restarts subtracts one.
  uint32_t restarts_ = 0;
};

// The header's order field for an order of 2 to 16 or 19 to 64 in steps of 3.
inline uint32_t OrderBits(uint32_t order)
{
  // Orders 2 to 16 map to 1 to 15, and 19 to 64 in steps of 3 map to 16 to 31. For example, 22
  // maps to 17. The value fits beside the 0x20 and 0x80 flag bits.
  if (order >= 2 && order <= 16)
    return order - 1;
  if (order >= 19 && order <= kMaxOrder && (order - 16) % 3 == 0)
    return 15 + (order - 16) / 3;
  Fail("an order without a header value");
}

// PPMd blocks of one decoder's life, with the output they decode to: the model goes on across
// blocks and entries until a block asks for a new one.
class StreamWriter {
public:
  // The global tables are rebuilt with the same content on each construction, so writers can be
  // made in any order.
  StreamWriter()
  {
    BuildClasses();
    BuildIndexes();
  }

  // Starts an entry: its packed bytes and expected output begin empty. A non-solid entry makes
  // the decoder forget its window and take escape byte 2 again.
  void BeginEntry(bool solid)
  {
    // Packed and Expected hold only this entry. History and Escape carry over between solid
    // entries.
    Packed.clear();
    Expected.clear();
    if (!solid) {
      History.clear();
      Escape = 2;
    }
  }

  // A block header: a new model of order and megabytes when order is not 0, and a new escape
  // byte when escape is 0 to 255.
  void BeginBlock(uint32_t order = 0, uint32_t megabytes = 16, int escape = -1)
  {
    // 0x80 is always set, 0x20 with the order bits starts a new model, and 0x40 sets a new escape
    // byte. The memory byte and the escape byte follow in that order. A block that continues needs
    // an earlier model, and every block gets a fresh range coder.
    uint8_t flags = 0x80;
    if (order != 0)
      flags |= 0x20 | OrderBits(order);
    if (escape >= 0)
      flags |= 0x40;
    Packed.push_back(flags);
    if (order != 0)
      Packed.push_back(uint8_t(megabytes - 1));
    if (escape >= 0) {
      Packed.push_back(uint8_t(escape));
      Escape = uint8_t(escape);
    }
    if (order != 0)
      model_.reset(new Model(order, megabytes));
    else if (!model_)
      Fail("no model to go on with");
    rc_ = RangeEncoder();
    rc_.Out = &Packed;
  }

  // One byte through the model as it stands.
  void Put(uint8_t byte) { model_->Encode(rc_, byte); }

  // A byte equal to the current escape byte is followed by a code, 1 by default, so the decoder
  // reads it as that byte.
  void Literal(uint8_t byte, uint8_t code = 1)
  {
    Put(byte);
    if (byte == Escape)
      Put(code);
    Output(byte);
  }
  void Text(const std::vector<uint8_t>& data)
  {
    for (uint8_t b : data)
      Literal(b);
  }
  // Codes the escape, 4, distance-2 as three big-endian bytes, then length-32. Example: length 40
  // and distance 1000 go as 0, 3, 230, 8.
  void LongMatch(uint32_t length, uint32_t distance)
  {
    const uint32_t d = distance - 2;
    for (uint32_t b : {uint32_t(Escape), 4u, d >> 16, (d >> 8) & 255, d & 255, length - 32})
      Put(uint8_t(b));
    Copy(length, distance);
  }
  // Repeats the last output byte length times, coded as length-4. For example, a run of 10 gives
  // code 6.
  void ByteRun(uint32_t length)
  {
    for (uint32_t b : {uint32_t(Escape), 5u, length - 4})
      Put(uint8_t(b));
    Copy(length, 1);
  }
  // The definition bytes go through the model as they are, with no escaping and nothing added to
  // the expected output.
  void Filter(const std::vector<uint8_t>& definition)
  {
    Put(Escape);
    Put(3);
    for (uint8_t b : definition)
      Put(b);
  }
  // Code 0 (a table block follows) or code 2 (the end of the data), and the coder's last bytes.
  void EndBlock() { Close(0); }
  // The escape followed by code 2, then the coder's last bytes.
  void EndOfData() { Close(2); }
  // The coder's last bytes without a code: the data just stops.
  void Cut() { rc_.Finish(); }

  // 0 before any block has made a model.
  uint32_t Restarts() const { return model_ ? model_->Restarts() : 0; }

  // Packed holds the entry's coded bytes, Expected what they must decode to, and History all
  // output since the last non-solid entry, which matches read.
  std::vector<uint8_t> Packed;
  std::vector<uint8_t> Expected;
  std::vector<uint8_t> History;
  uint8_t Escape = 2;

private:
  void Output(uint8_t b)
  {
    Expected.push_back(b);
    History.push_back(b);
  }
  // Copies byte by byte, so a distance shorter than the length repeats the copied bytes. A
  // distance of 1 repeats the last one.
  void Copy(uint32_t length, uint32_t distance)
  {
    if (distance > History.size())
      Fail("a match that reaches before the first byte");
    for (uint32_t i = 0; i < length; i++)
      Output(History[History.size() - distance]);
  }
  // The escape plus a code, then the coder's four final bytes.
  void Close(uint8_t code)
  {
    Put(Escape);
    Put(code);
    rc_.Finish();
  }

  // The model lives across blocks and entries until a block header asks for a new one, while rc_
  // is replaced for each block.
  std::unique_ptr<Model> model_;
  RangeEncoder rc_;
};

} // namespace ppmdenc
