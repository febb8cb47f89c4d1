/*
 * Tests FileSelection and ExtractOptions: the values each has after construction, and that their
 * destructors zero every byte of the object. For FileSelection they also check how SelectEntry
 * numbers an entry by the first file mask it matches and reports an exact match, and how exclude
 * and include masks filter names. They also show that archive names come back in the order they
 * were added, cut to the caller's buffer. Entries come from the Entry helper, which fills only the
 * narrow name and leaves the wide name zeroed.
 */
#include "extract/extract_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "core/string_list.h"

namespace {

// Minimal entry passed to SelectEntry; the 1024-unit buffers let the overlong-name test fill a
// name with no terminator.
struct TestEntry {
  char Name[1024];
  wchar_t WideName[1024];
};

// Value-initialisation zeroes WideName, so SelectEntry sees an empty wide name; names must stay
// under 1024 bytes to fit Name.
TestEntry Entry(const std::string& name)
{
  TestEntry entry{};
  std::strcpy(entry.Name, name.c_str());
  return entry;
}

TEST(ExtractOptionsTest, Defaults)
{
  FileSelection selection;
  EXPECT_STREQ("", selection.Command);
  // The constructor is expected to allocate all four mask lists and leave each one empty.
  for (DualStringList* list : {selection.FileMasks, selection.ExcludeMasks, selection.IncludeMasks, selection.ArchiveNames}) {
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, list->StringCount);
  }
  // Only the modified-time setting has a nonzero default (4); created and accessed times start at
  // 0.
  EXPECT_EQ(4, selection.RestoreModifiedTime);
  EXPECT_EQ(0, selection.RestoreCreatedTime);
  EXPECT_EQ(0, selection.RestoreAccessedTime);
  EXPECT_EQ(OverwriteMode::Ask, selection.OverwriteMode);
  EXPECT_STREQ("", selection.OutputFolder);
  EXPECT_STREQ(L"", selection.WideOutputFolder);
  EXPECT_STREQ("", selection.Password);
  EXPECT_EQ(0, selection.PathMode);
  EXPECT_EQ(0, selection.ProcessAllEntries);
  EXPECT_EQ(0, selection.VersionMode);
  EXPECT_FALSE(selection.AssumeYes || selection.RestoreSecurity || selection.KeepDamagedFiles ||
               selection.OpenShared || selection.TestOnly);
}

