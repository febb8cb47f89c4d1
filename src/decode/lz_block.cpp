// The items of an LZ block: literals and matches read with the block's code tables, written
// straight into the window. A fast loop runs while no item can reach a refill, a flush or the
// window's end, and checks nothing else; near those borders a careful step decodes one item at a
// time with every check.
#include "decode/bit_cursor.h"
#include "decode/huffman_table.h"
#include "decode/lz29_decoder.h"
#include "decode/window_copy.h"

namespace {

// The most input one item takes: main code 15 bits, length extra 5, distance code 15, direct
// distance bits 14, low-distance code 15.
constexpr uint32_t MaxItemBits = 15 + 5 + 15 + 14 + 15;
static_assert(MaxItemBits % 8 == 0, "an item takes whole bytes at most");
static_assert((MaxItemBits + 7) / 8 + BitCursor::LoadReach < uint32_t(InputBufferTail),
              "an item that starts at the end of the data read loads only the zeroed tail");

// The state of the item loop, kept in locals while it runs.
struct LzItemState {
  BitCursor In;
  uint8_t* Out;
  // The decoder's window, held here so that the stores into it need not reload it.
  uint8_t* Window;
  uint32_t OldDistances[4];
  uint32_t LastLength;
  uint32_t PrevLowDistance;
  int32_t LowDistanceRepeat;
};

enum class ItemEnd { Next, EndOfBlock, FilterDefinition, EndOfInput };

#define LZ_INLINE inline __attribute__((always_inline))

// A code and its quick entry. A code longer than the quick width is searched, with refills
// around the search, so that no code takes more of the waiting bits than its quick width.
template <uint32_t QuickBits>
LZ_INLINE uint32_t DecodeEntry(BitCursor& in, const HuffmanTable& table)
{
  uint32_t entry = table.Quick[in.Peek(QuickBits)];
  if (__builtin_expect((entry & QuickEntry::BitsMask) != 0, 1)) {
    in.Skip(entry & QuickEntry::BitsMask);
    return entry;
  }
  in.Refill();
  entry = LongCodeEntry(table, in.Peek(16));
  in.Skip(entry & QuickEntry::BitsMask);
  in.Refill();
  return entry;
}

// The bit budget of an item. A refill leaves RefillBits bits waiting at least (24 on i686, 56 on
// x86-64), and every code takes at most its quick width of them (above). The main code is read
// after a refill; what follows it is read without one where the budget allows.
constexpr uint32_t MaxLengthExtraBits = 5;
constexpr uint32_t MaxShortDistanceBits = 6;
constexpr uint32_t MaxDirectBits = 14;
constexpr uint32_t AfterMainCode = BitCursor::RefillBits - MainQuickBits;
static_assert(AfterMainCode >= MainQuickBits, "a literal leaves the bits of the next main lookup");
static_assert(AfterMainCode >= MaxLengthExtraBits && AfterMainCode >= MaxShortDistanceBits &&
                  AfterMainCode >= LengthQuickBits + MaxLengthExtraBits,
              "a length, a short distance or an old distance's length needs no refill");
// A length slot's distance: the code, its direct bits, then the low-distance code. The code is
// looked up in the bits that wait after the length (so the lookup need not wait for a load); where
// the rest does not fit them, one refill follows the code, and covers the direct bits and the
// low-distance code.
constexpr uint32_t BeforeDistance = AfterMainCode - MaxLengthExtraBits;
static_assert(BeforeDistance >= DistanceQuickBits, "the distance code needs no refill");
constexpr bool RefillAfterDistanceCode = BeforeDistance < DistanceQuickBits + MaxDirectBits + LowDistanceQuickBits;
static_assert(BitCursor::RefillBits >= MaxDirectBits + LowDistanceQuickBits,
              "after the distance code one refill is enough");

LZ_INLINE void PushDistance(LzItemState& s, uint32_t distance)
{
  s.OldDistances[3] = s.OldDistances[2];
  s.OldDistances[2] = s.OldDistances[1];
  s.OldDistances[1] = s.OldDistances[0];
  s.OldDistances[0] = distance;
}

// Moves old distance k to the front; answers it.
LZ_INLINE uint32_t TakeOldDistance(LzItemState& s, uint32_t k)
{
  const uint32_t distance = s.OldDistances[k];
  switch (k) {
  case 3:
    s.OldDistances[3] = s.OldDistances[2];
    [[fallthrough]];
  case 2:
    s.OldDistances[2] = s.OldDistances[1];
    [[fallthrough]];
  case 1:
    s.OldDistances[1] = s.OldDistances[0];
    s.OldDistances[0] = distance;
  }
  return distance;
}

// A match copy at the state's output; Fast: the copy ends before the window's end.
template <bool Fast>
LZ_INLINE void CopyMatchAt(LzItemState& s, uint32_t length, uint32_t distance)
{
  if (Fast && distance <= uint32_t(s.Out - s.Window))
    s.Out = CopyWithinWindow(s.Out, distance, length);
  else
    s.Out = s.Window + CopyInWindow(s.Window, uint32_t(s.Out - s.Window), length, distance);
}

// The distance after a length slot and its length's extra bits.
LZ_INLINE uint32_t DecodeDistance(const Lz29Decoder& d, LzItemState& s)
{
  BitCursor& in = s.In;
  const uint32_t slot = DecodeEntry<DistanceQuickBits>(in, d.DistanceCodes);
  if constexpr (RefillAfterDistanceCode)
    in.Refill();
  uint32_t distance = slot >> DistanceEntry::BaseShift;
  const uint32_t direct = in.Read((slot >> DistanceEntry::DirectShift) & 15);
  if (!(slot & DistanceEntry::LowCode))
    return distance + direct;
  distance += direct << 4;
  if (s.LowDistanceRepeat > 0) {
    s.LowDistanceRepeat--;
    return distance + s.PrevLowDistance;
  }
  const uint32_t low = DecodeEntry<LowDistanceQuickBits>(in, d.LowDistanceCodes) >> QuickEntry::PlainSymbolShift;
  if (low == 16) {
    s.LowDistanceRepeat = 15;
    return distance + s.PrevLowDistance;
  }
  s.PrevLowDistance = low;
  return distance + low;
}

// Every item but a literal, after its main code.
template <bool Fast>
LZ_INLINE ItemEnd DecodeMatch(const Lz29Decoder& d, LzItemState& s, uint32_t entry)
{
  BitCursor& in = s.In;
  if (entry & MainEntry::LengthSlot) {
    uint32_t length = entry >> QuickEntry::ValueShift;
    if (__builtin_expect((entry & QuickEntry::ExtraMask) != 0, 0))
      length += in.Read((entry & QuickEntry::ExtraMask) >> QuickEntry::ExtraShift);
    const uint32_t distance = DecodeDistance(d, s);
    length += (distance >= 0x2000) + (distance >= 0x40000);
    PushDistance(s, distance);
    s.LastLength = length;
    CopyMatchAt<Fast>(s, length, distance);
    return ItemEnd::Next;
  }
  if (entry & MainEntry::OldDistance) {
    const uint32_t distance = TakeOldDistance(s, (entry >> QuickEntry::ValueShift) & 3);
    const uint32_t slot = DecodeEntry<LengthQuickBits>(in, d.LengthCodes);
    uint32_t length = slot >> QuickEntry::ValueShift;
    if (__builtin_expect((slot & QuickEntry::ExtraMask) != 0, 0))
      length += in.Read((slot & QuickEntry::ExtraMask) >> QuickEntry::ExtraShift);
    s.LastLength = length;
    CopyMatchAt<Fast>(s, length, distance);
    return ItemEnd::Next;
  }
  if (entry & MainEntry::ShortDistance) {
    const uint32_t distance = (entry >> QuickEntry::ValueShift) +
                              in.Read((entry & QuickEntry::ExtraMask) >> QuickEntry::ExtraShift);
    PushDistance(s, distance);
    s.LastLength = 2;
    CopyMatchAt<Fast>(s, 2, distance);
    return ItemEnd::Next;
  }
  const uint32_t symbol = entry >> QuickEntry::ValueShift;
  if (symbol == MainSymbol::RepeatLast) {
    if (s.LastLength != 0)
      CopyMatchAt<Fast>(s, s.LastLength, s.OldDistances[0]);
    return ItemEnd::Next;
  }
  return symbol == MainSymbol::EndOfBlock ? ItemEnd::EndOfBlock : ItemEnd::FilterDefinition;
}

// Items while each starts below both bounds (in the input buffer and in the window); the first
// item's bounds hold.
ItemEnd RunFastItems(const Lz29Decoder& d, LzItemState& state, const uint8_t* const inEnd,
                     const uint8_t* const outEnd)
{
  LzItemState s = state;
  const uint32_t* const mainQuick = d.MainCodes.Quick;
  ItemEnd end = ItemEnd::Next;
  // Each item ends with the lookup of the next main code, so that the table load overlaps the
  // checks of the bounds; the last one goes unused.
  s.In.Refill();
  uint32_t entry = mainQuick[s.In.Peek(MainQuickBits)];
  do {
    // How many items may run before the bounds are looked at again: an item takes at most
    // MaxItemBits of input and gives at most MaxLzMatch bytes.
    const uint32_t byInput = uint32_t(inEnd - s.In.Front() - 1) / (MaxItemBits / 8) + 1;
    const uint32_t byOutput = uint32_t(outEnd - s.Out - 1) / MaxLzMatch + 1;
    uint32_t items = byInput < byOutput ? byInput : byOutput;
    do {
      if (entry & MainEntry::Literal) {
        s.In.Skip(entry & QuickEntry::BitsMask);
        *s.Out++ = uint8_t(entry >> QuickEntry::ValueShift);
        // The next code lies in the bits that wait still, so its lookup need not wait for the
        // refill.
        entry = mainQuick[s.In.Peek(MainQuickBits)];
        s.In.Refill();
        continue;
      } else {
        if (__builtin_expect((entry & QuickEntry::BitsMask) == 0, 0)) {
          entry = LongCodeEntry(d.MainCodes, s.In.Peek(16));
          s.In.Skip(entry & QuickEntry::BitsMask);
          s.In.Refill();
          if (entry & MainEntry::Literal) {
            *s.Out++ = uint8_t(entry >> QuickEntry::ValueShift);
            goto next;
          }
        } else {
          s.In.Skip(entry & QuickEntry::BitsMask);
        }
        end = DecodeMatch<true>(d, s, entry);
        if (end != ItemEnd::Next)
          goto done;
      }
    next:
      s.In.Refill();
      entry = mainQuick[s.In.Peek(MainQuickBits)];
    } while (--items != 0);
  } while (s.In.Next < inEnd && s.Out < outEnd);
done:
  state = s;
  return end;
}

// One item near the borders, apart from the fast loop so that the two keep their own registers.
__attribute__((noinline)) ItemEnd CarefulItem(const Lz29Decoder& d, LzItemState& s)
{
  s.In.Refill();
  const uint32_t entry = DecodeEntry<MainQuickBits>(s.In, d.MainCodes);
  if (entry & MainEntry::Literal) {
    *s.Out = uint8_t(entry >> QuickEntry::ValueShift);
    s.Out = s.Window + ((s.Out + 1 - s.Window) & DecoderWindowMask);
    return ItemEnd::Next;
  }
  return DecodeMatch<false>(d, s, entry);
}

} // namespace

