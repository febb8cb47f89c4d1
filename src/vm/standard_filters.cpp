#include "vm/standard_filters.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "vm/filter_machine.h"

const uint8_t gBundleSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

uint32_t ReadBitField(const uint8_t* data, uint32_t bitPosition, uint32_t width)
{
  return (LoadLe32(data + bitPosition / 8) >> (bitPosition & 7)) & ((1u << width) - 1);
}

void WriteBitField(uint8_t* data, uint32_t value, uint32_t bitPosition, uint32_t width)
{
  uint8_t* const at = data + bitPosition / 8;
  const uint32_t shift = bitPosition & 7;
  const uint32_t mask = ((1u << width) - 1) << shift;
  StoreLe32(at, (LoadLe32(at) & ~mask) | ((value << shift) & mask));
}

namespace {

// Kinds 4 to 7 write their output after the block, so the block may fill half the room below
// the global area; kinds 1 to 3 work in place.
constexpr uint32_t InPlaceLimit = GlobalAreaAddress;
constexpr uint32_t HalfLimit = GlobalAreaAddress / 2;

#if defined(__i386__) || defined(__x86_64__)
// The x86 filter's scan, sixteen bytes at a time with SSE2: copies from `from` to `to` the
// stretch that holds no opcode and answers its length, stopping at the first opcode or while
// sixteen or fewer of the n bytes are left (at least one, so the caller's position stays short
// of n). Bytes past the stretch, up to sixteen, may be copied too. Every x86-64 processor has
// SSE2; a 32-bit one is asked.
__attribute__((target("sse2"))) uint32_t CopyPlainBytes(uint8_t* to, const uint8_t* from, uint32_t n, bool jumps)
{
  const __m128i pattern = _mm_set1_epi8(char(0xE8));
  const __m128i careBits = _mm_set1_epi8(char(jumps ? 0xFE : 0xFF));
  uint32_t i = 0;
  for (; i + 16 < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    const uint32_t found = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, careBits), pattern)));
    if (found != 0)
      return i + uint32_t(__builtin_ctz(found));
  }
  return i;
}

bool HasSse2()
{
#ifdef __SSE2__
  return true;
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
#endif
}
#else
uint32_t CopyPlainBytes(uint8_t*, const uint8_t*, uint32_t, bool) { return 0; }
bool HasSse2() { return false; }
#endif

// Relative call (and jump) addresses were made absolute by the packer: turn them back, an
// address of up to 16 MB against the byte's position in the whole output. The block is read from
// source and written to memory, which may be the same place.
void X86Calls(uint8_t* memory, const uint8_t* source, uint32_t size, uint32_t fileOffset, bool jumps)
{
  constexpr uint32_t FileSize = 0x1000000;
  constexpr uint32_t Ones = 0x01010101u;
  constexpr uint32_t Highs = 0x80808080u;
  if (size <= 4 || size >= InPlaceLimit) {
    if (source != memory)
      std::memcpy(memory, source, size);
    return;
  }
  const uint8_t second = jumps ? 0xE9 : 0xE8;
  // A byte is an opcode when it equals 0xE8 in every bit but (for jumps too) the lowest.
  const uint32_t pattern = 0xE8 * Ones;
  const uint32_t careBits = jumps ? 0xFE * Ones : 0xFF * Ones;
  const uint32_t limit = size - 4;
  const bool sse2 = HasSse2();
  // Without SSE2 the copy on its own and the scan in place cost less than one pass doing both.
  if (!sse2 && source != memory) {
    std::memcpy(memory, source, size);
    source = memory;
  }
  uint32_t i = 0;
  while (i < limit) {
    if (sse2)
      i += CopyPlainBytes(memory + i, source + i, limit - i, jumps);
    // Most bytes are no opcode: eight at a time are passed over while none is one. The words are
    // 32 bits wide, which the 32-bit build handles in single registers. The lowest zero byte of x
    // is found exactly (a borrow only marks bytes above it).
    if (i + 8 <= limit) {
      uint32_t low, high;
      std::memcpy(&low, source + i, sizeof low);
      std::memcpy(&high, source + i + 4, sizeof high);
      std::memcpy(memory + i, &low, sizeof low);
      std::memcpy(memory + i + 4, &high, sizeof high);
      const uint32_t x = (low ^ pattern) & careBits;
      const uint32_t y = (high ^ pattern) & careBits;
      const uint32_t foundLow = (x - Ones) & ~x & Highs;
      const uint32_t foundHigh = (y - Ones) & ~y & Highs;
      if ((foundLow | foundHigh) == 0) {
        i += 8;
        continue;
      }
      i += foundLow ? uint32_t(__builtin_ctz(foundLow)) >> 3 : 4 + (uint32_t(__builtin_ctz(foundHigh)) >> 3);
    }
    const uint8_t b = source[i];
    memory[i++] = b;
    if (b != 0xE8 && b != second)
      continue;
    const uint32_t offset = i + fileOffset;
    uint32_t address = LoadLe32(source + i);
    // Sums in unsigned arithmetic, tested after the signed cast.
    if (int32_t(address) < 0) {
      if (int32_t(address + offset) >= 0)
        address += FileSize;
    } else if (address < FileSize) {
      address -= offset;
    }
    StoreLe32(memory + i, address);
    i += 4;
  }
  // The last bytes (up to four) hold no opcode that they could complete.
  if (source != memory)
    std::memcpy(memory + i, source + i, size - i);
}

