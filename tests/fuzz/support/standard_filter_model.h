// The seven standard filters written plainly from the format's rules, over a copy of filter memory:
// what a run leaves in memory (the output and the header fields a filter writes) and the output
// block that the machine then takes from the header. Nothing of the product's filter code is used,
// so a fault in a standard filter shows as a difference.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace filtermodel {

constexpr uint32_t kMemorySize = 0x40000;
constexpr uint32_t kHeader = 0x3C000;
constexpr uint32_t kOutputSizeField = kHeader + 0x1C;
constexpr uint32_t kOutputPositionField = kHeader + 0x20;

class Memory {
public:
  // The whole filter memory: 0x40000 bytes and the four after them.
  explicit Memory(std::vector<uint8_t>& bytes) : m_(bytes) {}

  uint8_t& At(int64_t address) { return m_[size_t(address)]; }

  // Whether an address lies inside filter memory; outside it the rules give a run no meaning.
  static bool Inside(int64_t address) { return address >= 0 && address < kMemorySize; }

  uint32_t Get32(uint32_t address) const
  {
    return uint32_t(m_[address]) | uint32_t(m_[address + 1]) << 8 | uint32_t(m_[address + 2]) << 16 |
           uint32_t(m_[address + 3]) << 24;
  }

  void Put32(uint32_t address, uint32_t value)
  {
    for (int i = 0; i < 4; i++)
      m_[address + i] = uint8_t(value >> (8 * i));
  }

private:
  std::vector<uint8_t>& m_;
};

// Addresses that call and jump operands are made relative to: in place, from the byte after each
// E8 (or E9) opcode up to four bytes before the end.
inline void X86(Memory& m, const uint32_t* r, bool jumps)
{
  const uint32_t size = r[4];
  if (size <= 4 || size >= 0x3C000)
    return;
  for (uint32_t i = 0; i < size - 4;) {
    const uint8_t opcode = m.At(i++);
    if (opcode != 0xE8 && !(jumps && opcode == 0xE9))
      continue;
    const uint32_t offset = i + r[6];
    const int32_t address = int32_t(m.Get32(i));
    if (address < 0) {
      if (int32_t(uint32_t(address) + offset) >= 0)
        m.Put32(i, uint32_t(address) + 0x1000000);
    } else if (address < 0x1000000) {
      m.Put32(i, uint32_t(address) - offset);
    }
    i += 4;
  }
}

inline uint32_t Bits(Memory& m, uint32_t bundle, uint32_t bit, uint32_t width)
{
  return (m.Get32(bundle + bit / 8) >> (bit % 8)) & ((1u << width) - 1);
}

inline void SetBits(Memory& m, uint32_t bundle, uint32_t bit, uint32_t width, uint32_t value)
{
  const uint32_t at = bundle + bit / 8;
  const uint32_t mask = ((1u << width) - 1) << (bit % 8);
  m.Put32(at, (m.Get32(at) & ~mask) | ((value << (bit % 8)) & mask));
}

// Branch targets in 16-byte bundles: in each slot that the template allows, a branch (opcode 5)
// has its 20-bit target made relative to the bundle's number.
inline void Ia64(Memory& m, const uint32_t* r)
{
  static const uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  const uint32_t size = r[4];
  if (size <= 21 || size >= 0x3C000)
    return;
  uint32_t number = r[6] >> 4;
  for (uint32_t at = 0; at < size - 21; at += 16, number++) {
    const uint32_t kind = m.At(at) & 0x1F;
    if (kind < 0x10)
      continue;
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(kSlots[kind - 0x10] >> slot & 1))
        continue;
      const uint32_t start = 41 * slot + 5;
      if (Bits(m, at, start + 37, 4) == 5)
        SetBits(m, at, start + 13, 20, (Bits(m, at, start + 13, 20) - number) & 0xFFFFF);
    }
  }
}

// The channels of the input, one after the other, spread over every R0-th output byte.
inline void Delta(Memory& m, const uint32_t* r)
{
  const int64_t size = int32_t(r[4]);
  const int64_t channels = r[0];
  int64_t from = 0;
  for (int64_t c = 0; c < channels && c < size; c++) {
    uint8_t last = 0;
    for (int64_t to = size + c; to < 2 * size; to += channels) {
      last = uint8_t(last - m.At(from++));
      m.At(to) = last;
    }
  }
}

