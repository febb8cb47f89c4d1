#include "fs/volume_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/charset.h"
#include "unit/fs/double_byte_table.h"

namespace {

struct VolumeRow {
  const char* name;
  bool oldNumbering;
  const char* next;
};

TEST(AdvanceVolumeNameTest, BothSchemes)
{
  const VolumeRow rows[] = {
      {"name.zef", true, "name.z00"},
      {"name.z00", true, "name.z01"},
      {"name.z09", true, "name.z10"},
      {"name.z99", true, "name.{00"},
      {"name.999", true, "name.A00"},
      {"name", true, "name.z00"},
      {"name.", true, "name.z00"},
      {"setup.exe", true, "setup.z00"},
      {"setup.SFX", true, "setup.z00"},
      {"name.abc", true, "name.a00"},
      {"name.a", true, "name.a00"},
      {"v1.2\\name.zef", true, "v1.2\\name.z00"},
      {"name.part1.zef", false, "name.part2.zef"},
      {"name.part9.zef", false, "name.part10.zef"},
      {"name.part01.exe", false, "name.part02.zef"},
      {"name.part099.zef", false, "name.part100.zef"},
      {"9.zef", false, "10.zef"},
      {"arc.zef", false, "brc.zef"},
      {"vol.part1of3.zef", false, "vol.part2of3.zef"},
      {"disk1a2.zef", false, "disk1a3.zef"},
      {"name.part07.zef", false, "name.part08.zef"},
      {"C:\\rel1.2\\set.part3.zef", false, "C:\\rel1.2\\set.part4.zef"},
      {"C:\\rel1.2\\setup.zef", false, "C:\\rel1.3\\setup.zef"},
      {"name.part1", false, "name.part2"},
  };
  for (const VolumeRow& row : rows) {
    char name[1024];
    strcpy(name, row.name);
    EXPECT_TRUE(AdvanceVolumeName(name, row.oldNumbering)) << row.name;
    EXPECT_STREQ(row.next, name) << row.name << (row.oldNumbering ? " (old)" : " (new)");
  }
}

TEST(AdvanceVolumeNameTest, SuccessiveVolumes)
{
  char name[1024] = "set.part8.exe";
  const char* expected[] = {"set.part9.zef", "set.part10.zef", "set.part11.zef"};
  for (const char* next : expected) {
    ASSERT_TRUE(AdvanceVolumeName(name, false));
    EXPECT_STREQ(next, name);
  }
  strcpy(name, "set.exe");
  const char* old[] = {"set.z00", "set.z01", "set.z02"};
  for (const char* next : old) {
    ASSERT_TRUE(AdvanceVolumeName(name, true));
    EXPECT_STREQ(next, name);
  }
}

// A name that would grow past its buffer is left alone and counts as a missing volume.
TEST(AdvanceVolumeNameTest, NeverGrowsPastTheBuffer)
{
  struct Row {
    std::string name;
    bool oldNumbering;
    bool advances;
  };
  const Row rows[] = {
      {std::string(1019, 'n'), true, true},   // + ".zef", then ".z00": 1023
      {std::string(1020, 'n'), true, false},  // would need 1024
      {std::string(1020, 'n'), false, false},
      {std::string(1012, 'n') + ".part9.zef", false, true},   // 1023 after the inserted digit
      {std::string(1013, 'n') + ".part9.zef", false, false},  // 1024 after it
      {std::string(1021, 'n') + ".z", true, false},  // 'z00' would need 1025
      {std::string(1019, 'n') + ".zef", true, true},
      {std::string(1018, 'n') + ".", true, true},
      {std::string(1020, 'n') + ".", true, false},
  };
  for (const Row& row : rows) {
    char name[1024];
    ASSERT_LT(row.name.size(), sizeof name);
    strcpy(name, row.name.c_str());
    bool advanced = AdvanceVolumeName(name, row.oldNumbering);
    if (!advanced)
      EXPECT_EQ(row.name, name) << row.name.size();
    else
      EXPECT_LE(strlen(name), 1023u);
    EXPECT_EQ(row.advances, advanced) << row.name.size() << (row.oldNumbering ? " old" : " new");
  }
}

// The extension is looked for by character: a dot right after a lead byte is the second byte of
// a character. A name that ends in a lone lead byte swallows the dot of the appended extension,
// so no extension can be formed and the name cannot advance.
TEST(AdvanceVolumeNameTest, DoubleByteNames)
{
  DoubleByteTable table;
  struct Row {
    const char* name;
    bool oldNumbering;
    const char* next;  // null: cannot advance, the name stays
  };
  const Row rows[] = {
      {"\x95\x95.zef", true, "\x95\x95.z00"},
      {"\x95\x95.zef", false, "\x96\x95.zef"},
      {"set\x95.part1.zef", false, "set\x95.part2.zef"},
      {"d\x95.zef", true, "d\x95.zef.z00"},
      {"name\x95", true, nullptr},
      {"name\x95", false, nullptr},
      {"dir\\\x95", true, nullptr},
  };
  for (const Row& row : rows) {
    char name[1024];
    std::strcpy(name, row.name);
    const bool advanced = AdvanceVolumeName(name, row.oldNumbering);
    EXPECT_EQ(row.next != nullptr, advanced) << row.name;
    EXPECT_STREQ(row.next ? row.next : row.name, name) << row.name << (row.oldNumbering ? " (old)" : " (new)");
  }
}

}  // namespace
