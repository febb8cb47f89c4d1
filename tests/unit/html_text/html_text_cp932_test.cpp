// The viewer's texts in a double-byte code page: this program runs under the Japanese code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/charset.h"
#include "document_buffers.h"

namespace {

using namespace htmltest;

TEST(CodePage932, DoubleByteTextBecomesUtf8AndIsCutWhole)
{
  ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page";
  gLeadBytes.Fill();
  const std::string text = "\x93\xFA\x96\x7B  \x83\x65";  // 日本, two spaces, テ
  EXPECT_EQ(kMark + kStyle + "<html>" + kHead + "\xE6\x97\xA5\xE6\x9C\xAC &nbsp;\xE3\x83\x86</html>",
            BuildDocument(text, true));
  EXPECT_EQ("\x93\xFA\x96\x7B \x83\x65", Owned(FallbackText(text.c_str())));

  GuardedBuffer buffer(kStyle.size() + 4, text);
  TextToHtml(buffer.Data(), kStyle.size() + 4);
  EXPECT_EQ(kStyle + "\x93\xFA", buffer.Text());
  EXPECT_TRUE(buffer.CanariesIntact());
}

}  // namespace
