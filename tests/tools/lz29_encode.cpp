// Test-side encoder of version-29 LZ data for inputs too large for the Python encoder (the
// decoder benchmark's corpus, large test entries). Independent of the product's code.
//
//   lz29_encode [--block-symbols N] [--chain N] [--no-lazy] [--x86 N] [--stats] IN OUT [IN OUT ...]
//
// Each IN is encoded to OUT as the raw packed data of one entry. With several pairs the entries
// form a solid chain: every entry after the first continues the window, the distances and the
// code lengths of the one before it, and starts with a table block.
//
// --x86 N packs every entry with the x86 call and jump filter in blocks of N bytes (at most
// 0x3BFFF): each block's relative E8/E9 targets are made absolute against the block's position
// in the entry, and a filter definition ahead of the block asks the decoder to undo that. The
// filter's program is forged to the standard program's length and CRC-32.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace {

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kMaxDistance = kWindowSize;
// Four alphabets lie end to end in one 404-entry array of lengths and codes: main symbols at 0,
// distance slots at 299, low distance nibbles at 359 and length slots at 376.
constexpr int kMainCount = 299;
constexpr int kDistanceCount = 60;
constexpr int kLowCount = 17;
constexpr int kLengthCount = 28;
constexpr int kCodeLengthCount = kMainCount + kDistanceCount + kLowCount + kLengthCount;
constexpr int kDistanceFirst = kMainCount;
constexpr int kLowFirst = kDistanceFirst + kDistanceCount;
constexpr int kLengthFirst = kLowFirst + kLowCount;
constexpr int kBitLengthCount = 20;
constexpr int kMaxCodeLength = 15;
// Main symbols: 256 ends a block, 257 starts a filter definition, 258 repeats the last match,
// 259..262 pick an old distance, 263..270 are short distances and 271..298 length slots of a new
// match.
constexpr int kEndOfBlock = 256;
constexpr int kRepeatLast = 258;
constexpr int kOldDistance = 259;
constexpr int kShortDistance = 263;
constexpr int kLengthSlot = 271;
constexpr int kLowRepeat = 16;
// Distance slots from 10 on carry at least four extra bits; their low four go through the low
// alphabet.
constexpr int kFirstLowCodedSlot = 10;
// Old-distance lengths are coded as length-2 in one length slot of at most 255, so 257 at most.
constexpr uint32_t kMaxOldLength = 257;

// Slot s covers kLengthBase[s] up to kLengthBase[s] + 2^kLengthExtra[s] - 1. The last slot covers
// 224..255, so every value 0..255 has exactly one slot.
const uint32_t kLengthBase[kLengthCount] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                            12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthExtra[kLengthCount] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Indexed by extra-bit count: four slots with none, two each for 1..15 bits, 14 with 16, none with
// 17 and 12 with 18, 60 in all.
const int kDistanceSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
const uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};

uint32_t gDistanceBase[kDistanceCount];
uint8_t gDistanceExtra[kDistanceCount];
uint8_t gLengthSlotOf[256];

// Lays the distance slots end to end, each base one past the previous slot's range: slots 0..3 are
// 0..3, slot 4 starts at 4 and slot 10 at 32 with four extra bits. main must call this before any
// encoding.
void BuildSlotTables() {
  uint32_t base = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; ++bits) {
    for (int k = 0; k < kDistanceSlotCounts[bits]; ++k, ++slot) {
      gDistanceBase[slot] = base;
      gDistanceExtra[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
    }
  }
  for (int s = 0; s < kLengthCount; ++s)
    for (uint32_t v = kLengthBase[s]; v < kLengthBase[s] + (1u << kLengthExtra[s]); ++v)
      gLengthSlotOf[v] = static_cast<uint8_t>(s);
}

// Takes the last slot whose base is at most distance-1, so distance must be at least 1. Example:
// 5000 gives 4999, inside slot 24 (4096..6143, 11 extra bits).
int DistanceSlot(uint32_t distance) {
  uint32_t value = distance - 1;
  int slot = static_cast<int>(std::upper_bound(gDistanceBase, gDistanceBase + kDistanceCount,
                                               value) - gDistanceBase) - 1;
  return slot;
}

// Slot matches at distance 0x2000 or more are coded one byte shorter, and from 0x40000 on two
// bytes shorter. So such a match needs at least 3 plus this bonus.
uint32_t LengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
}

// ------------------------------------------------------------------------------------------
// Bits and codes

