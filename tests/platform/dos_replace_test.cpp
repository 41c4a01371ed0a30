// Replacing a file through a temporary file beside it: the old file stays
// until the new one is complete, the transcript names the file replaced,
// and on a drive with a capacity the old file's room is free for the new.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "dos_test_util.h"

namespace {

class DosReplaceTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    Put(root_ + "/APP/OLD.DAT", "old");
  }

  std::vector<std::string> HostNames(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DosReplaceTest, TheNewFileTakesThePlaceOnlyWhenComplete) {
  // A name a temporary file would take is in use already.
  Put(root_ + "/APP/~1.TMP", "someone's");
  char temp[DOS_MAX_PATH];
  int h = 0;
  ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
  EXPECT_EQ(std::strncmp(temp, "C:\\APP\\~", 8), 0) << temp;
  EXPECT_STRNE(temp, "C:\\APP\\~1.TMP");
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "brand new", 9, &done), DOS_OK);
  const uint16_t date = (12 << 9) | (6 << 5) | 15, time = (10 << 11) | (30 << 5) | 12;
  ASSERT_EQ(DosSetFileDateTime(h, date, time), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosSetAttributes(temp, DOS_ATTR_HIDDEN), DOS_OK);
  EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), "old") << "not before it is put in place";

  ASSERT_EQ(DosReplaceFile(temp, "C:\\APP\\OLD.DAT"), DOS_OK);
  EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), "brand new");
  EXPECT_EQ(HostNames(root_ + "/APP"), (std::vector<std::string>{"OLD.DAT", "~1.TMP"}));
  EXPECT_EQ(Get(root_ + "/APP/~1.TMP"), "someone's");
  uint16_t d = 0, t = 0;
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\APP\\OLD.DAT", &d, &t), DOS_OK);
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
  uint8_t attr = 0;
  ASSERT_EQ(DosGetAttributes("C:\\APP\\OLD.DAT", &attr), DOS_OK);
  EXPECT_EQ(attr, DOS_ATTR_HIDDEN);

  // Every event names the file replaced, none the temporary file.
  std::vector<std::string> ops;
  for (const auto& e : EventsOf("file")) {
    EXPECT_EQ(e["path"], "C:\\APP\\OLD.DAT") << e.dump();
    ops.push_back(e["op"]);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"create", "date", "write", "attrib"}));
}

TEST_F(DosReplaceTest, ADiscardedReplacementLeavesTheOldFile) {
  char temp[DOS_MAX_PATH];
  int h = 0;
  ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", DOS_ATTR_READONLY, temp, sizeof temp, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "half", 4, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosDiscardReplacement(temp), DOS_OK);
  EXPECT_EQ(HostNames(root_ + "/APP"), std::vector<std::string>{"OLD.DAT"});
  EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), "old");
  // Only a replacement's temporary file is discarded.
  EXPECT_EQ(DosDiscardReplacement(temp), DOS_EACCES);
  EXPECT_EQ(DosDiscardReplacement("C:\\APP\\OLD.DAT"), DOS_EACCES);
  EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), "old");
}

