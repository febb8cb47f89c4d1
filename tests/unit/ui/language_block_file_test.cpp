/*
 * Checks that gLanguageBlock finds a translation block inside a program file on disk, in the bytes
 * before the signature that starts the archive, and that LoadText then returns the block's
 * translations. ProgramFile builds such files, and tests write them under kFile or beside the test
 * program. Files with no block, or with the block only after the signature, leave Text null and
 * the texts untranslated. TearDown clears the block, resets the direction and deletes kFile.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "support/block_builder.h"
#include "ui/language_block.h"
#include "ui/messages.h"

namespace {

using namespace block_builder;

// Marks where the archive begins; a block placed after it is not used. The length 7 is passed
// because the bytes end in a NUL, where a C-string constructor would stop.
const std::string kSignature("Zef!\x1A\x07\x00", 7);

// Hides the Win32 WriteFile inside this namespace. Writes the data byte for byte and truncates any
// earlier content.
void WriteFile(const std::string& path, const std::string& data)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A program file: executable bytes, optionally the block, then an archive's start.
std::string ProgramFile(const std::string& block)
{
  // 30000 filler bytes put the block well past the file's start; 100 zero bytes follow the
  // signature.
  return "MZ" + std::string(30000, '\x90') + block + kSignature + std::string(100, '\0');
}

class LanguageBlockFileTest : public testing::Test {
protected:
  void TearDown() override
  {
    gLanguageBlock.Clear();
    gLanguageBlock.RightToLeft = 0;
    DeleteFileA(kFile);
  }

  static constexpr const char* kFile = "translated.exe";

  std::string FullPath()
  {
    char path[MAX_PATH];
    // Load is given an absolute path, since a bare name is looked for beside the program rather
    // than in the current folder.
    GetFullPathNameA(kFile, sizeof(path), path, nullptr);
    return path;
  }
};

TEST_F(LanguageBlockFileTest, LoadTextShowsTranslationsOfTheProgramFile)
{
  WriteFile(kFile, ProgramFile(Block({Line("Close", "Fermer"), Line("Extracting %s", "Extraction de %s"),
                                      Line("Skipping %s", "Saut de %d"), Line("LTR", "RTL", '$', "LTR")})));
  gLanguageBlock.Load(FullPath().c_str());
  EXPECT_STREQ("Fermer", LoadText(125));
  EXPECT_STREQ("Extraction de %s", LoadText(101));
  EXPECT_STREQ("Skipping %s", LoadText(102));  // a directive of another kind
  // Ids without a line keep their own texts, including an empty one.
  EXPECT_STREQ("Error", LoadText(126));
  EXPECT_STREQ("", LoadText(122));
  // The '$' line with dialog and text LTR sets the direction when the file is loaded.
  EXPECT_EQ(1, gLanguageBlock.RightToLeft);
}

TEST_F(LanguageBlockFileTest, FilesWithoutAUsableBlockLeaveTextsAlone)
{
  const std::string block = Block({Line("Close", "Fermer")});
  // Each row must leave Text null, text 125 untranslated and the direction at 0.
  const std::pair<const char*, std::string> rows[] = {
      {"no block", ProgramFile("")},
      {"block after the archive", ProgramFile("") + block},
      {"empty file", ""},
  };
  for (const auto& row : rows) {
    WriteFile(kFile, row.second);
    gLanguageBlock.Load(FullPath().c_str());
    EXPECT_EQ(nullptr, gLanguageBlock.Text) << row.first;
    EXPECT_STREQ("Close", LoadText(125)) << row.first;
    EXPECT_EQ(0, gLanguageBlock.RightToLeft) << row.first;
  }
  // A path that cannot be opened behaves like a file without a block.
  gLanguageBlock.Load("C:\\no\\such\\folder\\setup.exe");
  EXPECT_EQ(nullptr, gLanguageBlock.Text);
}

TEST_F(LanguageBlockFileTest, ProgramFileOpenForWritingElsewhereIsStillRead)
{
  WriteFile(kFile, ProgramFile(Block({Line("Close", "Fermer")})));
  // A second handle open for writing, with read and write sharing; reading must still succeed
  // while it stays open.
  HANDLE writer = CreateFileA(kFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  gLanguageBlock.ReadBlock(FullPath().c_str());
  CloseHandle(writer);
  EXPECT_STREQ("Fermer", LoadText(125));
}

TEST_F(LanguageBlockFileTest, BareNameIsLookedForBesideTheProgram)
{
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof(program));
  std::string beside = program;
  beside = beside.substr(0, beside.rfind('\\') + 1) + "zef-beside-test.bin";
  WriteFile(beside, ProgramFile(Block({Line("Close", "Fermer")})));
  gLanguageBlock.ReadBlock("zef-beside-test.bin");
  DeleteFileA(beside.c_str());
  EXPECT_STREQ("Fermer", LoadText(125));

  // The current folder is not where a bare name is looked for.
  WriteFile(kFile, ProgramFile(Block({Line("Close", "Schliessen")})));
  // kFile was written to the current folder; a bare name is not looked for there, so text 125
  // stays untranslated.
  gLanguageBlock.ReadBlock(kFile);
  EXPECT_STREQ("Close", LoadText(125));
}

}  // namespace
