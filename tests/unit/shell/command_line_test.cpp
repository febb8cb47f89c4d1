#include <gtest/gtest.h>

#include <string>

#include "shell/sfx_main.h"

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

}  // namespace
