// Test-side writer of filter byte code and filter definitions, written from the format's
// description alone: Numbers in every form, a small assembler with jump labels, programs forged
// to the length and CRC-32 of the standard filters, and definition bodies.
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace filtertest {

class Bits {
public:
  void Put(uint32_t value, int count)
  {
    for (int i = count - 1; i >= 0; i--) {
      if (count_ % 8 == 0)
        bytes_.push_back(0);
      if (value >> i & 1)
        bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      count_++;
    }
  }
  void PutByte(uint8_t b) { Put(b, 8); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Count() const { return count_; }

private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

enum class NumberForm { Shortest, Nibble, Byte, Negative, Short, Long };

inline void PutNumber(Bits& bits, uint32_t v, NumberForm form = NumberForm::Shortest)
{
  if (form == NumberForm::Shortest)
    form = v < 16            ? NumberForm::Nibble
           : v < 256         ? NumberForm::Byte
           : v >= 0xFFFFFF00 ? NumberForm::Negative
           : v < 0x10000     ? NumberForm::Short
                             : NumberForm::Long;
  switch (form) {
  case NumberForm::Nibble:
    bits.Put(0, 2);
    bits.Put(v, 4);
    break;
  case NumberForm::Byte:
    bits.Put(1, 2);
    bits.Put(v, 8);
    break;
  case NumberForm::Negative:
    bits.Put(1, 2);
    bits.Put(0, 4);
    bits.Put(v & 0xFF, 8);
    break;
  case NumberForm::Short:
    bits.Put(2, 2);
    bits.Put(v, 16);
    break;
  default:
    bits.Put(3, 2);
    bits.Put(v >> 16, 16);
    bits.Put(v & 0xFFFF, 16);
    break;
  }
}

// Opcode numbers as the byte code stores them.
enum Op : uint32_t {
  kMov, kCmp, kAdd, kSub, kJz, kJnz, kInc, kDec, kJmp, kXor, kAnd, kOr, kTest, kJs, kJns, kJb, kJbe,
  kJa, kJae, kPush, kPop, kCall, kRet, kNot, kShl, kShr, kSar, kNeg, kPushAll, kPopAll, kPushFlags,
  kPopFlags, kMovZx, kMovSx, kXchg, kMul, kDiv, kAdc, kSbb, kNop
};

inline int OperandCount(uint32_t op)
{
  static const int counts[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  return counts[op];
}

inline bool HasByteForm(uint32_t op)
{
  return op <= kSub || op == kInc || op == kDec || (op >= kXor && op <= kTest) || op == kNot ||
         (op >= kShl && op <= kNeg) || (op >= kXchg && op <= kSbb);
}

struct Operand {
  enum Kind { Register, Immediate, Memory, Label } kind = Immediate;
  uint32_t reg = 0;
  bool hasReg = false;
  uint32_t value = 0;  // immediate, displacement, or label
  NumberForm form = NumberForm::Shortest;
};

inline Operand R(uint32_t n) { return {Operand::Register, n, true, 0}; }
inline Operand I(uint32_t v, NumberForm form = NumberForm::Shortest) { return {Operand::Immediate, 0, false, v, form}; }
// [Rn + base]; with base 0 the short [Rn] form.
inline Operand M(uint32_t n, uint32_t base = 0) { return {Operand::Memory, n, true, base}; }
// [base]
inline Operand A(uint32_t base) { return {Operand::Memory, 0, false, base}; }
// A jump target: the command index of a label, stored in its absolute form.
inline Operand L(uint32_t label) { return {Operand::Label, 0, false, label}; }

class Assembler {
public:
  // Static data with the count as stored (count may differ from the bytes given).
  void Static(const std::vector<uint8_t>& data, uint32_t storedCount)
  {
    static_ = data;
    staticCount_ = storedCount;
    hasStatic_ = true;
  }
  void Static(const std::vector<uint8_t>& data) { Static(data, uint32_t(data.size())); }

  // Binds label to the index of the next command.
  void Label(uint32_t label) { labels_[label] = uint32_t(commands_.size()); }

  void Emit(uint32_t op, std::vector<Operand> operands = {}, bool byteMode = false)
  {
    commands_.push_back({op, std::move(operands), byteMode});
  }
  void EmitB(uint32_t op, std::vector<Operand> operands) { Emit(op, std::move(operands), true); }

  size_t CommandCount() const { return commands_.size(); }

  // The byte code: a check byte, then the bits with zero padding.
  std::vector<uint8_t> Code() const
  {
    Bits bits;
    bits.Put(hasStatic_ ? 1 : 0, 1);
    if (hasStatic_) {
      PutNumber(bits, staticCount_ - 1);
      for (uint8_t b : static_)
        bits.PutByte(b);
    }
    for (const Command& c : commands_) {
      if (c.op < 8)
        bits.Put(c.op, 4);
      else
        bits.Put(c.op + 24, 6);
      if (HasByteForm(c.op))
        bits.Put(c.byteMode ? 1 : 0, 1);
      for (Operand o : c.operands) {
        if (o.kind == Operand::Label) {
          o = I(labels_.at(o.value) + 256);
        }
        PutOperand(bits, o, c.byteMode);
      }
    }
    std::vector<uint8_t> code = bits.Bytes();
    uint8_t check = 0;
    for (uint8_t b : code)
      check ^= b;
    code.insert(code.begin(), check);
    return code;
  }

  static void PutOperand(Bits& bits, const Operand& o, bool byteMode)
  {
    switch (o.kind) {
    case Operand::Register:
      bits.Put(1, 1);
      bits.Put(o.reg, 3);
      break;
    case Operand::Immediate:
      bits.Put(0, 2);
      if (byteMode)
        bits.Put(o.value & 0xFF, 8);
      else
        PutNumber(bits, o.value, o.form);
      break;
    default:
      if (!o.hasReg) {
        bits.Put(7, 4);
        PutNumber(bits, o.value, o.form);
      } else if (o.value == 0) {
        bits.Put(2, 3);
        bits.Put(o.reg, 3);
      } else {
        bits.Put(6, 4);
        bits.Put(o.reg, 3);
        PutNumber(bits, o.value, o.form);
      }
      break;
    }
  }

private:
  struct Command {
    uint32_t op;
    std::vector<Operand> operands;
    bool byteMode;
  };
  std::vector<Command> commands_;
  std::map<uint32_t, uint32_t> labels_;
  std::vector<uint8_t> static_;
  uint32_t staticCount_ = 0;
  bool hasStatic_ = false;
};

// The standard CRC-32, bit by bit.
inline uint32_t Crc32Of(const uint8_t* data, size_t n, uint32_t reg = 0xFFFFFFFFu)
{
  for (size_t i = 0; i < n; i++) {
    reg ^= data[i];
    for (int k = 0; k < 8; k++)
      reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// Bytes of the given length with a valid check byte whose CRC-32 is crc: the last four bytes
// are solved for the CRC, the rest is random and drawn again until the check byte holds (or,
// with validCheck false, until it fails).
inline std::vector<uint8_t> Forge(uint32_t length, uint32_t crc, uint32_t seed = 1, bool validCheck = true)
{
  std::mt19937 rng(seed);
  for (;;) {
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i + 4 < length; i++)
      code[i] = uint8_t(rng());
    const uint32_t state = Crc32Of(code.data(), length - 4);
    // Undo 32 register steps over zero bits from the wanted final register.
    uint32_t reg = crc ^ 0xFFFFFFFFu;
    for (int k = 0; k < 32; k++)
      reg = reg & 0x80000000u ? ((reg ^ 0xEDB88320u) << 1) | 1 : reg << 1;
    const uint32_t word = reg ^ state;
    for (int k = 0; k < 4; k++)
      code[length - 4 + k] = uint8_t(word >> (8 * k));
    uint8_t check = 0;
    for (uint32_t i = 1; i < length; i++)
      check ^= code[i];
    if ((check == code[0]) == validCheck)
      return code;
  }
}

enum Standard { kX86Call, kX86CallJump, kIa64, kDelta, kRgb24, kAudio, kText };

// Length and CRC-32 of each standard program.
constexpr uint32_t kStandardRows[7][2] = {{53, 0xAD576887}, {57, 0x3CD7E57E}, {120, 0x3769893F}, {29, 0x0E06077D},
                                          {149, 0x1C2C5DC8}, {216, 0xBC85E701}, {40, 0x46B9C560}};

inline const std::vector<uint8_t>& StandardCode(Standard s)
{
  static std::vector<uint8_t> forged[7];
  if (forged[s].empty())
    forged[s] = Forge(kStandardRows[s][0], kStandardRows[s][1], 7 + s);
  return forged[s];
}

// One filter definition; Body() gives the flags (without the length code) and the body bytes.
struct Definition {
  enum : uint32_t { kUserData = 0x08, kRegisters = 0x10, kLength = 0x20, kPlus258 = 0x40, kNumber = 0x80 };
  bool hasNumber = false;
  uint32_t number = 0;  // as stored: 0 drops all filters, n names filter n - 1
  uint32_t start = 0;   // as stored
  bool plus258 = false;
  bool hasLength = false;
  uint32_t length = 0;
  std::map<uint32_t, uint32_t> registers;
  bool hasCode = false;
  std::vector<uint8_t> code;
  bool hasUserData = false;
  std::vector<uint8_t> userData;

  Definition& Number(uint32_t n) { hasNumber = true; number = n; return *this; }
  Definition& Start(uint32_t s) { start = s; return *this; }
  Definition& Length(uint32_t n) { hasLength = true; length = n; return *this; }
  Definition& Reg(uint32_t i, uint32_t v) { registers[i] = v; return *this; }
  Definition& Code(const std::vector<uint8_t>& c) { hasCode = true; code = c; return *this; }
  Definition& User(const std::vector<uint8_t>& d) { hasUserData = true; userData = d; return *this; }

  uint32_t Flags() const
  {
    uint32_t flags = 0;
    flags |= hasNumber ? uint32_t(kNumber) : 0;
    flags |= plus258 ? uint32_t(kPlus258) : 0;
    flags |= hasLength ? uint32_t(kLength) : 0;
    flags |= registers.empty() ? 0 : uint32_t(kRegisters);
    flags |= hasUserData ? uint32_t(kUserData) : 0;
    return flags;
  }

  std::vector<uint8_t> Body() const
  {
    Bits bits;
    if (hasNumber)
      PutNumber(bits, number);
    PutNumber(bits, start);
    if (hasLength)
      PutNumber(bits, length);
    if (!registers.empty()) {
      uint32_t mask = 0;
      for (const auto& r : registers)
        mask |= 1u << r.first;
      bits.Put(mask, 7);
      for (const auto& r : registers)
        PutNumber(bits, r.second);
    }
    if (hasCode) {
      PutNumber(bits, uint32_t(code.size()));
      for (uint8_t b : code)
        bits.PutByte(b);
    }
    if (hasUserData) {
      PutNumber(bits, uint32_t(userData.size()));
      for (uint8_t b : userData)
        bits.PutByte(b);
    }
    return bits.Bytes();
  }
};

// The flags byte with its length code, the length bytes and the body, as one byte string; the
// shortest length form unless lengthCode (6 or 7) is given.
inline std::vector<uint8_t> DefinitionBytes(uint32_t flags, const std::vector<uint8_t>& body, int lengthCode = -1)
{
  const uint32_t n = uint32_t(body.size());
  if (lengthCode < 0)
    lengthCode = n >= 1 && n <= 6 ? int(n - 1) : n >= 7 && n <= 262 ? 6 : 7;
  std::vector<uint8_t> out = {uint8_t(flags | uint32_t(lengthCode))};
  if (lengthCode == 6)
    out.push_back(uint8_t(n - 7));
  else if (lengthCode == 7) {
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

} // namespace filtertest