class BitWriter {
 public:
  // Appends the low `bits` bits of value, most significant first; value must fit, as it is ORed in
  // unmasked. Full bytes leave at once, so count_ stays below 8 between calls.
  void Put(uint32_t value, int bits) {
    if (bits == 0) return;
    acc_ = (acc_ << bits) | value;
    count_ += bits;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  void Align() {
    if (count_) Put(0, 8 - count_);
  }
  uint64_t BitCount() const { return out_.size() * 8 + count_; }
  // Aligns first, so the bytes include a final partial byte padded with zero bits.
  std::vector<uint8_t>& Bytes() {
    Align();
    return out_;
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// Package-merge: optimal code lengths of at most maxLength bits. One used symbol gets 1 bit.
void LimitedCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  // Unused symbols keep length 0 and get no code; a list with no used symbol stays all zero.
  std::fill(lengths, lengths + count, 0);
  struct Node {
    uint64_t weight;
    int symbol;  // -1 for a package
    int left, right;
  };
  std::vector<Node> nodes;
  std::vector<int> leaves;
  for (int s = 0; s < count; ++s) {
    if (freqs[s]) {
      nodes.push_back({freqs[s], s, -1, -1});
      leaves.push_back(static_cast<int>(nodes.size()) - 1);
    }
  }
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[nodes[leaves[0]].symbol] = 1;
    return;
  }
  // Ties are broken by symbol so equal weights always give the same lengths.
  std::stable_sort(leaves.begin(), leaves.end(), [&](int a, int b) {
    return nodes[a].weight < nodes[b].weight ||
           (nodes[a].weight == nodes[b].weight && nodes[a].symbol < nodes[b].symbol);
  });
  std::vector<int> current = leaves;
  // Each of maxLength-1 rounds pairs neighbours of the previous list into packages and merges them
  // with the leaves by weight, leaves first on ties.
  for (int level = 1; level < maxLength; ++level) {
    std::vector<int> packages;
    for (size_t i = 0; i + 1 < current.size(); i += 2) {
      nodes.push_back({nodes[current[i]].weight + nodes[current[i + 1]].weight, -1, current[i],
                       current[i + 1]});
      packages.push_back(static_cast<int>(nodes.size()) - 1);
    }
    std::vector<int> merged;
    size_t a = 0, b = 0;
    while (a < leaves.size() && b < packages.size()) {
      if (nodes[leaves[a]].weight <= nodes[packages[b]].weight)
        merged.push_back(leaves[a++]);
      else
        merged.push_back(packages[b++]);
    }
    while (a < leaves.size()) merged.push_back(leaves[a++]);
    while (b < packages.size()) merged.push_back(packages[b++]);
    current.swap(merged);
  }
  std::vector<int> stack;
  // Each leaf is counted once for every time it occurs inside the first 2n-2 items. Example:
  // weights a=1, b=1, c=2 give items a, b, c, (a+b), so a and b get 2 bits and c gets 1.
  for (size_t i = 0; i < 2 * leaves.size() - 2; ++i) {
    stack.push_back(current[i]);
    while (!stack.empty()) {
      const Node& node = nodes[stack.back()];
      stack.pop_back();
      if (node.symbol >= 0) {
        ++lengths[node.symbol];
      } else {
        stack.push_back(node.left);
        stack.push_back(node.right);
      }
    }
  }
}

// Canonical codes: shorter codes first, then by symbol value.
void CanonicalCodes(const uint8_t* lengths, int count, uint32_t* codes) {
  // The first code of each length is the previous length's first code plus its count, shifted left
  // once. Example: c=1, a=2, b=2 give c=0, a=10, b=11. Symbols of length 0 keep what codes held.
  int perLength[kMaxCodeLength + 1] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    code = (code + perLength[l - 1]) << 1;
    next[l] = code;
  }
  for (int s = 0; s < count; ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
}

// ------------------------------------------------------------------------------------------
// Table block

struct LengthItem {
  uint8_t symbol;
  uint8_t extra;
};

const uint8_t kItemExtraBits[kBitLengthCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 3, 7, 3, 7};

// Stops at 138, the most a 7-bit repeat item holds (11 + 127).
int RunOf(const uint8_t* lengths, int i, uint8_t value) {
  int end = i;
  while (end < kCodeLengthCount && end - i < 138 && lengths[end] == value) ++end;
  return end - i;
}

// Turns the 404 code lengths into items of a 20-symbol alphabet. 0..15 give one length, either as
// is or, with keepOld, as (new - old) mod 16 (new 3 over old 5 gives 14). 16 and 17 repeat the
// previous length 3..10 or 11..138 times, and 18 and 19 give as many zeros; the extra holds
// count-3 or count-11. Example: eleven zeros make {19, 0}.
std::vector<LengthItem> MakeLengthItems(const uint8_t* lengths, const uint8_t* old, bool keepOld) {
  std::vector<LengthItem> items;
  int i = 0;
  while (i < kCodeLengthCount) {
    uint8_t value = lengths[i];
    int run = 0;
    // A non-zero run counts only when it continues the length just before it, as 16 and 17 repeat
    // that one.
    if (value == 0)
      run = RunOf(lengths, i, 0);
    else if (i > 0 && value == lengths[i - 1])
      run = RunOf(lengths, i, value);
    if (run >= 3) {
      bool zeros = value == 0;
      if (run <= 10)
        items.push_back({static_cast<uint8_t>(zeros ? 18 : 16), static_cast<uint8_t>(run - 3)});
      else
        items.push_back({static_cast<uint8_t>(zeros ? 19 : 17), static_cast<uint8_t>(run - 11)});
      i += run;
      continue;
    }
    // Runs shorter than three fall through to one item per length.
    items.push_back({static_cast<uint8_t>(keepOld ? (value - old[i]) & 15 : value), 0});
    ++i;
  }
  return items;
}

// Writes the table block, or only counts its bits when writer is null.
uint64_t WriteTableBlock(BitWriter* writer, const std::vector<LengthItem>& items, bool keepOld) {
  uint32_t freqs[kBitLengthCount] = {};
  for (const LengthItem& item : items) ++freqs[item.symbol];
  uint8_t bl[kBitLengthCount];
  uint32_t codes[kBitLengthCount] = {};
  // The items themselves are Huffman-coded, with at most 15 bits per item symbol.
  LimitedCodeLengths(freqs, kBitLengthCount, kMaxCodeLength, bl);
  CanonicalCodes(bl, kBitLengthCount, codes);
  BitWriter scratch;
  BitWriter& w = writer ? *writer : scratch;
  // The count starts before alignment, so a real write includes the padding; the dry runs start on
  // an empty scratch writer and have none.
  uint64_t start = w.BitCount();
  w.Align();
  // A zero bit, then 1 when the items are deltas against the previous block's lengths.
  w.Put(0, 1);
  w.Put(keepOld ? 1 : 0, 1);
  // Writes the 20 item-code lengths in four bits each. Three or more zeros in a row go as 15 then
  // run-2 (3..17 zeros), and a true length of 15 is written as 15 then 0 to tell it apart.
  for (int i = 0; i < kBitLengthCount;) {
    if (bl[i] == 0) {
      int run = 0;
      while (i + run < kBitLengthCount && run < 17 && bl[i + run] == 0) ++run;
      if (run >= 3) {
        w.Put(15, 4);
        w.Put(run - 2, 4);
        i += run;
        continue;
      }
    }
    w.Put(bl[i], 4);
    if (bl[i] == 15) w.Put(0, 4);
    ++i;
  }
  // Then each item's code and its 0, 3 or 7 extra bits.
  for (const LengthItem& item : items) {
    w.Put(codes[item.symbol], bl[item.symbol]);
    w.Put(item.extra, kItemExtraBits[item.symbol]);
  }
  return w.BitCount() - start;
}

// ------------------------------------------------------------------------------------------
// Tokens and blocks

enum TokenKind : uint8_t { kLiteral, kSlotMatch, kOld, kRepeat, kShort, kFilter };

struct Token {
  TokenKind kind;
  uint8_t index;    // literal byte or old-distance index
  uint16_t length;
  uint32_t distance;  // for kFilter: the definition's index
};

// A symbol (0..403 over the four alphabets) followed by raw bits; kRawBits: the bits alone.
struct Record {
  uint16_t symbol;
  uint8_t bits;
  uint32_t value;
};

constexpr uint16_t kRawBits = 0xFFFF;
constexpr int kFilterSymbol = 257;

// ------------------------------------------------------------------------------------------
// The x86 filter

constexpr uint32_t kX86Limit = 0x3C000;

// Bitwise reflected CRC-32 with no final inversion. The standard CRC of the data is the result XOR
// 0xFFFFFFFF, and a returned register can be passed back to continue.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t reg = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= data[i];
    for (int k = 0; k < 8; ++k) reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// 57 bytes with a valid check byte (byte 0 is the XOR of the others) and the CRC-32 of the
// standard call-and-jump program: the last four bytes are solved for the CRC, the rest drawn
// again until the check byte holds.
std::vector<uint8_t> ForgeX86Program() {
  const uint32_t length = 57, crc = 0x3CD7E57E;
  // A fixed seed makes every run forge the same program.
  uint32_t seed = 12345;
  for (;;) {
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i + 4 < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      code[i] = static_cast<uint8_t>(seed >> 16);
    }
    // Running the 32 shift steps backwards from the wanted final register gives the state needed
    // before the last four bytes. XOR with the state after the first 53 bytes yields those bytes,
    // stored low byte first.
    uint32_t reg = crc ^ 0xFFFFFFFFu;
    for (int k = 0; k < 32; ++k) reg = reg & 0x80000000u ? ((reg ^ 0xEDB88320u) << 1) | 1 : reg << 1;
    const uint32_t word = reg ^ Crc32(code.data(), length - 4);
    for (int k = 0; k < 4; ++k) code[length - 4 + k] = static_cast<uint8_t>(word >> (8 * k));
    // Byte 0 is drawn like the rest, so the check only holds by chance, about once in 256 tries;
    // the seed runs on between tries.
    uint8_t check = 0;
    for (uint32_t i = 1; i < length; ++i) check ^= code[i];
    if (check == code[0]) return code;
  }
}

