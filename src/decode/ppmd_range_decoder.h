// The carry-less range decoder under the PPMd model: it reads whole bytes of the LZ decoder's
// input buffer and turns cumulative counts into decisions, one division per decision.
#pragma once
#include <cstdint>

class Lz29Decoder;

struct RangeDecoder {
  uint32_t Low = 0;
  uint32_t Code = 0;
  uint32_t Range = 0;
  uint32_t LowCount = 0;
  uint32_t HighCount = 0;
  uint32_t Scale = 0;
  Lz29Decoder* Input = nullptr;

  // Binds the decoder's input and takes the first four code bytes, most significant first.
  void Start(Lz29Decoder& decoder);

  // The next input byte. Past the end of the packed data it is 0, and the input position moves
  // on past the data read, which ends the entry at the decoder's next check.
  uint32_t NextByte();

  // Takes a decision over Scale counts: Range becomes the width of one count. False when no width
  // is left (a scale of 0, or one above the range: only damaged input gets there). The decision's
  // count, (Code - Low) / Range, is never divided out: count < c exactly when Below(c), which
  // keeps one division per decision.
  bool TakeScale()
  {
    if (Scale == 0 || Range < Scale)
      return false;
    Range /= Scale;
    return true;
  }

  // A binary decision over 1 << 14 counts. Range is at least 1 << 15 after every Normalize, so
  // the width never becomes 0 here.
  void TakeBinaryScale() { Range >>= 14; }

  // Whether the decision's count lies below c (c at most the scale, so c * Range cannot wrap).
  bool Below(uint32_t c) const { return Code - Low < c * Range; }

  // Narrows the interval to the decision [LowCount, HighCount); false when that leaves no width.
  bool Consume()
  {
    Low += Range * LowCount;
    Range *= HighCount - LowCount;
    return Range != 0;
  }

  // Shifts in bytes while the interval's top byte is settled, or while the range is too small to
  // go on (then cut to the bytes below the next 0x8000 boundary). With a range of at least 1 this
  // ends after at most eight bytes.
  void Normalize()
  {
    for (;;) {
      if ((Low ^ (Low + Range)) >= (1u << 24)) {
        if (Range >= (1u << 15))
          return;
        Range = (0u - Low) & 0x7FFF;
      }
      Code = Code << 8 | NextByte();
      Range <<= 8;
      Low <<= 8;
    }
  }
};
