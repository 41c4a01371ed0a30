// Host directories' names as the DOS services see them while the host
// changes them: with inotify watches and with the mtime check alone.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "dos_test_util.h"

namespace {

class DosLookupTest : public DosTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    DosUseNameWatches(GetParam());
  }

  // The names a wildcard search of C:\DIR shows.
  static std::vector<std::string> Listing() {
    std::vector<std::string> names;
    DosFindData fd;
    for (int rc = DosFindFirst("C:\\DIR\\*.*", 0, &fd); rc == DOS_OK; rc = DosFindNext(&fd))
      names.push_back(fd.name);
    return names;
  }

  // The content of a DOS file, or "" when it cannot be opened.
  static std::string Read(const char* path) {
    int h = 0;
    if (DosOpen(path, DOS_OPEN_READ, &h) != DOS_OK) return "";
    char buf[64] = {};
    uint32_t done = 0;
    DosRead(h, buf, sizeof buf - 1, &done);
    DosClose(h);
    return std::string(buf, done);
  }

  // Writes a file as a copy does: beside it, then put in its place.
  static int Replace(const char* path, const std::string& data) {
    char temp[DOS_MAX_PATH];
    int h = 0;
    int rc = DosCreateReplacement(path, 0, temp, sizeof temp, &h);
    if (rc != DOS_OK) return rc;
    uint32_t done = 0;
    rc = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done);
    if (DosClose(h) != DOS_OK && rc == DOS_OK) rc = DOS_EWRITE;
    if (rc == DOS_OK) return DosReplaceFile(temp, path);
    DosDiscardReplacement(temp);
    return rc;
  }

  // Gives the directory an old mtime, distinct for each step, so that names
  // read after it are reused when no watch keeps them.
  void AgeDirectory(int step) const {
    struct timespec ts[2];
    ts[0].tv_sec = 946684800 + step;  // 2000-01-01
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/DIR").c_str(), ts, 0), 0);
  }
};

TEST_P(DosLookupTest, HostChangesBehindTheMachinesBackAreSeen) {
  std::string dir = root_ + "/DIR";
  Put(dir + "/old.txt", "o");
  Put(dir + "/\xC1\x81.TXT", "x");  // an overlong spelling of "A": invisible
  namespace fs = std::filesystem;
  struct Step {
    const char* what;
    std::function<void()> host;
    std::vector<std::pair<const char*, const char*>> reads;  // DOS path, content ("" = missing)
    std::vector<std::string> listing;
  } steps[] = {
      {"first look", [] {}, {{"C:\\DIR\\OLD.TXT", "o"}, {"C:\\DIR\\LATER.TXT", ""}}, {"OLD.TXT"}},
      {"host creates later.txt",
       [&] { Put(dir + "/later.txt", "l"); },
       {{"C:\\DIR\\LATER.TXT", "l"}},
       {"LATER.TXT", "OLD.TXT"}},
      {"an earlier case variant wins",
       [&] { Put(dir + "/Later.TXT", "L"); },
       {{"C:\\dir\\later.txt", "L"}},
       {"LATER.TXT", "OLD.TXT"}},
      {"the capitals come first",
       [&] { Put(dir + "/LATER.TXT", "C"); },
       {{"C:\\DIR\\LATER.TXT", "C"}},
       {"LATER.TXT", "OLD.TXT"}},
      {"deleted variants give way",
       [&] {
         fs::remove(dir + "/LATER.TXT");
         fs::remove(dir + "/Later.TXT");
       },
       {{"C:\\DIR\\LATER.TXT", "l"}},
       {"LATER.TXT", "OLD.TXT"}},
      {"a deleted file disappears",
       [&] { fs::remove(dir + "/old.txt"); },
       {{"C:\\DIR\\OLD.TXT", ""}},
       {"LATER.TXT"}},
      {"a renamed file moves",
       [&] { fs::rename(dir + "/later.txt", dir + "/moved.txt"); },
       {{"C:\\DIR\\LATER.TXT", ""}, {"C:\\DIR\\MOVED.TXT", "l"}},
       {"MOVED.TXT"}},
      {"a replaced directory is read anew",
       [&] {
         fs::rename(dir, root_ + "/gone");
         Put(dir + "/fresh.txt", "f");
       },
       {{"C:\\DIR\\MOVED.TXT", ""}, {"C:\\DIR\\FRESH.TXT", "f"}},
       {"FRESH.TXT"}},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.host();
    AgeDirectory(++n);
    for (int pass = 0; pass < 2; ++pass) {  // read, then from what was kept
      for (const auto& [path, content] : s.reads) EXPECT_EQ(Read(path), content) << path;
      EXPECT_EQ(Listing(), s.listing);
    }
  }
}