// Relative call and jump targets made absolute against their position in the entry.
void X86Forward(uint8_t* block, uint32_t size, uint32_t fileOffset) {
  if (size <= 4 || size >= kX86Limit) return;
  // No opcode is taken from the last four bytes, so each 4-byte operand read stays inside the
  // block.
  for (uint32_t i = 0; i < size - 4;) {
    const uint8_t b = block[i++];
    if (b != 0xE8 && b != 0xE9) continue;
    // offset is the operand's position in the entry. Example: a block at 0x1000 with E8 at index
    // 0x10 gives offset 0x1011, and relative 0x200 is stored as 0x1211.
    const uint32_t offset = i + fileOffset;
    uint32_t relative;
    std::memcpy(&relative, block + i, 4);
    uint32_t stored = relative;
    const uint32_t absolute = relative + offset;
    const uint32_t wrapped = relative - 0x1000000u;
    // Results below 0x1000000 become absolute. Otherwise, when relative - 0x1000000 is negative as
    // signed and adding offset makes it non-negative, that difference is stored. Anything else
    // stays as it was.
    if (absolute < 0x1000000u)
      stored = absolute;
    else if (static_cast<int32_t>(wrapped) < 0 && static_cast<int32_t>(wrapped + offset) >= 0)
      stored = wrapped;
    std::memcpy(block + i, &stored, 4);
    // Every operand after E8 or E9 is skipped whole, converted or not, so its bytes are never read
    // as opcodes.
    i += 4;
  }
}