// Runs LZ items until a refill or a flush is due, with the input and window positions in locals.
// False when the data ends; true when the caller must check the input and the window again.
bool Lz29Decoder::DecodeLzItems()
{
  LzItemState s{BitCursor(Buffer, uint32_t(BytePosition) * 8 + uint32_t(BitPosition)),
                Window + (UnpackPosition & DecoderWindowMask),
                Window,
                {OldDistances[0], OldDistances[1], OldDistances[2], OldDistances[3]},
                LastLength,
                PrevLowDistance,
                LowDistanceRepeat};
  const uint32_t write = WritePosition;
  const int32_t border = ReadBorder;
  // The fast loop's input bound: the items it starts begin at or before the refill border (the
  // next bit lies before the byte that the cursor loads next).
  const uint8_t* const inEnd = Buffer + (border >= 0 ? border + 1 : 0);
  // The caller has made the checks for the first item.
  bool checked = true;
  ItemEnd end;
  for (;;) {
    // The fast loop's output bound: every item it starts leaves more than FlushMargin bytes
    // before unwritten data (all of the window when everything is written), and ends before the
    // window's end (what a copy writes past its end lands in the window's slop).
    const uint32_t unpack = uint32_t(s.Out - Window);
    const uint32_t free = write == unpack ? DecoderWindowSize : (write - unpack) & DecoderWindowMask;
    uint32_t limit = DecoderWindowSize - MaxLzMatch;
    if (free < FlushMargin)
      limit = 0;
    else if (unpack + free - FlushMargin < limit)
      limit = unpack + free - FlushMargin;
    const uint8_t* const outEnd = Window + limit;
    if (s.In.Next < inEnd && s.Out < outEnd) {
      end = RunFastItems(*this, s, inEnd, outEnd);
      if (end != ItemEnd::Next)
        break;
      checked = false;
    }
    if (!checked) {
      end = ItemEnd::Next;
      const int32_t position = int32_t(s.In.BitOffset(Buffer) >> 3);
      // Once the input has ended a refill reads nothing: it would only find whether the
      // position has passed the data read.
      if (position > border && (!InputEnded || position > ReadTop)) {
        if (position > ReadTop)
          end = ItemEnd::EndOfInput;
        break;
      }
      const uint32_t at = uint32_t(s.Out - Window);
      if (write != at && ((write - at) & DecoderWindowMask) < FlushMargin)
        break;
    }
    checked = false;
    end = CarefulItem(*this, s);
    if (end != ItemEnd::Next)
      break;
  }
  const uint32_t offset = s.In.BitOffset(Buffer);
  BytePosition = int32_t(offset >> 3);
  BitPosition = int32_t(offset & 7);
  UnpackPosition = uint32_t(s.Out - Window);
  for (int i = 0; i < 4; i++)
    OldDistances[i] = s.OldDistances[i];
  LastDistance = OldDistances[0];
  LastLength = s.LastLength;
  PrevLowDistance = s.PrevLowDistance;
  LowDistanceRepeat = s.LowDistanceRepeat;
  if (end == ItemEnd::EndOfBlock)
    return ReadBlockEnd();
  if (end == ItemEnd::FilterDefinition)
    return ReadFilterFromBits();
  return end == ItemEnd::Next;
}
