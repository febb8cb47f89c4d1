/*
 * Runs one decoder across the entries of an extraction run; it owns the window, the input buffer
 * and the per-entry state. DecodeLoop resets for the entry, fills the input and reads code tables
 * unless a solid entry keeps the earlier ones. It then loops: refill past the border, flush when
 * unwritten data comes within FlushMargin, then decode a batch of LZ or PPMd items. A false answer
 * from a batch ends the entry, and the window is flushed. SetWindow must run before DecodeFile,
 * since the loop writes into Window.
 */
#include "decode/lz29_decoder.h"

#include <cstring>

#include "core/error_reporter.h"
#include "core/memory.h"
#include "archive/extract_stream.h"
#include "decode/window_copy.h"

Lz29Decoder::Lz29Decoder(ExtractStream& stream) : Stream(stream)
{
  // The tables start zeroed, so Quick entries, Limits and Symbols all read 0 until a table block
  // is read.
  std::memset(&MainCodes, 0, sizeof MainCodes);
  std::memset(&DistanceCodes, 0, sizeof DistanceCodes);
  std::memset(&LowDistanceCodes, 0, sizeof LowDistanceCodes);
  std::memset(&LengthCodes, 0, sizeof LengthCodes);
  std::memset(&BitLengthCodes, 0, sizeof BitLengthCodes);
  MainCodes.QuickBits = MainQuickBits;
  MainCodes.SymbolEntries = gMainSymbolEntries;
  MainCodes.TakesExtraBits = true;
  DistanceCodes.QuickBits = DistanceQuickBits;
  DistanceCodes.SymbolEntries = gDistanceSymbolEntries;
  LowDistanceCodes.QuickBits = LowDistanceQuickBits;
  LengthCodes.QuickBits = LengthQuickBits;
  LengthCodes.SymbolEntries = gLengthSymbolEntries;
  LengthCodes.TakesExtraBits = true;
  BitLengthCodes.QuickBits = BitLengthQuickBits;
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
    // The slop after the window takes what a match copy writes past the window's end.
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
  // A solid entry keeps tables, distances, window positions and filters, and goes on from the
  // previous entry's state.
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
  // Compacts only after more than 0x4000 bytes are consumed; e.g. ReadTop 0x5000 and BytePosition
  // 0x4800 move 0x800 bytes to the front, leaving ReadTop 0x800.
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
  // Decoders refill once their position passes this, 30 bytes before the data's end.
  ReadBorder = ReadTop - 30;
  // Only -1 from the stream counts as failure; 0 just marks the input as ended.
  return n != -1;
}

bool Lz29Decoder::ReadBlockEnd()
{
  // Top bit set: a new table block follows at once. Otherwise the data ends, and the second bit
  // says whether a solid successor must read new tables.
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
  ResetForFile(solid);
  if (!RefillInput())
    return;
  if ((!solid || !TablesRead) && !ReadCodeTables())
    return;
  for (;;) {
    UnpackPosition &= DecoderWindowMask;
    if (BytePosition > ReadBorder && !RefillInput())
      break;
    // Equal positions mean everything is written and the whole window is free.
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
