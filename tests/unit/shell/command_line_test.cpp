#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/sfx_main.h"
#include "unit/core/lead_byte_walks.h"

namespace {

struct CommandLineRow {
  const char* commandLine;
  const char* args;
  bool silent;
};

TEST(ScanCommandLineTest, FindsArgumentsAndTheSilentSwitch)
{
  const CommandLineRow rows[] = {
      {"\"C:\\Program Files\\setup.exe\" -s", " -s", true},
      {"setup.exe /S", " /S", true},
      {"setup.exe x/s", " x/s", true},
      {"setup.exe /sx", " /sx", false},
      {"setup.exe -s2", " -s2", false},
      {"setup.exe a-s", " a-s", false},
      {"setup.exe -S", " -S", true},
      {"setup.exe /s extra", " /s extra", true},
      {"setup.exe \"-s\"", " \"-s\"", false},
      {"setup.exe \"a b\" -s", " \"a b\" -s", true},
      {"setup.exe \"a -s", " \"a -s", false},
      {"\"C:\\dir\\setup.exe", "", false},
      {"\"C:\\dir\\setup.exe -s", "", false},
      {"setup.exe    ", "", false},
      {"setup.exe", "", false},
      {"\"setup.exe\"", "", false},
      {"\"setup.exe\"/s", "/s", true},
      {"C:/dir/setup.exe", "/dir/setup.exe", false},
      {"C:/dir/setup.exe /s", "/dir/setup.exe /s", true},
      {"setup.exe\t-s", "", false},
      {"setup.exe -s\tx", " -s\tx", false},
      {"setup.exe -a -s", " -a -s", true},
      {"setup.exe x-s", " x-s", false},
  };
  for (const CommandLineRow& row : rows) {
    char args[kCommandArgsSize] = "junk";
    bool silent = !row.silent;
    ScanCommandLine(row.commandLine, args, &silent);
    EXPECT_STREQ(row.args, args) << row.commandLine;
    EXPECT_EQ(row.silent, silent) << row.commandLine;
  }
}

TEST(ScanCommandLineTest, CutsLongArgumentsAt1023Characters)
{
  std::string line = "setup.exe " + std::string(3000, 'a') + " /s";
  char args[kCommandArgsSize];
  bool silent = false;
  ScanCommandLine(line.c_str(), args, &silent);
  EXPECT_EQ(1023u, std::string(args).size());
  EXPECT_EQ(' ', args[0]);
  EXPECT_TRUE(silent);  // the switch is found in the whole text
}

// The program started with the arguments reads them in the code page: a cut inside a character
// would leave it a broken last character, and under UTF-8 one that takes the terminator and the
// bytes after it.
TEST(ScanCommandLineTest, CutsLongArgumentsBeforeTheCharacterThatDoesNotFit)
{
  auto repeat = [](const char* unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += unit;
    return text;
  };
  struct Row {
    const char* name;
    LeadByteTable table;
    std::string tail;  // after "setup.exe "
    size_t kept;       // bytes of the arguments, the leading space included
  };
  const Row rows[] = {
      // 1 + 2 x 511 = 1023 bytes fit exactly; one byte more leaves no room for the last pair.
      {"double-byte, exact", charsettest::DoubleByteTable(), repeat("\x95\x5C", 600), 1023},
      {"double-byte, one over", charsettest::DoubleByteTable(), "a" + repeat("\x95\x5C", 600), 1022},
      {"UTF-8, two in", charsettest::Utf8Table(), repeat("\xE0\xA4\xB9", 400), 1021},
      {"UTF-8, one in", charsettest::Utf8Table(), "a" + repeat("\xE0\xA4\xB9", 400), 1022},
      {"UTF-8, four bytes", charsettest::Utf8Table(), "a" + repeat("\xF0\x9F\x98\x80", 300), 1022},
  };
  const LeadByteTable saved = gLeadBytes;
  for (const Row& row : rows) {
    gLeadBytes = row.table;
    const std::string line = "setup.exe " + row.tail;
    char args[kCommandArgsSize];
    std::memset(args, 'x', sizeof args);
    bool silent = true;
    ScanCommandLine(line.c_str(), args, &silent);
    const size_t length = std::strlen(args);
    EXPECT_EQ(row.kept, length) << row.name;
    EXPECT_EQ(length, gLeadBytes.WholeLength(args, length)) << row.name;
    EXPECT_EQ((" " + row.tail).substr(0, length), std::string(args)) << row.name;
    EXPECT_FALSE(silent) << row.name;
  }
  gLeadBytes = saved;
}

}  // namespace
