// The walks over a double-byte text that every lead-byte table must get right, and a table like
// code page 932's to run them on under any code page.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/charset.h"

namespace charsettest {

// A double-byte table like code page 932's: 0x81-0x9F and 0xE0-0xFC open a character, whose
// second byte is one of 0x40-0x7E and 0x80-0xFC; so 0x5C ('\') may be one, '"' may not.
inline LeadByteTable DoubleByteTable()
{
  LeadByteTable table{};
  table.Multibyte = 1;
  for (int c = 0; c < 256; ++c) {
    table.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    table.NotTrail[c] = c < 0x40 || c == 0x7F || c > 0xFC;
  }
  return table;
}

// The table of code page 65001: every first byte of a valid UTF-8 sequence opens a character.
inline LeadByteTable Utf8Table()
{
  LeadByteTable table{};
  table.Multibyte = 1;
  table.Utf8 = 1;
  for (int c = 0xC2; c <= 0xF4; ++c)
    table.IsLead[c] = 1;
  return table;
}

struct WalkRow {
  const char* text;
  char wanted;
  int first;  // offsets, -1 for none
  int last;
};

inline int OffsetOf(const char* found, const char* text) { return found ? static_cast<int>(found - text) : -1; }

inline void CheckWalks(const LeadByteTable& table)
{
  const WalkRow rows[] = {
      {"a\\b\\c", '\\', 1, 3},
      {"\x83\x5C", '\\', -1, -1},              // the trail byte is no separator
      {"dir\\\x83\x5C\\x", '\\', 3, 6},
      {"\x83\x5C\\\x83\x5C", '\\', 2, 2},
      {"\x83\x5C.txt", '.', 2, 2},
      {"ab\x83", '\x83', -1, -1},              // a lead byte never matches, even alone at the end
      {"\x81\x81\x5C", '\\', 2, 2},            // the second 0x81 is a trail byte, so 0x5C stands alone
      {"\x83\"x\"", '"', 1, 3},                // a lead byte before a byte that cannot follow it stands alone
      {"", '\\', -1, -1},
  };
  for (const WalkRow& row : rows) {
    EXPECT_EQ(row.first, OffsetOf(table.FindChar(row.text, row.wanted), row.text)) << row.text;
    EXPECT_EQ(row.last, OffsetOf(table.FindLastChar(row.text, row.wanted), row.text)) << row.text;
  }
}

// The characters of UTF-8 texts as the walks step through them, each NUL-terminated text given by
// the lengths of its characters: a byte that opens no valid sequence is a character of its own.
struct StepRow {
  const char* text;
  std::vector<size_t> steps;
};

inline void CheckUtf8Walks(const LeadByteTable& table)
{
  const StepRow rows[] = {
      {"a\xC3\xA9", {1, 2}},
      {"\xE0\xA4\xB9x", {3, 1}},
      {"\xF0\x9F\x98\x80", {4}},
      {"\xE0\x80\x80", {1, 1, 1}},            // an overlong form
      {"\xED\xA0\x80", {1, 1, 1}},            // a surrogate
      {"\xF4\x90\x80\x80", {1, 1, 1, 1}},    // past U+10FFFF
      {"\xC0\xAF", {1, 1}},
      {"\xA4\xB9", {1, 1}},                   // bytes that only follow
      {"\xE0\xA4", {1, 1}},                   // cut off by the terminator: never steps over it
      {"\xE0\\", {1, 1}},
  };
  for (const StepRow& row : rows) {
    std::vector<size_t> steps;
    for (const char* p = row.text; *p;) {
      const char* next = table.NextChar(p);
      steps.push_back(static_cast<size_t>(next - p));
      p = next;
    }
    EXPECT_EQ(row.steps, steps) << row.text;
  }
  EXPECT_EQ(2, OffsetOf(table.FindChar("\xE0\xA4\\", '\\'), "\xE0\xA4\\"));
  EXPECT_EQ(nullptr, table.FindChar("\xE0\xA4\xB9", '\xB9'));
}

} // namespace charsettest
