// The viewer's texts: recognising HTML, building the document for the browser, and the plain text
// for the control when no browser shows it. Built natively (under the sanitizers) and for Windows.
#include "htmlview/html_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/memory.h"
#include "document_buffers.h"

namespace {

using namespace htmltest;

const std::string kSpoiledHead =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=_tf-8\"></head>";

std::string Repeat(const std::string& piece, size_t count)
{
  std::string result;
  for (size_t i = 0; i < count; ++i)
    result += piece;
  return result;
}

// Code page 932 as a lead-byte table, for the cuts that must keep a double-byte character whole
// whatever code page the tests run under.
class ShiftJisLeadBytes {
public:
  ShiftJisLeadBytes()
  {
    for (int c = 0; c < 256; ++c)
      gLeadBytes.IsLead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    gLeadBytes.Multibyte = 1;
  }
  ~ShiftJisLeadBytes() { gLeadBytes.Fill(); }
};

class HtmlTextTest : public testing::Test {
protected:
  void SetUp() override { gLeadBytes.Fill(); }
};

TEST_F(HtmlTextTest, ClosingTagWithinReachMarksHtml)
{
  struct Case {
    std::string text;
    bool html;
  };
  const Case cases[] = {
      {"a</b>", true},
      {"</>", true},                                  // '>' right after "</"
      {"</" + std::string(17, 'x') + ">", true},      // '>' 19 bytes after the '<'
      {"</" + std::string(18, 'x') + ">", false},     // one byte too far
      {"</" + std::string(20, 'x') + ">", false},
      {"</" + std::string(30, 'x') + "> and </p>", true},  // a later tag still counts
      {"<b>bold</b", false},                          // unterminated
      {"</", false},
      {"text ends in </abc", false},
      {"1 < 2 / 3 > 0", false},                       // no "</" together
      {"</a\r\n>", true},                              // what stands between does not matter
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.html, LooksLikeHtml(c.text.c_str())) << c.text;
}

TEST_F(HtmlTextTest, PlainTextBecomesHtmlBody)
{
  struct Case {
    std::string text;
    std::string body;  // behind the style prefix
  };
  const Case cases[] = {
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" x", " x"},
      {"  x", " &nbsp;x"},                          // the first space has none before it
      {"x\r\ny", "x\r\ny"},                         // a single break stays
      {"x\r\n\r\ny", "x<br>y"},
      {"x\r\n\r\n\r\ny", "x<br><br>y"},
      {"\r\n\r\n\r\n\r\n", "<br><br><br>"},
      {"x\r\n\r\n\r", "x<br>\r"},
      {"x\n\ny", "x\n\ny"},                         // only CR LF pairs count
      {"caf\xE9  \x80", "caf\xE9 &nbsp;\x80"},
      {"a<b>&amp;", "a<b>&amp;"},                   // markup in a plain text stays as it is
      {"", ""},
  };
  for (const Case& c : cases) {
    size_t capacity = HtmlBufferSize(c.text.size());
    GuardedBuffer buffer(capacity, c.text);
    TextToHtml(buffer.Data(), capacity);
    EXPECT_EQ(kStyle + c.body, buffer.Text()) << c.text;
    EXPECT_TRUE(buffer.CanariesIntact()) << c.text;
  }
}

TEST_F(HtmlTextTest, HtmlBodyIsCutAtAWholePieceWhenTheBufferIsFull)
{
  struct Case {
    std::string text;
    size_t capacity;
    std::string result;
  };
  const std::string spaces(200, ' ');
  const std::string allSpaces = kStyle + " " + Repeat("&nbsp;", 199);
  const Case cases[] = {
      // The worst case, every byte a repeated space, fits the size given for its length.
      {spaces, HtmlBufferSize(spaces.size()), allSpaces},
      {spaces, allSpaces.size() + 1, allSpaces},
      {spaces, allSpaces.size(), allSpaces.substr(0, allSpaces.size() - 6)},
      {"a  b", kStyle.size() + 10, kStyle + "a &nbsp;b"},
      {"a  b", kStyle.size() + 9, kStyle + "a &nbsp;"},
      {"a  b", kStyle.size() + 8, kStyle + "a "},  // nothing after the piece that did not fit
      {"x\r\n\r\n\r\ny", kStyle.size() + 6, kStyle + "x<br>"},
      {"abc", 20, ""},  // not even the prefix fits
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.capacity, c.text);
    TextToHtml(buffer.Data(), c.capacity);
    EXPECT_EQ(c.result, buffer.Text()) << c.text.size() << " in " << c.capacity;
    EXPECT_TRUE(buffer.CanariesIntact()) << c.text.size() << " in " << c.capacity;
  }
}

