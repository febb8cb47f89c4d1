// Shortcuts under UTF-8 as the ANSI code page: this program runs under code page 65001, where a
// path of fewer than 260 characters may take far more than 260 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include "unit/shell/special_folder_seam.h"

namespace {

using ShortcutCodePage65001Test = LongSpecialFolderTest;

// Two folders of 45 Devanagari letters: under 200 characters, over 360 bytes.
TEST_F(ShortcutCodePage65001Test, LongSpecialFolderIsReadWhole)
{
  ASSERT_EQ(65001u, GetACP()) << "this program runs under code page 65001";
  ExpectReadWhole({std::wstring(45, 0x0939), std::wstring(45, 0x0915)});
}

}  // namespace