TEST_P(DosLookupTest, ACreateReusesTheHostsSpellingOfTheName) {
  std::string dir = root_ + "/DIR";
  std::filesystem::create_directories(dir);
  AgeDirectory(1);
  EXPECT_EQ(Read("C:\\DIR\\NEW.TXT"), "");
  ASSERT_EQ(DosPut("C:\\DIR\\NEW.TXT", "n"), DOS_OK);
  std::filesystem::rename(dir + "/NEW.TXT", dir + "/new.txt");
  AgeDirectory(2);
  ASSERT_EQ(DosPut("C:\\DIR\\NEW.TXT", "m"), DOS_OK);
  std::vector<std::string> host_names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) host_names.push_back(e.path().filename());
  EXPECT_EQ(host_names, std::vector<std::string>{"new.txt"});
  EXPECT_EQ(Get(dir + "/new.txt"), "m");
  ASSERT_EQ(DosDeleteFile("C:\\DIR\\NEW.TXT"), DOS_OK);
  EXPECT_EQ(Listing(), std::vector<std::string>{});
}

// A file opened just after a search found it is the file the host shows at
// the open: one put in its place, a link planted there or its directory
// moved away are seen, and no link leads the open off the drive.
TEST_P(DosLookupTest, AnOpenAfterASearchSeesTheHostsChangesBetween) {
  std::string dir = root_ + "/DIR";
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void()> host;  // between the search and the open
    const char* content;         // what the open reads ("" = it fails)
  } cases[] = {
      {"nothing changes", [] {}, "first"},
      {"another file takes its place",
       [&] {
         Put(dir + "/NEXT.TMP", "second");
         fs::rename(dir + "/F.TXT", root_ + "/OLD.TXT");
         fs::rename(dir + "/NEXT.TMP", dir + "/F.TXT");
       },
       "second"},
      {"a link to a file off the drive takes its place",
       [&] {
         fs::remove(dir + "/F.TXT");
         fs::create_symlink(outside_ + "/SECRET.TXT", dir + "/F.TXT");
       },
       ""},
      {"its directory becomes a link off the drive",
       [&] {
         fs::rename(dir, root_ + "/AWAY");
         Put(outside_ + "/F.TXT", "outside");
         fs::create_symlink(outside_, dir);
       },
       ""},
      {"the file goes", [&] { fs::remove(dir + "/F.TXT"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::remove_all(root_ + "/AWAY");
    Put(dir + "/F.TXT", "first");
    DosFindData fd;
    ASSERT_EQ(DosFindFirst("C:\\DIR\\F.TXT", 0, &fd), DOS_OK);
    c.host();
    EXPECT_EQ(Read("C:\\DIR\\F.TXT"), c.content);
    if (fs::is_symlink(dir)) fs::remove(dir);
  }
}

// Directories on the way to a file, looked up before, are seen as the host
// shows them at the next service: one moved away and another put in its
// place, one replaced by a link off the drive, a new spelling, the drive's
// root itself replaced. Searches, reads and replacements all go there, and
// nothing is written outside the drive.
TEST_P(DosLookupTest, DirectoriesOnTheWayAreSeenAsTheHostChangesThem) {
  namespace fs = std::filesystem;
  std::string dir = root_ + "/DIR";
  std::string sub = dir + "/SUB";
  struct Case {
    const char* what;
    std::function<void()> host;  // after the path was looked up
    const char* content;         // what C:\DIR\SUB\F.TXT reads ("" = missing)
    bool writable;               // whether a replacement of C:\DIR\SUB\NEW.TXT goes through
  } cases[] = {
      {"nothing changes", [] {}, "first", true},
      {"the directory is moved and another takes its place",
       [&] {
         fs::rename(dir, root_ + "/AWAY");
         Put(sub + "/F.TXT", "second");
       },
       "second", true},
      {"the subdirectory is moved and another takes its place",
       [&] {
         fs::rename(sub, root_ + "/AWAY");
         Put(sub + "/F.TXT", "third");
       },
       "third", true},
      {"the subdirectory comes back under another spelling",
       [&] {
         fs::rename(sub, dir + "/sub");
         fs::create_directories(root_ + "/AWAY");
       },
       "first", true},
      {"the subdirectory becomes a link off the drive",
       [&] {
         fs::rename(sub, root_ + "/AWAY");
         Put(outside_ + "/F.TXT", "outside");
         fs::create_symlink(outside_, sub);
       },
       "", false},
      {"the directory becomes a link off the drive",
       [&] {
         fs::rename(dir, root_ + "/AWAY");
         Put(outside_ + "/SUB/F.TXT", "outside");
         fs::create_symlink(outside_, dir);
       },
       "", false},
      {"the directory goes", [&] { fs::rename(dir, root_ + "/AWAY"); }, "", false},
      {"the drive's root is replaced",
       [&] {
         fs::rename(root_, base_ + "/OLDROOT");
         Put(sub + "/F.TXT", "fourth");
         fs::create_directories(root_ + "/AWAY");
       },
       "fourth", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_ + "/OLDROOT");
    fs::create_directories(root_);
    if (fs::is_symlink(dir)) fs::remove(dir);
    if (fs::is_symlink(sub)) fs::remove(sub);
    fs::remove_all(dir);
    fs::remove_all(root_ + "/AWAY");
    fs::remove_all(outside_ + "/SUB");
    fs::remove(outside_ + "/F.TXT");
    Put(sub + "/F.TXT", "first");
    for (int pass = 0; pass < 2; ++pass) {  // looked up, then as found before
      ASSERT_EQ(Read("C:\\DIR\\SUB\\F.TXT"), "first");
      DosFindData fd;
      ASSERT_EQ(DosFindFirst("C:\\DIR\\SUB\\F.TXT", 0, &fd), DOS_OK);
      ASSERT_EQ(Replace("C:\\DIR\\SUB\\WARM.TXT", "warm"), DOS_OK);
    }
    c.host();
    EXPECT_EQ(Read("C:\\DIR\\SUB\\F.TXT"), c.content);
    DosFindData fd;
    EXPECT_EQ(DosFindFirst("C:\\DIR\\SUB\\F.TXT", 0, &fd) == DOS_OK, *c.content != '\0');
    int rc = Replace("C:\\DIR\\SUB\\NEW.TXT", "new");
    EXPECT_EQ(rc == DOS_OK, c.writable);
    if (rc == DOS_OK) {
      EXPECT_EQ(Read("C:\\DIR\\SUB\\NEW.TXT"), "new");
    }
    // Nothing reached the old places or outside the drive.
    for (const char* old : {"/AWAY/NEW.TXT", "/AWAY/SUB/NEW.TXT"})
      EXPECT_FALSE(fs::exists(root_ + old)) << old;
    EXPECT_FALSE(fs::exists(base_ + "/OLDROOT/DIR/SUB/NEW.TXT"));
    EXPECT_FALSE(fs::exists(outside_ + "/NEW.TXT"));
    EXPECT_FALSE(fs::exists(outside_ + "/SUB/NEW.TXT"));
  }
  if (fs::is_symlink(dir)) fs::remove(dir);
}

INSTANTIATE_TEST_SUITE_P(Watches, DosLookupTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Watched" : "MtimeOnly");
                         });

TEST_F(DosTest, WritersOnADriveWithACapacityShareItsSpace) {
  std::string e = base_ + "/drive_e";
  std::filesystem::create_directories(e);
  ASSERT_EQ(DosMapDrive('E', e, 4096), DOS_OK);
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(DosCreate("E:\\A.DAT", 0, &a), DOS_OK);
  ASSERT_EQ(DosCreate("E:\\B.DAT", 0, &b), DOS_OK);
  std::string block(2000, 'x');
  struct Write {
    int* handle;
    uint32_t count;
    int rc;
    uint32_t done;
  } writes[] = {
      {&a, 1000, DOS_OK, 1000},     {&b, 1000, DOS_OK, 1000}, {&a, 2000, DOS_OK, 2000},  // 4000 used
      {&b, 200, DOS_EDISKFULL, 96},  // the other handle's growth counts
      {&a, 10, DOS_EDISKFULL, 0},
  };
  for (const Write& w : writes) {
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(*w.handle, block.data(), w.count, &done), w.rc);
    EXPECT_EQ(done, w.done);
  }
  ASSERT_EQ(DosClose(a), DOS_OK);
  ASSERT_EQ(DosClose(b), DOS_OK);
  // Space the host frees or takes between writers counts for the next one.
  std::filesystem::resize_file(e + "/A.DAT", 1000);
  Put(e + "/HOST.DAT", std::string(50, 'h'));
  ASSERT_EQ(DosCreate("E:\\C.DAT", 0, &c), DOS_OK);
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(c, block.data(), 2000, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 4096u - 1000u - 1096u - 50u);
  ASSERT_EQ(DosClose(c), DOS_OK);
}

TEST_F(DosTest, ALaterDateOnTheSameHandleReplacesAKeptOne) {
  auto pack_date = [](int y, int m, int d) {
    return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  };
  int h = 0;
  ASSERT_EQ(DosCreate("C:\\D.DAT", 0, &h), DOS_OK);
  // Month 13 of 1992 is stored as the host time of 5 January 1993: the
  // second date maps to the same host time and must not read as the first.
  ASSERT_EQ(DosSetFileDateTime(h, pack_date(1992, 13, 5), 0), DOS_OK);
  ASSERT_EQ(DosSetFileDateTime(h, pack_date(1993, 1, 5), 0), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  uint16_t d = 0, t = 1;
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\D.DAT", &d, &t), DOS_OK);
  EXPECT_EQ(d, pack_date(1993, 1, 5));
  EXPECT_EQ(t, 0);
  uint8_t attr = 0;
  ASSERT_EQ(DosGetAttributes("C:\\D.DAT", &attr), DOS_OK);
  EXPECT_EQ(attr, DOS_ATTR_ARCHIVE);
}

}  // namespace