TEST_F(DosReplaceTest, RefusesWhatACreateRefuses) {
  Put(root_ + "/APP/RO.DAT", "kept");
  ASSERT_EQ(DosSetAttributes("C:\\APP\\RO.DAT", DOS_ATTR_READONLY), DOS_OK);
  struct Case {
    const char* target;
    int rc;
  } cases[] = {
      {"C:\\APP\\RO.DAT", DOS_EACCES},  {"C:\\APP", DOS_EACCES},
      {"C:\\NONE\\X.DAT", DOS_ENOPATH}, {"C:\\", DOS_ENOENT},
      {"C:\\APP\\", DOS_ENOENT},        {"Q:\\X.DAT", DOS_EINVALDRIVE},
      {"C:\\APP\\NEW.DAT", DOS_OK},
  };
  for (const Case& c : cases) {
    char temp[DOS_MAX_PATH];
    int h = 0;
    EXPECT_EQ(DosCreateReplacement(c.target, 0, temp, sizeof temp, &h), c.rc) << c.target;
    if (c.rc == DOS_OK) {
      ASSERT_EQ(DosClose(h), DOS_OK);
      EXPECT_EQ(DosReplaceFile(temp, c.target), DOS_OK);
    }
  }
  EXPECT_EQ(HostNames(root_ + "/APP"), (std::vector<std::string>{"NEW.DAT", "OLD.DAT", "RO.DAT"}));
  EXPECT_EQ(Get(root_ + "/APP/RO.DAT"), "kept");
  // A replace over a read-only file or a directory is refused too.
  char temp[DOS_MAX_PATH];
  int h = 0;
  ASSERT_EQ(DosCreateReplacement("C:\\APP\\X.DAT", 0, temp, sizeof temp, &h), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  EXPECT_EQ(DosReplaceFile(temp, "C:\\APP\\RO.DAT"), DOS_EACCES);
  EXPECT_EQ(DosReplaceFile(temp, "C:\\APP"), DOS_EACCES);
  EXPECT_EQ(Get(root_ + "/APP/RO.DAT"), "kept");
  EXPECT_EQ(DosDiscardReplacement(temp), DOS_OK);
}

TEST_F(DosReplaceTest, TheOldFilesRoomIsFreeForItsReplacement) {
  for (auto* create : {DosCreateReplacement, DosCreateUnnamedReplacement}) {
    SCOPED_TRACE(create == DosCreateReplacement ? "with a name" : "without a name");
    std::string e = base_ + (create == DosCreateReplacement ? "/drive_e" : "/drive_e2");
    Put(e + "/OLD.DAT", std::string(3000, 'o'));
    ASSERT_EQ(DosMapDrive('E', e, 4096), DOS_OK);
    std::string block(5000, 'n');
    // Each step: a write to the replacement (or to a new file) and what it gives.
    struct Write {
      uint32_t count;
      int rc;
      uint32_t done;
    };
    auto replace = [&](const std::vector<Write>& writes, bool keep) {
      char temp[DOS_MAX_PATH];
      int h = 0;
      ASSERT_EQ(create("E:\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
      for (const Write& w : writes) {
        uint32_t done = 0;
        EXPECT_EQ(DosWrite(h, block.data(), w.count, &done), w.rc) << w.count;
        EXPECT_EQ(done, w.done) << w.count;
      }
      ASSERT_EQ(DosClose(h), DOS_OK);
      ASSERT_EQ(keep ? DosReplaceFile(temp, "E:\\OLD.DAT") : DosDiscardReplacement(temp), DOS_OK);
    };
    // 3000 used: 1096 free, and 3000 more while OLD.DAT is being replaced.
    replace({{3500, DOS_OK, 3500}, {1000, DOS_EDISKFULL, 596}}, false);
    EXPECT_EQ(std::filesystem::file_size(e + "/OLD.DAT"), 3000u);
    replace({{4096, DOS_OK, 4096}, {1, DOS_EDISKFULL, 0}}, true);
    EXPECT_EQ(std::filesystem::file_size(e + "/OLD.DAT"), 4096u);
    DosDiskFree f;
    ASSERT_EQ(DosGetFreeSpace(5, &f), DOS_OK);
    EXPECT_EQ(f.avail_clusters, 0);
    // What the replaced file took is free again; the new one's room is not.
    replace({{1000, DOS_OK, 1000}}, true);
    int h = 0;
    ASSERT_EQ(DosCreate("E:\\MORE.DAT", 0, &h), DOS_OK);
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(h, block.data(), 5000, &done), DOS_EDISKFULL);
    EXPECT_EQ(done, 3096u);
    ASSERT_EQ(DosClose(h), DOS_OK);
    ASSERT_EQ(DosDeleteFile("E:\\MORE.DAT"), DOS_OK);
  }
}

// A temporary file without a name shows nowhere until it is put in place:
// not while it is written, not after its handle is closed, not when it is
// discarded; put in place, it is the target with its date and attributes,
// whether the target was there, was not, or came meanwhile.
// What came meanwhile at the target's name and may not be replaced (a
// read-only file, a directory) refuses a file without a name as it refuses
// any replacement; discarded then, it leaves nothing behind.
TEST_F(DosReplaceTest, AFileWithoutANameIsRefusedByWhatCameMeanwhile) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::function<bool()> intact;
  };
  const Case cases[] = {
      {"a read-only file",
       [this] {
         Put(root_ + "/APP/CAME.DAT", "kept");
         ASSERT_EQ(DosSetAttributes("C:\\APP\\CAME.DAT", DOS_ATTR_READONLY), DOS_OK);
       },
       [this] { return Get(root_ + "/APP/CAME.DAT") == "kept"; }},
      {"a directory", [this] { std::filesystem::create_directory(root_ + "/APP/CAME.DAT"); },
       [this] { return std::filesystem::is_directory(root_ + "/APP/CAME.DAT"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateUnnamedReplacement("C:\\APP\\CAME.DAT", 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, "new", 3, &done), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    c.meanwhile();
    EXPECT_EQ(DosReplaceFile(temp, "C:\\APP\\CAME.DAT"), DOS_EACCES);
    EXPECT_EQ(DosDiscardReplacement(temp), DOS_OK);
    EXPECT_EQ(HostNames(root_ + "/APP"), (std::vector<std::string>{"CAME.DAT", "OLD.DAT"}));
    EXPECT_TRUE(c.intact());
    std::filesystem::permissions(root_ + "/APP/CAME.DAT", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(root_ + "/APP/CAME.DAT");
  }
}

TEST_F(DosReplaceTest, AFileWithoutANameShowsOnlyOncePutInPlace) {
  struct Case {
    const char* name;
    const char* target;
    bool discard;
    std::function<void()> meanwhile;  // what happens on the host before it is put in place
  };
  const Case cases[] = {
      {"over a file", "C:\\APP\\OLD.DAT", false, nullptr},
      {"a new file", "C:\\APP\\NEW.DAT", false, nullptr},
      {"a file that came meanwhile", "C:\\APP\\CAME.DAT", false,
       [this] { Put(root_ + "/APP/CAME.DAT", "host's"); }},
      {"a file that came meanwhile under another spelling", "C:\\APP\\SPELT.DAT", false,
       [this] { Put(root_ + "/APP/Spelt.dat", "host's"); }},
      {"discarded", "C:\\APP\\OLD.DAT", true, nullptr},
      {"a new one discarded", "C:\\APP\\GONE.DAT", true, nullptr},
  };
  // Where the host has no files without a name, they are made with one.
  for (bool unnamed : {true, false}) {
    DosUseUnnamedFiles(unnamed);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", made with a name"));
      std::vector<std::string> names_before = HostNames(root_ + "/APP");
      std::string old_bytes =
          std::filesystem::exists(root_ + "/APP/OLD.DAT") ? Get(root_ + "/APP/OLD.DAT") : "";
      char temp[DOS_MAX_PATH];
      int h = 0;
      ASSERT_EQ(DosCreateUnnamedReplacement(c.target, DOS_ATTR_HIDDEN, temp, sizeof temp, &h), DOS_OK);
      uint32_t done = 0;
      std::string data = std::string("new for ") + c.name;
      ASSERT_EQ(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
      const uint16_t date = (12 << 9) | (6 << 5) | 15, time = (10 << 11) | (30 << 5) | 12;
      ASSERT_EQ(DosSetFileDateTime(h, date, time), DOS_OK);
      if (unnamed) {
        EXPECT_EQ(HostNames(root_ + "/APP"), names_before) << "while it is written";
      }
      ASSERT_EQ(DosClose(h), DOS_OK);
      if (unnamed) {
        EXPECT_EQ(HostNames(root_ + "/APP"), names_before) << "after its close";
      }
      if (c.meanwhile) c.meanwhile();
      std::vector<std::string> names_then = HostNames(root_ + "/APP");
      if (c.discard) {
        ASSERT_EQ(DosDiscardReplacement(temp), DOS_OK);
        std::vector<std::string> names_now = HostNames(root_ + "/APP");
        if (!unnamed)
          names_then.erase(std::remove_if(names_then.begin(), names_then.end(),
                                          [](const std::string& n) { return n[0] == '~'; }),
                           names_then.end());
        EXPECT_EQ(names_now, names_then);
        EXPECT_EQ(DosDiscardReplacement(temp), DOS_EACCES);
        EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), old_bytes);
        continue;
      }
      // It goes only where it was made for.
      if (unnamed) {
        EXPECT_EQ(DosReplaceFile(temp, "C:\\APP\\ELSE.DAT"), DOS_EACCES);
      }
      ASSERT_EQ(DosReplaceFile(temp, c.target), DOS_OK);
      std::vector<std::string> names_after = HostNames(root_ + "/APP");
      EXPECT_EQ(std::count_if(names_after.begin(), names_after.end(),
                              [](const std::string& n) { return n[0] == '~'; }),
                0);
      EXPECT_EQ(DosGetFileDateTimeByPath(c.target, nullptr, nullptr), DOS_OK);
      int r = 0;
      ASSERT_EQ(DosOpen(c.target, DOS_OPEN_READ, &r), DOS_OK);
      char buf[64] = {};
      ASSERT_EQ(DosRead(r, buf, sizeof buf, &done), DOS_OK);
      EXPECT_EQ(std::string(buf, done), data);
      uint16_t d = 0, t = 0;
      ASSERT_EQ(DosGetFileDateTime(r, &d, &t), DOS_OK);
      EXPECT_EQ(d, date);
      EXPECT_EQ(t, time);
      ASSERT_EQ(DosClose(r), DOS_OK);
      uint8_t attr = 0;
      ASSERT_EQ(DosGetAttributes(c.target, &attr), DOS_OK);
      EXPECT_EQ(attr, DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE);
      // The next round starts over.
      std::filesystem::remove(root_ + "/APP/CAME.DAT");
      std::filesystem::remove(root_ + "/APP/Spelt.dat");
      std::filesystem::remove(root_ + "/APP/NEW.DAT");
    }
  }
  DosUseUnnamedFiles(true);
}

