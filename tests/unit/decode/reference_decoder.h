// A second decoder of version-29 LZ data written straight from the format's rules: the limit
// search for every symbol, one byte at a time for every copy, the whole packed entry in memory
// with zeros after it, and none of the product's speed work. Filter definitions are read and
// queued by its own plain rules, and the window is written out at the same points as the
// product's (a run happens only at a flush that finds its block complete); the runs themselves go
// through the product's filter machine, which has tests of its own. Damaged data must come out
// of both decoders the same, byte for byte, up to the first PPMd block, where this decoder stops.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vm/filter_machine.h"

namespace lztest {

class ReferenceDecoder {
public:
  // All-zero tables from the start, as the product has: a solid entry after one whose table block
  // ran past its data decodes with them.
  ReferenceDecoder() : own_(0x400000, 0), window_(own_.data()) { ClearTables(); }

  // Over a zeroed window of 0x400000 bytes that the caller owns and may reuse.
  explicit ReferenceDecoder(uint8_t* window) : window_(window) { ClearTables(); }

  // Whether the last entry ended at a PPMd block, which this decoder does not model: its output is
  // only the LZ part before the block, and from there on its state says nothing about the
  // product's.
  bool MetUnmodelled() const { return unmodelled_; }

  // Decodes one entry; the answer is every byte it produces. The window carries over from the
  // previous call, as the product's does; a solid entry keeps the rest of the state too.
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, bool solid)
  {
    in_ = &packed;
    unmodelled_ = false;
    pos_ = 0;
    bit_ = 0;
    out_.clear();
    if (!solid) {
      tablesRead_ = false;
      std::memset(olds_, 0, sizeof olds_);
      std::memset(oldLengths_, 0, sizeof oldLengths_);
      lastDistance_ = lastLength_ = 0;
      unpack_ = 0;
      write_ = 0;
      filters_.clear();
      lengths_.clear();
      runs_.clear();
      lastFilter_ = 0;
    }
    if ((!solid || !tablesRead_) && !Tables())
      return out_;
    while (!PastData()) {
      // The product flushes once fewer than 288 bytes are left before unwritten data.
      if (write_ != unpack_ && ((write_ - unpack_) & kMask) < 288)
        Flush();
      if (!Item())
        break;
    }
    Flush();
    return out_;
  }

  // Zeros the window and the filter machine's memory, to start again in step with a decoder that
  // went on through PPMd bytes (and the filters sent in them).
  void ClearMemory()
  {
    std::memset(window_, 0, 0x400000);
    if (machine_.Memory)
      std::memset(machine_.Memory, 0, FilterMemorySize);
  }

private:
  void ClearTables()
  {
    const uint8_t zeros[299] = {};
    Build(zeros, 299, main_);
    Build(zeros, 60, distance_);
    Build(zeros, 17, low_);
    Build(zeros, 28, length_);
  }

  struct Table {
    uint32_t Limits[16] = {};
    uint32_t Positions[16] = {};
    std::vector<uint32_t> Symbols;
  };

  // Only a position beyond the end of the data ends decoding: the product checks it near the end.
  bool PastData() const { return pos_ > in_->size(); }

  uint32_t Byte(size_t at) const { return at < in_->size() ? (*in_)[at] : 0; }
  uint32_t Peek16() const
  {
    const uint32_t v = Byte(pos_) << 16 | Byte(pos_ + 1) << 8 | Byte(pos_ + 2);
    return (v >> (8 - bit_)) & 0xFFFF;
  }
  void Skip(uint32_t n)
  {
    bit_ += n;
    pos_ += bit_ >> 3;
    bit_ &= 7;
  }
  uint32_t Read(uint32_t n)
  {
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }

