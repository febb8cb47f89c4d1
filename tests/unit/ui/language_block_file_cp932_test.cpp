// The translation block's file under a double-byte code page: this program runs under the Japanese
// code page, whose characters may have a backslash as their second byte.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/charset.h"
#include "support/block_builder.h"
#include "ui/language_block.h"
#include "ui/messages.h"

namespace {

using namespace block_builder;

bool WriteWhole(const std::string& path, const std::string& data)
{
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                  written == data.size();
  CloseHandle(file);
  return ok;
}

std::string ProgramFile(const std::string& translation)
{
  return "MZ" + std::string(3000, '\x90') + Block({Line("Close", translation)}) + std::string("Zef!\x1A\x07\x00", 7);
}

class LanguageBlockFileCodePage932Test : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page";
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
  }
  void TearDown() override
  {
    gLanguageBlock.Clear();
    gLeadBytes = saved_;
  }
  LeadByteTable saved_;
};

// A bare name is one without a backslash character: the second byte of a character is none, and
// such a name is looked for beside the program, not in the current folder.
TEST_F(LanguageBlockFileCodePage932Test, BareNameWithADoubleByteCharacterIsLookedForBesideTheProgram)
{
  const std::string name = "zef\x83\x5C-beside.bin";  // KATAKANA LETTER SO
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof(program));
  const std::string programPath = program;
  const std::string beside = programPath.substr(0, gLeadBytes.FindLastChar(program, '\\') + 1 - program) + name;
  ASSERT_TRUE(WriteWhole(beside, ProgramFile("Fermer")));
  ASSERT_TRUE(WriteWhole(name, ProgramFile("Schliessen")));
  gLanguageBlock.ReadBlock(name.c_str());
  DeleteFileA(beside.c_str());
  DeleteFileA(name.c_str());
  EXPECT_STREQ("Fermer", LoadText(125));
}

}  // namespace
