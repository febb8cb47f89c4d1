// Shortcuts under a double-byte code page: this program runs under the Japanese code page, where a
// path of fewer than 260 characters may take more than 260 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include "unit/shell/special_folder_seam.h"

namespace {

using ShortcutCodePage932Test = LongSpecialFolderTest;

// Two folders of 60 hiragana letters: under 220 characters, over 300 bytes.
TEST_F(ShortcutCodePage932Test, LongSpecialFolderIsReadWhole)
{
  ASSERT_EQ(932u, GetACP()) << "this program runs under the Japanese code page";
  ExpectReadWhole({std::wstring(60, 0x3042), std::wstring(60, 0x3044)});
}

}  // namespace