TEST_F(HtmlTextTest, CutKeepsDoubleByteCharactersWhole)
{
  ShiftJisLeadBytes table;
  const std::string text = "ab\x93\xFA\x96\x7B";  // two double-byte characters
  struct Case {
    size_t capacity;
    std::string result;
  };
  const Case cases[] = {
      {kStyle.size() + 7, kStyle + text},
      {kStyle.size() + 6, kStyle + "ab\x93\xFA"},  // the second character loses its lead byte too
      {kStyle.size() + 5, kStyle + "ab\x93\xFA"},
      {kStyle.size() + 4, kStyle + "ab"},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.capacity, text);
    TextToHtml(buffer.Data(), c.capacity);
    EXPECT_EQ(c.result, buffer.Text()) << c.capacity;
    EXPECT_TRUE(buffer.CanariesIntact()) << c.capacity;
  }

  // The text copied into the document is cut the same way.
  const std::string document = "<html>ab\x93\xFA";
  GuardedBuffer buffer(document.size() + 2, "");
  BuildHtmlDocument("ab\x93\xFA\x96\x7B</b>", buffer.Data(), document.size() + 2, false, nullptr);
  EXPECT_EQ(document, buffer.Text());
  EXPECT_TRUE(buffer.CanariesIntact());
}

TEST_F(HtmlTextTest, HtmlBecomesPlainText)
{
  struct Case {
    std::string text;
    std::string plain;
  };
  const Case cases[] = {
      {"a&amp;b;c</p>", "ab;c\r\n\r\n"},
      {"a&amp;b", "a&amp;b"},                              // not HTML: entities stay
      {"x<br>y</P>z", "x\r\ny\r\n\r\nz"},
      {"x<BR>y", "x\r\ny"},                               // tags go in plain text too
      {"<style>p{}</style>t", "t"},
      {"<STYLE>p{}</Style>t</b>", "t"},
      {"a<style>b", "a"},                                 // a style block without its end
      {"a</b", "a"},                                      // an unterminated tag
      {"a  b", "a b"},
      {"  a", " a"},
      {"a\r\nb", "a\r\nb"},                               // plain text keeps its breaks
      {"<p>a\r\nb</p>", "a b\r\n\r\n"},                    // HTML folds them
      {"\r\nx</b>", " x"},
      {"a <b>  c</b>", "a c"},
      {"&" + std::string(18, 'x') + ";y</b>", "y"},        // ';' 19 bytes after the '&'
      {"&" + std::string(19, 'x') + ";y</b>", "&" + std::string(19, 'x') + ";y"},
      {"a &b</b>", "a &b"},
      {"caf\xE9 <i>\x80</i>", "caf\xE9 \x80"},
      {"a</p>", "a\r\n\r\n"},                              // as long as the text itself
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.plain, Owned(HtmlToText(c.text.c_str()))) << c.text;
}

TEST_F(HtmlTextTest, FallbackShowsPlainTextWithoutMarkup)
{
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"first\r\n\r\nsecond", "first\r\nsecond"},         // a blank line between paragraphs goes
      {"one line\r\nand the next", "one line and the next"},
      {"one\r\n\r\n\r\ntwo", "one\r\n\r\ntwo"},
      {"a  b", "a b"},
      {" Help text. More help.", " Help text. More help."},
      {"<p>x &amp; y</p>", "x y\r\n\r\n"},
      {"  <HTML><body>Licence</body></HTML>", " Licence"},
      {"caf\xE9\r\n\x80", "caf\xE9 \x80"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shown, Owned(FallbackText(c.text.c_str()))) << c.text;
}

