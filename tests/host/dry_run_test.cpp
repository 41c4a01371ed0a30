// The views of a dry run: which drives are overlaid, what a run on them
// leaves of the user's trees (nothing), how its plan is read, and that a
// fresh prefix is not made.
#include "host/dry_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_dir_backend.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dryrun.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(P("tmp"));
    const char* old = std::getenv("TMPDIR");
    if (old) old_tmpdir_ = old;
    setenv("TMPDIR", P("tmp").c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    for (auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_directory() && !e.is_symlink())
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(P(name)).parent_path());
    std::ofstream(P(name), std::ios::binary) << bytes;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static struct stat Lstat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
  }

  static void SetTime(const std::string& path, long sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  std::string dir_;
  std::optional<std::string> old_tmpdir_;
};

// Every entry under a directory (and the directory itself) with its type,
// mode, modification time in ns, extended attributes and bytes (a link:
// its target), one line each.
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> out;
  auto entry = [&out, &root](const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      out.push_back(path.string() + " missing");
      return;
    }
    std::string line = fs::relative(path, root).string() + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    std::string names(4096, '\0');
    ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; n > 0 && at < n;) {
      std::string name = names.c_str() + at;
      at += static_cast<ssize_t>(name.size()) + 1;
      std::string value(256, '\0');
      ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
      line += " " + name + "=" + value.substr(0, size < 0 ? 0 : static_cast<size_t>(size));
    }
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      line += " [" + bytes.str() + "]";
    }
    out.push_back(line);
  };
  entry(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) entry(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The drives a dry run views: each writable host directory by what it
// resolves to, served through an overlay once mapped (the root and a drive
// holding TMPDIR too: nothing is copied); a write-protected one as it is; a
// capacity alone keeps its letter's. Nothing is made in TMPDIR.
TEST_F(DryRunTest, EveryWritableHostDriveIsServedThroughAnOverlay) {
  Write("prefix/drive_c/WINDOWS/WIN.INI", "[windows]\r\n");
  Write("real_d/D.TXT", "d");
  Write("disk/INSTALL.INF", "[dos]\r\n");
  Write("prefix/drive_c/INNER/SETUP.INF", "[dos]\r\n");
  fs::create_directory_symlink(P("real_d"), P("link_d"));
  setenv("TMPDIR", P("prefix/drive_c/WINDOWS").c_str(), 1);
  struct Case {
    char letter;
    std::string dir;
    bool write_protected;
    std::string viewed_as;  // the host directory the drive is mapped on
    bool overlaid;
  };
  const std::vector<Case> cases = {
      {'C', P("prefix/drive_c"), false, fs::canonical(P("prefix/drive_c")), true},
      {'D', P("link_d"), false, fs::canonical(P("real_d")), true},
      {'E', P("prefix/drive_c/INNER"), false, fs::canonical(P("prefix/drive_c/INNER")), true},
      {'A', P("disk"), true, fs::canonical(P("disk")), false},
      {'B', P("prefix/drive_c/INNER"), true, fs::canonical(P("prefix/drive_c/INNER")), false},
      {'R', "/", false, "/", true},
      {'F', "", false, "", false},
  };
  MachineConfig config;
  for (const Case& c : cases) config.drives.push_back({c.letter, c.dir, 1024, nullptr, c.write_protected});
  HostFiles files{
      .prefix = P("prefix"), .drive_c = P("prefix/drive_c"), .windows_dir = P("prefix/drive_c/WINDOWS")};
  const HostFiles given = files;
  DryRunViews views;
  std::string error;
  ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
  EXPECT_EQ(views.directory(), "");
  EXPECT_TRUE(views.fresh_prefix().empty());
  EXPECT_EQ(files.drive_c, given.drive_c);
  EXPECT_EQ(files.windows_dir, given.windows_dir);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].letter);
    const DriveSpec& d = config.drives[i];
    EXPECT_EQ(d.host_dir, cases[i].viewed_as);
    EXPECT_EQ(d.write_protected, cases[i].write_protected);
    ASSERT_EQ(static_cast<bool>(d.served_by), cases[i].overlaid);
    if (!d.served_by) continue;
    // Once mapped, the drive's overlay is the views' own.
    std::shared_ptr<dos::DriveBackend> served =
        d.served_by(std::make_shared<dos::HostDirBackend>(d.letter - 'A'));
    auto v = std::find_if(views.drives().begin(), views.drives().end(),
                          [&d](const DryRunViews::Drive& v) { return v.letter == d.letter; });
    ASSERT_NE(v, views.drives().end());
    EXPECT_EQ(v->original, cases[i].viewed_as);
    EXPECT_EQ(served, v->overlay);
  }
  EXPECT_EQ(Snapshot(P("prefix/drive_c/WINDOWS")).size(), 2u);  // WIN.INI and itself
}

