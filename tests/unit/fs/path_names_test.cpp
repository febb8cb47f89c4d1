/*
 * Tests the path-name helpers. They cover stripping the prefixes that would let a stored name
 * reach outside the destination folder, splitting paths into name, extension and folder parts,
 * walking the folders above a path, checking and repairing names, and converting slashes. Most
 * tests are tables run through both the ANSI and the wide function, so the two must agree row by
 * row. The oracle test builds thousands of names from risky pieces and lets GetFullPathNameA, run
 * from the scratch folder, judge each stripped result. Two tests change the process-wide lead-byte
 * table through DoubleByteTable.
 */
#include "fs/path_names.h"

#include <gtest/gtest.h>

#include "core/charset.h"
#include "double_byte_table.h"
#include "scratch.h"
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Widens byte by byte, which equals the ANSI text only for ASCII input, and every row here is
// ASCII.
std::wstring Widen(const std::string& text)
{
  return std::wstring(text.begin(), text.end());
}

struct StripRow {
  const char* path;
  const char* expected;
};

// Both strip functions get the same rows; the stored path must never lead out of the destination.
const StripRow kStripRows[] = {
    {"..\\..\\x", "x"},
    {"a\\..\\b", "b"},
    {"C:\\dir\\x", "dir\\x"},
    {"\\\\srv\\share\\dir\\x", "dir\\x"},
    {"/.../x", "x"},
    {".\\x", "x"},
    {"..x", "..x"},
    {"a..b", "a..b"},
    {"C:..\\x", "x"},
    {"dir\\..\\..\\x", "x"},
    {"dir\\sub", "dir\\sub"},
    {"\\\\srv", "srv"},
    {"..\\", ""},
    {"dir/../x", "x"},
    {"/abs/x", "abs/x"},
    {"?:\\x", "x"},
    // A parent reference in last position, or before a ':'.
    {"..", ""},
    {"a\\..\\..", ""},
    {"C:..", ""},
    {"\\\\srv\\share\\..", ""},
    {"/..", ""},
    {"a/..", ""},
    {"..:s", "s"},
    {"a\\..:s", "s"},
    // Components the system trims to '..'.
    {"...", ""},
    {".. ", ""},
    {". ..\\..", ""},
    {"a\\...\\b", "b"},
    {"a\\.. \\b", "b"},
    {"a\\.. .\\b", "b"},
    {"x\\.. ..", ""},
    // Dots inside a name are no reference.
    {"a\\b..", "a\\b.."},
    {"a\\.. x", "a\\.. x"},
    {"a\\..x\\y", "a\\..x\\y"},
    {" ..\\x", " ..\\x"},
};

TEST(StripUnsafePathPrefixTest, TableThroughBothForms)
{
  for (const StripRow& row : kStripRows) {
    std::string path = row.path;
    // With a null output the function answers a pointer into its input; with a buffer it copies
    // the same result there.
    EXPECT_STREQ(row.expected, StripUnsafePathPrefix(path.c_str(), nullptr)) << row.path;
    char out[1024];
    StripUnsafePathPrefix(path.c_str(), out);
    EXPECT_STREQ(row.expected, out) << row.path;

    std::wstring wide = Widen(row.path);
    EXPECT_EQ(Widen(row.expected), StripUnsafePathPrefixW(wide.c_str(), nullptr)) << row.path;
    wchar_t wideOut[1024];
    StripUnsafePathPrefixW(wide.c_str(), wideOut);
    EXPECT_EQ(Widen(row.expected), wideOut) << row.path;
  }
}

TEST(StripUnsafePathPrefixTest, AnswersAPointerIntoThePathAndStripsInPlace)
{
  char path[1024] = "..\\dir\\x";
  const char* safe = StripUnsafePathPrefix(path, nullptr);
  EXPECT_EQ(path + 3, safe);
  // Input and output may be the same buffer.
  StripUnsafePathPrefix(path, path);
  EXPECT_STREQ("dir\\x", path);

  wchar_t wide[1024] = L"C:\\..\\d\\y";
  StripUnsafePathPrefixW(wide, wide);
  EXPECT_STREQ(L"d\\y", wide);
}

