// The decoder of version-29 data: LZ blocks with Huffman tables and PPMd blocks over a circular
// 4 MB window. One decoder serves a whole extraction run, so that solid entries go on from the
// state that the previous entry left.
#pragma once
#include <cstdint>

#include "core/bit_reader.h"
#include "core/grow_array.h"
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

extern const uint8_t gLengthBase[28];
extern const uint8_t gLengthExtraBits[28];
extern const int32_t gDistanceSlotCounts[19];
extern uint32_t gDistanceBase[60];
extern uint8_t gDistanceExtraBits[60];
extern const uint8_t gShortDistanceBase[8];
extern const uint8_t gShortDistanceExtraBits[8];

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
  uint32_t DecodeSymbol(const HuffmanTable& table);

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