// Three colour channels predicted from the left, the above and the above-left byte (the above
// byte R0 - 3 bytes back), then the green byte of each triple from R1 on added to its neighbours.
// False when a byte read or written lies outside filter memory.
inline bool Rgb24(Memory& m, const uint32_t* r)
{
  const int64_t size = int32_t(r[4]);
  const int64_t width = int32_t(r[0] - 3);
  const int64_t out = size;
  int64_t from = 0;
  for (int64_t c = 0; c < 3; c++) {
    int last = 0;
    for (int64_t i = c; i < size; i += 3) {
      int predicted = last;
      const int64_t up = i - width;
      if (up >= 3) {
        if (!Memory::Inside(out + up))
          return false;
        const int above = m.At(out + up);
        const int aboveLeft = m.At(out + up - 3);
        const int guess = last + above - aboveLeft;
        const int toLeft = std::abs(guess - last), toAbove = std::abs(guess - above);
        const int toAboveLeft = std::abs(guess - aboveLeft);
        predicted = toLeft <= toAbove && toLeft <= toAboveLeft ? last : toAbove <= toAboveLeft ? above : aboveLeft;
      }
      last = uint8_t(predicted - m.At(from++));
      m.At(out + i) = uint8_t(last);
    }
  }
  for (int64_t i = int32_t(r[1]); i < size - 2; i += 3) {
    if (!Memory::Inside(out + i))
      return false;
    const uint8_t green = m.At(out + i + 1);
    m.At(out + i) = uint8_t(m.At(out + i) + green);
    m.At(out + i + 2) = uint8_t(m.At(out + i + 2) + green);
  }
  return true;
}

// Each channel predicted from its last byte and its last three deltas with weights that adapt to
// whichever of seven predictions erred least over the last 32 samples.
inline void Audio(Memory& m, const uint32_t* r)
{
  const int64_t size = int32_t(r[4]);
  const int64_t channels = r[0];
  int64_t from = 0;
  for (int64_t c = 0; c < channels && c < size; c++) {
    int lastByte = 0, lastDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {};
    uint32_t n = 0;
    for (int64_t i = c; i < size; i += channels, n++) {
      d3 = d2;
      d2 = lastDelta - d1;
      d1 = lastDelta;
      const uint32_t sum = 8u * uint32_t(lastByte) + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
      const uint8_t predicted = uint8_t(sum >> 3);
      const uint8_t sample = m.At(from++);
      const uint8_t value = uint8_t(predicted - sample);
      m.At(size + i) = value;
      lastDelta = int8_t(uint8_t(value - lastByte));
      lastByte = value;
      const int d = int8_t(sample) * 8;
      const int tries[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
      for (int k = 0; k < 7; k++)
        errors[k] += uint32_t(std::abs(tries[k]));
      if (n % 32 != 0)
        continue;
      int best = 0;
      for (int k = 1; k < 7; k++)
        if (errors[k] < errors[best])
          best = k;
      for (uint32_t& e : errors)
        e = 0;
      int* weights[3] = {&k1, &k2, &k3};
      if (best == 0)
        continue;
      int& weight = *weights[(best - 1) / 2];
      if (best % 2 == 1 && weight >= -16)
        weight--;
      else if (best % 2 == 0 && weight < 16)
        weight++;
    }
  }
}

// Escaped text: 2 followed by a byte other than 2 stands for that byte minus 32, 2 2 for 2.
inline void TextUnescape(Memory& m, const uint32_t* r)
{
  const int64_t size = int32_t(r[4]);
  int64_t from = 0, to = size;
  while (from < size) {
    uint8_t b = m.At(from++);
    if (b == 2) {
      b = m.At(from++);
      if (b != 2)
        b = uint8_t(b - 32);
    }
    m.At(to++) = b;
  }
  m.Put32(kOutputSizeField, uint32_t(to - size));
  m.Put32(kOutputPositionField, r[4]);
}

// Runs the filter of the given kind (1 to 7) over memory with registers R0 to R6. False when the
// registers take it outside filter memory, where the rules give it no meaning.
inline bool Run(std::vector<uint8_t>& bytes, uint32_t kind, const uint32_t* r)
{
  Memory m(bytes);
  // Kinds 4 to 6 name the memory after the block as their output even when they then compute
  // nothing; kinds 4 to 7 take the size as signed, and a negative one computes nothing.
  if (kind >= 4 && kind <= 6)
    m.Put32(kOutputPositionField, r[4]);
  if (kind >= 4 && (int32_t(r[4]) >= 0x1E000 || int32_t(r[4]) < 0))
    return true;
  switch (kind) {
  case 1:
  case 2:
    X86(m, r, kind == 2);
    return true;
  case 3:
    Ia64(m, r);
    return true;
  case 4:
    return Rgb24(m, r);
  case 5:
    Audio(m, r);
    return true;
  case 6:
    Delta(m, r);
    return true;
  case 7:
    TextUnescape(m, r);
    return true;
  default:
    return true;
  }
}

// The output block that the header describes after a run: its position and size, both masked to
// filter memory, and an empty block at 0 when it would reach past it.
struct Block {
  uint32_t Position;
  uint32_t Size;
};

inline Block OutputBlock(std::vector<uint8_t>& bytes)
{
  Memory m(bytes);
  const uint32_t size = m.Get32(kOutputSizeField) & (kMemorySize - 1);
  const uint32_t position = m.Get32(kOutputPositionField) & (kMemorySize - 1);
  if (position + size >= kMemorySize)
    return {0, 0};
  return {position, size};
}

}  // namespace filtermodel
