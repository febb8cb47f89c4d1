// Bounded copies and formats checked against rows of expected cuts, and the exact conversion of
// wide text against rows of what it writes, under the running code page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/charset.h"

namespace charsettest {

// Copies and formats into small buffers: the rows of the running code page. The default run has
// code page 1252, the other programs 932 (bytes 0x82 0xA0 are HIRAGANA LETTER SMALL A) and 65001.
struct CutRow {
  size_t size;
  const char* text;
  const char* kept;
};

inline void CheckCuts(const CutRow* rows, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    const CutRow& row = rows[i];
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(std::strlen(row.kept), CopyTextCut(out, row.size, row.text)) << i;
    EXPECT_STREQ(row.kept, out) << i;
    EXPECT_EQ('#', out[row.size]) << i << ": nothing written past the buffer";

    std::memset(out, '#', sizeof out);
    EXPECT_EQ(std::strlen(row.kept), FormatTextCut(out, row.size, "%s", row.text)) << i;
    EXPECT_STREQ(row.kept, out) << i;
    EXPECT_EQ('#', out[row.size]) << i;

    char same[16];
    std::strcpy(same, row.text);
    CopyTextCut(same, row.size, same);
    EXPECT_STREQ(row.kept, same) << i << ": in place";
  }
}

// A formatted text past the system's 1023 bytes, with a character across that limit: double-byte
// ones by default (0x82 0xA0 in code page 932), or another of two or three bytes.
inline std::string LongFormatted(const std::string& character = "\x82\xA0")
{
  char out[2048];
  std::string name = "ab";  // characters from offset 2 on: one takes bytes 1022 and 1023
  while (name.size() < 1100)
    name += character;
  FormatTextCut(out, sizeof out, "%s", name.c_str());
  return out;
}

// The exact conversion of wide text: every character that the code page cannot hold comes out as
// kLostChar, and the answer counts the terminator; a buffer one byte short takes nothing.
struct MarkRow {
  const wchar_t* wide;
  const char* written;
};

inline void CheckMarks(const MarkRow* rows, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    const MarkRow& row = rows[i];
    const int size = static_cast<int>(std::strlen(row.written)) + 1;
    EXPECT_EQ(size, WideToAnsiMarkingLost(row.wide, nullptr, 0)) << i;
    char out[32];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(size, WideToAnsiMarkingLost(row.wide, out, size)) << i;
    EXPECT_STREQ(row.written, out) << i;
    EXPECT_EQ('#', out[size]) << i << ": nothing written past the buffer";
    EXPECT_EQ(0, WideToAnsiMarkingLost(row.wide, out, size - 1)) << i;
  }
}

}  // namespace charsettest
