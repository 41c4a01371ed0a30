// Find first/next, attributes, dates, free space and handles.
#include <algorithm>
#include <cstring>
#include <functional>

#include "dos_test_util.h"

namespace {

std::vector<std::string> Find(const char* pattern, uint8_t mask) {
  std::vector<std::string> names;
  DosFindData fd;
  for (int rc = DosFindFirst(pattern, mask, &fd); rc == DOS_OK; rc = DosFindNext(&fd))
    names.push_back(fd.name);
  return names;
}

class DosFilesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    struct {
      const char* name;
      uint8_t attr;
    } files[] = {{"C:\\NORMAL.TXT", 0},
                 {"C:\\RO.TXT", DOS_ATTR_READONLY},
                 {"C:\\HID.TXT", DOS_ATTR_HIDDEN},
                 {"C:\\SYS.DAT", DOS_ATTR_SYSTEM},
                 {"C:\\ARC.TXT", DOS_ATTR_ARCHIVE}};
    for (const auto& f : files) {
      ASSERT_EQ(DosPut(f.name, "data"), DOS_OK);
      ASSERT_EQ(DosSetAttributes(f.name, f.attr), DOS_OK);
    }
    ASSERT_EQ(DosMakeDir("C:\\SUBDIR"), DOS_OK);
    ASSERT_EQ(DosPut("C:\\SUBDIR\\INNER.TXT", "x"), DOS_OK);
  }
};

TEST_F(DosFilesTest, FindMasksAdmitSpecialEntriesOnlyWhenAsked) {
  struct Case {
    uint8_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {0x00, {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}},
      {0x01, {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}},
      {0x20, {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}},
      {0x05, {"ARC.TXT", "NORMAL.TXT", "RO.TXT", "SYS.DAT"}},
      {0x02, {"ARC.TXT", "HID.TXT", "NORMAL.TXT", "RO.TXT"}},
      {0x10, {"ARC.TXT", "NORMAL.TXT", "RO.TXT", "SUBDIR"}},
      {0x16, {"ARC.TXT", "HID.TXT", "NORMAL.TXT", "RO.TXT", "SUBDIR", "SYS.DAT"}},
      {0x08, {"DRIVE_C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Find("C:\\*.*", c.mask), c.names);
  }
  EXPECT_EQ(Find("C:\\SUBDIR\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.TXT"}));
  EXPECT_EQ(Find("C:\\SUBDIR\\*.*", 0x00), (std::vector<std::string>{"INNER.TXT"}));
  EXPECT_EQ(Find("C:\\SUBDIR\\*.*", 0x08), (std::vector<std::string>{}));
}

TEST_F(DosFilesTest, WildcardsMatchPerField) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.TXT", {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}},
      {"?O*.*", {"NORMAL.TXT", "RO.TXT"}},
      {"*.T?T", {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}},
      {"R?.TXT", {"RO.TXT"}},
      {"R?", {}},  // no extension: only names without one
      {"*", {}},
      {"SYS.*", {"SYS.DAT"}},
      {"NORMAL.TXT", {"NORMAL.TXT"}},
      {"normal.txt", {"NORMAL.TXT"}},
      {"NO*AL.TXT", {"NORMAL.TXT"}},  // '*' fills the rest of its field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Find(c.pattern, DOS_ATTR_SYSTEM), c.names);
  }
  EXPECT_EQ(Find("*", 0x10), (std::vector<std::string>{"SUBDIR"}));
  DosFindData fd;
  EXPECT_NE(DosFindFirst("C:\\NOPE\\*.*", 0, &fd), DOS_OK);
  EXPECT_NE(DosFindFirst("C:\\*.XYZ", 0, &fd), DOS_OK);
}

