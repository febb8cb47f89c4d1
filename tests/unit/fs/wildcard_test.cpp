/*
 * Checks two matchers by table: WildcardMatch compares one name with a wildcard, and
 * MaskMatchesName compares a relative path with a mask under a NameMatchMode. Each row holds the
 * expected answer, and a failing row prints its inputs, with the mode as an integer.
 */
#include "fs/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct WildcardRow {
  const char* wildcard;
  const char* name;
  bool matches;
};

TEST(WildcardMatchTest, Table)
{
  // The rows fix the rules: case is ignored, "*." matches only a name with no dot or one ending in
  // a dot, a trailing ".*" or "." also matches the bare name ("abc.*" and "abc." both match
  // "abc"), "?" needs exactly one character, and an empty wildcard matches only the empty name.
  const WildcardRow rows[] = {
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"*.*", "readme", true},
      {"*.*", "a.b", true},
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "read.me", false},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"*.txt", ".txt", true},
      {"?", "", false},
      {"?", "x", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"abc.*", "abc", true},
      {"abc.", "abc", true},
      {"abc", "abc.", false},
      {"*.t?t", "x.txt", true},
      {"*.t?t", "x.tt", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*x", "", false},
      {"*b", "ab", true},
      {"DATA*", "data.bin", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const WildcardRow& row : rows)
    EXPECT_EQ(row.matches, WildcardMatch(row.wildcard, row.name)) << row.wildcard << " vs " << row.name;
}

struct MaskRow {
  const char* mask;
  const char* name;
  NameMatchMode mode;
  bool matches;
};

TEST(MaskMatchesNameTest, Table)
{
  constexpr NameMatchMode kWild = NameMatchMode::FolderPrefixWhenWild;
  constexpr NameMatchMode kNames = NameMatchMode::NamesOnly;
  // In FolderPrefixWhenWild, a mask without a wildcard also reaches everything below the folder it
  // names ("dir" matches "dir\\file" but not "dirt\\file"), and "/" counts as "\\". A wildcard
  // mask skips a last part that starts with "__zef_" in any case. In NamesOnly the mask's folder
  // is ignored ("other\\*.txt" matches "dir\\a.txt") and a folder mask reaches nothing below it.
  const MaskRow rows[] = {
      {"*", "dir\\sub\\file", kWild, true},
      {"*", "file", kWild, true},
      {"*", "dir\\__ZEF_x", kWild, false},
      {"*", "__zef_data", kWild, false},
      {"*", "dir\\__zef", kWild, true},  // shorter than the prefix
      {"*", "__zef_dir\\x", kWild, true},  // only the name part is reserved
      {"dir", "dir\\file", kWild, true},
      {"DIR", "dir/file", kWild, true},
      {"dir", "dirt\\file", kWild, false},
      {"dir\\*.txt", "dir\\sub\\a.txt", kWild, true},
      {"dir\\*.txt", "other\\a.txt", kWild, false},
      {"dir\\a.txt", "other\\a.txt", kWild, false},
      {"dir\\a.txt", "dir\\a.txt", kWild, true},
      {"d*\\a.txt", "dir\\a.txt", kWild, true},
      {"d*\\a.txt", "dir\\x\\a.txt", kWild, true},
      {"d*\\a.txt", "e\\a.txt", kWild, false},
      {"dir\\", "dir\\x", kWild, true},
      // The reserved names are reached by their path, their folder or a folder above them.
      {"dir\\__zef_data", "dir\\__zef_data", kWild, true},
      {"dir\\", "dir\\__zef_data", kWild, true},
      {"dir", "dir\\__zef_data", kWild, true},
      {"dir\\*", "dir\\__zef_data", kWild, false},
      {"*.txt", "dir\\a.txt", kNames, true},
      {"*.txt", "dir\\__zef_a.txt", kNames, false},
      {"other\\*.txt", "dir\\a.txt", kNames, true},
      {"dir", "dir\\file", kNames, false},
  };
  for (const MaskRow& row : rows) {
    EXPECT_EQ(row.matches, MaskMatchesName(row.mask, row.name, row.mode))
        << row.mask << " vs " << row.name << " mode " << static_cast<int>(row.mode);
  }
}

}  // namespace