  static void Build(const uint8_t* lengths, uint32_t count, Table& t)
  {
    uint32_t c[16] = {};
    for (uint32_t i = 0; i < count; i++)
      c[lengths[i] & 15]++;
    c[0] = 0;
    t.Symbols.assign(count, 0);
    uint32_t n = 0;
    for (int k = 1; k < 16; k++) {
      n = (n + c[k]) * 2;
      t.Limits[k] = n << (15 - k) > 0xFFFF ? 0xFFFF : n << (15 - k);
      t.Positions[k] = t.Positions[k - 1] + c[k - 1];
    }
    uint32_t next[16];
    std::memcpy(next, t.Positions, sizeof next);
    for (uint32_t i = 0; i < count; i++)
      if (lengths[i] & 15)
        t.Symbols[next[lengths[i] & 15]++] = i;
  }

  uint32_t Symbol(const Table& t)
  {
    const uint32_t v = Peek16() & 0xFFFE;
    uint32_t n = 1;
    while (n < 15 && v >= t.Limits[n])
      n++;
    Skip(n);
    size_t index = t.Positions[n] + ((v - t.Limits[n - 1]) >> (16 - n));
    if (index >= t.Symbols.size())
      index = 0;
    return t.Symbols[index];
  }

  bool Tables()
  {
    if (PastData())
      return false;
    Skip((8 - bit_) & 7);
    const uint32_t flags = Peek16();
    if (flags & 0x8000) {
      unmodelled_ = true;
      return false;
    }
    prevLow_ = 0;
    lowRepeat_ = 0;
    if (!(flags & 0x4000))
      std::memset(oldLengths_, 0, sizeof oldLengths_);
    Skip(2);
    uint8_t bitLengths[20];
    for (int i = 0; i < 20;) {
      const uint32_t v = Read(4);
      if (v < 15) {
        bitLengths[i++] = uint8_t(v);
      } else if (const uint32_t z = Read(4)) {
        for (uint32_t k = 0; k < z + 2 && i < 20; k++)
          bitLengths[i++] = 0;
      } else {
        bitLengths[i++] = 15;
      }
    }
    Table bitLengthCodes;
    Build(bitLengths, 20, bitLengthCodes);
    uint8_t lengths[404];
    for (int i = 0; i < 404;) {
      if (PastData())
        return false;
      const uint32_t s = Symbol(bitLengthCodes);
      if (s < 16) {
        lengths[i] = uint8_t((s + oldLengths_[i]) & 15);
        i++;
        continue;
      }
      const uint32_t n = s == 16 || s == 18 ? 3 + Read(3) : 11 + Read(7);
      if (s < 18 && i == 0)
        return false;
      const uint8_t value = s < 18 ? lengths[i - 1] : 0;
      for (uint32_t k = 0; k < n && i < 404; k++)
        lengths[i++] = value;
    }
    tablesRead_ = true;
    if (PastData())
      return false;
    Build(lengths, 299, main_);
    Build(lengths + 299, 60, distance_);
    Build(lengths + 359, 17, low_);
    Build(lengths + 376, 28, length_);
    std::memcpy(oldLengths_, lengths, sizeof oldLengths_);
    return true;
  }

  static constexpr uint32_t kMask = 0x3FFFFF;

  struct Filter {
    FilterProgram Program;
    uint32_t Runs = 0;
  };
  struct Run {
    uint32_t Start = 0, Length = 0;
    bool NextWindow = false;
    FilterProgram Program;
  };

  void Put(uint8_t b)
  {
    window_[unpack_] = b;
    unpack_ = (unpack_ + 1) & kMask;
  }

  void WriteArea(uint32_t from, uint32_t to)
  {
    for (uint32_t i = from; i != to; i = (i + 1) & kMask)
      out_.push_back(window_[i]);
  }

  // A Number of the filter definitions and byte code, over any bit source.
  template <typename Source>
  static uint32_t Number(Source& in)
  {
    switch (in.Read(2)) {
    case 0:
      return in.Read(4);
    case 1: {
      const uint32_t high = in.Read(4);
      const uint32_t low = in.Read(4);
      if (high != 0)
        return high << 4 | low;
      return 0xFFFFFF00u | low << 4 | in.Read(4);
    }
    case 2:
      return in.Read(16);
    default: {
      const uint32_t high = in.Read(16);
      return high << 16 | in.Read(16);
    }
    }
  }