TEST(StripUnsafePathPrefixTest, CopiesAtMost1023Characters)
{
  // 1023 characters fill the copy exactly and 1100 overflow it; both must give 1023 characters.
  // The buffer is prefilled with '#', so reading it as a string also checks that a terminator
  // follows the last character.
  for (size_t length : {1023u, 1100u}) {
    std::string path = "..\\" + std::string(length, 'n');
    std::vector<char> out(1100, '#');
    StripUnsafePathPrefix(path.c_str(), out.data());
    EXPECT_EQ(std::string(1023, 'n'), std::string(out.data())) << length;

    std::wstring wide = L"..\\" + std::wstring(length, L'n');
    std::vector<wchar_t> wideOut(1100, L'#');
    StripUnsafePathPrefixW(wide.c_str(), wideOut.data());
    EXPECT_EQ(std::wstring(1023, L'n'), std::wstring(wideOut.data())) << length;
  }
}

TEST(StripUnsafePathPrefixTest, FullwidthAndDoubleByteForms)
{
  // Fullwidth dots and solidus are ordinary name characters for the wide calls.
  const wchar_t* fullwidth = L"\xFF0E\xFF0E\xFF3Cx";
  EXPECT_STREQ(fullwidth, StripUnsafePathPrefixW(fullwidth, nullptr));
  EXPECT_STREQ(L"x", StripUnsafePathPrefixW(L"\xFF0E\xFF0E\\..\\x", nullptr));
  // Their best-fit ANSI form is a real parent reference, and the ANSI strip catches it.
  char ansi[16];
  ASSERT_NE(0, WideCharToMultiByte(CP_ACP, 0, fullwidth, -1, ansi, sizeof ansi, nullptr, nullptr));
  EXPECT_STREQ("..\\x", ansi);
  EXPECT_STREQ("x", StripUnsafePathPrefix(ansi, nullptr));

  // A double-byte character whose second byte is 0x5C: the strip goes byte by byte, so it may cut
  // more than a character walk would, never less.
  EXPECT_STREQ("\x95\x5C" "x", StripUnsafePathPrefix("\x95\x5C" "x", nullptr));
  // Here the 0x5C byte counts as a separator, so the .. after it is a parent reference and
  // everything up to it is cut.
  EXPECT_STREQ("x", StripUnsafePathPrefix("\x95\x5C..\\x", nullptr));
  EXPECT_STREQ("", StripUnsafePathPrefix("\x95\x5C..", nullptr));
}

// Every stripped name, resolved from the destination folder, stays inside it.
class StripOracleTest : public ScratchFolderTest {
protected:
  bool Inside(const std::string& full) const
  {
    // Compares with the folder plus a backslash, so a sibling whose name merely starts with the
    // folder's name does not count as inside.
    return full == folder_ || full.compare(0, folder_.size() + 1, folder_ + "\\") == 0;
  }
};

TEST_F(StripOracleTest, NoStrippedNameResolvesOutsideTheDestination)
{
  // Ten pieces over four rounds give 10, 100, 1000 and 10000 names, each round extending every
  // name of the round before.
  const std::vector<std::string> pieces = {"..", ".", "...", ".. ", "a", "C:", "\\\\srv\\share", "\\", "/", ":s"};
  std::vector<std::string> names = {""};
  size_t checked = 0;
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::string> longer;
    for (const std::string& head : names) {
      for (const std::string& piece : pieces)
        longer.push_back(head + piece);
    }
    names = longer;
    for (const std::string& name : names) {
      const char* safe = StripUnsafePathPrefix(name.c_str(), nullptr);
      // An empty result names nothing to resolve, so it is not counted.
      if (*safe != 0) {
        char full[2048];
        DWORD n = GetFullPathNameA(safe, sizeof full, full, nullptr);
        ASSERT_GT(n, 0u) << name;
        EXPECT_TRUE(Inside(full)) << "'" << name << "' -> '" << safe << "' -> '" << full << "'";
        ++checked;
      }
      std::wstring wide = Widen(name);
      const wchar_t* wideSafe = StripUnsafePathPrefixW(wide.c_str(), nullptr);
      // The wide strip must cut at the same place as the ANSI one for every name, empty results
      // included.
      EXPECT_EQ(Widen(safe), wideSafe) << name;
    }
  }
  // Guards the oracle itself: with too few non-empty results the test would prove little.
  EXPECT_GT(checked, 5000u);
}

