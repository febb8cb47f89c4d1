#include "decode/lz29_decoder.h"

#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "decode/bit_cursor.h"
#include "decode/extract_stream.h"

const uint8_t gLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t gLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const int32_t gDistanceSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
uint32_t gDistanceBase[60];
uint8_t gDistanceExtraBits[60];
const uint8_t gShortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t gShortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

namespace {

// Bytes after the window that a match copy may read, and write before it puts them back.
constexpr uint32_t WindowSlop = 16;

void BuildDistanceTables()
{
  uint32_t base = 0;
  uint32_t slot = 0;
  for (uint32_t bits = 0; bits < 19; bits++) {
    for (int32_t i = 0; i < gDistanceSlotCounts[bits]; i++, slot++) {
      gDistanceBase[slot] = base;
      gDistanceExtraBits[slot] = uint8_t(bits);
      base += 1u << bits;
    }
  }
}

inline uint64_t Load64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Copies length bytes from distance back, with the result of a byte-by-byte copy in ascending
// order (a short distance repeats the last bytes); answers the position after the copy. Word
// steps only when neither range wraps at the window end.
inline uint32_t CopyInWindow(uint8_t* window, uint32_t unpack, uint32_t length, uint32_t distance)
{
  const uint32_t source = (unpack - distance) & DecoderWindowMask;
  if (source + length > DecoderWindowSize || unpack + length > DecoderWindowSize) {
    uint32_t from = source;
    for (uint32_t i = 0; i < length; i++) {
      window[unpack] = window[from];
      from = (from + 1) & DecoderWindowMask;
      unpack = (unpack + 1) & DecoderWindowMask;
    }
    return unpack;
  }
  uint8_t* out = window + unpack;
  const uint8_t* in = window + source;
  // Wraps to a large value when the source lies ahead: then every read precedes the writes over it.
  const uint32_t gap = unpack - source;
  if (gap >= 8) {
    // Eight bytes a step may run up to seven bytes past the end; those bytes still hold history
    // that far matches can reach, so they are put back.
    uint8_t* const end = out + length;
    const uint64_t after = Load64(end);
    do {
      Store64(out, Load64(in));
      out += 8;
      in += 8;
    } while (out < end);
    Store64(end, after);
  } else if (gap == 1) {
    std::memset(out, in[0], length);
  } else if (gap != 0) {
    for (uint32_t i = 0; i < length; i++)
      out[i] = in[i];
  }
  return (unpack + length) & DecoderWindowMask;
}

} // namespace

Lz29Decoder::Lz29Decoder(ExtractStream& stream) : Stream(stream)
{
  std::memset(&MainCodes, 0, sizeof MainCodes);
  std::memset(&DistanceCodes, 0, sizeof DistanceCodes);
  std::memset(&LowDistanceCodes, 0, sizeof LowDistanceCodes);
  std::memset(&LengthCodes, 0, sizeof LengthCodes);
  std::memset(&BitLengthCodes, 0, sizeof BitLengthCodes);
  BytePosition = 0;
  BitPosition = 0;
}

Lz29Decoder::~Lz29Decoder()
{
  DropFilters();
  MemFree(Window);
}

void Lz29Decoder::SetWindow()
{
  if (!Window) {
    Window = static_cast<uint8_t*>(MemAlloc(DecoderWindowSize + WindowSlop));
    if (!Window)
      gErrorReporter.OutOfMemory();
    // A match that reaches before the first decoded byte reads zeros.
    std::memset(Window, 0, DecoderWindowSize + WindowSlop);
  }
  ResetForFile(false);
}

void Lz29Decoder::DecodeFile(uint32_t version, bool solid)
{
  if (version == 29)
    DecodeLoop(solid);
}

void Lz29Decoder::ResetForFile(bool solid)
{
  if (!solid) {
    TablesRead = false;
    std::memset(OldDistances, 0, sizeof OldDistances);
    LastDistance = 0;
    LastLength = 0;
    std::memset(OldLengths, 0, sizeof OldLengths);
    UnpackPosition = 0;
    WritePosition = 0;
    EscapeByte = 2;
    DropFilters();
  }
  BytePosition = 0;
  BitPosition = 0;
  PpmdError = false;
  WrittenCount = 0;
  ReadTop = 0;
  ReadBorder = 0;
  InputEnded = false;
}

bool Lz29Decoder::RefillInput()
{
  const int32_t kept = ReadTop - BytePosition;
  if (kept < 0)
    return false;
  if (BytePosition > 0x4000) {
    if (kept > 0)
      std::memmove(Buffer, Buffer + BytePosition, size_t(kept));
    BytePosition = 0;
    ReadTop = kept;
  }
  // Once the data is used up, each further read would answer 0 all the same, at the price of a
  // progress report and a pump of the window's messages.
  const int32_t want = (InputBufferSize - ReadTop) & ~15;
  const int32_t n = InputEnded ? 0 : Stream.ReadPacked(Buffer + ReadTop, want);
  if (n > 0)
    ReadTop += n;
  else if (n == 0 && want > 0)
    InputEnded = true;
  // Past the data read the reads see zeros, never stale bytes of an earlier fill.
  std::memset(Buffer + ReadTop, 0, InputBufferTail);
  ReadBorder = ReadTop - 30;
  return n != -1;
}

bool Lz29Decoder::ReadBlockEnd()
{
  const uint32_t v = Peek16();
  if (v & 0x8000) {
    SkipBits(1);
    TablesRead = false;
    return ReadCodeTables();
  }
  SkipBits(2);
  TablesRead = (v & 0x4000) == 0;
  return false;
}