  struct BodyReader {
    const std::vector<uint8_t>& Body;
    size_t Bit = 0;
    uint32_t Read(uint32_t n)
    {
      uint32_t v = 0;
      for (uint32_t i = 0; i < n; i++, Bit++) {
        const size_t at = Bit / 8;
        v = v << 1 | (at < Body.size() ? Body[at] >> (7 - Bit % 8) & 1 : 0);
      }
      return v;
    }
    bool Within(uint64_t more) const { return Bit + more <= Body.size() * 8; }
  };

  bool Definition()
  {
    const uint32_t flags = Read(8);
    uint32_t length = (flags & 7) + 1;
    if (length == 7)
      length = Read(8) + 7;
    else if (length == 8)
      length = Read(16);
    if (length > 0x8000)
      return false;
    std::vector<uint8_t> body;
    for (uint32_t i = 0; i < length; i++) {
      // The product refills before a byte near the end of its input, and fails once the input
      // position has passed the end of the data; the last byte it still takes.
      if (pos_ > in_->size() && i + 1 < length)
        return false;
      body.push_back(uint8_t(Read(8)));
    }
    return Register(flags, body);
  }

  bool Register(uint32_t flags, const std::vector<uint8_t>& body)
  {
    BodyReader in{body};
    uint32_t number = lastFilter_;
    if (flags & 0x80) {
      const uint32_t n = Number(in);
      if (!in.Within(0))
        return false;
      if (n == 0) {
        filters_.clear();
        lengths_.clear();
        runs_.clear();
      }
      number = n == 0 ? 0 : n - 1;
    }
    if (number > filters_.size())
      return false;
    size_t waiting = 0;
    for (const auto& r : runs_)
      waiting += r != nullptr;
    if (waiting >= 4096)
      return false;
    lastFilter_ = number;
    const bool isNew = number == filters_.size();
    if (isNew) {
      filters_.emplace_back(new Filter);
      lengths_.push_back(0);
    } else {
      filters_[number]->Runs++;
    }
    Filter& filter = *filters_[number];
    // Waiting runs keep their order; the new one follows them.
    std::vector<std::unique_ptr<Run>> kept;
    for (auto& r : runs_)
      if (r)
        kept.push_back(std::move(r));
    kept.emplace_back(new Run);
    while (kept.size() < runs_.size())
      kept.emplace_back();
    runs_ = std::move(kept);
    Run& run = *runs_[waiting];

    uint32_t start = Number(in) + (flags & 0x40 ? 258 : 0);
    run.Start = (unpack_ + start) & kMask;
    run.Length = flags & 0x20 ? Number(in) : lengths_[number];
    run.NextWindow = unpack_ != write_ && start >= ((write_ - unpack_) & kMask);
    lengths_[number] = run.Length;
    uint32_t registers[7] = {0, 0, 0, 0x3C000, run.Length, filter.Runs, 0};
    if (flags & 0x10) {
      const uint32_t mask = in.Read(7);
      for (int i = 0; i < 7; i++)
        if (mask >> i & 1)
          registers[i] = Number(in);
    }
    if (!in.Within(0))
      return false;
    if (isNew) {
      const uint32_t size = Number(in);
      if (size == 0 || !in.Within(uint64_t(size) * 8))
        return false;
      std::vector<uint8_t> code;
      for (uint32_t i = 0; i < size; i++)
        code.push_back(uint8_t(in.Read(8)));
      machine_.ParseProgram(code.data(), size, filter.Program);
    }
    run.Program.SharedCommands = filter.Program.Commands.Buffer;
    run.Program.CommandCount = filter.Program.CommandCount;
    const int32_t staticSize = filter.Program.StaticData.Count;
    if (staticSize >= 1 && staticSize <= 0x1FFF) {
      run.Program.StaticData.CreateSized(staticSize);
      std::memcpy(run.Program.StaticData.Buffer, filter.Program.StaticData.Buffer, size_t(staticSize));
    }
    std::vector<uint8_t> global(64, 0);
    for (int i = 0; i < 7; i++)
      StoreLe32(&global[size_t(4 * i)], registers[i]);
    StoreLe32(&global[0x1C], run.Length);
    StoreLe32(&global[0x2C], filter.Runs);
    std::memcpy(run.Program.InitialRegisters, registers, sizeof registers);
    bool complete = true;
    if (flags & 0x08) {
      const uint32_t size = Number(in);
      complete = in.Within(uint64_t(size) * 8);
      for (uint32_t i = 0; complete && i < size; i++)
        global.push_back(uint8_t(in.Read(8)));
    }
    // A definition that fails at its user data leaves the run with its header, and the run runs.
    run.Program.GlobalData.CreateSized(int32_t(global.size()));
    std::memcpy(run.Program.GlobalData.Buffer, global.data(), global.size());
    return complete;
  }

