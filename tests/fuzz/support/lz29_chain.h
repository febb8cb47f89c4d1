// The decoder targets' shared run: a chain of entries through a fresh product decoder and a fresh
// reference decoder (the plain one written from the format's rules, tests/unit/decode), compared
// byte for byte, with the output of every entry held to its destination size.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"
#include "support/fuzz_check.h"
#include "unit/decode/reference_decoder.h"

namespace fuzzlz {

struct ChainEntry {
  std::vector<uint8_t> Packed;
  uint64_t DestinationSize;
  bool Solid;
};

// Reads input bytes in order; past the end it answers zeros.
class InputCursor {
public:
  InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Number(int bytes)
  {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
      value |= Byte() << (8 * i);
    return value;
  }
  std::vector<uint8_t> Take(size_t n)
  {
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<uint8_t> Rest() { return Take(size_ - at_); }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Packed reads capped at a few sizes, so that refills happen at every kind of boundary.
inline int32_t ReadCap(uint32_t selector)
{
  static const int32_t caps[4] = {0, 16, 48, 1024};
  return caps[selector & 3];
}

// The two windows, zeroed, kept from input to input: allocating and clearing 4 MB twice for every
// input would take most of the time. Only the bytes an input decoded are cleared after it. The
// product's is exactly what the decoder allocates for itself, so that any read past it is caught.
struct Windows {
  std::vector<uint8_t> Product = std::vector<uint8_t>(DecoderWindowSize + WindowSlop, 0);
  std::vector<uint8_t> Reference = std::vector<uint8_t>(DecoderWindowSize, 0);
};

inline Windows& SharedWindows()
{
  static Windows* windows = new Windows;
  return *windows;
}

// Fresh decoders for every input (over zeroed windows), so that nothing of an earlier input
// reaches this one and a kept input replays the same.
inline void DecodeChainAndCompare(const std::vector<ChainEntry>& chain, int32_t maxRead)
{
  Windows& windows = SharedWindows();
  ExtractStream stream;
  Lz29Decoder* product = new Lz29Decoder(stream);
  product->Window = windows.Product.data();
  product->SetWindow();
  lztest::ReferenceDecoder reference(windows.Reference.data());

  bool comparable = true;
  uint64_t decoded = 0;
  for (const ChainEntry& entry : chain) {
    DeliveredBytes(stream).clear();
    stream.UnpackedWritten = 0;
    SetPackedInput(stream, entry.Packed.data(), entry.Packed.size(), maxRead);
    product->DestinationSize = entry.DestinationSize;
    product->DecodeFile(29, entry.Solid);
    const std::vector<uint8_t>& out = DeliveredBytes(stream);
    FUZZ_CHECK(out.size() <= entry.DestinationSize);
    FUZZ_CHECK(stream.UnpackedWritten == out.size());

    const std::vector<uint8_t> expected = reference.Decode(entry.Packed, entry.Solid);
    decoded += std::max<uint64_t>(product->WrittenCount, expected.size());
    // Once a filter or a PPMd block was met, the two decoders' states part for the rest of the
    // chain; the sanitizers and the size bound still hold.
    comparable = comparable && !reference.MetUnmodelled();
    if (!comparable)
      continue;
    const size_t n = size_t(std::min<uint64_t>(expected.size(), entry.DestinationSize));
    FUZZ_CHECK(out.size() == n);
    FUZZ_CHECK(std::equal(out.begin(), out.end(), expected.begin()));
  }

  product->Window = nullptr;
  delete product;
  ForgetStream(stream);
  // Every entry of the chain decodes from window position 0 on or goes on from the one before.
  // Past a filter or a PPMd block the product decodes what the reference does not, and under a
  // destination size of 0 its count stays 0: then nothing tells how far it went.
  const size_t dirty =
      comparable && decoded + 512 < DecoderWindowSize ? size_t(decoded) + 512 : DecoderWindowSize;
  std::memset(windows.Product.data(), 0, dirty);
  std::memset(windows.Reference.data(), 0, dirty);
}

}  // namespace fuzzlz