TEST(ExtractOptionsTest, DestructionWipesTheWholeRecord)
{
  // The raw storage is pre-filled with 0xA5, so any byte the destructor fails to zero stays
  // nonzero and the loop reports its offset. Placement new lets the test read the bytes after the
  // destructor has run.
  alignas(FileSelection) unsigned char storage[sizeof(FileSelection)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* selection = new (storage) FileSelection;
  std::strcpy(selection->Password, "secret password");
  std::strcpy(selection->Command, "X");
  std::strcpy(selection->OutputFolder, "C:\\out");
  // Adding a mask means the record holds a list with content at the moment it is destroyed.
  selection->FileMasks->AddNarrow("*");
  selection->~FileSelection();
  for (size_t i = 0; i < sizeof storage; ++i)
    ASSERT_EQ(0, storage[i]) << "byte " << i;

  // The same wipe check for ExtractOptions, with only a password set.
  alignas(ExtractOptions) unsigned char plain[sizeof(ExtractOptions)];
  std::memset(plain, 0xA5, sizeof plain);
  auto* options = new (plain) ExtractOptions;
  std::strcpy(options->Password, "pw");
  options->~ExtractOptions();
  for (size_t i = 0; i < sizeof plain; ++i)
    ASSERT_EQ(0, plain[i]) << "byte " << i;
}

// Expected mask number (0 means not selected) and the expected exact flag for one name.
struct SelectRow {
  const char* name;
  uint32_t number;
  bool exact;
};

// With command "X" and mask "*", every name gets number 1 except those whose last component starts
// with "__zef_" in any letter case, after either separator. A folder named that way still lets a
// file below it through. Only the literal name "*" counts as an exact match.
TEST(FileSelectionTest, StarSelectsAllButTheReservedNames)
{
  FileSelection selection;
  std::strcpy(selection.Command, "X");
  selection.FileMasks->AddNarrow("*");
  const SelectRow rows[] = {
      {"readme.txt", 1, false},   {"dir\\sub\\x.dll", 1, false}, {"DIR", 1, false},
      {"..\\up.txt", 1, false},   {"__ZEF_x", 0, false},         {"dir\\__zef_data", 0, false},
      {"dir/__Zef_y", 0, false},  {"__zef_dir\\file", 1, false}, {"*", 1, true},
  };
  for (const SelectRow& row : rows) {
    TestEntry entry = Entry(row.name);
    // The flag starts opposite to the expected value, which proves SelectEntry wrote it.
    bool exact = !row.exact;
    EXPECT_EQ(row.number, selection.SelectEntry(entry, &exact, NameMatchMode::FolderPrefixWhenWild)) << row.name;
    if (row.number != 0) {
      EXPECT_EQ(row.exact, exact) << row.name;
    }
    // Passing nullptr for the exact flag must give the same number.
    EXPECT_EQ(row.number, selection.SelectEntry(entry, nullptr, NameMatchMode::FolderPrefixWhenWild)) << row.name;
  }
}

// Masks are numbered from 1 in the order added. "a.txt" and "A.TXT" hit mask 1 exactly, "b.txt"
// falls through to "*.txt" as mask 2 without an exact match, and "c.dat" matches neither.
TEST(FileSelectionTest, FirstMatchingMaskGivesTheNumber)
{
  FileSelection selection;
  selection.FileMasks->AddNarrow("a.txt");
  selection.FileMasks->AddNarrow("*.txt");
  const SelectRow rows[] = {{"a.txt", 1, true}, {"A.TXT", 1, true}, {"b.txt", 2, false}, {"c.dat", 0, false}};
  for (const SelectRow& row : rows) {
    TestEntry entry = Entry(row.name);
    bool exact = !row.exact;
    EXPECT_EQ(row.number, selection.SelectEntry(entry, &exact, NameMatchMode::FolderPrefixWhenWild)) << row.name;
    if (row.number != 0) {
      EXPECT_EQ(row.exact, exact) << row.name;
    }
  }
}

// A narrow name with no terminator inside its buffer is never selected. Neither is a short narrow
// name paired with an unterminated wide name. Ending the wide name at its last unit, 1023 units
// long, makes it selectable again.
TEST(FileSelectionTest, OverlongNamesAreNeverSelected)
{
  FileSelection selection;
  selection.FileMasks->AddNarrow("*");
  TestEntry entry{};
  std::memset(entry.Name, 'n', sizeof entry.Name);  // no terminator inside the buffer
  EXPECT_EQ(0u, selection.SelectEntry(entry, nullptr, NameMatchMode::FolderPrefixWhenWild));
  // Entry resets WideName to zeros before the loop fills every unit.
  entry = Entry("short");
  for (wchar_t& unit : entry.WideName)
    unit = L'w';
  EXPECT_EQ(0u, selection.SelectEntry(entry, nullptr, NameMatchMode::FolderPrefixWhenWild));
  entry.WideName[1023] = 0;
  EXPECT_EQ(1u, selection.SelectEntry(entry, nullptr, NameMatchMode::FolderPrefixWhenWild));
}

// Once an include mask is set, names it does not match also count as excluded. SelectEntry returns
// 0 for an excluded name even though "*" matches it.
TEST(FileSelectionTest, ExcludeAndIncludeMasks)
{
  FileSelection selection;
  selection.FileMasks->AddNarrow("*");
  EXPECT_FALSE(selection.IsExcluded("anything"));
  selection.ExcludeMasks->AddNarrow("..\\tmp");  // unsafe heads are stripped on both sides
  EXPECT_TRUE(selection.IsExcluded("tmp\\x.txt"));
  EXPECT_TRUE(selection.IsExcluded("C:\\tmp\\x.txt"));
  EXPECT_FALSE(selection.IsExcluded("src\\x.txt"));
  selection.IncludeMasks->AddNarrow("*.txt");
  EXPECT_FALSE(selection.IsExcluded("src\\x.txt"));
  EXPECT_TRUE(selection.IsExcluded("src\\x.dat"));
  TestEntry entry = Entry("tmp\\y.txt");
  EXPECT_EQ(0u, selection.SelectEntry(entry, nullptr, NameMatchMode::FolderPrefixWhenWild));
}

// A null wide name comes back as an empty string. The 1100-byte name is cut to 1023 bytes plus a
// terminator for the 1024-byte buffer, and NextArchiveName returns false once the queue is empty.
TEST(FileSelectionTest, ArchiveNamesInOrder)
{
  FileSelection selection;
  selection.AddArchiveName("C:\\first.exe", nullptr);
  selection.AddArchiveName("second.zef", L"second\x00E9.zef");
  selection.AddArchiveName(std::string(1100, 'x').c_str(), nullptr);
  char name[1024];
  wchar_t wide[1024];
  ASSERT_TRUE(selection.NextArchiveName(name, wide, 1024));
  EXPECT_STREQ("C:\\first.exe", name);
  EXPECT_STREQ(L"", wide);
  ASSERT_TRUE(selection.NextArchiveName(name, wide, 1024));
  EXPECT_STREQ("second.zef", name);
  EXPECT_STREQ(L"second\x00E9.zef", wide);
  ASSERT_TRUE(selection.NextArchiveName(name, wide, 1024));
  EXPECT_EQ(std::string(1023, 'x'), name);
  EXPECT_FALSE(selection.NextArchiveName(name, wide, 1024));

  // Reset clears the command and empties the archive-name queue.
  selection.Reset();
  EXPECT_STREQ("", selection.Command);
  EXPECT_FALSE(selection.NextArchiveName(name, wide, 1024));
}

}  // namespace