  // The machine's memory, filled the way the product fills it: the bytes up to the window end
  // at address 0, then those from the window start (also for a block of length 0).
  void CopyBlock(uint32_t start, uint32_t length)
  {
    const uint32_t end = (start + length) & kMask;
    const uint32_t first = start < end || end == 0 ? length : 0x400000 - start;
    uint32_t at = 0;
    for (uint32_t k = 0; k < first && at < FilterMemorySize; k++)
      machine_.Memory[at++] = window_[start + k];
    if (!(start < end || end == 0))
      for (uint32_t k = 0; k < end && at < FilterMemorySize; k++)
        machine_.Memory[at++] = window_[k];
  }

  void RunProgram(FilterProgram& program)
  {
    if (program.GlobalData.Count < 64) {
      program.FilteredData = machine_.Memory;
      program.FilteredDataSize = 0;
      return;
    }
    const uint64_t written = out_.size();
    program.InitialRegisters[6] = uint32_t(written);
    StoreLe32(program.GlobalData.Buffer + 0x24, uint32_t(written));
    StoreLe32(program.GlobalData.Buffer + 0x28, uint32_t(written >> 32));
    machine_.RunProgram(program);
  }

  void Flush()
  {
    uint32_t w = write_;
    uint32_t pending = (unpack_ - w) & kMask;
    for (size_t i = 0; i < runs_.size(); i++) {
      if (!runs_[i])
        continue;
      Run& run = *runs_[i];
      if (run.NextWindow) {
        run.NextWindow = false;
        continue;
      }
      if (((run.Start - w) & kMask) >= pending)
        continue;
      WriteArea(w, run.Start);
      w = run.Start;
      pending = (unpack_ - w) & kMask;
      if (pending < run.Length) {
        for (size_t j = i; j < runs_.size(); j++)
          if (runs_[j])
            runs_[j]->NextWindow = false;
        write_ = run.Start;
        return;
      }
      machine_.ReserveMemory();
      CopyBlock(run.Start, run.Length);
      RunProgram(run.Program);
      std::vector<uint8_t> output(run.Program.FilteredData, run.Program.FilteredData + run.Program.FilteredDataSize);
      const uint32_t start = run.Start;
      const uint32_t length = run.Length;
      runs_[i].reset();
      while (i + 1 < runs_.size() && runs_[i + 1] && runs_[i + 1]->Start == start &&
             runs_[i + 1]->Length == output.size() && !runs_[i + 1]->NextWindow) {
        // Two runs that give no output chain too; an empty vector's data may be null.
        if (!output.empty())
          std::memcpy(machine_.Memory, output.data(), output.size());
        Run& next = *runs_[++i];
        RunProgram(next.Program);
        output.assign(next.Program.FilteredData, next.Program.FilteredData + next.Program.FilteredDataSize);
        runs_[i].reset();
      }
      out_.insert(out_.end(), output.begin(), output.end());
      w = (start + length) & kMask;
      pending = (unpack_ - w) & kMask;
    }
    WriteArea(w, unpack_);
    write_ = unpack_;
  }
  void Copy(uint32_t length, uint32_t distance)
  {
    uint32_t from = unpack_ - distance;
    for (uint32_t i = 0; i < length; i++, from++)
      Put(window_[from & 0x3FFFFF]);
  }
  void Push(uint32_t distance)
  {
    olds_[3] = olds_[2];
    olds_[2] = olds_[1];
    olds_[1] = olds_[0];
    olds_[0] = distance;
  }

