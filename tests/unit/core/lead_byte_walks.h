// The walks over a double-byte text that every lead-byte table must get right, and a table like
// code page 932's to run them on under any code page.
#pragma once

#include <gtest/gtest.h>

#include "core/charset.h"

namespace charsettest {

// A double-byte table like code page 932's: 0x81-0x9F and 0xE0-0xFC open a character, and
// 0x5C ('\') may be its second byte.
inline LeadByteTable DoubleByteTable()
{
  LeadByteTable table{};
  table.Multibyte = 1;
  for (int c = 0x81; c <= 0x9F; ++c)
    table.IsLead[c] = 1;
  for (int c = 0xE0; c <= 0xFC; ++c)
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
      {"", '\\', -1, -1},
  };
  for (const WalkRow& row : rows) {
    EXPECT_EQ(row.first, OffsetOf(table.FindChar(row.text, row.wanted), row.text)) << row.text;
    EXPECT_EQ(row.last, OffsetOf(table.FindLastChar(row.text, row.wanted), row.text)) << row.text;
  }
}

} // namespace charsettest