void Ia64Branches(uint8_t* memory, uint32_t size, uint32_t fileOffset)
{
  if (size <= 21 || size >= InPlaceLimit)
    return;
  uint32_t bundle = fileOffset >> 4;
  for (uint32_t position = 0; position < size - 21; position += 16, bundle++) {
    uint8_t* const data = memory + position;
    const uint32_t kind = data[0] & 0x1F;
    if (kind < 0x10)
      continue;
    const uint32_t slots = gBundleSlotMasks[kind - 0x10];
    for (uint32_t k = 0; k < 3; k++) {
      if (!(slots >> k & 1))
        continue;
      const uint32_t p = 41 * k + 5;
      if (ReadBitField(data, p + 37, 4) == 5)
        WriteBitField(data, (ReadBitField(data, p + 13, 20) - bundle) & 0xFFFFF, p + 13, 20);
    }
  }
}

// The block's bytes are the channels one after another; each channel's bytes are differences.
// A channel count beyond the size is clipped to it, which changes nothing (such channels have at
// most one byte) but keeps the positions from wrapping.
void Deltas(uint8_t* memory, uint32_t size, uint32_t channels)
{
  const uint32_t stride = channels < size ? channels : size;
  uint32_t source = 0;
  for (uint32_t c = 0; c < stride; c++) {
    uint8_t previous = 0;
    for (uint32_t d = size + c; d < 2 * size; d += stride) {
      previous = uint8_t(previous - memory[source++]);
      memory[d] = previous;
    }
  }
}

// Three interleaved channels predicted from the left, above and above-left bytes (the Paeth
// predictor), then the green byte added back to red and blue from the start on. R0 is the row
// length plus 3. Positions that a hostile width or start would put outside filter memory are
// masked (the predictor) or passed over (the green pass), never used.
void Rgb24(uint8_t* memory, uint32_t size, uint32_t rowPlus3, uint32_t start)
{
  uint8_t* const out = memory + size;
  const uint32_t width = rowPlus3 - 3;
  uint32_t source = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t previous = 0;
    for (uint32_t i = c; i < size; i += 3) {
      uint32_t predicted = previous;
      const int32_t up = int32_t(i - width);
      if (up >= 3) {
        const int32_t above = memory[(size + uint32_t(up)) & FilterMemoryMask];
        const int32_t aboveLeft = memory[(size + uint32_t(up) - 3) & FilterMemoryMask];
        const int32_t left = int32_t(previous);
        const int32_t p = left + above - aboveLeft;
        const int32_t pa = p > left ? p - left : left - p;
        const int32_t pb = p > above ? p - above : above - p;
        const int32_t pc = p > aboveLeft ? p - aboveLeft : aboveLeft - p;
        if (pa <= pb && pa <= pc)
          predicted = uint32_t(left);
        else if (pb <= pc)
          predicted = uint32_t(above);
        else
          predicted = uint32_t(aboveLeft);
      }
      previous = (predicted - memory[source++]) & 0xFF;
      out[i] = uint8_t(previous);
    }
  }
  const int64_t stop = int64_t(size) - 2;
  int64_t i = int32_t(start);
  if (i < -int64_t(size))
    i += (-int64_t(size) - i + 2) / 3 * 3;
  for (; i < stop; i += 3) {
    uint8_t* const triple = out + i;
    const uint8_t green = triple[1];
    triple[0] = uint8_t(triple[0] + green);
    triple[2] = uint8_t(triple[2] + green);
  }
}

inline uint32_t Magnitude(int32_t v) { return uint32_t(v < 0 ? -v : v); }