  // False when the data ends.
  bool Item()
  {
    static const uint32_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    static const uint32_t lengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    static const uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static const uint32_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    uint32_t distanceBase[60], distanceBits[60];
    {
      const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
      uint32_t base = 0;
      int slot = 0;
      for (uint32_t b = 0; b < 19; b++)
        for (int k = 0; k < counts[b]; k++, slot++) {
          distanceBase[slot] = base;
          distanceBits[slot] = b;
          base += 1u << b;
        }
    }

    const uint32_t s = Symbol(main_);
    if (s < 256) {
      Put(uint8_t(s));
    } else if (s >= 271) {
      uint32_t length = lengthBase[s - 271] + 3 + Read(lengthBits[s - 271]);
      const uint32_t slot = Symbol(distance_);
      uint32_t distance = distanceBase[slot] + 1;
      const uint32_t b = distanceBits[slot];
      if (b > 0 && slot <= 9) {
        distance += Read(b);
      } else if (b > 0) {
        if (b > 4)
          distance += Read(b - 4) << 4;
        if (lowRepeat_ > 0) {
          lowRepeat_--;
          distance += prevLow_;
        } else {
          const uint32_t low = Symbol(low_);
          if (low == 16) {
            lowRepeat_ = 15;
            distance += prevLow_;
          } else {
            distance += low;
            prevLow_ = low;
          }
        }
      }
      length += (distance >= 0x2000) + (distance >= 0x40000);
      Push(distance);
      lastDistance_ = distance;
      lastLength_ = length;
      Copy(length, distance);
    } else if (s == 256) {
      const uint32_t v = Peek16();
      if (!(v & 0x8000)) {
        Skip(2);
        tablesRead_ = !(v & 0x4000);
        return false;
      }
      Skip(1);
      tablesRead_ = false;
      return Tables();
    } else if (s == 257) {
      return Definition();
    } else if (s == 258) {
      if (lastLength_)
        Copy(lastLength_, lastDistance_);
    } else if (s < 263) {
      const uint32_t k = s - 259;
      const uint32_t distance = olds_[k];
      for (uint32_t j = k; j > 0; j--)
        olds_[j] = olds_[j - 1];
      olds_[0] = distance;
      const uint32_t slot = Symbol(length_);
      lastDistance_ = distance;
      lastLength_ = lengthBase[slot] + 2 + Read(lengthBits[slot]);
      Copy(lastLength_, distance);
    } else {
      const uint32_t distance = shortBase[s - 263] + 1 + Read(shortBits[s - 263]);
      Push(distance);
      lastDistance_ = distance;
      lastLength_ = 2;
      Copy(2, distance);
    }
    return true;
  }

  std::vector<uint8_t> own_;
  uint8_t* window_;
  const std::vector<uint8_t>* in_ = nullptr;
  size_t pos_ = 0;
  uint32_t bit_ = 0;
  std::vector<uint8_t> out_;
  Table main_, distance_, low_, length_;
  uint8_t oldLengths_[404] = {};
  uint32_t olds_[4] = {};
  uint32_t lastDistance_ = 0, lastLength_ = 0;
  uint32_t unpack_ = 0;
  uint32_t write_ = 0;
  uint32_t prevLow_ = 0, lowRepeat_ = 0;
  bool tablesRead_ = false;
  FilterMachine machine_;
  std::vector<std::unique_ptr<Filter>> filters_;
  std::vector<uint32_t> lengths_;
  std::vector<std::unique_ptr<Run>> runs_;
  uint32_t lastFilter_ = 0;
  bool unmodelled_ = false;
};

} // namespace lztest
