#include "archive/wide_name_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes a name field laid out as stored: narrow bytes, NUL, encoded bytes. whole: whether the
// decoder kept the whole name.
std::wstring DecodeField(const std::string& narrow, const std::vector<uint8_t>& encoded, int capacity = 1024,
                         bool* whole = nullptr)
{
  std::vector<uint8_t> field(narrow.begin(), narrow.end());
  field.push_back(0);
  field.insert(field.end(), encoded.begin(), encoded.end());
  const int fieldSize = static_cast<int>(field.size());
  // Bytes that a decoder reading past the field would turn into characters.
  field.insert(field.end(), 16, 'Z');
  std::vector<wchar_t> wide(static_cast<size_t>(capacity) + 1, L'#');
  WideNameDecoder decoder;
  const bool kept = decoder.Decode(field.data(), fieldSize, field.data() + narrow.size() + 1,
                                   static_cast<int>(encoded.size()), wide.data(), capacity);
  if (whole)
    *whole = kept;
  return std::wstring(wide.data());
}

struct Case {
  const char* What;
  std::string Narrow;
  std::vector<uint8_t> Encoded;
  std::wstring Expected;
};

TEST(WideNameDecoderTest, DecodesEveryCode)
{
  const Case cases[] = {
      {"a plain run copies the narrow name", "docs\\readme.txt", {0x01, 0xC0, 0x0D}, L"docs\\readme.txt"},
      {"code 1 uses the high byte", "x", {0x04, 0x40, 0x10}, L"\x0410"},
      {"a corrected run adds C within the high byte", "abc", {0x04, 0xC0, 0x81, 0x0F}, L"\x0470\x0471\x0472"},
      {"two codes of one flag byte", "xy", {0x00, 0x00, 0x41, 0x42}, L"AB"},
      {"code 2 is little-endian", "z", {0x00, 0x80, 0x3A, 0x30}, L"\x303A"},
      {"codes spread over two flag bytes", "abcdefgh",
       {0x04, 0x1B, 0x41, 0x10, 0x22, 0x30, 0x00, 0x00, 0x43}, L"A\x0410\x3022" L"deC"},
      {"only the high byte gives an empty name", "abc", {0x04}, L""},
      {"a first character NUL gives an empty name", "abc", {0x00, 0x00, 0x00, 0x41}, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, DecodeField(c.Narrow, c.Encoded)) << c.What;
}

TEST(WideNameDecoderTest, MatchesTheSimplestAllCode2Form)
{
  // High byte 0, then every character as code 2: four per flag byte 0xAA.
  const std::wstring name = L"\x041F\x0440\x0438\x0432\x0435\x0442.txt";
  std::vector<uint8_t> encoded = {0x00};
  for (size_t i = 0; i < name.size(); i += 4) {
    encoded.push_back(0xAA);
    for (size_t k = i; k < name.size() && k < i + 4; ++k) {
      encoded.push_back(static_cast<uint8_t>(name[k] & 0xFF));
      encoded.push_back(static_cast<uint8_t>(name[k] >> 8));
    }
  }
  EXPECT_EQ(name, DecodeField("??????.txt", encoded));
}

TEST(WideNameDecoderTest, StopsWhereTheStoredBytesEnd)
{
  const Case cases[] = {
      // A flag byte as the last byte, announcing code 2: its operands are not there.
      {"flag byte last, code 2", "ab", {0x00, 0x00, 0x41, 0x42, 0x43, 0x44, 0x80}, L"ABCD"},
      {"code 2 with one operand byte", "ab", {0x00, 0x20, 0x41, 0x42}, L"A"},
      {"code 0 without its operand", "ab", {0x00, 0x00}, L""},
      {"code 3 without its length", "ab", {0x00, 0x30, 0x41}, L"A"},
      {"corrected run without its correction", "ab", {0x00, 0xC0, 0x80}, L""},
      // The run asks for 12 characters; the field (narrow name, NUL, 4 encoded bytes) holds 7.
      {"corrected run past the name field", "ab", {0x01, 0xC0, 0x8A, 0x01},
       L"\x0162\x0163\x0101\x0102\x01C1\x018B\x0102"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, DecodeField(c.Narrow, c.Encoded)) << c.What;
}

TEST(WideNameDecoderTest, RunThatWouldPassTheCapacityKeeps1023Characters)
{
  std::string narrow(1100, 'n');
  // Nine maximal runs of 129 characters reach 1161 > 1024 positions.
  std::vector<uint8_t> encoded = {0x00, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xC0, 0x7F};
  bool whole = true;
  const std::wstring wide = DecodeField(narrow, encoded, 1024, &whole);
  EXPECT_EQ(1023u, wide.size());
  EXPECT_EQ(std::wstring(1023, L'n'), wide);
  EXPECT_FALSE(whole);
}

// Code 0 for every character: a flag byte of 0 before each four.
std::vector<uint8_t> PlainCodes(size_t count)
{
  std::vector<uint8_t> encoded = {0x00};
  for (size_t k = 0; k < count; ++k) {
    if (k % 4 == 0)
      encoded.push_back(0x00);
    encoded.push_back('A');
  }
  return encoded;
}

TEST(WideNameDecoderTest, AnswersWhetherTheWholeNameWasKept)
{
  const struct {
    size_t Length;
    bool Whole;
  } cases[] = {{1, true}, {1023, true}, {1024, false}, {1500, false}};
  for (const auto& c : cases) {
    bool whole = !c.Whole;
    const std::wstring wide = DecodeField("ab", PlainCodes(c.Length), 1024, &whole);
    EXPECT_EQ(c.Whole, whole) << c.Length;
    EXPECT_EQ(std::wstring(c.Length < 1023 ? c.Length : 1023, L'A'), wide) << c.Length;
  }
}

TEST(WideNameDecoderTest, SmallCapacityTerminatesInside)
{
  std::vector<uint8_t> encoded = {0x00, 0x00, 0x41, 0x42, 0x43, 0x44};
  EXPECT_EQ(L"AB", DecodeField("abcd", encoded, 3));
}

}  // namespace