// A 2-bit selector, then the value in 4, 8, 16 or 32 bits, the high half first. Example: 300 is
// selector 2, then 300 in 16 bits.
void PutNumber(BitWriter& w, uint32_t v) {
  if (v < 16) {
    w.Put(0, 2);
    w.Put(v, 4);
  } else if (v < 256) {
    w.Put(1, 2);
    w.Put(v, 8);
  } else if (v < 0x10000) {
    w.Put(2, 2);
    w.Put(v, 16);
  } else {
    w.Put(3, 2);
    w.Put(v >> 16, 16);
    w.Put(v & 0xFFFF, 16);
  }
}

// The definition of a run over a block starting `start` bytes after the definition: the first
// block of an entry defines filter 0 afresh with its code, later ones run it again.
std::vector<uint8_t> X86Definition(bool first, uint32_t start, uint32_t length, bool newLength) {
  // Forged once per process and reused by every first definition.
  static const std::vector<uint8_t> code = ForgeX86Program();
  BitWriter body;
  uint32_t flags = 0;
  if (first) {
    flags |= 0x80;
    PutNumber(body, 0);
  }
  PutNumber(body, start);
  // Set for an entry's first block and whenever the block length differs from the one last sent.
  if (newLength) {
    flags |= 0x20;
    PutNumber(body, length);
  }
  if (first) {
    PutNumber(body, static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) body.Put(b, 8);
  }
  const std::vector<uint8_t>& bytes = body.Bytes();
  std::vector<uint8_t> out;
  const size_t n = bytes.size();
  // The body size goes in the flag byte's low three bits: 1..6 bytes as n-1, up to 262 as 6 plus a
  // byte n-7, larger as 7 plus n in two bytes, high first. Example: a 62-byte body gives flags|6,
  // then 55.
  if (n <= 6) {
    out.push_back(static_cast<uint8_t>(flags | (n - 1)));
  } else if (n <= 262) {
    out.push_back(static_cast<uint8_t>(flags | 6));
    out.push_back(static_cast<uint8_t>(n - 7));
  } else {
    out.push_back(static_cast<uint8_t>(flags | 7));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

struct Stats {
  // Indexed by TokenKind, literals through short matches.
  uint64_t counts[5] = {};
  uint64_t lowRepeats = 0;
  uint64_t blocks = 0;
  uint64_t keepOldBlocks = 0;
};

class Encoder {
 public:
  Encoder(int blockSymbols, int maxChain, bool lazy)
      : blockSymbols_(blockSymbols), maxChain_(maxChain), lazy_(lazy),
        head_(1 << kHashBits, -1), head2_(1 << 16, -1), prev_(kChainSize, -1) {
    std::fill(oldLengths_, oldLengths_ + kCodeLengthCount, 0);
  }

  // Encodes buffer[start, end) of the data seen so far; buffer holds every earlier entry.
  // filterBlocks > 0: the entry's data has been through the x86 filter's forward transform in
  // blocks of that size, and each block gets its definition.
  std::vector<uint8_t> EncodeEntry(const std::vector<uint8_t>& buffer, size_t start, size_t end,
                                   size_t filterBlocks = 0) {
    BitWriter writer;
    // Stored positions are buffer offsets, which stay right across entries because buffer keeps
    // every earlier entry in place.
    data_ = buffer.data();
    size_ = end;
    std::vector<Token> tokens;
    size_t i = start;
    definitions_.clear();
    // Without filtering, nextBlock is end and no definition is ever emitted.
    size_t nextBlock = filterBlocks ? start : end;
    uint32_t lastLength = 0;
    // Positions before start were indexed by the previous entry.
    while (true) {
      tokens.clear();
      // Filter tokens count toward blockSymbols_ too. An empty entry still writes one block
      // holding only its end marker.
      while (i < end && tokens.size() < static_cast<size_t>(blockSymbols_)) {
        // A token is at most 260 bytes long, so the first token boundary less than 300 bytes
        // before a block's start still lies at or before it.
        if (nextBlock < end && nextBlock - i < 300) {
          // The last block can be shorter. Example: 70000 bytes in blocks of 0x8000 give blocks of
          // 32768, 32768 and 4464 bytes, and only the first and third send a length.
          const uint32_t length = static_cast<uint32_t>(std::min(filterBlocks, end - nextBlock));
          tokens.push_back({kFilter, 0, 0, static_cast<uint32_t>(definitions_.size())});
          // The start is the distance from the current position to the block, under 300.
          definitions_.push_back(X86Definition(nextBlock == start, static_cast<uint32_t>(nextBlock - i),
                                               length, length != lastLength || nextBlock == start));
          lastLength = length;
          nextBlock += filterBlocks;
          continue;
        }
        i = Step(i, tokens);
      }
      // Tells WriteBlock which end marker to write.
      bool last = i >= end;
      WriteBlock(writer, tokens, last);
      if (last) break;
    }
    return writer.Bytes();
  }

  Stats stats;

 private:
  static constexpr int kHashBits = 17;
  static constexpr size_t kChainSize = 2 * kWindowSize;

  // Reads bytes p..p+2: Insert checks that they lie before size_, and Find calls it only with at
  // least three bytes left.
  uint32_t Hash3(size_t p) const {
    uint32_t v = data_[p] | (data_[p + 1] << 8) | (data_[p + 2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  // Near the end only the tables whose bytes fit are updated.
  void Insert(size_t p) {
    if (p + 3 <= size_) {
      uint32_t h = Hash3(p);
      prev_[p % kChainSize] = head_[h];
      head_[h] = static_cast<int64_t>(p);
    }
    if (p + 2 <= size_) head2_[data_[p] | (data_[p + 1] << 8)] = static_cast<int64_t>(p);
  }

  // Compares eight bytes at a time. On a little-endian load, the lowest set bit of the XOR,
  // divided by eight, is the first differing byte.
  uint32_t CommonLength(size_t a, size_t b, uint32_t limit) const {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, data_ + a + n, 8);
      std::memcpy(&y, data_ + b + n, 8);
      if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) ++n;
    return n;
  }

  struct Choice {
    TokenKind kind = kLiteral;
    uint32_t length = 1;
    uint32_t distance = 0;
    int index = 0;
  };

  Choice Find(size_t i) const {
    Choice best;
    // A match covers at most 260 bytes, the most a slot match with a bonus of 2 can code.
    uint32_t left = static_cast<uint32_t>(std::min<size_t>(size_ - i, 260));
    uint32_t repLength = 0;
    int repIndex = -1;
    // Takes the longest match among the four old distances, capped at 257; a distance further back
    // than position 0 is skipped.
    for (int k = 0; k < 4; ++k) {
      uint32_t d = olds_[k];
      if (d && d <= i) {
        uint32_t n = CommonLength(i - d, i, std::min(left, kMaxOldLength));
        if (n > repLength) {
          repLength = n;
          repIndex = k;
        }
      }
    }
    uint32_t slotLength = 0, slotDistance = 0;
    if (left >= 3) {
      int64_t cand = head_[Hash3(i)];
      // Walks at most maxChain_ candidates, newest first; a farther-than-window one ends the walk,
      // as older ones lie farther still.
      for (int chain = maxChain_; cand >= 0 && chain > 0; --chain) {
        size_t d = i - static_cast<size_t>(cand);
        if (d == 0 || d > kMaxDistance) break;
        // A candidate that differs at the current best length can't beat it, so only those pass on
        // to a full compare.
        if (data_[cand + slotLength] == data_[i + slotLength] || slotLength == 0) {
          uint32_t bonus = LengthBonus(static_cast<uint32_t>(d));
          uint32_t n = std::min(CommonLength(cand, i, left), 258 + bonus);
          // A longer match must also reach 3 plus its bonus; one covering every remaining byte
          // ends the search.
          if (n >= 3 + bonus && n > slotLength) {
            slotLength = n;
            slotDistance = static_cast<uint32_t>(d);
            if (n >= left) break;
          }
        }
        int64_t next = prev_[cand % kChainSize];
        // Chain positions must strictly fall; a ring slot that was overwritten by a newer position
        // ends the walk.
        if (next >= cand) break;
        cand = next;
      }
    }
    // An old distance of at least two bytes wins unless the slot match is two or more bytes
    // longer. Example: old 5 beats slot 6, slot 7 beats old 5. Same length and distance as the
    // last match makes it a repeat.
    if (repLength >= 2 && repLength + 1 >= slotLength) {
      best.length = repLength;
      best.distance = olds_[repIndex];
      best.index = repIndex;
      best.kind = (repLength == lastLength_ && best.distance == lastDistance_) ? kRepeat : kOld;
    } else if (slotLength) {
      best.kind = kSlotMatch;
      best.length = slotLength;
      best.distance = slotDistance;
    } else if (left >= 2) {
      int64_t cand = head2_[data_[i] | (data_[i + 1] << 8)];
      if (cand >= 0 && i - static_cast<size_t>(cand) <= 256) {
        best.kind = kShort;
        best.length = 2;
        best.distance = static_cast<uint32_t>(i - static_cast<size_t>(cand));
      }
    }
    return best;
  }

  size_t Step(size_t i, std::vector<Token>& tokens) {
    Choice c = Find(i);
    // A short slot match is dropped for a literal when the match at the next byte is at least two
    // bytes longer; the next call finds that match again.
    if (lazy_ && c.kind == kSlotMatch && c.length < 32 && i + 1 < size_) {
      // i is indexed before searching i+1, so the loop below starts at 1.
      Insert(i);
      Choice next = Find(i + 1);
      if (next.length > c.length + 1) {
        tokens.push_back({kLiteral, data_[i], 1, 0});
        ++stats.counts[kLiteral];
        return i + 1;
      }
      for (uint32_t k = 1; k < c.length; ++k) Insert(i + k);
    } else {
      for (uint32_t k = 0; k < c.length; ++k) Insert(i + k);
    }
    ++stats.counts[c.kind];
    switch (c.kind) {
      case kLiteral:
        tokens.push_back({kLiteral, data_[i], 1, 0});
        break;
      case kRepeat:
        tokens.push_back({kRepeat, 0, static_cast<uint16_t>(c.length), c.distance});
        break;
      case kOld: {
        tokens.push_back({kOld, static_cast<uint8_t>(c.index), static_cast<uint16_t>(c.length),
                          c.distance});
        // The used old distance moves to the front, and those ahead of it slide down one place. A
        // repeat changes neither the list nor the last match.
        for (int k = c.index; k > 0; --k) olds_[k] = olds_[k - 1];
        olds_[0] = c.distance;
        lastDistance_ = c.distance;
        lastLength_ = c.length;
        break;
      }
      case kSlotMatch:
      case kShort:
        tokens.push_back({c.kind, 0, static_cast<uint16_t>(c.length), c.distance});
        // A new distance goes to the front and the oldest of the four drops out.
        olds_[3] = olds_[2];
        olds_[2] = olds_[1];
        olds_[1] = olds_[0];
        olds_[0] = c.distance;
        lastDistance_ = c.distance;
        lastLength_ = c.length;
        break;
      case kFilter:  // the matcher never chooses one
        break;
    }
    return i + c.length;
  }

  // Turns a block's tokens into symbols, then writes its table block and its symbols.
  void WriteBlock(BitWriter& writer, const std::vector<Token>& tokens, bool last) {
    records_.clear();
    // Low distance bits of each length-slot match that has them (-1: none), for the repeat.
    std::vector<int> lows(tokens.size(), -1);
    for (size_t t = 0; t < tokens.size(); ++t) {
      if (tokens[t].kind != kSlotMatch) continue;
      int slot = DistanceSlot(tokens[t].distance);
      // Slots from 10 on have at least four extra bits, so each of those matches has a low nibble.
      if (slot >= kFirstLowCodedSlot)
        lows[t] = static_cast<int>((tokens[t].distance - 1 - gDistanceBase[slot]) & 15);
    }
    // prevLow starts at 0 in every block, so a first nibble of 0 can already begin a repeat.
    uint32_t prevLow = 0;
    int lowRepeat = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
      const Token& tok = tokens[t];
      switch (tok.kind) {
        case kLiteral:
          records_.push_back({tok.index, 0, 0});
          break;
        case kFilter:
          records_.push_back({kFilterSymbol, 0, 0});
          // The definition follows its symbol as raw bytes, eight bits each, with no Huffman code.
          for (uint8_t b : definitions_[tok.distance]) records_.push_back({kRawBits, 8, b});
          break;
        case kRepeat:
          records_.push_back({kRepeatLast, 0, 0});
          break;
        case kOld: {
          records_.push_back({static_cast<uint16_t>(kOldDistance + tok.index), 0, 0});
          // Example: length 10 gives value 8, slot 8, symbol 384 with one extra bit 0.
          uint32_t value = tok.length - 2;
          int slot = gLengthSlotOf[value];
          records_.push_back({static_cast<uint16_t>(kLengthFirst + slot), kLengthExtra[slot],
                              value - kLengthBase[slot]});
          break;
        }
        case kShort: {
          // Takes the largest slot whose base is at most distance-1. Example: distance 20 gives
          // 19, slot 3 (base 16), symbol 266 with four extra bits of value 3.
          int index = 7;
          while (kShortBase[index] > tok.distance - 1) --index;
          records_.push_back({static_cast<uint16_t>(kShortDistance + index), kShortExtra[index],
                              tok.distance - 1 - kShortBase[index]});
          break;
        }
        case kSlotMatch: {
          // Example: length 10 at distance 5000 has no bonus and gives value 7, symbol 278 with no
          // extra bits. Distance 5000 falls in slot 24 with extra 903: symbol 323, then 56 in
          // seven bits, then low nibble 7.
          uint32_t value = tok.length - LengthBonus(tok.distance) - 3;
          int lslot = gLengthSlotOf[value];
          records_.push_back({static_cast<uint16_t>(kLengthSlot + lslot), kLengthExtra[lslot],
                              value - kLengthBase[lslot]});
          int slot = DistanceSlot(tok.distance);
          uint32_t extra = tok.distance - 1 - gDistanceBase[slot];
          int bits = gDistanceExtra[slot];
          if (slot < kFirstLowCodedSlot) {
            records_.push_back({static_cast<uint16_t>(kDistanceFirst + slot),
                                static_cast<uint8_t>(bits), extra});
            break;
          }
          records_.push_back({static_cast<uint16_t>(kDistanceFirst + slot),
                              static_cast<uint8_t>(bits - 4), extra >> 4});
          uint32_t low = extra & 15;
          if (lowRepeat > 0) {
            --lowRepeat;  // the next lows were checked when the repeat began
          } else if (low == prevLow && NextLowsEqual(lows, t + 1, low)) {
            records_.push_back({static_cast<uint16_t>(kLowFirst + kLowRepeat), 0, 0});
            lowRepeat = 15;
            ++stats.lowRepeats;
          } else {
            records_.push_back({static_cast<uint16_t>(kLowFirst + low), 0, 0});
            prevLow = low;
          }
          break;
        }
      }
    }
    // End of block with new tables, or the end of the data (next solid entry: new tables).
    records_.push_back({kEndOfBlock, static_cast<uint8_t>(last ? 2 : 1), 1});

    uint32_t freqs[kCodeLengthCount] = {};
    for (const Record& r : records_)
      if (r.symbol != kRawBits) ++freqs[r.symbol];
    uint8_t lengths[kCodeLengthCount];
    // Each alphabet gets its own length-limited code, at most 15 bits, and its own canonical
    // codes.
    LimitedCodeLengths(freqs, kMainCount, kMaxCodeLength, lengths);
    LimitedCodeLengths(freqs + kDistanceFirst, kDistanceCount, kMaxCodeLength,
                       lengths + kDistanceFirst);
    LimitedCodeLengths(freqs + kLowFirst, kLowCount, kMaxCodeLength, lengths + kLowFirst);
    LimitedCodeLengths(freqs + kLengthFirst, kLengthCount, kMaxCodeLength, lengths + kLengthFirst);
    uint32_t codes[kCodeLengthCount] = {};
    CanonicalCodes(lengths, kMainCount, codes);
    CanonicalCodes(lengths + kDistanceFirst, kDistanceCount, codes + kDistanceFirst);
    CanonicalCodes(lengths + kLowFirst, kLowCount, codes + kLowFirst);
    CanonicalCodes(lengths + kLengthFirst, kLengthCount, codes + kLengthFirst);

    // Both table forms are sized by dry runs and the smaller one is written; a tie goes to the
    // plain form.
    std::vector<LengthItem> plain = MakeLengthItems(lengths, oldLengths_, false);
    std::vector<LengthItem> delta = MakeLengthItems(lengths, oldLengths_, true);
    bool keepOld = WriteTableBlock(nullptr, delta, true) < WriteTableBlock(nullptr, plain, false);
    WriteTableBlock(&writer, keepOld ? delta : plain, keepOld);
    // These lengths are the base for the next block's deltas, across entries as well.
    std::copy(lengths, lengths + kCodeLengthCount, oldLengths_);
    ++stats.blocks;
    if (keepOld) ++stats.keepOldBlocks;

    // Each symbol's code comes first, then its raw bits; kRawBits records give only the bits.
    for (const Record& r : records_) {
      if (r.symbol != kRawBits) writer.Put(codes[r.symbol], lengths[r.symbol]);
      writer.Put(r.value, r.bits);
    }
  }

  // Skips tokens with no nibble; also true when the block ends before fifteen more.
  static bool NextLowsEqual(const std::vector<int>& lows, size_t from, int low) {
    int needed = 15;
    for (size_t t = from; t < lows.size() && needed > 0; ++t) {
      if (lows[t] < 0) continue;
      if (lows[t] != low) return false;
      --needed;
    }
    return true;
  }

  int blockSymbols_;
  int maxChain_;
  bool lazy_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<int64_t> head_;
  std::vector<int64_t> head2_;
  std::vector<int64_t> prev_;
  // Last four distances used, newest first; 0 marks an unused place, which Find skips.
  uint32_t olds_[4] = {0, 0, 0, 0};
  uint32_t lastDistance_ = 0;
  uint32_t lastLength_ = 0;
  // Code lengths of the previous block, the base for delta tables.
  uint8_t oldLengths_[kCodeLengthCount];
  std::vector<Record> records_;
  // Filter definitions of the current entry, indexed by a kFilter token's distance field.
  std::vector<std::vector<uint8_t>> definitions_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: lz29_encode [--block-symbols N] [--chain N] [--no-lazy] [--x86 N] [--stats] "
               "IN OUT [IN OUT ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int blockSymbols = 0x10000;
  int chain = 32;
  bool lazy = true;
  bool printStats = false;
  int x86Blocks = 0;
  std::vector<const char*> files;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    // Numeric options need a following argument; atoi turns non-numeric text into 0, which the
    // range check refuses.
    if ((arg == "--block-symbols" || arg == "--chain" || arg == "--x86") && a + 1 < argc) {
      int value = std::atoi(argv[++a]);
      // --x86 refuses kX86Limit or more, as X86Forward would leave such blocks unchanged.
      if (value < 1 || (arg == "--x86" && value >= static_cast<int>(kX86Limit))) return Usage();
      (arg == "--chain" ? chain : arg == "--x86" ? x86Blocks : blockSymbols) = value;
    } else if (arg == "--no-lazy") {
      lazy = false;
    } else if (arg == "--stats") {
      printStats = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(argv[a]);
    }
  }
  // Usage errors exit with 2, and unreadable or unwritable files with 1; pairs handled before a
  // failure are already written.
  if (files.empty() || files.size() % 2) return Usage();
  BuildSlotTables();

  Encoder encoder(blockSymbols, chain, lazy);
  // Every entry of the chain stays in one buffer: later entries match into earlier ones. The
  // eight zero bytes at the end let word compares read past the last byte.
  std::vector<uint8_t> buffer;
  for (size_t f = 0; f < files.size(); f += 2) {
    size_t start = buffer.size();
    std::vector<uint8_t> input;
    if (!ReadWhole(files[f], input)) {
      std::fprintf(stderr, "lz29_encode: cannot read %s\n", files[f]);
      return 1;
    }
    // The filter runs on the input before it joins the buffer, so later entries match against
    // filtered bytes; `at` counts from the entry's own start.
    for (size_t at = 0; x86Blocks && at < input.size(); at += static_cast<size_t>(x86Blocks)) {
      const size_t n = std::min(static_cast<size_t>(x86Blocks), input.size() - at);
      X86Forward(input.data() + at, static_cast<uint32_t>(n), static_cast<uint32_t>(at));
    }
    buffer.insert(buffer.end(), input.begin(), input.end());
    size_t end = buffer.size();
    buffer.resize(end + 8);
    std::vector<uint8_t> packed = encoder.EncodeEntry(buffer, start, end, static_cast<size_t>(x86Blocks));
    // The padding is dropped again so the next entry follows directly.
    buffer.resize(end);
    if (!WriteWhole(files[f + 1], packed)) {
      std::fprintf(stderr, "lz29_encode: cannot write %s\n", files[f + 1]);
      return 1;
    }
    if (printStats)
      std::fprintf(stderr, "%s: %zu -> %zu\n", files[f], end - start, packed.size());
  }
  if (printStats) {
    const Stats& s = encoder.stats;
    std::fprintf(stderr,
                 "literals %llu matches %llu old %llu repeat %llu short %llu low-repeat %llu "
                 "blocks %llu keep-old %llu\n",
                 static_cast<unsigned long long>(s.counts[kLiteral]),
                 static_cast<unsigned long long>(s.counts[kSlotMatch]),
                 static_cast<unsigned long long>(s.counts[kOld]),
                 static_cast<unsigned long long>(s.counts[kRepeat]),
                 static_cast<unsigned long long>(s.counts[kShort]),
                 static_cast<unsigned long long>(s.lowRepeats),
                 static_cast<unsigned long long>(s.blocks),
                 static_cast<unsigned long long>(s.keepOldBlocks));
  }
  return 0;
}