struct NamePartRow {
  const char* path;
  const char* namePart;
  const char* extension;  // null: none
  const char* folder;
  const char* cut;
};

TEST(PathNamesTest, TakingPathsApart)
{
  const NamePartRow rows[] = {
      {"a\\b\\c.txt", "c.txt", ".txt", "a\\b\\", "a\\b"},
      {"C:x", "x", nullptr, "C:", "C:"},
      {"C:", "", nullptr, "C:", "C:"},
      {"x", "x", nullptr, "", ""},
      {"\\", "", nullptr, "\\", "\\"},
      {"\\x", "x", nullptr, "\\", "\\"},
      {"C:\\x", "x", nullptr, "C:\\", "C:\\"},
      {"C:\\a\\x", "x", nullptr, "C:\\a\\", "C:\\a"},
      {"a/b.c/d", "d", nullptr, "a/b.c/", "a/b.c"},
      {"x\\.profile", ".profile", ".profile", "x\\", "x"},
      {"a.b.c", "a.b.c", ".c", "", ""},
      {"", "", nullptr, "", ""},
  };
  for (const NamePartRow& row : rows) {
    EXPECT_STREQ(row.namePart, FindNamePart(row.path)) << row.path;
    std::wstring wide = Widen(row.path);
    EXPECT_EQ(Widen(row.namePart), FindNamePartW(wide.c_str())) << row.path;
    const char* extension = FindExtension(row.path);
    if (row.extension == nullptr)
      EXPECT_EQ(nullptr, extension) << row.path;
    else
      EXPECT_STREQ(row.extension, extension) << row.path;
    char folder[1024];
    CopyFolderPart(row.path, folder);
    EXPECT_STREQ(row.folder, folder) << row.path;
    char cut[1024];
    // CutNameFromPath works in place, so it gets a copy.
    lstrcpyA(cut, row.path);
    CutNameFromPath(cut);
    EXPECT_STREQ(row.cut, cut) << row.path;
  }
}