// Interleaved channels, each predicted from its last byte and three deltas with weights that
// adapt every 32 samples towards the smallest error. The channel count is clipped as for Deltas.
void Audio(uint8_t* memory, uint32_t size, uint32_t channels)
{
  uint8_t* const out = memory + size;
  const uint32_t stride = channels < size ? channels : size;
  uint32_t source = 0;
  for (uint32_t c = 0; c < stride; c++) {
    uint32_t previousByte = 0;
    int32_t previousDelta = 0;
    int32_t d1 = 0, d2 = 0, d3 = 0;
    int32_t k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {};
    for (uint32_t i = c, n = 0; i < size; i += stride, n++) {
      d3 = d2;
      d2 = previousDelta - d1;
      d1 = previousDelta;
      const uint32_t sum = 8 * previousByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
      const uint32_t predicted = (sum >> 3) & 0xFF;
      const uint32_t current = memory[source++];
      const uint8_t value = uint8_t(predicted - current);
      out[i] = value;
      previousDelta = int8_t(uint8_t(value - previousByte));
      previousByte = value;

      const int32_t d = int8_t(current) * 8;
      errors[0] += Magnitude(d);
      errors[1] += Magnitude(d - d1);
      errors[2] += Magnitude(d + d1);
      errors[3] += Magnitude(d - d2);
      errors[4] += Magnitude(d + d2);
      errors[5] += Magnitude(d - d3);
      errors[6] += Magnitude(d + d3);
      if ((n & 31) != 0)
        continue;
      uint32_t best = 0;
      for (uint32_t j = 1; j < 7; j++) {
        if (errors[j] < errors[best])
          best = j;
      }
      for (uint32_t& e : errors)
        e = 0;
      switch (best) {
      case 1: if (k1 >= -16) k1--; break;
      case 2: if (k1 < 16) k1++; break;
      case 3: if (k2 >= -16) k2--; break;
      case 4: if (k2 < 16) k2++; break;
      case 5: if (k3 >= -16) k3--; break;
      case 6: if (k3 < 16) k3++; break;
      default: break;
      }
    }
  }
}

// Byte 2 escapes the next byte: 2 stands for itself, any other byte for that byte minus 32.
// Answers the number of bytes produced.
uint32_t TextUnescape(uint8_t* memory, uint32_t size)
{
  uint32_t source = 0;
  uint32_t destination = size;
  while (source < size) {
    uint8_t b = memory[source++];
    if (b == 2) {
      b = memory[source++];
      if (b != 2)
        b = uint8_t(b - 32);
    }
    memory[destination++] = b;
  }
  return destination - size;
}

} // namespace

void FilterMachine::RunStandardFilter(StandardFilterKind kind)
{
  uint8_t* const global = Memory + GlobalAreaAddress;
  const uint32_t size = Registers[4];
  // Kinds 4 to 7 take the size as signed: a negative one computes nothing.
  const bool halfFits = int32_t(size) >= 0 && size < HalfLimit;
  switch (kind) {
  case StandardFilterKind::X86Call:
  case StandardFilterKind::X86CallJump:
  {
    // A staged block is the whole block here (RunProgram checked it), and it is not in memory yet.
    const uint8_t* const source = StagedSource ? StagedSource : Memory;
    StagedSource = nullptr;
    X86Calls(Memory, source, size, Registers[6], kind == StandardFilterKind::X86CallJump);
    break;
  }
  case StandardFilterKind::Ia64Branch:
    Ia64Branches(Memory, size, Registers[6]);
    break;
  case StandardFilterKind::Rgb24:
    StoreLe32(global + FilterGlobalHeader::OutputPosition, size);
    if (halfFits)
      Rgb24(Memory, size, Registers[0], Registers[1]);
    break;
  case StandardFilterKind::Audio:
    StoreLe32(global + FilterGlobalHeader::OutputPosition, size);
    if (halfFits)
      Audio(Memory, size, Registers[0]);
    break;
  case StandardFilterKind::Delta:
    StoreLe32(global + FilterGlobalHeader::OutputPosition, size);
    if (halfFits)
      Deltas(Memory, size, Registers[0]);
    break;
  case StandardFilterKind::TextUnescape:
    if (halfFits) {
      StoreLe32(global + FilterGlobalHeader::OutputSize, TextUnescape(Memory, size));
      StoreLe32(global + FilterGlobalHeader::OutputPosition, size);
    }
    break;
  default:
    break;
  }
}
