// The path and name helpers over random stored names made of the pieces that matter (separators,
// dots, drives, server heads, colons, forbidden and control characters, lead bytes), under a
// single-byte code page and two double-byte ones. The properties are those the fuzz target of the
// names holds (tests/fuzz/support/name_checks.h).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "fuzz/support/name_checks.h"

namespace {

class CodePageScope {
public:
  explicit CodePageScope(namecheck::CodePage page) : saved_(gLeadBytes) { namecheck::UseCodePage(page); }
  ~CodePageScope() { gLeadBytes = saved_; }

private:
  LeadByteTable saved_;
};

std::string Hex(const std::string& text)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(NameSweepTest, RandomNamesKeepEveryProperty)
{
  const char* pieces[] = {"\\", "/", "\\\\", ".", "..", "...", ".. ", " ", ":", "C:", "1:", "\\\\srv\\share\\",
                          "a", "b.txt", "part1", "9", ".zef", ".exe", "?", "*", "|", "\"", "<", "\t",
                          "\x81", "\x95", "\xe0", "\x95\\", "\x95.", "\x95:", "\x81" "1", "\xff", "\x7f"};
  const size_t pieceCount = sizeof pieces / sizeof pieces[0];
  std::mt19937 rng(17);
  size_t checked = 0;
  for (int page = 0; page < int(namecheck::CodePage::Count); page++) {
    CodePageScope scope(static_cast<namecheck::CodePage>(page));
    for (int round = 0; round < 20000; round++) {
      std::string name;
      for (int n = int(rng() % 9); n > 0; n--)
        name += pieces[rng() % pieceCount];
      // Exactly the name's bytes, so that a read past its terminator is a sanitizer report.
      std::unique_ptr<char[]> exact(new char[name.size() + 1]);
      std::memcpy(exact.get(), name.c_str(), name.size() + 1);
      const char* failure = namecheck::Check(exact.get());
      ASSERT_EQ(nullptr, failure) << "code page " << page << ", name " << Hex(name) << ": " << failure;
      checked++;
    }
  }
  EXPECT_EQ(60000u, checked);
}

// Every ':' of a stripped name names a stream, so every one goes, in the ANSI name by character.
TEST(NameSweepTest, StreamColonsAreRepaired)
{
  CodePageScope scope(namecheck::CodePage::ShiftJisLike);
  struct Row {
    const char* name;
    const char* repaired;
  };
  const Row rows[] = {
      {":x", "_x"},
      {"dir\\a:s", "dir\\a_s"},
      {"a::$DATA", "a__$DATA"},
      {"\x95:x:", "\x95:x_"},  // the second byte of a character stays
      {"plain", "plain"},
  };
  for (const Row& row : rows) {
    char name[32];
    std::strcpy(name, row.name);
    RepairStreamColons(name);
    EXPECT_STREQ(row.repaired, name) << Hex(row.name);
  }
  wchar_t wide[] = L"\x0416:s\\:";
  RepairStreamColonsW(wide);
  EXPECT_STREQ(L"\x0416_s\\_", wide);
}

}  // namespace