void Lz29Decoder::CopyMatch(uint32_t length, uint32_t distance)
{
  UnpackPosition = CopyInWindow(Window, UnpackPosition & DecoderWindowMask, length, distance);
}

void Lz29Decoder::DecodeLoop(bool solid)
{
  if (gDistanceBase[1] == 0)
    BuildDistanceTables();
  ResetForFile(solid);
  if (!RefillInput())
    return;
  if ((!solid || !TablesRead) && !ReadCodeTables())
    return;
  for (;;) {
    UnpackPosition &= DecoderWindowMask;
    if (BytePosition > ReadBorder && !RefillInput())
      break;
    if (WritePosition != UnpackPosition && ((WritePosition - UnpackPosition) & DecoderWindowMask) < FlushMargin) {
      FlushWindow();
      if (WrittenCount > DestinationSize)
        return;
    }
    if (BlockCoding == ::BlockCoding::Ppmd ? !DecodePpmdItems() : !DecodeLzItems())
      break;
  }
  FlushWindow();
}

// Runs LZ items until a refill or a flush is due, with the input and window positions in locals.
// False when the data ends; true when the caller must check the input and the window again.
bool Lz29Decoder::DecodeLzItems()
{
  // An item starts at most at the end of the data read (the refill check stops the decoder
  // before), takes at most eight bytes, and the cursor loads a little beyond what it consumed.
  static_assert(8 + BitCursor::LoadReach <= uint32_t(InputBufferTail), "loads stay in the zeroed tail");
  BitCursor in(Buffer, uint32_t(BytePosition), uint32_t(BitPosition));
  uint8_t* const window = Window;
  uint32_t unpack = UnpackPosition;
  const uint32_t write = WritePosition;
  const int32_t border = ReadBorder;
  auto keep = [&]() {
    BytePosition = int32_t(in.BytePosition());
    BitPosition = int32_t(in.BitPosition());
    UnpackPosition = unpack;
  };
  // The caller has made the checks for the first item; each later one is checked before it.
  for (bool first = true;; first = false) {
    if (!first && (int32_t(in.BytePosition()) > border ||
                   (write != unpack && ((write - unpack) & DecoderWindowMask) < FlushMargin)))
      break;
    in.Refill();
    const uint32_t symbol = in.Decode(MainCodes);
    if (symbol < 256) {
      window[unpack] = uint8_t(symbol);
      unpack = (unpack + 1) & DecoderWindowMask;
      continue;
    }
    if (symbol >= MainSymbol::LengthSlot) {
      const uint32_t lengthSlot = symbol - MainSymbol::LengthSlot;
      uint32_t length = gLengthBase[lengthSlot] + 3u;
      if (gLengthExtraBits[lengthSlot] != 0)
        length += in.Read(gLengthExtraBits[lengthSlot]);
      in.Refill();
      const uint32_t slot = in.Decode(DistanceCodes);
      uint32_t distance = gDistanceBase[slot] + 1;
      const uint32_t extra = gDistanceExtraBits[slot];
      if (extra > 0) {
        if (slot <= 9) {
          distance += in.Read(extra);
        } else {
          if (extra > 4)
            distance += in.Read(extra - 4) << 4;
          if (LowDistanceRepeat > 0) {
            LowDistanceRepeat--;
            distance += PrevLowDistance;
          } else {
            const uint32_t low = in.Decode(LowDistanceCodes);
            if (low == 16) {
              LowDistanceRepeat = 15;
              distance += PrevLowDistance;
            } else {
              distance += low;
              PrevLowDistance = low;
            }
          }
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000)
          length++;
      }
      OldDistances[3] = OldDistances[2];
      OldDistances[2] = OldDistances[1];
      OldDistances[1] = OldDistances[0];
      OldDistances[0] = distance;
      LastDistance = distance;
      LastLength = length;
      unpack = CopyInWindow(window, unpack, length, distance);
      continue;
    }
    if (symbol == MainSymbol::RepeatLast) {
      if (LastLength != 0)
        unpack = CopyInWindow(window, unpack, LastLength, LastDistance);
      continue;
    }
    if (symbol >= MainSymbol::ShortDistance) {
      const uint32_t i = symbol - MainSymbol::ShortDistance;
      const uint32_t distance = gShortDistanceBase[i] + 1u + in.Read(gShortDistanceExtraBits[i]);
      OldDistances[3] = OldDistances[2];
      OldDistances[2] = OldDistances[1];
      OldDistances[1] = OldDistances[0];
      OldDistances[0] = distance;
      LastDistance = distance;
      LastLength = 2;
      unpack = CopyInWindow(window, unpack, 2, distance);
      continue;
    }
    if (symbol >= MainSymbol::OldDistance) {
      const uint32_t k = symbol - MainSymbol::OldDistance;
      const uint32_t distance = OldDistances[k];
      for (uint32_t j = k; j > 0; j--)
        OldDistances[j] = OldDistances[j - 1];
      OldDistances[0] = distance;
      const uint32_t lengthSlot = in.Decode(LengthCodes);
      uint32_t length = gLengthBase[lengthSlot] + 2u;
      if (gLengthExtraBits[lengthSlot] != 0)
        length += in.Read(gLengthExtraBits[lengthSlot]);
      LastDistance = distance;
      LastLength = length;
      unpack = CopyInWindow(window, unpack, length, distance);
      continue;
    }
    keep();
    if (symbol == MainSymbol::EndOfBlock)
      return ReadBlockEnd();
    return ReadFilterFromBits();
  }
  keep();
  return true;
}