// The replacement's writes are gathered in its handle: they reach the
// temporary file before it is put in place, even while it is still open.
TEST_F(DosReplaceTest, GatheredWritesAreInTheFileThatTakesThePlace) {
  struct Case {
    const char* name;
    bool close_first;
  };
  const Case cases[] = {{"closed before the replace", true}, {"still open at the replace", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = std::string(c.name) + std::string(3000, 'g');
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    for (size_t at = 0; at < data.size(); at += 100) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(100, data.size() - at));
      ASSERT_EQ(DosWrite(h, data.data() + at, n, &done), DOS_OK);
    }
    if (c.close_first) {
      ASSERT_EQ(DosClose(h), DOS_OK);
    }
    ASSERT_EQ(DosReplaceFile(temp, "C:\\APP\\OLD.DAT"), DOS_OK);
    EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), data);
    if (!c.close_first) {
      ASSERT_EQ(DosClose(h), DOS_OK);
    }
    EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), data);
  }
}

// The host changes the target's name while its replacement is written: the
// replace sees the name as it is then, and no link leads it off the drive.
TEST_F(DosReplaceTest, SeesTheTargetAsItIsWhenPutInPlace) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* target;  // under C:\APP
    std::function<void(const std::string& app)> change;
    int rc;
    std::vector<std::string> names;  // APP's host names after the replace (and a discard)
    const char* host_name;           // the host file holding the new bytes, or nullptr
  };
  const std::string outside = outside_;
  const Case cases[] = {
      {"unchanged", "OLD.DAT", [](const std::string&) {}, DOS_OK, {"OLD.DAT"}, "OLD.DAT"},
      {"removed",
       "OLD.DAT",
       [](const std::string& app) { fs::remove(app + "/OLD.DAT"); },
       DOS_OK,
       {"OLD.DAT"},
       "OLD.DAT"},
      {"now a directory",
       "NEW.DAT",
       [](const std::string& app) { fs::create_directory(app + "/NEW.DAT"); },
       DOS_EACCES,
       {"NEW.DAT", "OLD.DAT"},
       nullptr},
      {"made read-only",
       "OLD.DAT",
       [](const std::string& app) { chmod((app + "/OLD.DAT").c_str(), 0444); },
       DOS_EACCES,
       {"OLD.DAT"},
       nullptr},
      {"a link leading off the drive",
       "NEW.DAT",
       [outside](const std::string& app) { fs::create_symlink(outside + "/SECRET.TXT", app + "/NEW.DAT"); },
       DOS_EACCES,
       {"NEW.DAT", "OLD.DAT"},
       nullptr},
      {"a link inside the drive",
       "NEW.DAT",
       [](const std::string& app) { fs::create_symlink("OLD.DAT", app + "/NEW.DAT"); },
       DOS_OK,
       {"NEW.DAT", "OLD.DAT"},
       "NEW.DAT"},
      {"made under another spelling",
       "NEW.DAT",
       [](const std::string& app) { Put(app + "/new.dat", "host's"); },
       DOS_OK,
       {"OLD.DAT", "new.dat"},
       "new.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/APP");
    Put(root_ + "/APP/OLD.DAT", "old");
    std::string target = std::string("C:\\APP\\") + c.target;
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateReplacement(target.c_str(), 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, "replaced", 8, &done), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    c.change(root_ + "/APP");
    EXPECT_EQ(DosReplaceFile(temp, target.c_str()), c.rc);
    if (c.rc != DOS_OK) {
      EXPECT_EQ(DosDiscardReplacement(temp), DOS_OK);
    }
    EXPECT_EQ(HostNames(root_ + "/APP"), c.names);
    if (c.host_name) {
      std::string at = root_ + "/APP/" + c.host_name;
      EXPECT_FALSE(fs::is_symlink(at));
      EXPECT_EQ(Get(at), "replaced");
    }
    EXPECT_EQ(Get(outside_ + "/SECRET.TXT"), "secret");
    chmod((root_ + "/APP/OLD.DAT").c_str(), 0644);
  }
}

