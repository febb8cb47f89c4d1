// Shortcuts under UTF-8 as the ANSI code page: this program runs under code page 65001, where a
// path of fewer than 260 characters may take far more than 260 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/charset.h"
#include "unit/shell/special_folder_seam.h"

namespace {

class ShortcutCodePage65001Test : public SpecialFolderTest {
protected:
  void SetUp() override
  {
    ASSERT_EQ(65001u, GetACP()) << "this program runs under code page 65001";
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

// Two folders of 45 Devanagari letters: under 200 characters, over 360 bytes.
TEST_F(ShortcutCodePage65001Test, LongSpecialFolderIsReadWhole)
{
  const std::wstring folder = PlaceSpecialFolder({std::wstring(45, 0x0939), std::wstring(45, 0x0915)});
  ASSERT_GT(AnsiOf(folder).size(), static_cast<size_t>(MAX_PATH));
  char path[kShortcutPathSize];
  ASSERT_TRUE(ResolveSpecialFolder(path, CSIDL_DESKTOPDIRECTORY));
  EXPECT_EQ(AnsiOf(folder), path);
  EXPECT_TRUE(ShortcutLandsIn(folder));
}

}  // namespace
