// The files of one archive, known by identity: its first file and the volumes that the volume
// switch would open after it, and none besides.
#include "fs/file_identity.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/fs/scratch.h"

namespace {

using Names = std::vector<std::string>;

class ArchiveFileSetTest : public ScratchFolderTest {};

TEST_F(ArchiveFileSetTest, VolumesUnderTheArchivesOwnNumbering)
{
  struct Row {
    const char* first;
    bool oldNumbering;
    Names own;     // besides the first file
    Names others;  // files beside the set that are not the archive's
  };
  const Row rows[] = {
      // The new numbering would step the folder's digit of a name without one: rel1 to rel2.
      {"rel1\\setup.exe", true, {"rel1\\setup.z00", "rel1\\setup.z01"}, {"rel2\\setup.zef", "rel1\\setup.z03"}},
      {"rel1\\set.part1.exe", false, {"rel1\\set.part2.zef", "rel1\\set.part3.zef"},
       {"rel1\\set.part1.z00", "rel1\\set.part5.zef"}},
      // A next volume found only under the old numbering is taken, as the switch takes it.
      {"rel3\\pack.part1.exe", false, {"rel3\\pack.part1.z00"}, {"rel3\\pack.part3.zef"}},
  };
  for (const Row& row : rows) {
    for (const char* folder : {"rel1", "rel2", "rel3"})
      CreateDirectoryA(folder, nullptr);
    Names all = {row.first};
    all.insert(all.end(), row.own.begin(), row.own.end());
    all.insert(all.end(), row.others.begin(), row.others.end());
    for (const std::string& name : all)
      WriteFileText(name.c_str(), name);

    const ArchiveFileSet set(row.first, row.oldNumbering);
    for (const std::string& name : all) {
      const bool own = name == row.first || std::find(row.own.begin(), row.own.end(), name) != row.own.end();
      EXPECT_EQ(own, set.IsOne(name.c_str(), nullptr)) << row.first << ": " << name;
    }
    for (const std::string& name : all)
      DeleteFileA(name.c_str());
  }
}

}  // namespace
