// The decoder of version-29 data: LZ blocks with Huffman tables and PPMd blocks over a circular
// 4 MB window. One decoder serves a whole extraction run, so that solid entries go on from the
// state that the previous entry left.
//
// Its sources in this folder:
//   lz29_decoder.cpp         window, input refill, the block loop, block ends, match copies
//   huffman_table.cpp        the code tables of a block and their decode tables
//   lz_block.cpp             the literals and matches of an LZ block
//   ppmd_block.cpp           the bytes and escape codes of a PPMd block
//   filter_queue.cpp         filter definitions, the queue of pending filters and their runs
//   window_output.cpp        writing the window (and filter outputs) to the extract stream
//   ppmd_model.cpp           PPMd contexts, symbol decoding, the start and restart of the model
//   ppmd_update.cpp          the PPMd model update after each byte
//   ppmd_range_decoder.cpp   the range decoder under the PPMd model
//   ppmd_unit_allocator.cpp  the PPMd model memory
#pragma once
#include <cstdint>

#include "core/bit_reader.h"
#include "core/grow_array.h"
#include "decode/bit_cursor.h"
#include "decode/huffman_table.h"
#include "decode/ppmd_model.h"
#include "vm/filter_machine.h"

struct PendingFilter;

class ExtractStream;

constexpr uint32_t DecoderWindowSize = 0x400000;
constexpr uint32_t DecoderWindowMask = DecoderWindowSize - 1;
constexpr uint32_t CodeLengthCount = 404;
// Unwritten data is flushed once fewer free bytes than this are left ahead of the decoder: more
// than the longest match of any kind (PPMd matches reach 287 bytes), so no match ever overwrites
// bytes that have not been written out. Flushing early never changes the output.
constexpr uint32_t FlushMargin = 288;

enum class BlockCoding : int32_t { Lz = 0, Ppmd = 1 };

struct TableHeaderFlag {
  enum : uint32_t { PpmdBlock = 0x8000, KeepOldLengths = 0x4000 };
};

// The byte after the escape byte in a PPMd block; any other value makes the escape byte a literal.
struct PpmdEscapeCode {
  enum : int32_t { NewTables = 0, EndOfData = 2, Filter = 3, LongMatch = 4, ByteRun = 5 };
};

struct MainSymbol {
  enum : uint32_t {
    Literal = 0,
    EndOfBlock = 256,
    FilterDefinition = 257,
    RepeatLast = 258,
    OldDistance = 259,
    ShortDistance = 263,
    LengthSlot = 271,
  };
};

inline constexpr uint8_t gLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t gLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// How many distance slots have 0, 1, ..., 18 extra bits.
inline constexpr int32_t gDistanceSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
inline constexpr uint8_t gShortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t gShortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
// Each distance slot's extra bits (gDistanceSlotCounts of them, in order) and its base, the sum
// of 1 << (extra bits) over the slots before it; worked out when the module is compiled.
struct DistanceSlotTable {
  uint32_t Base[60];
  uint8_t ExtraBits[60];
};
constexpr DistanceSlotTable MakeDistanceSlots()
{
  DistanceSlotTable t{};
  uint32_t base = 0;
  uint32_t slot = 0;
  for (uint32_t bits = 0; bits < 19; bits++) {
    for (int32_t i = 0; i < gDistanceSlotCounts[bits]; i++, slot++) {
      t.Base[slot] = base;
      t.ExtraBits[slot] = uint8_t(bits);
      base += 1u << bits;
    }
  }
  return t;
}
inline constexpr DistanceSlotTable DistanceSlots = MakeDistanceSlots();
inline constexpr const uint32_t (&gDistanceBase)[60] = DistanceSlots.Base;
inline constexpr const uint8_t (&gDistanceExtraBits)[60] = DistanceSlots.ExtraBits;
// The first slot whose low four extra bits come from the low-distance code.
constexpr uint32_t FirstLowCodedSlot = 10;
// The longest match of an LZ item.
constexpr uint32_t MaxLzMatch = 260;
// Bytes after the window that a match copy may write past its end, and puts back.
constexpr uint32_t WindowSlop = 32;