TEST_F(DosFilesTest, NestedSearchesKeepTheirOwnPlace) {
  DosFindData outer, inner;
  std::vector<std::string> seen;
  for (int rc = DosFindFirst("C:\\*.TXT", 0, &outer); rc == DOS_OK; rc = DosFindNext(&outer)) {
    seen.push_back(outer.name);
    for (int r2 = DosFindFirst("C:\\*.*", 0x10, &inner); r2 == DOS_OK; r2 = DosFindNext(&inner)) {
      seen.push_back(std::string("+") + inner.name);
    }
  }
  std::vector<std::string> expected;
  for (const char* n : {"ARC.TXT", "NORMAL.TXT", "RO.TXT"}) {
    expected.push_back(n);
    for (const char* m : {"+ARC.TXT", "+NORMAL.TXT", "+RO.TXT", "+SUBDIR"}) expected.push_back(m);
  }
  EXPECT_EQ(seen, expected);
  // A copy of a record continues from where the copy was taken.
  ASSERT_EQ(DosFindFirst("C:\\*.TXT", 0, &outer), DOS_OK);
  DosFindData copy = outer;
  ASSERT_EQ(DosFindNext(&outer), DOS_OK);
  EXPECT_STREQ(outer.name, "NORMAL.TXT");
  EXPECT_STREQ(copy.name, "ARC.TXT");
  DosFindData junk;
  std::memset(junk.reserved, 0x5A, sizeof junk.reserved);
  EXPECT_EQ(DosFindNext(&junk), DOS_ENOMOREFILES);
}

