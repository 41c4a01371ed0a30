// The views of a dry run: how a drive's tree is copied, where the views go
// and that nothing is left of them.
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

TEST_F(DryRunTest, CopyKeepsBytesModesDatesAttributesAndLinks) {
  Write("drive/README.TXT", "hello");
  Write("drive/APP/BIG.BIN", std::string(3 << 20, 'x'));
  Write("drive/RO/KEEP.TXT", "kept");
  ASSERT_EQ(setxattr(P("drive/README.TXT").c_str(), "user.dos.attrib", "\x21", 1, 0), 0);
  chmod(P("drive/README.TXT").c_str(), 0640);
  fs::create_symlink(P("drive/APP"), P("drive/INSIDE"));
  fs::create_symlink("/etc/hostname", P("drive/OUTSIDE"));
  fs::create_symlink("APP/BIG.BIN", P("drive/RELATIVE"));
  SetTime(P("drive/README.TXT"), 1000000000, 123456789);
  SetTime(P("drive/RO/KEEP.TXT"), 1100000000, 5);
  SetTime(P("drive/RO"), 1200000000, 987654321);
  chmod(P("drive/RO").c_str(), 0555);

  std::string error;
  ASSERT_TRUE(CopyHostTree(P("drive"), P("view"), &error)) << error;

  struct Case {
    const char* name;
    const char* bytes;  // nullptr: a directory or a link
  };
  for (const Case& c : std::vector<Case>{{"README.TXT", "hello"}, {"RO/KEEP.TXT", "kept"}, {"RO", nullptr}}) {
    SCOPED_TRACE(c.name);
    struct stat from = Lstat(P("drive/") + c.name), to = Lstat(P("view/") + c.name);
    EXPECT_EQ(from.st_mode, to.st_mode);
    EXPECT_EQ(from.st_mtim.tv_sec, to.st_mtim.tv_sec);
    EXPECT_EQ(from.st_mtim.tv_nsec, to.st_mtim.tv_nsec);
    if (c.bytes) {
      EXPECT_EQ(Read(P("view/") + c.name), c.bytes);
    }
  }
  EXPECT_EQ(Read(P("view/APP/BIG.BIN")), std::string(3 << 20, 'x'));
  char attrib = 0;
  EXPECT_EQ(getxattr(P("view/README.TXT").c_str(), "user.dos.attrib", &attrib, 1), 1);
  EXPECT_EQ(attrib, '\x21');
  // A link into the drive by its full path points into the view; others
  // are kept as they are.
  EXPECT_EQ(fs::read_symlink(P("view/INSIDE")), P("view/APP"));
  EXPECT_EQ(fs::read_symlink(P("view/OUTSIDE")), "/etc/hostname");
  EXPECT_EQ(fs::read_symlink(P("view/RELATIVE")), "APP/BIG.BIN");
  // Nothing of the drive changed: the view is a copy, not the same file.
  std::ofstream(P("view/README.TXT"), std::ios::trunc) << "changed";
  EXPECT_EQ(Read(P("drive/README.TXT")), "hello");
}

TEST_F(DryRunTest, CopyRefusesAnExistingTarget) {
  Write("drive/A.TXT", "a");
  Write("view/OLD.TXT", "old");
  std::string error;
  EXPECT_FALSE(CopyHostTree(P("drive"), P("view"), &error));
  EXPECT_NE(error.find(P("view")), std::string::npos) << error;
  EXPECT_EQ(Read(P("view/OLD.TXT")), "old");
}

TEST_F(DryRunTest, ViewsReplaceEveryHostDrive) {
  Write("prefix/drive_c/WINDOWS/WIN.INI", "[windows]\r\n");
  Write("data/D.TXT", "d");
  Write("prefix/drive_c/SHARED/S.TXT", "s");
  MachineConfig config;
  config.drives = {{'C', P("prefix/drive_c"), std::nullopt},
                   {'A', P("data"), std::nullopt},
                   {'E', P("prefix/drive_c/SHARED"), std::nullopt},
                   {'F', "", 1024}};
  HostFiles files{
      .prefix = P("prefix"), .drive_c = P("prefix/drive_c"), .windows_dir = P("prefix/drive_c/WINDOWS")};
  std::string temp;
  {
    DryRunViews views;
    std::string error;
    ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
    temp = views.directory();
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(P("tmp")));
    EXPECT_TRUE(views.fresh_prefix().empty());
    for (const DriveSpec& d : config.drives) {
      SCOPED_TRACE(d.letter);
      if (d.letter == 'F') {
        EXPECT_EQ(d.host_dir, "");  // a capacity only: no directory to copy
        continue;
      }
      EXPECT_EQ(d.host_dir.rfind(temp + "/", 0), 0u) << d.host_dir;
    }
    EXPECT_EQ(Read(config.drives[0].host_dir + "/WINDOWS/WIN.INI"), "[windows]\r\n");
    EXPECT_EQ(Read(config.drives[1].host_dir + "/D.TXT"), "d");
    // A drive inside C: is seen inside C:'s view.
    EXPECT_EQ(config.drives[2].host_dir, config.drives[0].host_dir + "/SHARED");
    EXPECT_EQ(files.drive_c, config.drives[0].host_dir);
    EXPECT_EQ(files.windows_dir, files.drive_c + "/WINDOWS");
  }
  EXPECT_FALSE(fs::exists(temp));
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

