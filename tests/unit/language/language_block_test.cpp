#include "ui/language_block.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "support/block_builder.h"
#include "unit/core/lead_byte_walks.h"

namespace {

using namespace block_builder;

const std::string kSignature("Zef!\x1A\x07\x00", 7);

std::string Filler(size_t length) { return std::string(length, '.'); }

// A block with the given lines, padded so that what follows it is never read as text.
std::string StoredBlock(const std::vector<std::string>& lines) { return Block(lines) + std::string(1, '\0'); }

struct Loaded {
  explicit Loaded(const std::string& file) { Found = LoadFromMemory(Block, file); }
  LanguageBlock Block;
  bool Found;
};

TEST(TranslationKey, DocumentedKeysMatchTheirTexts)
{
  // Written out rather than computed, so that the product's keys are checked against fixed values.
  Loaded block(StoredBlock({"28968711=\"Fermer\"", "3478d231=\"150*120\"", "50a17ae8=\"RTL\""}));
  ASSERT_TRUE(block.Found);
  EXPECT_EQ("Fermer", Translated(block.Block, "Close"));
  EXPECT_EQ("RTL", Translated(block.Block, "LTR", '$', "LTR", 1024));
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(block.Block.GetDialogScale("STARTDLG", &width, &height));
  EXPECT_EQ(150, width);
  EXPECT_EQ(120, height);
  // The same texts under another kind or context are other keys.
  EXPECT_EQ("Close", Translated(block.Block, "Close", '$', "STARTDLG"));
  EXPECT_EQ("LTR", Translated(block.Block, "LTR", '$', "STARTDLG"));
  // The test-side keys agree.
  EXPECT_EQ("28968711", Key('s', "", "Close"));
  EXPECT_EQ("3478d231", Key('$', "STARTDLG", ""));
  EXPECT_EQ("50a17ae8", Key('$', "LTR", "LTR"));
}

TEST(TranslationKey, KeyInCapitalsNeverMatches)
{
  std::string key = Key('$', "STARTDLG", "&Install");
  std::string upper = key;
  for (char& c : upper)
    c = static_cast<char>(toupper(c));
  ASSERT_NE(key, upper);
  Loaded block(StoredBlock({upper + "=\"&Installer\""}));
  EXPECT_EQ("&Install", Translated(block.Block, "&Install", '$', "STARTDLG"));
  Loaded lower(StoredBlock({key + "=\"&Installer\""}));
  EXPECT_EQ("&Installer", Translated(lower.Block, "&Install", '$', "STARTDLG"));
}

struct SearchRow {
  const char* What;
  std::string File;
  int64_t Expected;
};

constexpr int64_t kStep = kBlockSearchRead - kBlockSearchOverlap;  // where each read starts

TEST(BlockSearch, MarkerIsFoundOnlyBeforeTheSignatureAndWithinTheReads)
{
  const std::string tail = Filler(64);
  const std::string signature = kSignature + tail;
  const std::vector<SearchRow> rows = {
      {"at the start", kMarker + tail, 0},
      {"last offset of the first read", Filler(kStep) + kMarker + tail, kStep},
      {"split across the first two reads", Filler(8180) + kMarker + tail, 8180},
      {"just past the first read", Filler(8192) + kMarker + tail, 8192},
      {"signature first", Filler(100) + signature + kMarker + tail, -1},
      {"signature split across two reads", Filler(8188) + signature + kMarker + tail, -1},
      {"signature after the marker", Filler(100) + kMarker + signature, 100},
      {"five signature bytes are no signature", Filler(10) + kSignature.substr(0, 5) + kMarker + tail, 15},
      {"last offset the reads reach", Filler(kBlockSearchReads * kStep) + kMarker + tail,
       kBlockSearchReads * kStep},
      {"one byte beyond the reads", Filler(kBlockSearchReads * kStep + 1) + kMarker + tail, -1},
      {"marker needs sixteen bytes to the end", Filler(100) + kMarker + "abc", 100},
      {"fifteen bytes are too few", Filler(100) + kMarker + "ab", -1},
      {"marker cut short", Filler(100) + kMarker.substr(0, 12) + tail, -1},
      {"no marker", Filler(20000), -1},
      {"empty file", "", -1},
  };
  for (const SearchRow& row : rows) {
    MemorySource source(row.File);
    EXPECT_EQ(row.Expected, FindBlockMarker(source)) << row.What;
    EXPECT_LE(source.Reads.size(), static_cast<size_t>(kBlockSearchReads)) << row.What;
  }
}

TEST(BlockSearch, ReadsOverlapBySixteenBytesAlsoWhenTheyComeBackShort)
{
  MemorySource whole(Filler(600000));
  EXPECT_EQ(-1, FindBlockMarker(whole));
  ASSERT_EQ(static_cast<size_t>(kBlockSearchReads), whole.Reads.size());
  for (size_t i = 0; i < whole.Reads.size(); ++i)
    EXPECT_EQ(static_cast<int64_t>(i) * kStep, whole.Reads[i]);

  // A source that gives 1000 bytes at a time still has every offset tested once.
  for (int64_t at : {0, 983, 984, 990, 5000}) {
    MemorySource chunked(Filler(static_cast<size_t>(at)) + kMarker + Filler(100), 1000);
    EXPECT_EQ(at, FindBlockMarker(chunked)) << at;
  }
}

TEST(BlockRead, BlockEndsAfterItsMaximumLengthOrAtItsFirstZeroByte)
{
  const std::string near = Line("Close", "Fermer");
  const std::string far = Line("Error", "Erreur");
  std::string head = Block({near});
  // A line whose value is cut by the block's end, and one wholly beyond it.
  std::string cutLine = Key('s', "", "Cancel") + "=\"Annuler\"";
  std::string file = head + Filler(kBlockMaxLength - head.size() - 2 - 14) + "\r\n" + cutLine + "\r\n" + far +
                     "\r\n" + kSignature;
  ASSERT_EQ(static_cast<size_t>(kBlockMaxLength - 4), file.find("Annuler"));
  for (int32_t maxRead : {1 << 30, 1000}) {
    LanguageBlock block;
    MemorySource source(Filler(300) + file, maxRead);
    ASSERT_TRUE(block.ReadFrom(source)) << maxRead;
    EXPECT_EQ("Fermer", Translated(block, "Close")) << maxRead;
    EXPECT_EQ("Annu", Translated(block, "Cancel")) << maxRead;
    EXPECT_EQ("Error", Translated(block, "Error")) << maxRead;
  }

  Loaded early(Block({near}) + std::string(1, '\0') + Block({far}));
  EXPECT_EQ("Fermer", Translated(early.Block, "Close"));
  EXPECT_EQ("Error", Translated(early.Block, "Error"));
}

struct ValueRow {
  const char* Stored;  // between the line's own quotes
  const char* Expected;
};

TEST(BlockText, EscapesAndQuotesInValues)
{
  const std::vector<ValueRow> rows = {
      {"plain", "plain"},
      {"a\\\"b", "a\"b"},
      {"a\"b", "a\"b"},
      {"tab\\there", "tab\there"},
      {"two\\nlines", "two\nlines"},
      {"cr\\r", "cr\r"},
      {"back\\\\slash", "back\\slash"},
      {"keep\\x", "keep\\x"},
      {"ends\\\\\"", "ends\\\""},
      {"", ""},
  };
  for (const ValueRow& row : rows) {
    Loaded block(StoredBlock({Line("Close", row.Stored)}));
    EXPECT_EQ(row.Expected, Translated(block.Block, "Close")) << row.Stored;
  }
}

TEST(BlockText, LineBreaksSeparateLinesUnlessEscaped)
{
  std::string file = kMarker + "\n" + Line("Close", "Fermer") + "\r" + Line("Error", "Erreur") + "\r\n\r\n\n" +
                     Line("Cancel", "x\\n" + Line("Yes", "Oui")) + "\n" + std::string(1, '\0');
  Loaded block(file);
  EXPECT_EQ("Fermer", Translated(block.Block, "Close"));
  EXPECT_EQ("Erreur", Translated(block.Block, "Error"));
  // The escaped line break is text: what follows it is no line of its own.
  EXPECT_EQ("Yes", Translated(block.Block, "Yes"));
  EXPECT_EQ("x\n" + Key('s', "", "Yes") + "=\"Oui\"", Translated(block.Block, "Cancel"));
}

TEST(BlockText, OnlyWellFormedLinesTranslateAndTheFirstOneWins)
{
  const std::string key = Key('s', "", "Close");
  const std::vector<std::pair<std::string, const char*>> rows = {
      {" " + key + "=\"Fermer\"", "Close"},
      {key + " =\"Fermer\"", "Close"},
      {key + "= \"Fermer\"", "Close"},
      {key + "=Fermer", "Close"},
      {key + "\"Fermer\"", "Close"},
      {key.substr(0, 7) + "=\"Fermer\"", "Close"},
      {key + "=\"Fermer", "Fermer"},  // no closing quote: the line's end ends the value
      {key + "=\"Fermer\" trailing", "Fermer"},
  };
  for (const auto& row : rows) {
    Loaded block(StoredBlock({"garbage", row.first, Line("Error", "Erreur")}));
    EXPECT_EQ(row.second, Translated(block.Block, "Close")) << row.first;
    EXPECT_EQ("Erreur", Translated(block.Block, "Error")) << row.first;
  }

  Loaded twice(StoredBlock({Line("Close", "Fermer"), Line("Close", "Schliessen")}));
  EXPECT_EQ("Fermer", Translated(twice.Block, "Close"));
}

TEST(BlockText, LastLineEndsAtTheBlocksEnd)
{
  // Neither line end nor 0 byte: the value ends with the data read, quote or not.
  Loaded quoted(kMarker + "\r\n" + Line("Close", "Fermer"));
  EXPECT_EQ("Fermer", Translated(quoted.Block, "Close"));
  Loaded open(kMarker + "\r\n" + Key('s', "", "Close") + "=\"Fer" + Filler(3));
  EXPECT_EQ("Fer...", Translated(open.Block, "Close"));
  Loaded backslash(kMarker + "\r\n" + Key('s', "", "Close") + "=\"Fer\\");
  EXPECT_EQ("Fer\\", Translated(backslash.Block, "Close"));
  Loaded bare(kMarker + "\r\n" + Key('s', "", "Close") + "=\"");
  EXPECT_EQ("", Translated(bare.Block, "Close"));
}

TEST(BlockText, ValuesAreCutToTheCallersBuffer)
{
  const std::string value(300, 'v');
  const std::string quoted = "q\"" + std::string(298, 'w');  // an inner quote before the cut
  for (bool last : {false, true}) {
    // The long value on a middle line, or on the last one with nothing after its closing quote.
    std::string file = Block({Line("Error", quoted)}) + Line("Close", value);
    Loaded block(last ? file : file + "\r\n" + Line("Cancel", "Annuler") + "\r\n");
    EXPECT_EQ(value.substr(0, 255), Translated(block.Block, "Close")) << last;
    // No separator ends the last line: its value is read for at most 255 bytes.
    EXPECT_EQ(last ? value.substr(0, 255) : value, Translated(block.Block, "Close", 's', nullptr, 1024)) << last;
    EXPECT_EQ(quoted.substr(0, 255), Translated(block.Block, "Error")) << last;
    EXPECT_EQ("", Translated(block.Block, "Close", 's', nullptr, 1)) << last;
    EXPECT_EQ("vvv", Translated(block.Block, "Close", 's', nullptr, 4)) << last;
  }
}

TEST(BlockText, LastLineWithoutSeparatorGivesAtMost255Bytes)
{
  const std::string key = Key('$', "STARTDLG", "Cancel");
  const std::string v300(300, 'v');
  const std::vector<std::pair<std::string, std::string>> rows = {
      {v300 + "\"", v300.substr(0, 255)},
      {std::string(254, 'v') + "\"", std::string(254, 'v')},  // the closing quote is byte 255
      {std::string(255, 'v') + "\"", std::string(255, 'v')},  // the closing quote is beyond
      {"ab\"" + v300 + "\"", "ab"},                           // only a quote within them ends it
  };
  for (const auto& row : rows) {
    // The block ends with the data read, or at its first 0 byte.
    for (const std::string& after : {std::string(), std::string(1, '\0') + "\r\n" + Line("Close", "Fermer")}) {
      Loaded block(kMarker + "\r\n" + key + "=\"" + row.first + after);
      EXPECT_EQ(row.second, Translated(block.Block, "Cancel", '$', "STARTDLG", 1024))
          << row.first.size() << " " << after.size();
      EXPECT_EQ("Close", Translated(block.Block, "Close"));
    }
  }
}

// Code page 932's lead bytes for one test; the single-byte table comes back at its end.
class ShiftJisLeadBytes {
public:
  ShiftJisLeadBytes() : saved_(gLeadBytes)
  {
    for (int c = 0; c < 256; ++c)
      gLeadBytes.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    gLeadBytes.Multibyte = 1;
  }
  ~ShiftJisLeadBytes() { gLeadBytes = saved_; }

private:
  LeadByteTable saved_;
};

TEST(BlockText, CutsKeepDoubleByteCharactersWhole)
{
  ShiftJisLeadBytes page;
  // Two single bytes, then characters of two bytes: every odd length falls inside one.
  std::string value = "ab";
  while (value.size() < 600)
    value += "\x82\xA0";
  const std::string middle = StoredBlock({Line("Close", value), Line("Error", "Erreur")});
  const std::string last = Block({Line("Error", "Erreur")}) + Line("Close", value);
  struct Row {
    const std::string* File;
    int32_t Size;
    size_t Kept;
  };
  const Row rows[] = {
      {&middle, 256, 254}, {&middle, 1024, value.size()}, {&middle, 6, 4}, {&middle, 3, 2},
      {&last, 1024, 254},  {&last, 256, 254},
  };
  for (const Row& row : rows) {
    Loaded block(*row.File);
    EXPECT_EQ(value.substr(0, row.Kept), Translated(block.Block, "Close", 's', nullptr, row.Size))
        << (row.File == &last) << " " << row.Size;
  }
  // A text without translation is cut the same way.
  Loaded block(middle);
  EXPECT_EQ("ab", Translated(block.Block, "ab\x82\xA0", 's', nullptr, 4));
  LanguageBlock none;
  EXPECT_EQ("ab", Translated(none, "ab\x82\xA0", 's', nullptr, 4));
}

// Complete values keep to whole characters too: a lead byte that ends the value, or stands right
// before a directive, where it would take the first byte of the inserted text, is left out.
TEST(BlockText, ValuesKeepToWholeCharacters)
{
  ShiftJisLeadBytes page;
  struct Row {
    const char* Original;
    const char* Value;
    char Kind;
    const char* Shown;
  };
  const Row rows[] = {
      {"Install", "XI\x82", '$', "XI"},
      {"Close", "\x82\xA0\x82", 's', "\x82\xA0"},
      {"Extracting %s", "\x93W\x8A" "J\x82%s", 's', "\x93W\x8A" "J%s"},
      {"Extracting %s", "%s\x82", 's', "%s"},
      {"Extracting %s", "\x82\x82%s", 's', "\x82\x82%s"},  // the lead byte's second byte
      {"Done", "100\x82%", '$', "100%"},
      {"Close", "Fermer", 's', "Fermer"},
  };
  for (const Row& row : rows) {
    const char* context = row.Kind == '$' ? "STARTDLG" : "";
    // On a line of the block's middle and on its last line.
    for (const std::string& file : {StoredBlock({Line(row.Original, row.Value, row.Kind, context), Line("Error", "E")}),
                                    Block({Line("Error", "E")}) + Line(row.Original, row.Value, row.Kind, context)}) {
      Loaded block(file);
      EXPECT_EQ(row.Shown, Translated(block.Block, row.Original, row.Kind, context, 1024)) << row.Value;
    }
  }
}

// A lead byte that a byte which cannot follow it follows opens no character, in double-byte code
// pages and in UTF-8: it is left out too, where a window would read it together with that byte.
TEST(BlockText, LeadBytesThatOpenNoCharacterAreLeftOut)
{
  struct Row {
    const char* Original;
    const char* Value;
    const char* Shown;
  };
  auto check = [](const LeadByteTable& table, const Row& row) {
    const LeadByteTable saved = gLeadBytes;
    gLeadBytes = table;
    Loaded block(StoredBlock({Line(row.Original, row.Value), Line("Error", "E")}));
    EXPECT_EQ(row.Shown, Translated(block.Block, row.Original, 's', nullptr, 1024)) << row.Value;
    gLeadBytes = saved;
  };
  for (const Row& row : {Row{"Close", "X\x83\"I", "X\"I"}, Row{"Close", "X\x83\x5CI", "X\x83\x5CI"}})
    check(charsettest::DoubleByteTable(), row);
  for (const Row& row : {Row{"Close", "X\xE0\"I", "X\"I"}, Row{"Close", "\xE0\xA4\xB9" "I", "\xE0\xA4\xB9" "I"},
                         Row{"Extracting %s", "\xE0\xA4%s", "\xA4%s"}, Row{"Close", "Fermer\xF0\x9F\x98", "Fermer"}})
    check(charsettest::Utf8Table(), row);
}

// Escapes are read byte by byte, before the characters are: in Shift-JIS the second byte of 0x83 0x5C
// is a backslash and escapes the byte after it, so translators write that byte twice, and a value
// that ends with the character unescaped loses its closing quote to it.
TEST(BlockText, EscapesAreReadByteByByteInADoubleBytePage)
{
  ShiftJisLeadBytes page;
  const std::vector<ValueRow> rows = {
      {"\x83\x5C\x5C", "\x83\x5C"},
      {"\x83\x5C\x5C\x83\x5C\x5C!", "\x83\x5C\x83\x5C!"},
      {"\x83\x5Cn", "\x83\n"},
      {"\x83\x5C", ""},
  };
  for (const ValueRow& row : rows) {
    Loaded block(StoredBlock({Line("Close", row.Stored), Line("Error", "E")}));
    EXPECT_EQ(row.Expected, Translated(block.Block, "Close", 's', nullptr, 1024)) << row.Stored;
    EXPECT_EQ("E", Translated(block.Block, "Error")) << row.Stored;
  }
}

TEST(BlockText, TranslatesInPlace)
{
  Loaded block(StoredBlock({Line("Extracting %s", "Entpacken von %s"), Line("Close", "Fermer")}));
  char text[256] = "Extracting %s";
  block.Block.Translate(text, text, sizeof(text), nullptr, 's');
  EXPECT_STREQ("Entpacken von %s", text);
  char untouched[256] = "Skipping %s";
  block.Block.Translate(untouched, untouched, sizeof(untouched), nullptr, 's');
  EXPECT_STREQ("Skipping %s", untouched);
  // A null context is no context.
  EXPECT_EQ("Fermer", Translated(block.Block, "Close", 's', ""));
}

TEST(BlockText, WithoutBlockEveryTextStays)
{
  LanguageBlock block;
  EXPECT_FALSE(LoadFromMemory(block, Filler(100) + kSignature + kMarker + Filler(100)));
  EXPECT_EQ(nullptr, block.Text);
  EXPECT_EQ("Close", Translated(block, "Close"));
  EXPECT_EQ("Clo", Translated(block, "Close", 's', nullptr, 4));
  EXPECT_EQ("", Translated(block, "", '$', "STARTDLG", 512));
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_FALSE(block.GetDialogScale("STARTDLG", &width, &height));
  EXPECT_EQ(100, width);
  EXPECT_EQ(100, height);

  // Reading anew drops the earlier block.
  ASSERT_TRUE(LoadFromMemory(block, StoredBlock({Line("Close", "Fermer")})));
  EXPECT_EQ("Fermer", Translated(block, "Close"));
  EXPECT_FALSE(LoadFromMemory(block, Filler(100)));
  EXPECT_EQ("Close", Translated(block, "Close"));
}

struct FormatRow {
  const char* Original;
  const char* Translation;
  bool Used;
};

TEST(BlockText, FormatTextsKeepTheirDirectives)
{
  const std::vector<FormatRow> rows = {
      {"Extracting %s", "Entpacken %s", true},
      {"Extracting %s", "%s wird entpackt", true},
      {"Extracting %s", "Entpacken %-30s", true},
      {"Extracting %s", "Entpacken %d", false},
      {"Extracting %s", "Entpacken %s %s", false},
      {"Extracting %s", "Entpacken", false},
      {"Extracting %s", "Entpacken %S", false},
      {"Extracting %s", "Entpacken %ls", false},
      {"Extracting %s", "Entpacken %*s", false},
      {"Extracting %s", "Entpacken %s%", false},
      {"Extracting %s", "Entpacken %s%%", false},
      {"Close", "Fermer", true},
      {"Close", "Fermer %s", false},
      {"Close", "100%", false},
      {"%s %d", "%s: %d", true},
      {"%s %d", "%d %s", false},
      {"%I64u", "%I64u", true},
      {"%I64u", "%I32u", false},
  };
  for (const FormatRow& row : rows) {
    Loaded block(StoredBlock({Line(row.Original, row.Translation)}));
    EXPECT_EQ(row.Used ? row.Translation : row.Original, Translated(block.Block, row.Original))
        << row.Original << " -> " << row.Translation;
  }

  // Dialog texts are never formats.
  Loaded dialog(StoredBlock({Line("Done", "100%", '$', "STARTDLG")}));
  EXPECT_EQ("100%", Translated(dialog.Block, "Done", '$', "STARTDLG", 1024));

  // A cut through a directive makes the translation unusable.
  std::string longer = std::string(254, 'a') + "%s";
  Loaded cut(StoredBlock({Line("Extracting %s", longer)}));
  EXPECT_EQ("Extracting %s", Translated(cut.Block, "Extracting %s"));
  EXPECT_EQ(longer, Translated(cut.Block, "Extracting %s", 's', nullptr, 1024));
}

struct ScaleRow {
  const char* Scale;
  bool Resize;
  int32_t Width;
  int32_t Height;
};

TEST(DialogScale, PercentagesAreReadAndCheckedBeforeUse)
{
  const std::vector<ScaleRow> rows = {
      {"150*120", true, 150, 120},
      {"150*100", true, 150, 100},
      {"90*110", true, 90, 110},
      {"150*120 wide", true, 150, 120},
      {"150x*120", true, 150, 120},
      {"25*400", true, 25, 400},
      {"100*100", false, 100, 100},
      {"150", false, 100, 100},
      {"*", false, 100, 100},
      {"*120", false, 100, 100},
      {"150*", false, 100, 100},
      {"0*100", false, 100, 100},
      {"100*0", false, 100, 100},
      {" 150*120", false, 100, 100},
      {"24*100", false, 100, 100},
      {"100*401", false, 100, 100},
      {"4294967446*100", false, 100, 100},
      {"99999999999999999999*99999999999999999999", false, 100, 100},
  };
  for (const ScaleRow& row : rows) {
    Loaded block(StoredBlock({Line("", row.Scale, '$', "STARTDLG")}));
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_EQ(row.Resize, block.Block.GetDialogScale("STARTDLG", &width, &height)) << row.Scale;
    EXPECT_EQ(row.Width, width) << row.Scale;
    EXPECT_EQ(row.Height, height) << row.Scale;
    // The scale belongs to its own dialog only.
    EXPECT_FALSE(block.Block.GetDialogScale("LICENSEDLG", &width, &height)) << row.Scale;
  }
}

}  // namespace