TEST_F(DosFilesTest, AttributesRoundTripAndReadOnlyIsEnforced) {
  for (uint8_t a : {0x00, 0x01, 0x02, 0x04, 0x20, 0x27, 0x06}) {
    SCOPED_TRACE(a);
    ASSERT_EQ(DosSetAttributes("C:\\NORMAL.TXT", a), DOS_OK);
    uint8_t got = 0xFF;
    ASSERT_EQ(DosGetAttributes("c:/normal.txt", &got), DOS_OK);
    EXPECT_EQ(got, a);
  }
  uint8_t got = 0;
  ASSERT_EQ(DosGetAttributes("C:\\SUBDIR", &got), DOS_OK);
  EXPECT_EQ(got, DOS_ATTR_DIRECTORY);
  EXPECT_NE(DosGetAttributes("C:\\", &got), DOS_OK);
  EXPECT_NE(DosGetAttributes("C:\\SUBDIR\\", &got), DOS_OK);
  EXPECT_EQ(DosGetAttributes("C:\\MISSING.TXT", &got), DOS_ENOENT);

  // The machine itself refuses to change a read-only file (tests run as root).
  int h = 0;
  EXPECT_EQ(DosOpen("C:\\RO.TXT", DOS_OPEN_WRITE, &h), DOS_EACCES);
  EXPECT_EQ(DosOpen("C:\\RO.TXT", DOS_OPEN_READWRITE, &h), DOS_EACCES);
  EXPECT_EQ(DosCreate("C:\\RO.TXT", 0, &h), DOS_EACCES);
  EXPECT_EQ(DosDeleteFile("C:\\RO.TXT"), DOS_EACCES);
  EXPECT_EQ(Get(root_ + "/RO.TXT"), "data");
  EXPECT_EQ(DosDeleteFile("C:\\*.TXT"), DOS_ENOENT);
  EXPECT_EQ(DosDeleteFile("C:\\N?RMAL.TXT"), DOS_ENOENT);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/NORMAL.TXT"));
  ASSERT_EQ(DosSetAttributes("C:\\RO.TXT", 0), DOS_OK);
  EXPECT_EQ(DosDeleteFile("C:\\RO.TXT"), DOS_OK);

  // Writing sets the archive bit again.
  ASSERT_EQ(DosSetAttributes("C:\\NORMAL.TXT", DOS_ATTR_HIDDEN), DOS_OK);
  ASSERT_EQ(DosOpen("C:\\NORMAL.TXT", DOS_OPEN_READWRITE, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "z", 1, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosGetAttributes("C:\\NORMAL.TXT", &got), DOS_OK);
  EXPECT_EQ(got, DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE);
}

TEST_F(DosFilesTest, AnyPackedDateReadsBackUnchanged) {
  auto pack_date = [](int y, int m, int d) {
    return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  };
  auto pack_time = [](int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); };
  struct Case {
    uint16_t date, time;
  } cases[] = {
      {pack_date(1991, 6, 15), pack_time(13, 45, 30)},
      {pack_date(1980, 1, 1), 0},
      {pack_date(2107, 12, 31), pack_time(23, 59, 58)},
      {pack_date(1992, 13, 1), pack_time(12, 0, 0)},   // month 13
      {pack_date(1992, 2, 0), pack_time(25, 61, 62)},  // day 0, hour 25
      {0xFFFF, 0xFFFF},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    ASSERT_EQ(DosSetFileDateTimeByPath("C:\\NORMAL.TXT", c.date, c.time), DOS_OK);
    uint16_t d = 0, t = 0;
    ASSERT_EQ(DosGetFileDateTimeByPath("C:\\NORMAL.TXT", &d, &t), DOS_OK);
    EXPECT_EQ(d, c.date);
    EXPECT_EQ(t, c.time);
    DosFindData fd;
    ASSERT_EQ(DosFindFirst("C:\\NORMAL.TXT", 0, &fd), DOS_OK);
    EXPECT_EQ(fd.wr_date, c.date);
    EXPECT_EQ(fd.wr_time, c.time);
  }

  // A valid date becomes the host time in the machine's zone (UTC).
  ASSERT_EQ(DosSetFileDateTimeByPath("C:\\NORMAL.TXT", pack_date(1991, 6, 15), pack_time(13, 45, 30)),
            DOS_OK);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/NORMAL.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 676993530);

  // In another zone the same packed date is another host time.
  DosSetTimeZone("Europe/Berlin");
  ASSERT_EQ(DosSetFileDateTimeByPath("C:\\NORMAL.TXT", pack_date(1991, 6, 15), pack_time(13, 45, 30)),
            DOS_OK);
  ASSERT_EQ(stat((root_ + "/NORMAL.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 676993530 - 2 * 3600);  // summer time, UTC+2
  DosSetTimeZone("UTC");

  // Set through the handle, then written and closed: the date stands.
  int h = 0;
  ASSERT_EQ(DosCreate("C:\\OUT.BIN", 0, &h), DOS_OK);
  ASSERT_EQ(DosSetFileDateTime(h, pack_date(1992, 13, 5), pack_time(8, 0, 0)), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "abc", 3, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  uint16_t d = 0, t = 0;
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\OUT.BIN", &d, &t), DOS_OK);
  EXPECT_EQ(d, pack_date(1992, 13, 5));
  EXPECT_EQ(t, pack_time(8, 0, 0));
  // A later write through another handle gives the file a new date.
  ASSERT_EQ(DosOpen("C:\\OUT.BIN", DOS_OPEN_WRITE, &h), DOS_OK);
  ASSERT_EQ(DosWrite(h, "d", 1, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\OUT.BIN", &d, &t), DOS_OK);
  EXPECT_NE(d, pack_date(1992, 13, 5));
}

TEST_F(DosFilesTest, ACapacityMakesTheDiskFull) {
  std::string e = base_ + "/drive_e";
  std::filesystem::create_directories(e);
  Put(e + "/OLD.DAT", std::string(1000, 'o'));
  ASSERT_EQ(DosMapDrive('E', e, 4096), DOS_OK);
  DosDiskFree f;
  ASSERT_EQ(DosGetFreeSpace(5, &f), DOS_OK);
  EXPECT_EQ(f.bytes_per_sector, 512);
  EXPECT_EQ(f.sectors_per_cluster, 1);
  EXPECT_EQ(f.total_clusters, 8);
  EXPECT_EQ(f.avail_clusters, 6);  // 3096 bytes free

  int h = 0;
  ASSERT_EQ(DosCreate("E:\\NEW.DAT", 0, &h), DOS_OK);
  std::string block(2000, 'n');
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, block.data(), 2000, &done), DOS_OK);
  EXPECT_EQ(DosWrite(h, block.data(), 2000, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 1096u);
  EXPECT_EQ(DosWrite(h, block.data(), 10, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(DosClose(h), DOS_OK);
  EXPECT_EQ(std::filesystem::file_size(e + "/NEW.DAT"), 3096u);
  ASSERT_EQ(DosGetFreeSpace(5, &f), DOS_OK);
  EXPECT_EQ(f.avail_clusters, 0);

  std::vector<nlohmann::json> writes;
  for (const auto& ev : EventsOf("file")) {
    if (ev["op"] == "write" && ev["path"] == "E:\\NEW.DAT") writes.push_back(ev);
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["bytes"], 3096);
  EXPECT_EQ(writes[0]["result"], DOS_EDISKFULL);

  // Large capacities stay inside DOS's 16-bit figures.
  ASSERT_EQ(DosMapDrive('E', e, uint64_t{4} << 30), DOS_OK);
  ASSERT_EQ(DosGetFreeSpace(5, &f), DOS_OK);
  EXPECT_EQ(f.sectors_per_cluster, 32);
  EXPECT_EQ(f.total_clusters, 65535);
  EXPECT_EQ(f.avail_clusters, 65535);
  ASSERT_EQ(DosMapDrive('E', e, uint64_t{100} << 20), DOS_OK);
  ASSERT_EQ(DosGetFreeSpace(5, &f), DOS_OK);
  EXPECT_EQ(f.sectors_per_cluster, 4);
  EXPECT_EQ(f.total_clusters, 51200);
  EXPECT_EQ(DosGetFreeSpace(6, &f), DOS_EINVALDRIVE);
}

// A host directory made write-protected (the distribution disk) reads as
// before; every change fails with the write-protect error and leaves the
// directory as it was, until the letter is mapped again.
TEST_F(DosFilesTest, AWriteProtectedDriveRefusesEveryChange) {
  std::string a = base_ + "/disk";
  Put(a + "/SETUP.TXT", "setup");
  Put(a + "/SUB/INNER.TXT", "inner");
  std::filesystem::create_directories(a + "/EMPTY");
  Put(a + "/APP.INI", "[app]\r\nkey=old\r\n");
  auto listing = [&a] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(a)) {
      struct stat st {};
      lstat(e.path().c_str(), &st);
      out.push_back(e.path().string() + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_mtim.tv_nsec) + " " + (e.is_regular_file() ? Get(e.path()) : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> before = listing();
  ASSERT_EQ(DosMapDrive('A', a), DOS_OK);
  ASSERT_EQ(DosWriteProtectDrive('A'), DOS_OK);
  EXPECT_TRUE(DosDriveWriteProtected('A'));
  EXPECT_FALSE(DosDriveWriteProtected('C'));

  int read = 0;
  ASSERT_EQ(DosOpen("A:\\SETUP.TXT", DOS_OPEN_READ, &read), DOS_OK);
  char buf[16] = {};
  uint32_t done = 0;
  EXPECT_EQ(DosRead(read, buf, sizeof buf, &done), DOS_OK);
  EXPECT_EQ(std::string(buf, done), "setup");
  struct Case {
    const char* name;
    std::function<int()> change;
  } cases[] = {
      {"create",
       [] {
         int h = 0;
         return DosCreate("A:\\NEW.TXT", 0, &h);
       }},
      {"create over a file",
       [] {
         int h = 0;
         return DosCreate("A:\\SETUP.TXT", 0, &h);
       }},
      {"open to write",
       [] {
         int h = 0;
         return DosOpen("A:\\SETUP.TXT", DOS_OPEN_WRITE, &h);
       }},
      {"open to read and write",
       [] {
         int h = 0;
         return DosOpen("A:\\SETUP.TXT", DOS_OPEN_READWRITE, &h);
       }},
      {"delete", [] { return DosDeleteFile("A:\\SETUP.TXT"); }},
      {"rename", [] { return DosRename("A:\\SETUP.TXT", "A:\\OTHER.TXT"); }},
      {"make a directory", [] { return DosMakeDir("A:\\NEWDIR"); }},
      {"remove a directory", [] { return DosRemoveDir("A:\\EMPTY"); }},
      {"attributes", [] { return DosSetAttributes("A:\\SUB\\INNER.TXT", DOS_ATTR_HIDDEN); }},
      {"date by path", [] { return DosSetFileDateTimeByPath("A:\\SETUP.TXT", 0x1234, 0); }},
      {"date of a handle", [read] { return DosSetFileDateTime(read, 0x1234, 0); }},
      {"replacement",
       [] {
         char temp[DOS_MAX_PATH];
         int h = 0;
         return DosCreateReplacement("A:\\SETUP.TXT", 0, temp, sizeof temp, &h);
       }},
      {"replacement without a name",
       [] {
         char temp[DOS_MAX_PATH];
         int h = 0;
         return DosCreateUnnamedReplacement("A:\\SETUP.TXT", 0, temp, sizeof temp, &h);
       }},
      {"replace", [] { return DosReplaceFile("A:\\SUB\\INNER.TXT", "A:\\SETUP.TXT"); }},
      {"profile entry",
       [] {
         return WritePrivateProfileString("app", "key", "new", "A:\\APP.INI") ? DOS_OK : DOS_EWRITEPROTECT;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change(), DOS_EWRITEPROTECT);
  }
  DosClose(read);
  // A refused change is told with its path and the error.
  std::vector<nlohmann::json> refused;
  for (const auto& ev : EventsOf("file"))
    if ((ev["op"] == "create" && ev["path"] == "A:\\NEW.TXT") ||
        (ev["op"] == "write" && ev["path"] == "A:\\APP.INI"))
      refused.push_back(ev);
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& ev : refused) EXPECT_EQ(ev["result"], DOS_EWRITEPROTECT) << ev.dump();
  EXPECT_EQ(listing(), before);
  // Only that drive: C: is written as ever, and a new mapping writes.
  EXPECT_EQ(DosPut("C:\\FREE.TXT", "free"), DOS_OK);
  ASSERT_EQ(DosMapDrive('A', a), DOS_OK);
  EXPECT_FALSE(DosDriveWriteProtected('A'));
  EXPECT_EQ(DosPut("A:\\NEW.TXT", "new"), DOS_OK);
  EXPECT_EQ(Get(a + "/NEW.TXT"), "new");
}

TEST_F(DosFilesTest, HandlesReadWriteSeekAndRecordTheirWrites) {
  int h = 0;
  ASSERT_EQ(DosCreate("C:\\SUBDIR\\H.BIN", 0, &h), DOS_OK);
  uint32_t done = 0, pos = 0;
  ASSERT_EQ(DosWrite(h, "hello world", 11, &done), DOS_OK);
  ASSERT_EQ(DosSeek(h, 6, 0, &pos), DOS_OK);
  ASSERT_EQ(DosWrite(h, 0, 0, &done), DOS_OK);  // no bytes: cut at the position
  ASSERT_EQ(DosSeek(h, -3, 2, &pos), DOS_OK);
  EXPECT_EQ(pos, 3u);
  char buf[8] = {};
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &done), DOS_OK);
  EXPECT_EQ(std::string(buf, done), "lo ");
  ASSERT_EQ(DosClose(h), DOS_OK);
  EXPECT_EQ(DosClose(h), DOS_EBADF);
  EXPECT_EQ(DosRead(h, buf, 1, &done), DOS_EBADF);

  ASSERT_EQ(DosOpen("C:\\SUBDIR\\H.BIN", DOS_OPEN_READ, &h), DOS_OK);
  EXPECT_EQ(DosWrite(h, "x", 1, &done), DOS_EACCES);
  EXPECT_EQ(DosHandlePath(h), "C:\\SUBDIR\\H.BIN");
  ASSERT_EQ(DosClose(h), DOS_OK);
  EXPECT_EQ(DosOpen("C:\\SUBDIR", DOS_OPEN_READ, &h), DOS_EACCES);

  std::vector<std::string> ops;
  for (const auto& ev : EventsOf("file")) {
    if (ev["path"] == "C:\\SUBDIR\\H.BIN") ops.push_back(ev["op"].get<std::string>());
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"create", "write"}));
  EXPECT_EQ(DosRename("C:\\SUBDIR\\H.BIN", "C:\\SUBDIR\\INNER.TXT"), DOS_EACCES);
  EXPECT_EQ(DosRename("C:\\SUBDIR\\H.BIN", "C:\\H2.BIN"), DOS_OK);
  EXPECT_EQ(Get(root_ + "/H2.BIN"), "hello ");
}

}  // namespace