// The directory a replacement is written in is swapped for a link off the
// drive before the replace: nothing arrives outside.
TEST_F(DosReplaceTest, ALinkPlantedForItsDirectoryLeadsNowhere) {
  namespace fs = std::filesystem;
  char temp[DOS_MAX_PATH];
  int h = 0;
  ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "replaced", 8, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  fs::rename(root_ + "/APP", root_ + "/MOVED");
  fs::create_directory_symlink(outside_, root_ + "/APP");
  DosReplaceFile(temp, "C:\\APP\\OLD.DAT");
  DosDiscardAllReplacements();
  EXPECT_EQ(HostNames(outside_), std::vector<std::string>{"SECRET.TXT"});
  EXPECT_EQ(Get(outside_ + "/SECRET.TXT"), "secret");
  EXPECT_TRUE(fs::is_symlink(root_ + "/APP"));
}

// Every way a replacement ends gives back what it held of the host.
TEST_F(DosReplaceTest, NoDescriptorOutlivesAReplacement) {
  auto open_descriptors = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  // The names of C:\\APP are read (and watched) once for all.
  uint8_t attr = 0;
  ASSERT_EQ(DosGetAttributes("C:\\APP\\NONE.DAT", &attr), DOS_ENOENT);
  enum class End { kReplace, kDiscard, kFailedReplace, kReset };
  for (End end : {End::kReplace, End::kDiscard, End::kFailedReplace, End::kReset}) {
    SCOPED_TRACE(static_cast<int>(end));
    DosUnmapAll();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
    size_t before = open_descriptors();
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    switch (end) {
      case End::kReplace:
        EXPECT_EQ(DosReplaceFile(temp, "C:\\APP\\OLD.DAT"), DOS_OK);
        break;
      case End::kDiscard:
        EXPECT_EQ(DosDiscardReplacement(temp), DOS_OK);
        break;
      case End::kFailedReplace:
        EXPECT_EQ(DosReplaceFile(temp, "C:\\APP"), DOS_EACCES);
        EXPECT_EQ(DosDiscardReplacement(temp), DOS_OK);
        break;
      case End::kReset:
        DosUnmapAll();
        DosDiscardAllReplacements();
        break;
    }
    EXPECT_EQ(open_descriptors(), before);
  }
}

}  // namespace