TEST_F(HtmlTextTest, DocumentHoldsTheTextBehindItsHead)
{
  struct Case {
    std::string text;
    bool utf8;
    std::string document;
  };
  const Case cases[] = {
      {"a  b", true, kMark + kStyle + "<html>" + kHead + "a &nbsp;b</html>"},
      {"a  b", false, kStyle + "<html>a &nbsp;b</html>"},
      {"x\r\n\r\n\r\ny", true, kMark + kStyle + "<html>" + kHead + "x<br><br>y</html>"},
      {"x\r\ny", true, kMark + kStyle + "<html>" + kHead + "x\r\ny</html>"},
      // A document of its own keeps its closing tag and gets no style.
      {"  <HTML><body>x</body></HTML>", true, kMark + "<html>" + kHead + "<body>x</body></HTML>"},
      {"  <HTML><body>x</body></HTML>", false, "<html><body>x</body></HTML>"},
      {"<b>x</b>", true, kMark + "<html>" + kHead + "<b>x</b></html>"},
      // A plain text that begins like a document still gets the style, but no closing tag.
      {"<html>hi", true, kMark + kStyle + "<html>" + kHead + "hi"},
      // Code page 1252 into UTF-8.
      {"caf\xE9 \x80", true, kMark + kStyle + "<html>" + kHead + "caf\xC3\xA9 \xE2\x82\xAC</html>"},
      {"caf\xE9 \x80", false, kStyle + "<html>caf\xE9 \x80</html>"},
      {"", true, kMark + kStyle + "<html>" + kHead + "</html>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.document, BuildDocument(c.text, c.utf8)) << c.text << (c.utf8 ? " utf8" : " ansi");
}

TEST_F(HtmlTextTest, DocumentFitsItsBufferAtTheWorstCases)
{
  const std::string spaces(300, ' ');
  EXPECT_EQ(kMark + kStyle + "<html>" + kHead + " " + Repeat("&nbsp;", 299) + "</html>", BuildDocument(spaces, true));

  // Three UTF-8 bytes per text byte.
  const std::string euros(300, '\x80');
  EXPECT_EQ(kMark + kStyle + "<html>" + kHead + Repeat("\xE2\x82\xAC", 300) + "</html>", BuildDocument(euros, true));

  const std::string html = "<p>" + std::string(300, '\xE9') + "</p>";
  EXPECT_EQ(kMark + "<html>" + kHead + "<p>" + Repeat("\xC3\xA9", 300) + "</p></html>", BuildDocument(html, true));
}

TEST_F(HtmlTextTest, DocumentStaysInTheAnsiCodePageWhenUtf8CannotBeMade)
{
  // The ANSI document fits, its UTF-8 form would not.
  const std::string euros(30, '\x80');
  const std::string ansi = kStyle + "<html>" + kSpoiledHead + euros + "</html>";
  const size_t capacity = ansi.size() + 20;
  {
    GuardedBuffer buffer(capacity, "", kCanary);
    std::vector<wchar_t> wide(capacity);
    BuildHtmlDocument(euros.c_str(), buffer.Data(), capacity, true, wide.data());
    EXPECT_EQ(ansi, buffer.Text());
    EXPECT_TRUE(buffer.CanariesIntact());
    EXPECT_TRUE(buffer.TailIsZero());
  }
  // The UTF-8 form with its mark and terminator just fits, or misses by one byte.
  const std::string utf8 = kMark + kStyle + "<html>" + kHead + Repeat("\xE2\x82\xAC", 30) + "</html>";
  for (size_t capacity : {utf8.size() + 1, utf8.size()}) {
    GuardedBuffer buffer(capacity, "", kCanary);
    std::vector<wchar_t> wide(capacity);
    BuildHtmlDocument(euros.c_str(), buffer.Data(), capacity, true, wide.data());
    EXPECT_EQ(capacity > utf8.size() ? utf8 : ansi, buffer.Text()) << capacity;
    EXPECT_TRUE(buffer.CanariesIntact()) << capacity;
  }
  // No memory for the conversion: the same, so the browser does not read ANSI bytes as UTF-8.
  {
    GuardedBuffer buffer(HtmlBufferSize(euros.size()), "");
    BuildHtmlDocument(euros.c_str(), buffer.Data(), HtmlBufferSize(euros.size()), true, nullptr);
    EXPECT_EQ(ansi, buffer.Text());
  }
  // A text of its own: the head stands right after the opening tag.
  {
    const std::string text = "<p>\xE9</p>";
    GuardedBuffer buffer(HtmlBufferSize(text.size()), "");
    BuildHtmlDocument(text.c_str(), buffer.Data(), HtmlBufferSize(text.size()), true, nullptr);
    EXPECT_EQ("<html>" + kSpoiledHead + text + "</html>", buffer.Text());
  }
}

TEST_F(HtmlTextTest, DocumentCutShortStaysTerminatedInItsBuffer)
{
  const std::string full = kStyle + "<html>abcdef</html>";
  // 14 holds the text whole before the style goes in front; 13 and 12 cut it while it is copied.
  for (size_t capacity : {70, 62, 56, 30, 14, 13, 12, 7, 1}) {
    GuardedBuffer buffer(capacity, "", kCanary);
    BuildHtmlDocument("abcdef", buffer.Data(), capacity, false, nullptr);
    std::string result = buffer.Text();
    EXPECT_LT(result.size(), capacity);
    EXPECT_EQ(full.substr(0, result.size()), result) << capacity;
    EXPECT_TRUE(buffer.CanariesIntact()) << capacity;
    EXPECT_TRUE(buffer.TailIsZero()) << capacity;
  }
}

TEST_F(HtmlTextTest, OnlyOldWindows9xBuildsGetAnAnsiDocument)
{
  struct Case {
    uint32_t platform;
    uint32_t build;
    bool utf8;
  };
  const Case cases[] = {
      {1, 950, false},                 // Windows 95
      {1, 0x04000000 | 1111, false},   // Windows 95 OSR2, version in the high word
      {1, 0x040A0000 | 1997, false},
      {1, 0x040A0000 | 1998, true},    // Windows 98
      {1, 0x045A0000 | 3000, true},
      {2, 1381, true},                 // the NT family, whatever its build
      {2, 950, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.utf8, DocumentUsesUtf8(c.platform, c.build)) << c.platform << " " << c.build;
}

TEST_F(HtmlTextTest, BufferSizeRefusesLengthsThatWouldOverflow)
{
  EXPECT_EQ(256u, HtmlBufferSize(0));
  EXPECT_EQ(6256u, HtmlBufferSize(1000));
  EXPECT_EQ(0u, HtmlBufferSize(SIZE_MAX / 6));
  EXPECT_EQ(0u, HtmlBufferSize(SIZE_MAX));
}

}  // namespace
