// Renames and replacements on a back-end drive: what DOS refuses before the
// back-end is asked, in the order DOS checks it, and what the back-end is
// asked to do.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dos_test_util.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"

namespace {

using dos::DiskInfo;
using dos::DiskNode;
using dos::DosComponents;
using dos::DriveEntry;

// A disk of a few entries that notes the renames and replacements it is
// asked for, and does none of them (it is not write-protected: the DOS
// services ask it).
class MoveDisk : public dos::TreeDisk {
 public:
  explicit MoveDisk(DiskInfo info, std::string* asked) : TreeDisk(std::move(info)), asked_(asked) {}
  int Rename(const DosComponents& from, const DosComponents& to) override { return Note("rename", from, to); }
  int Replace(const DosComponents& temp, const DosComponents& target) override {
    return Note("replace", temp, target);
  }
  bool WriteProtected() const override { return false; }

 private:
  int Note(const char* what, const DosComponents& from, const DosComponents& to) {
    *asked_ = std::string(what) + " " + Joined(from) + " > " + Joined(to);
    return DOS_OK;
  }
  static std::string Joined(const DosComponents& comps) {
    std::string out;
    for (const std::string& c : comps) out += (out.empty() ? "" : "\\") + c;
    return out;
  }
  std::string* asked_;
};

std::shared_ptr<DiskNode> Node(const char* name, uint8_t attrib) {
  auto node = std::make_shared<DiskNode>();
  node->entry = DriveEntry{.name = name, .attrib = attrib};
  return node;
}

class DosBackendMovesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    auto root = Node("", DOS_ATTR_DIRECTORY);
    root->children["FILE.TXT"] = Node("FILE.TXT", 0);
    root->children["RO.TXT"] = Node("RO.TXT", DOS_ATTR_READONLY);
    auto dir = Node("DIR", DOS_ATTR_DIRECTORY);
    dir->children["IN.TXT"] = Node("IN.TXT", 0);
    root->children["DIR"] = dir;
    auto bad = Node("BAD", DOS_ATTR_DIRECTORY);
    bad->unreadable = true;
    root->children["BAD"] = bad;
    ASSERT_EQ(DosMapDriveBackend('E', std::make_shared<MoveDisk>(DiskInfo{.root = root}, &asked_)), DOS_OK);
  }
  std::string asked_;
};

struct Move {
  const char* from;
  const char* to;
  int rc;
  const char* asked;  // what the back-end was asked, or "" when it was not
};

TEST_F(DosBackendMovesTest, RenameChecksSourceThenTarget) {
  const Move moves[] = {
      {"E:\\FILE.TXT", "E:\\NEW.TXT", DOS_OK, "rename FILE.TXT > NEW.TXT"},
      {"E:\\FILE.TXT", "E:\\DIR\\NEW.TXT", DOS_OK, "rename FILE.TXT > DIR\\NEW.TXT"},
      {"E:\\DIR", "E:\\OTHER", DOS_OK, "rename DIR > OTHER"},
      {"E:\\NONE.TXT", "E:\\NEW.TXT", DOS_ENOENT, ""},
      {"E:\\NODIR\\F.TXT", "E:\\NEW.TXT", DOS_ENOPATH, ""},
      {"E:\\BAD\\F.TXT", "E:\\NEW.TXT", DOS_EREAD, ""},
      {"E:\\", "E:\\NEW", DOS_ENOENT, ""},
      {"E:\\NONE.TXT", "E:\\NODIR\\NEW.TXT", DOS_ENOENT, ""},
      {"E:\\FILE.TXT", "C:\\NEW.TXT", DOS_EACCES, ""},
      {"C:\\FILE.TXT", "E:\\NEW.TXT", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\RO.TXT", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\DIR", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\NODIR\\NEW.TXT", DOS_ENOPATH, ""},
      {"E:\\FILE.TXT", "E:\\BAD\\NEW.TXT", DOS_EREAD, ""},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.from) + " > " + m.to);
    asked_.clear();
    EXPECT_EQ(DosRename(m.from, m.to), m.rc);
    EXPECT_EQ(asked_, m.asked);
  }
}

TEST_F(DosBackendMovesTest, ReplaceChecksSourceThenTarget) {
  const Move moves[] = {
      {"E:\\FILE.TXT", "E:\\DIR\\IN.TXT", DOS_OK, "replace FILE.TXT > DIR\\IN.TXT"},
      {"E:\\FILE.TXT", "E:\\NEW.TXT", DOS_OK, "replace FILE.TXT > NEW.TXT"},
      {"E:\\NONE.TXT", "E:\\FILE.TXT", DOS_ENOENT, ""},
      {"E:\\DIR", "E:\\FILE.TXT", DOS_ENOENT, ""},
      {"E:\\BAD\\F.TXT", "E:\\FILE.TXT", DOS_ENOENT, ""},
      {"E:\\NODIR\\F.TXT", "E:\\FILE.TXT", DOS_ENOENT, ""},
      {"E:\\", "E:\\FILE.TXT", DOS_ENOENT, ""},
      {"E:\\NONE.TXT", "E:\\NODIR\\X.TXT", DOS_ENOENT, ""},
      {"E:\\FILE.TXT", "C:\\FILE.TXT", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\RO.TXT", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\DIR", DOS_EACCES, ""},
      {"E:\\FILE.TXT", "E:\\DIR\\", DOS_ENOENT, ""},
      {"E:\\FILE.TXT", "E:\\", DOS_ENOENT, ""},
      {"E:\\FILE.TXT", "E:\\NODIR\\X.TXT", DOS_ENOPATH, ""},
      {"E:\\FILE.TXT", "E:\\BAD\\X.TXT", DOS_EREAD, ""},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.from) + " > " + m.to);
    asked_.clear();
    EXPECT_EQ(DosReplaceFile(m.from, m.to), m.rc);
    EXPECT_EQ(asked_, m.asked);
  }
}

}  // namespace