class Lz29Decoder : public BitReader {
public:
  explicit Lz29Decoder(ExtractStream& stream);
  ~Lz29Decoder();
  Lz29Decoder(const Lz29Decoder&) = delete;
  Lz29Decoder& operator=(const Lz29Decoder&) = delete;

  // Allocates the window (or ends the run for want of memory) and resets for a non-solid entry.
  void SetWindow();
  // Decodes one entry of version 29 through the stream; other versions do nothing. The caller sets
  // DestinationSize first and judges the result by the stream's CRC and counts.
  void DecodeFile(uint32_t version, bool solid);

  void DecodeLoop(bool solid);
  void ResetForFile(bool solid);
  bool RefillInput();
  bool ReadBlockEnd();
  void CopyMatch(uint32_t length, uint32_t distance);

  bool ReadCodeTables();
  void BuildDecodeTable(const uint8_t* lengths, uint32_t count, HuffmanTable& table);
  // One symbol of a plain table (the bit lengths of a table block) at the cursor, which it tops up
  // first: at least 24 - 15 bits wait after it. The other tables are read by the decode loop.
  static uint32_t DecodeSymbol(BitCursor& in, const HuffmanTable& table)
  {
    in.Refill();
    uint32_t entry = table.Quick[in.Peek(table.QuickBits)];
    if (!(entry & QuickEntry::BitsMask))
      entry = LongCodeEntry(table, in.Peek(16));
    in.Skip(entry & QuickEntry::BitsMask);
    return entry >> QuickEntry::PlainSymbolShift;
  }

  bool DecodePpmdItems();

  // Filter definitions: read after the main symbol (or the PPMd escape code) that announces one,
  // parsed and queued.
  bool ReadFilterFromBits();
  bool ReadFilterFromPpmd();
  bool RegisterFilter(uint32_t flags, const uint8_t* body, uint32_t length);
  void RunFilter(FilterProgram& program);

  void FlushWindow();
  void WriteWindowArea(uint32_t from, uint32_t to);
  void WriteCapped(const uint8_t* data, uint32_t n);
  void DropFilters();

  ExtractStream& Stream;
  PpmdModel Ppmd;
  int32_t EscapeByte = 2;
  FilterMachine Machine;
  // One record per filter number, owning the filter's commands and static data.
  GrowArray<PendingFilter*> Filters;
  // Queued runs in registration order; an empty slot is a run that has been done.
  GrowArray<PendingFilter*> PendingStack;
  // Per filter number, the last block length given for it.
  GrowArray<uint32_t> FilterLengths;
  uint32_t LastFilter = 0;
  bool TablesRead = false;
  HuffmanTable MainCodes;
  HuffmanTable DistanceCodes;
  HuffmanTable LowDistanceCodes;
  HuffmanTable LengthCodes;
  HuffmanTable BitLengthCodes;
  uint32_t OldDistances[4] = {};
  uint32_t LastDistance = 0;
  uint32_t LastLength = 0;
  uint32_t UnpackPosition = 0;
  uint32_t WritePosition = 0;
  int32_t ReadTop = 0;
  int32_t ReadBorder = 0;
  // The stream has answered 0 for this entry: its packed data is used up.
  bool InputEnded = false;
  uint8_t OldLengths[CodeLengthCount] = {};
  ::BlockCoding BlockCoding = ::BlockCoding::Lz;
  uint8_t* Window = nullptr;
  uint64_t DestinationSize = 0;
  uint64_t WrittenCount = 0;
  bool PpmdError = false;
  uint32_t PrevLowDistance = 0;
  int32_t LowDistanceRepeat = 0;

private:
  bool DecodeLzItems();
  // Moves the waiting runs to the front of PendingStack; answers how many there are.
  int32_t CompactPendingStack();

  // Holds the body of the definition being registered.
  BitReader DefinitionReader;
};