// A dry run on the machine that makes, writes, replaces, renames, deletes,
// changes attributes and dates and edits an INI file through every kind of
// writable drive (the prefix's C:, a drive that is a link, a drive inside
// C:) reads its own writes, leaves every entry of the user's trees as it
// was, and plans each file's net change.
TEST_F(DryRunTest, ARunWritesOnlyToItsOverlaysAndIsPlannedFromThem) {
  Write("prefix/drive_c/WINDOWS/WIN.INI", "[windows]\r\nload=\r\n");
  Write("prefix/drive_c/OLD.TXT", "old");
  Write("prefix/drive_c/KEEP.TXT", "keep");
  Write("prefix/drive_c/SAME.TXT", "same");
  Write("prefix/drive_c/SHARED/S.TXT", "s");
  Write("real_d/D.TXT", "d");
  ASSERT_EQ(setxattr(P("prefix/drive_c/KEEP.TXT").c_str(), "user.dos.attrib", "\x21", 1, 0), 0);
  SetTime(P("prefix/drive_c/SAME.TXT"), 1000000000, 123456789);
  chmod(P("prefix/drive_c/OLD.TXT").c_str(), 0640);
  fs::create_symlink(P("prefix/drive_c/SHARED"), P("prefix/drive_c/LINKED"));
  fs::create_directory_symlink(P("real_d"), P("link_d"));
  const std::vector<std::string> roots = {P("prefix"), P("real_d")};
  std::vector<std::vector<std::string>> before;
  for (const std::string& r : roots) before.push_back(Snapshot(r));

  MachineConfig config;
  config.drives = {{'C', P("prefix/drive_c"), std::nullopt},
                   {'D', P("link_d"), std::nullopt},
                   {'E', P("prefix/drive_c/SHARED"), std::nullopt}};
  config.ui = "headless";
  config.start_drive = 'C';
  config.timeout_ms = 60000;
  HostFiles files{
      .prefix = P("prefix"), .drive_c = P("prefix/drive_c"), .windows_dir = P("prefix/drive_c/WINDOWS")};
  DryRunViews views;
  std::string error;
  ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
  std::vector<std::string> seen;  // what the run read back, in order
  auto write = [](const char* path, const std::string& bytes) {
    int h = -1;
    uint32_t done = 0;
    EXPECT_EQ(DosCreate(path, 0, &h), DOS_OK) << path;
    EXPECT_EQ(DosWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &done), DOS_OK) << path;
    EXPECT_EQ(DosClose(h), DOS_OK);
  };
  auto read = [&seen](const char* path) {
    int h = -1;
    char buf[64] = {};
    uint32_t done = 0;
    if (DosOpen(path, DOS_OPEN_READ, &h) != DOS_OK) return seen.push_back(std::string(path) + " none");
    DosRead(h, buf, sizeof buf, &done);
    DosClose(h);
    seen.push_back(std::string(path) + " " + std::string(buf, done));
  };
  MachineResult result = RunMachine(config, [&](HINSTANCE, HINSTANCE, const char*, int16_t) {
    write("C:\\NEW.TXT", "new bytes");
    EXPECT_EQ(DosDeleteFile("C:\\OLD.TXT"), DOS_OK);
    EXPECT_EQ(DosRename("C:\\KEEP.TXT", "C:\\MOVED.TXT"), DOS_OK);
    EXPECT_EQ(DosSetAttributes("C:\\SAME.TXT", DOS_ATTR_READONLY), DOS_OK);
    EXPECT_EQ(DosSetFileDateTimeByPath("C:\\MOVED.TXT", 0x2821, 0), DOS_OK);
    EXPECT_EQ(DosMakeDir("C:\\APP"), DOS_OK);
    write("C:\\APP\\GONE.TXT", "made and deleted");
    EXPECT_EQ(DosDeleteFile("C:\\APP\\GONE.TXT"), DOS_OK);
    EXPECT_TRUE(WritePrivateProfileString("windows", "load", "APP.EXE", "C:\\WINDOWS\\WIN.INI"));
    EXPECT_EQ(DosReplaceContent("D:\\D.TXT", 0, "dd", 2), DOS_OK);
    write("E:\\S.TXT", "written through E:");
    for (const char* p :
         {"C:\\NEW.TXT", "C:\\OLD.TXT", "C:\\MOVED.TXT", "D:\\D.TXT", "E:\\S.TXT", "C:\\SHARED\\S.TXT"})
      read(p);
    char value[32] = {};
    GetPrivateProfileString("windows", "load", "", value, sizeof value, "C:\\WINDOWS\\WIN.INI");
    seen.push_back(std::string("load=") + value);
    return 1;
  });
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\NEW.TXT new bytes", "C:\\OLD.TXT none", "C:\\MOVED.TXT keep",
                                            "D:\\D.TXT dd", "E:\\S.TXT written through E:",
                                            // Each drive has an overlay of its own.
                                            "C:\\SHARED\\S.TXT s", "load=APP.EXE"}));
  for (size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(Snapshot(roots[i]), before[i]) << roots[i];

  RunReport report;
  for (const char* path :
       {"C:\\NEW.TXT", "C:\\OLD.TXT", "C:\\KEEP.TXT", "C:\\MOVED.TXT", "C:\\SAME.TXT", "C:\\APP\\GONE.TXT",
        "C:\\WINDOWS\\WIN.INI", "D:\\D.TXT", "E:\\S.TXT", "A:\\X.TXT"})
    report.files.push_back({.path = path});
  report.files.back().failures = {"open: file not found (DOS error 2)"};
  struct Planned {
    std::string path;
    PlannedFile::Change change;
    uint64_t size;
  };
  std::vector<Planned> expected = {
      {"C:\\NEW.TXT", PlannedFile::Change::kCreated, 9},
      {"C:\\OLD.TXT", PlannedFile::Change::kDeleted, 0},
      {"C:\\KEEP.TXT", PlannedFile::Change::kDeleted, 0},
      {"C:\\MOVED.TXT", PlannedFile::Change::kCreated, 4},
      {"C:\\WINDOWS\\WIN.INI", PlannedFile::Change::kReplaced, 25},
      {"D:\\D.TXT", PlannedFile::Change::kReplaced, 2},
      {"E:\\S.TXT", PlannedFile::Change::kReplaced, 18},
      {"A:\\X.TXT", PlannedFile::Change::kNone, 0},  // named for its failure
  };
  std::vector<PlannedFile> plan = PlanFiles(report, views);
  ASSERT_EQ(plan.size(), expected.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(plan[i].path, expected[i].path);
    EXPECT_EQ(plan[i].change, expected[i].change);
    EXPECT_EQ(plan[i].size, expected[i].size);
  }
  EXPECT_EQ(plan.back().failures.size(), 1u);
  for (size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(Snapshot(roots[i]), before[i]) << roots[i];
  EXPECT_TRUE(fs::is_empty(P("tmp")));
}

TEST_F(DryRunTest, AMissingPrefixIsNotMade) {
  MachineConfig config;
  config.drives = {{'C', P("prefix/drive_c"), std::nullopt}};
  HostFiles files{
      .prefix = P("prefix"), .drive_c = P("prefix/drive_c"), .windows_dir = P("prefix/drive_c/WINDOWS")};
  DryRunViews views;
  std::string error;
  ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
  EXPECT_EQ(views.fresh_prefix(), P("prefix"));
  ASSERT_TRUE(MakeHostFiles(files, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(files.windows_dir + "/WIN.INI"));
  EXPECT_TRUE(fs::is_directory(files.windows_dir + "/SYSTEM"));
  EXPECT_FALSE(fs::exists(P("prefix")));
  views.Remove();
  EXPECT_TRUE(fs::is_empty(P("tmp")));
}

}  // namespace
