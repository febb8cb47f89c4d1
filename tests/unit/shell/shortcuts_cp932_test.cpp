// Shortcuts under a double-byte code page: this program runs under the Japanese code page, where a
// path of fewer than 260 characters may take more than 260 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/charset.h"
#include "unit/shell/special_folder_seam.h"

namespace {

class ShortcutCodePage932Test : public SpecialFolderTest {
protected:
  void SetUp() override
  {
    ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page";
    saved_ = gLeadBytes;
    gLeadBytes.Fill();
    SpecialFolderTest::SetUp();
  }
  void TearDown() override
  {
    SpecialFolderTest::TearDown();
    gLeadBytes = saved_;
  }
  LeadByteTable saved_;
};

// Two folders of 60 hiragana letters: under 220 characters, over 300 bytes.
TEST_F(ShortcutCodePage932Test, LongSpecialFolderIsReadWhole)
{
  const std::wstring folder = PlaceSpecialFolder({std::wstring(60, 0x3042), std::wstring(60, 0x3044)});
  ASSERT_GT(AnsiOf(folder).size(), static_cast<size_t>(MAX_PATH));
  char path[kShortcutPathSize];
  ASSERT_TRUE(ResolveSpecialFolder(path, CSIDL_DESKTOPDIRECTORY));
  EXPECT_EQ(AnsiOf(folder), path);
  EXPECT_TRUE(ShortcutLandsIn(folder));
}

}  // namespace