TEST(PathNamesTest, FoldersAboveAPathNearestFirst)
{
  struct Row {
    const char* path;
    size_t minLength;
    const char* stopAt;  // the folder that stops the walk, or null
    std::vector<std::string> seen;
    bool stopped;
  };
  // Folders come nearest first. minLength 4 drops C:\\, whose three characters fall short, and a
  // callback answering true stops the walk and makes the result true.
  const Row rows[] = {
      {"C:\\a\\b\\c.txt", 0, nullptr, {"C:\\a\\b", "C:\\a", "C:\\"}, false},
      {"C:\\a\\b\\c.txt", 4, nullptr, {"C:\\a\\b", "C:\\a"}, false},
      {"C:\\a\\b\\c.txt", 0, "C:\\a", {"C:\\a\\b", "C:\\a"}, true},
      {"\\\\server\\share\\x\\y", 0, nullptr, {"\\\\server\\share\\x", "\\\\server\\share", "\\\\server", "\\"}, false},
      {"name.txt", 0, nullptr, {}, false},
      {"C:\\", 0, nullptr, {}, false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> seen;
    // The callback returns true only for the stopAt folder.
    const bool stopped = AnyFolderAbove(row.path, row.minLength, [&](const char* folder) {
      seen.push_back(folder);
      return row.stopAt && seen.back() == row.stopAt;
    });
    EXPECT_EQ(row.stopped, stopped) << row.path;
    EXPECT_EQ(row.seen, seen) << row.path;
  }
}

TEST(PathNamesTest, ChecksAndRepairs)
{
  struct Row {
    const char* name;
    bool acceptable;
    const char* repaired;
  };
  // A ':' is accepted only as the second character after a letter. A tab passes IsAcceptableName
  // yet RepairName still turns it into '_', so the two do not judge every character alike.
  const Row rows[] = {
      {"C:x", true, "C:x"},       {"ab:c", false, "ab_c"},    {"a?b", false, "a_b"},
      {"", false, ""},            {"ab:c<d", false, "ab_c_d"}, {"C:x|y", false, "C:x_y"},
      {"a:b", true, "a:b"},       {"a\tb", true, "a_b"},       {"x*\"y>", false, "x__y_"},
      {"dir\\f.txt", true, "dir\\f.txt"},
      // A ':' that is not a drive's would name a stream.
      {":x", false, "_x"},        {"1:x", false, "1_x"},       {"::", false, "__"},
      {"\\:x", false, "\\_x"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.acceptable, IsAcceptableName(row.name)) << row.name;
    char name[64];
    lstrcpyA(name, row.name);
    RepairName(name, true);
    EXPECT_STREQ(row.repaired, name) << row.name;
  }
}

TEST(PathNamesTest, ExtensionsWildcardsAndRoots)
{
  // Case is ignored and only the last component counts; a bare name equal to the extension has
  // none.
  EXPECT_TRUE(HasExtension("x.ZEF", "zef"));
  EXPECT_FALSE(HasExtension("zef", "zef"));
  EXPECT_FALSE(HasExtension("a.zef\\b", "zef"));

  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards(nullptr, L"a?"));
  EXPECT_FALSE(HasWildcards("a*", L"plain"));  // a given wide form decides
  // An empty wide form counts as not given, so the ANSI form decides.
  EXPECT_TRUE(HasWildcards("a*", L""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));

  struct Row {
    const char* path;
    bool drive;
    const char* root;
  };
  const Row rows[] = {
      {"c:\\dir", true, "c:\\"},       {"C:", true, "C:\\"},
      {"1:\\x", false, ""},            {"\\\\srv", false, ""},
      {"\\\\srv\\share", false, "\\\\srv\\share"}, {"\\\\srv\\share\\dir", false, "\\\\srv\\share\\"},
      {"dir\\x", false, ""},           {"", false, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.drive, HasDriveLetter(row.path)) << row.path;
    // Preset with text, so an empty expected root shows that CopyPathRoot wrote a terminator.
    char root[1024] = "garbage";
    CopyPathRoot(row.path, root);
    EXPECT_STREQ(row.root, root) << row.path;
  }
}

TEST(PathNamesTest, DoubleByteCharactersAreNeverSplit)
{
  DoubleByteTable table;
  // With 0x95 as a lead byte, the 0x5C after it is the second half of one character and not a
  // separator, so the whole pair stays in the name part.
  EXPECT_STREQ("\x95\x5C", FindNamePart("d\\\x95\x5C"));
  EXPECT_STREQ("\x95\x5C" "a", FindNamePart("\x95\x5C" "a"));
  // A '.' right after a lead byte belongs to that character, so only the final .t counts as an
  // extension.
  EXPECT_STREQ(".t", FindExtension("\x95.\x95\x5C.t"));
  char folder[1024];
  CopyFolderPart("a\\\x95\x5C" "b", folder);
  EXPECT_STREQ("a\\", folder);

  char name[16] = "\x95|a|\x95";  // a lead byte just before the terminator stands alone
  RepairName(name, true);
  // The first '|' follows a lead byte and is kept as its second half, and the second '|' is
  // replaced. The final lead byte stands alone before the terminator and is left as it is.
  EXPECT_STREQ("\x95|a_\x95", name);
  char slashes[16] = "\x95/x/";
  // A null output converts in place; the '/' paired with the lead byte stays.
  SlashesToBackslashes(slashes, nullptr, 0);
  EXPECT_STREQ("\x95/x\\", slashes);
}

TEST(PathNamesTest, SlashesToBackslashes)
{
  char source[16] = "a/b/c";
  char out[16];
  // With room, the result goes to out and the source is untouched.
  EXPECT_EQ(out, SlashesToBackslashes(source, out, sizeof out));
  EXPECT_STREQ("a\\b\\c", out);
  EXPECT_STREQ("a/b/c", source);
  // Five characters plus a terminator do not fit in 5, so out is left empty. A null output then
  // works on the source itself.
  EXPECT_EQ(out, SlashesToBackslashes(source, out, 5));
  EXPECT_STREQ("", out);
  EXPECT_EQ(source, SlashesToBackslashes(source, nullptr, 0));
  EXPECT_STREQ("a\\b\\c", source);
}

}  // namespace
