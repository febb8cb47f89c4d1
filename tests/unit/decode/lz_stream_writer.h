// Test-side writer of version-29 LZ streams, written from the format's description alone: a
// most-significant-bit-first bit writer, canonical codes from code lengths, the table block and
// one call per kind of symbol. It also keeps the bytes a correct decoder must produce.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace lztest {

constexpr uint32_t kWindow = 0x400000;
constexpr int kMain = 299, kDistance = 60, kLow = 17, kLength = 28, kAll = 404;

// The format's tables, as the format gives them.
constexpr uint32_t kLengthBase[28] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint32_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint32_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  uint32_t Base[60];
  uint32_t Bits[60];
  DistanceSlots()
  {
    const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t base = 0;
    int slot = 0;
    for (uint32_t bits = 0; bits < 19; bits++)
      for (int i = 0; i < counts[bits]; i++, slot++) {
        Base[slot] = base;
        Bits[slot] = bits;
        base += 1u << bits;
      }
  }
};
inline const DistanceSlots& Slots()
{
  static const DistanceSlots slots;
  return slots;
}

class BitWriter {
public:
  void Put(uint32_t value, int bits)
  {
    for (int i = bits - 1; i >= 0; i--) {
      if (count_ % 8 == 0)
        bytes_.push_back(0);
      if (value >> i & 1)
        bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      count_++;
    }
  }
  void AlignToByte()
  {
    while (count_ % 8)
      Put(0, 1);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t BitCount() const { return count_; }

private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// Canonical codes: by length, then by symbol value within a length.
struct Code {
  uint32_t Bits = 0;
  int Length = 0;
};
inline std::vector<Code> CanonicalCodes(const uint8_t* lengths, int count)
{
  std::vector<Code> codes(count);
  uint32_t next = 0;
  for (int length = 1; length <= 15; length++) {
    for (int s = 0; s < count; s++)
      if (lengths[s] == length)
        codes[s] = {next++, length};
    next <<= 1;
  }
  return codes;
}

// The code lengths of one LZ block: the four alphabets side by side, 404 in all.
struct Lengths {
  uint8_t All[kAll] = {};
  uint8_t* Main() { return All; }
  uint8_t* Distance() { return All + kMain; }
  uint8_t* Low() { return All + kMain + kDistance; }
  uint8_t* Length() { return All + kMain + kDistance + kLow; }

  // Every symbol coded with the same number of bits per alphabet: any token can be written.
  static Lengths Flat()
  {
    Lengths l;
    std::memset(l.Main(), 9, kMain);
    std::memset(l.Distance(), 6, kDistance);
    std::memset(l.Low(), 5, kLow);
    std::memset(l.Length(), 5, kLength);
    return l;
  }
};

// One item of the 404-length list as written: a bit-length symbol and its extra bits.
struct LengthItem {
  uint32_t Symbol;
  uint32_t Extra = 0;
};

class LzStreamWriter {
public:
  // A table block at the current position: aligned to a byte, two flag bits, the 20 bit lengths
  // (every bit-length symbol 5 bits long) and the 404 lengths, as deltas when keepOld is set.
  void Tables(const Lengths& lengths, bool keepOld = false)
  {
    std::vector<LengthItem> items;
    for (int i = 0; i < kAll; i++)
      items.push_back({uint32_t((lengths.All[i] - (keepOld ? old_[i] : 0)) & 15)});
    RawTables(items, keepOld);
    SetCodes(lengths);
  }

  // A table block from explicit bit-length items, for runs and damaged lists. The codes in force
  // afterwards are not updated: set them with SetCodes when tokens follow.
  void RawTables(const std::vector<LengthItem>& items, bool keepOld, const uint8_t* bitLengths = nullptr)
  {
    uint8_t flat[20];
    std::memset(flat, 5, sizeof flat);
    if (!bitLengths)
      bitLengths = flat;
    bits_.AlignToByte();
    bits_.Put(0, 1);
    bits_.Put(keepOld ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) {
      bits_.Put(bitLengths[i], 4);
      if (bitLengths[i] == 15)
        bits_.Put(0, 4);
    }
    const std::vector<Code> codes = CanonicalCodes(bitLengths, 20);
    for (const LengthItem& item : items) {
      bits_.Put(codes[item.Symbol].Bits, codes[item.Symbol].Length);
      if (item.Symbol == 16 || item.Symbol == 18)
        bits_.Put(item.Extra, 3);
      else if (item.Symbol == 17 || item.Symbol == 19)
        bits_.Put(item.Extra, 7);
    }
  }

  void SetCodes(const Lengths& lengths)
  {
    Lengths copy = lengths;
    std::memcpy(old_, lengths.All, kAll);
    main_ = CanonicalCodes(copy.Main(), kMain);
    distance_ = CanonicalCodes(copy.Distance(), kDistance);
    low_ = CanonicalCodes(copy.Low(), kLow);
    length_ = CanonicalCodes(copy.Length(), kLength);
    lowRepeat_ = 0;
    prevLow_ = 0;
  }

  void Literal(uint8_t b)
  {
    Symbol(main_, b);
    expected_.push_back(b);
  }
  void Literals(const char* text)
  {
    for (; *text; text++)
      Literal(uint8_t(*text));
  }

  // A length-slot match; length includes the bonus that the distance earns.
  void Match(uint32_t length, uint32_t distance, bool lowRepeat = false)
  {
    const uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    const uint32_t stored = length - bonus - 3;
    int lslot = 27;
    while (kLengthBase[lslot] > stored)
      lslot--;
    ASSERT_LT(stored - kLengthBase[lslot], 1u << kLengthBits[lslot]) << "length " << length;
    Symbol(main_, 271 + lslot);
    bits_.Put(stored - kLengthBase[lslot], int(kLengthBits[lslot]));
    int dslot = 59;
    while (Slots().Base[dslot] > distance - 1)
      dslot--;
    const uint32_t extra = distance - 1 - Slots().Base[dslot];
    const uint32_t b = Slots().Bits[dslot];
    if (b > 0 && dslot <= 9) {
      Symbol(distance_, dslot);
      bits_.Put(extra, int(b));
    } else if (b > 0) {
      Symbol(distance_, dslot);
      if (b > 4)
        bits_.Put(extra >> 4, int(b - 4));
      if (lowRepeat_ > 0) {
        ASSERT_EQ(prevLow_, extra & 15) << "a repeated low part must match";
        lowRepeat_--;
      } else if (lowRepeat) {
        ASSERT_EQ(prevLow_, extra & 15) << "a repeated low part must match";
        Symbol(low_, 16);
        lowRepeat_ = 15;
      } else {
        Symbol(low_, extra & 15);
        prevLow_ = extra & 15;
      }
    } else {
      Symbol(distance_, dslot);
    }
    PushDistance(distance);
    last_ = {length, distance};
    Copy(length, distance);
  }

  void OldDistance(int k, uint32_t length)
  {
    const uint32_t distance = olds_[k];
    for (int j = k; j > 0; j--)
      olds_[j] = olds_[j - 1];
    olds_[0] = distance;
    Symbol(main_, 259 + k);
    const uint32_t stored = length - 2;
    int lslot = 27;
    while (kLengthBase[lslot] > stored)
      lslot--;
    Symbol(length_, lslot);
    bits_.Put(stored - kLengthBase[lslot], int(kLengthBits[lslot]));
    last_ = {length, distance};
    Copy(length, distance);
  }

  void ShortDistance(uint32_t distance)
  {
    int i = 7;
    while (kShortBase[i] > distance - 1)
      i--;
    Symbol(main_, 263 + i);
    bits_.Put(distance - 1 - kShortBase[i], int(kShortBits[i]));
    PushDistance(distance);
    last_ = {2, distance};
    Copy(2, distance);
  }

  void RepeatLast()
  {
    Symbol(main_, 258);
    if (last_.Length)
      Copy(last_.Length, last_.Distance);
  }

  // A filter definition: its symbol, then the definition's bytes (flags, length, body), 8 bits
  // each. What the filter makes of the output is for the caller to know.
  void FilterDefinition(const std::vector<uint8_t>& bytes)
  {
    Symbol(main_, 257);
    for (uint8_t b : bytes)
      bits_.Put(b, 8);
  }

  // End of block with new tables following.
  void NewBlock(const Lengths& lengths, bool keepOld = false)
  {
    Symbol(main_, 256);
    bits_.Put(1, 1);
    Tables(lengths, keepOld);
  }

  // End of the entry's data; nextNeedsTables sets the bit that makes a solid successor start
  // with a table block.
  void EndOfData(bool nextNeedsTables = false)
  {
    Symbol(main_, 256);
    bits_.Put(0, 1);
    bits_.Put(nextNeedsTables ? 1 : 0, 1);
  }

  // A solid successor: a new packed stream, same history and old distances.
  void NextEntry()
  {
    bits_ = BitWriter();
    history_.insert(history_.end(), expected_.begin(), expected_.end());
    expected_.clear();
  }

  void Put(uint32_t value, int bits) { bits_.Put(value, bits); }
  void Symbol(const std::vector<Code>& codes, uint32_t s)
  {
    ASSERT_LT(s, codes.size());
    ASSERT_NE(0, codes[s].Length) << "symbol " << s << " has no code";
    bits_.Put(codes[s].Bits, codes[s].Length);
  }
  const std::vector<Code>& MainCodes() const { return main_; }

  // The packed bytes, padded so that the stream's last bits sit in a whole byte.
  std::vector<uint8_t> Packed() const { return bits_.Bytes(); }
  const std::vector<uint8_t>& Expected() const { return expected_; }
  const uint32_t* Olds() const { return olds_; }

private:
  struct Last {
    uint32_t Length = 0;
    uint32_t Distance = 0;
  };

  void PushDistance(uint32_t distance)
  {
    olds_[3] = olds_[2];
    olds_[2] = olds_[1];
    olds_[1] = olds_[0];
    olds_[0] = distance;
  }

  // The copy rule over everything decoded so far (earlier solid entries included); the window
  // starts zeroed, so reaching before the first byte gives zeros.
  uint8_t At(size_t back) const
  {
    const size_t total = history_.size() + expected_.size();
    if (back > total)
      return 0;
    const size_t i = total - back;
    return i < history_.size() ? history_[i] : expected_[i - history_.size()];
  }
  void Copy(uint32_t length, uint32_t distance)
  {
    for (uint32_t i = 0; i < length; i++)
      expected_.push_back(distance % kWindow == 0 ? At(kWindow) : At(distance));
  }

  BitWriter bits_;
  uint8_t old_[kAll] = {};
  std::vector<Code> main_, distance_, low_, length_;
  uint32_t olds_[4] = {};
  Last last_;
  uint32_t lowRepeat_ = 0;
  uint32_t prevLow_ = 0;
  std::vector<uint8_t> history_;
  std::vector<uint8_t> expected_;
};

} // namespace lztest