TEST_F(DryRunTest, ViewsInsideADriveAreRefused) {
  Write("drive_c/TMP/KEEP.TXT", "k");
  setenv("TMPDIR", P("drive_c/TMP").c_str(), 1);
  MachineConfig config;
  config.drives = {{'C', P("drive_c"), std::nullopt}};
  HostFiles files{.prefix = dir_, .drive_c = P("drive_c")};
  DryRunViews views;
  std::string error;
  EXPECT_FALSE(views.Make(&config, &files, &error));
  EXPECT_NE(error.find("inside the drive"), std::string::npos) << error;
  EXPECT_EQ(config.drives[0].host_dir, P("drive_c"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(P("drive_c/TMP"))) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"KEEP.TXT"});
}

// A drive that is a link (the prefix's drive_c, or one given with --drive)
// is viewed as a copy of what it leads to: the run's writes never reach it.
TEST_F(DryRunTest, ALinkedDriveIsViewedAsACopyOfItsTarget) {
  Write("real_c/WINDOWS/WIN.INI", "[windows]\r\n");
  Write("real_d/D.TXT", "d");
  fs::create_directories(P("prefix"));
  fs::create_directory_symlink(P("real_c"), P("prefix/drive_c"));
  fs::create_directory_symlink(P("real_d"), P("link_d"));
  MachineConfig config;
  config.drives = {{'C', P("prefix/drive_c"), std::nullopt}, {'D', P("link_d"), std::nullopt}};
  HostFiles files{
      .prefix = P("prefix"), .drive_c = P("prefix/drive_c"), .windows_dir = P("prefix/drive_c/WINDOWS")};
  DryRunViews views;
  std::string error;
  ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
  EXPECT_TRUE(views.fresh_prefix().empty());
  struct Case {
    char letter;
    const char* target;
    const char* file;
  } cases[] = {{'C', "real_c", "WINDOWS/WIN.INI"}, {'D', "real_d", "D.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    auto d = std::find_if(views.drives().begin(), views.drives().end(),
                          [&c](const DryRunViews::Drive& v) { return v.letter == c.letter; });
    ASSERT_NE(d, views.drives().end());
    EXPECT_EQ(d->original, fs::canonical(P(c.target)).string());
    EXPECT_FALSE(fs::is_symlink(d->view)) << d->view;
    std::string before = Read(P(c.target) + "/" + c.file);
    std::ofstream(d->view + "/" + c.file, std::ios::trunc) << "changed in the view";
    std::ofstream(d->view + "/NEW.TXT") << "new";
    EXPECT_EQ(Read(P(c.target) + "/" + c.file), before);
    EXPECT_FALSE(fs::exists(P(c.target) + "/NEW.TXT"));
  }
  EXPECT_EQ(files.drive_c, views.drives()[0].view);
  EXPECT_EQ(files.windows_dir, files.drive_c + "/WINDOWS");
}

// The root holds every directory, the views' own too: no drive may be it.
// A write-protected drive takes no write and is not copied, unless it lies
// inside a drive that is.
TEST_F(DryRunTest, TheRootIsRefusedAndAWriteProtectedDriveIsNotCopied) {
  {
    MachineConfig config;
    config.drives = {{'D', "/", std::nullopt}};
    HostFiles files{.prefix = P("prefix"), .drive_c = P("prefix/drive_c")};
    DryRunViews views;
    std::string error;
    EXPECT_FALSE(views.Make(&config, &files, &error));
    EXPECT_NE(error.find("drive D: (/)"), std::string::npos) << error;
    EXPECT_EQ(config.drives[0].host_dir, "/");
    EXPECT_TRUE(fs::is_empty(P("tmp")));
  }
  Write("disk/INSTALL.INF", "[dos]\r\n");
  Write("drive_c/INNER/SETUP.INF", "[dos]\r\n");
  MachineConfig config;
  config.drives = {{'C', P("drive_c"), std::nullopt},
                   {'A', P("disk"), std::nullopt, nullptr, true},
                   {'B', P("drive_c/INNER"), std::nullopt, nullptr, true}};
  HostFiles files{.prefix = dir_, .drive_c = P("drive_c")};
  DryRunViews views;
  std::string error;
  ASSERT_TRUE(views.Make(&config, &files, &error)) << error;
  EXPECT_EQ(config.drives[1].host_dir, fs::canonical(P("disk")).string());
  EXPECT_EQ(config.drives[2].host_dir, config.drives[0].host_dir + "/INNER");
  EXPECT_TRUE(config.drives[1].write_protected && config.drives[2].write_protected);
  size_t views_made = 0;
  for (const auto& e : fs::directory_iterator(views.directory())) views_made += e.is_directory() ? 1 : 0;
  EXPECT_EQ(views_made, 1u);  // C:'s only
}

}  // namespace
