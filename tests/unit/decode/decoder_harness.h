// A decoder over the memory-backed stream, with the window allocated once per harness.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "archive/extract_stream.h"
#include "decode/lz29_decoder.h"
#include "native/memory_extract_stream.h"

namespace lztest {

class DecoderHarness {
public:
  DecoderHarness() : decoder_(new Lz29Decoder(stream_)) { decoder_->SetWindow(); }
  ~DecoderHarness()
  {
    decoder_.reset();
    ForgetStream(stream_);
  }

  // Decodes one entry; the answer is what reached the stream.
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, uint64_t destinationSize, bool solid = false,
                              int32_t maxRead = 0, bool failAtEnd = false)
  {
    input_ = packed;
    DeliveredBytes(stream_).clear();
    stream_.UnpackedWritten = 0;
    stream_.UnpackedCrc = 0xFFFFFFFFu;
    SetPackedInput(stream_, input_.data(), input_.size(), maxRead, failAtEnd);
    decoder_->DestinationSize = destinationSize;
    decoder_->DecodeFile(29, solid);
    return DeliveredBytes(stream_);
  }

  // Places bytes in the input buffer as if one refill had read them, with nothing more to come.
  void Load(const std::vector<uint8_t>& bytes)
  {
    input_.clear();
    SetPackedInput(stream_, nullptr, 0);
    decoder_->ResetForFile(false);
    std::memcpy(decoder_->Buffer, bytes.data(), bytes.size());
    std::memset(decoder_->Buffer + bytes.size(), 0, InputBufferTail);
    decoder_->ReadTop = int32_t(bytes.size());
    decoder_->ReadBorder = decoder_->ReadTop - 30;
  }

  Lz29Decoder& Decoder() { return *decoder_; }
  ExtractStream& Stream() { return stream_; }

private:
  ExtractStream stream_;
  std::unique_ptr<Lz29Decoder> decoder_;
  std::vector<uint8_t> input_;
};

} // namespace lztest
