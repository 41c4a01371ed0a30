// Undoing a run from a journal written by hand: records that name paths
// outside the prefix, links planted on the way, drives outside the prefix
// given again or not, and the run's mark once it is undone.
#include "host/undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos/dos_journal.h"

namespace fs = std::filesystem;

namespace {

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/undotest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    prefix_ = base_ + "/prefix";
    outside_ = base_ + "/outside";
    fs::create_directories(prefix_ + "/drive_c");
    fs::create_directories(outside_);
    Put(outside_ + "/SECRET.TXT", "secret");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void Put(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }

  // A run whose journal holds the records given, after its header.
  void Journal(const std::vector<nlohmann::json>& records) {
    std::string dir;
    int number = 0;
    std::string error;
    ASSERT_TRUE(MakeRunDirectory(prefix_, &dir, &number, &error)) << error;
    run_dir_ = dir;
    std::ofstream out(dir + "/journal.jsonl", std::ios::binary);
    out << nlohmann::json{{"type", "run"}, {"seq", 1}}.dump() << "\n";
    int seq = 2;
    for (nlohmann::json r : records) {
      r["seq"] = seq++;
      out << r.dump() << "\n";
    }
  }

  UndoOutcome UndoLast(const UndoSettings& settings = {}) {
    std::vector<RunRecord> runs = ListRuns(prefix_);
    EXPECT_FALSE(runs.empty());
    return UndoRun(prefix_, runs.back(), runs, settings);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string HashOf(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    std::optional<std::string> hash = DosJournalHashFd(fd);
    close(fd);
    EXPECT_TRUE(hash.has_value());
    return hash.value_or("");
  }

  std::string base_, prefix_, outside_, run_dir_;
};

nlohmann::json Made(const std::string& path, const std::string& root = "", const std::string& drive = "C") {
  nlohmann::json r = {{"type", "before"}, {"drive", drive}, {"path", path}, {"state", "absent"}};
  if (!root.empty()) r["root"] = root;
  return r;
}

TEST_F(UndoTest, AJournalThatNamesAPathOutsideThePrefixIsRefusedWhole) {
  struct Case {
    const char* name;
    nlohmann::json record;
  } cases[] = {
      {"up and out", Made("../outside/SECRET.TXT")},
      {"absolute", Made("/" + outside_ + "/SECRET.TXT")},
      {"up inside", Made("drive_c/../../outside/SECRET.TXT")},
      {"our own directory", Made(".infsetup/runs")},
      {"a relative root", Made("SECRET.TXT", "outside", "D")},
      {"the prefix itself", Made("")},
      {"a saved copy elsewhere",
       {{"type", "before"},
        {"drive", "C"},
        {"path", "drive_c/A.TXT"},
        {"state", "file"},
        {"saved", "saved/../../../outside/SECRET.TXT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(prefix_ + "/drive_c/MADE.TXT", "made by the run");
    Journal({Made("drive_c/MADE.TXT"), c.record});
    UndoOutcome out = UndoLast();
    EXPECT_FALSE(out.error.empty());
    EXPECT_TRUE(fs::exists(outside_ + "/SECRET.TXT"));
    // Nothing at all was done, and the run is not marked undone.
    EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/MADE.TXT"));
    EXPECT_FALSE(ListRuns(prefix_).back().undone);
  }
}

TEST_F(UndoTest, ALinkPlantedOnTheWayStopsTheUndoingOfWhatLiesBehindIt) {
  fs::create_directory_symlink(outside_, prefix_ + "/drive_c/LINK");
  Put(prefix_ + "/drive_c/MADE.TXT", "made by the run");
  Journal({Made("drive_c/LINK/SECRET.TXT"), Made("drive_c/MADE.TXT")});
  UndoOutcome out = UndoLast();
  EXPECT_TRUE(out.error.empty()) << out.error;
  EXPECT_TRUE(fs::exists(outside_ + "/SECRET.TXT"));
  ASSERT_EQ(out.kept.size(), 1u);
  EXPECT_NE(out.kept[0].find("is gone or is a link"), std::string::npos) << out.kept[0];
  EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/MADE.TXT"));
  EXPECT_TRUE(ListRuns(prefix_).back().undone);
}

TEST_F(UndoTest, ADriveOutsideThePrefixIsUndoneOnlyWhenItsRootIsGivenAgain) {
  std::string root = fs::canonical(outside_).string();
  struct Case {
    const char* name;
    std::map<char, std::string> drives;
    bool removed;
  } cases[] = {
      {"not given", {}, false},
      {"another directory", {{'D', prefix_}}, false},
      {"another letter", {{'E', outside_}}, false},
      {"given", {{'D', outside_}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(outside_ + "/MADE.TXT", "made on D:");
    Journal({Made("MADE.TXT", root, "D")});
    UndoSettings settings;
    settings.drives = c.drives;
    UndoOutcome out = UndoLast(settings);
    EXPECT_EQ(!fs::exists(outside_ + "/MADE.TXT"), c.removed);
    EXPECT_EQ(out.kept.empty(), c.removed);
    // A run of which nothing came back is still one to undo.
    EXPECT_EQ(ListRuns(prefix_).back().undone, c.removed);
    if (!c.removed) {
      ASSERT_EQ(out.kept.size(), 1u);
      EXPECT_NE(out.kept[0].find("give --drive D=" + root), std::string::npos) << out.kept[0];
    }
    EXPECT_TRUE(fs::exists(outside_ + "/SECRET.TXT"));
  }
}

TEST_F(UndoTest, ADryRunChangesNothingAndLeavesTheRunToUndo) {
  Put(prefix_ + "/drive_c/MADE.TXT", "made by the run");
  Journal({Made("drive_c/MADE.TXT")});
  UndoSettings settings;
  settings.dry_run = true;
  UndoOutcome out = UndoLast(settings);
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0], "remove C:\\MADE.TXT");
  EXPECT_TRUE(fs::exists(prefix_ + "/drive_c/MADE.TXT"));
  EXPECT_FALSE(ListRuns(prefix_).back().undone);
}

TEST_F(UndoTest, AFileGetsItsOldContentBackOnlyFromAWholeSavedCopy) {
  struct Case {
    const char* name;
    bool saved;    // the journal's copy is there
    bool damaged;  // its content is not the one hashed
    bool dry_run;
    const char* kept;    // what the entry is kept for, or null: put back
    const char* action;  // what a dry run tells, or null
    size_t size = 15;    // bytes of the old content
  } cases[] = {
      {"whole", true, false, false, nullptr, nullptr},
      {"larger than one piece of the copy", true, false, false, nullptr, nullptr, 200000},
      {"missing", false, false, false, "C:\\A.TXT: its old content is missing from the journal", nullptr},
      {"damaged", true, true, false, "C:\\A.TXT: the journal's copy of its old content is damaged", nullptr},
      {"a dry run", true, false, true, nullptr, "restore C:\\A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(prefix_ + "/drive_c/A.TXT", "written by the run");
    Journal({});
    std::string old = "the old content";
    while (old.size() < c.size) old += std::to_string(old.size());
    Put(run_dir_ + "/saved/1", old);
    nlohmann::json before = {
        {"type", "before"}, {"drive", "C"},       {"path", "drive_c/A.TXT"},
        {"state", "file"},  {"saved", "saved/1"}, {"hash", HashOf(run_dir_ + "/saved/1")},
        {"seq", 2}};
    if (c.damaged) Put(run_dir_ + "/saved/1", old + ", changed");
    if (!c.saved) fs::remove(run_dir_ + "/saved/1");
    std::ofstream(run_dir_ + "/journal.jsonl", std::ios::binary | std::ios::app) << before.dump() << "\n";
    UndoSettings settings;
    settings.dry_run = c.dry_run;
    UndoOutcome out = UndoLast(settings);
    EXPECT_TRUE(out.error.empty()) << out.error;
    bool put_back = !c.kept && !c.dry_run;
    EXPECT_EQ(Read(prefix_ + "/drive_c/A.TXT"), put_back ? old : "written by the run");
    ASSERT_EQ(out.kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(out.kept[0], c.kept);
    }
    ASSERT_EQ(out.actions.size(), c.action ? 1u : 0u);
    if (c.action) {
      EXPECT_EQ(out.actions[0], c.action);
    }
    EXPECT_EQ(out.undone, put_back || c.dry_run ? 1 : 0);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix_ + "/drive_c"), fs::directory_iterator()), 1);
  }
}

nlohmann::json FileState(const char* type, const std::string& path, const std::string& hash,
                         int mode = 0644) {
  return {{"type", type},
          {"drive", "C"},
          {"path", path},
          {"state", "file"},
          {"hash", hash},
          {"mode", mode},
          {"xattrs", nlohmann::json::object()}};
}

TEST_F(UndoTest, ALaterRunThatWroteAFileAgainAsItWasDidNotChangeIt) {
  struct Case {
    const char* name;
    const char* later_content;  // what the later run left in the file
    int later_mode;
    bool removed;  // undoing the older run removes the file it made
  } cases[] = {
      {"the same content", "a group", 0644, true},
      {"the same content, read-only now", "a group", 0444, false},
      {"another content", "a group with an item more", 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(prefix_ + "/.infsetup");
    std::string file = prefix_ + "/drive_c/G.GRP";
    Put(file, "a group");
    std::string made = HashOf(file);
    Journal({Made("drive_c/G.GRP"), FileState("after", "drive_c/G.GRP", made)});
    Put(file, c.later_content);
    Journal({FileState("before", "drive_c/G.GRP", made),
             FileState("after", "drive_c/G.GRP", HashOf(file), c.later_mode)});
    std::vector<RunRecord> runs = ListRuns(prefix_);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].changes, c.removed ? 0 : 1);
    UndoOutcome out = UndoRun(prefix_, runs[0], runs, {});
    EXPECT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(fs::exists(file), !c.removed);
    if (c.removed) {
      EXPECT_TRUE(out.kept.empty()) << out.kept[0];
    } else {
      ASSERT_EQ(out.kept.size(), 1u);
      EXPECT_NE(out.kept[0].find(": a later run changed it too"), std::string::npos) << out.kept[0];
      EXPECT_EQ(Read(file), c.later_content);
    }
  }
}

TEST_F(UndoTest, ForcedUndoNeverRemovesOrWritesOverWhatOthersWroteSince) {
  const std::string ini = "[App]\r\nkey=run\r\n";
  struct Case {
    const char* name;
    const char* file;
    bool made;        // the run made the file (else it replaced it)
    bool later_run;   // a later run changed it (else a person did)
    std::string now;  // the file as the run left it, then as it is now
    std::string left;
    std::string after_undo;  // the file after a forced undo
    const char* kept;        // the line told, or null
  } cases[] = {
      {"made, changed by a person", "A.TXT", true, false, "the run's", "the run's and mine",
       "the run's and mine", "C:\\A.TXT: changed since the install"},
      {"made, changed by a later run", "A.TXT", true, true, "the run's", "the later run's", "the later run's",
       "C:\\A.TXT: a later run changed it too (undo that run first)"},
      {"replaced, changed by a person", "A.TXT", false, false, "the run's", "mine", "mine",
       "C:\\A.TXT: changed since the install"},
      {"an INI file made, changed by a person", "A.INI", true, false, ini, ini + "mine=1\r\n",
       "[App]\r\nmine=1\r\n", nullptr},
      {"an INI file made, changed by a later run", "A.INI", true, true, ini, ini + "later=1\r\n",
       "[App]\r\nlater=1\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(prefix_ + "/.infsetup");
    std::string path = std::string("drive_c/") + c.file, file = prefix_ + "/" + path;
    std::string dos = std::string("C:\\") + c.file;
    Put(file, c.now);
    nlohmann::json before = Made(path);
    if (!c.made)
      before = {{"type", "before"}, {"drive", "C"},       {"path", path},
                {"state", "file"},  {"saved", "saved/9"}, {"hash", "0"}};
    before["dos"] = dos;
    nlohmann::json after = FileState("after", path, HashOf(file));
    std::vector<nlohmann::json> records = {before, after};
    // The entry the run wrote into an INI file.
    if (c.now == ini)
      records.push_back({{"type", "ini"},
                         {"file", dos},
                         {"section", "App"},
                         {"key", "key"},
                         {"old", nullptr},
                         {"new", "run"}});
    Journal(records);
    if (!c.made) Put(run_dir_ + "/saved/9", "before the run");
    std::string left_by_run = HashOf(file);
    Put(file, c.left);
    if (c.later_run)
      Journal({FileState("before", path, left_by_run), FileState("after", path, HashOf(file))});
    std::vector<RunRecord> runs = ListRuns(prefix_);
    UndoSettings settings;
    settings.force = true;
    UndoOutcome out = UndoRun(prefix_, runs[0], runs, settings);
    EXPECT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(Read(file), c.after_undo);
    EXPECT_EQ(out.kept.size(), c.kept ? 1u : 0u) << (out.kept.empty() ? "" : out.kept[0]);
    if (c.kept && !out.kept.empty()) {
      EXPECT_EQ(out.kept[0], c.kept);
    }
  }
}

TEST_F(UndoTest, ATemporaryFileOfTheRunIsNeitherToldNorTouched) {
  struct Case {
    const char* name;
    const char* now;  // what is at its name now, or null: its directory is gone
  } cases[] = {
      {"its directory gone", nullptr},
      {"a file of someone else's at its name", "someone else's"},
  };
  for (bool force : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (force ? ", forced" : ""));
      fs::remove_all(prefix_ + "/drive_c/APP");
      if (c.now) Put(prefix_ + "/drive_c/APP/~1.TMP", c.now);
      nlohmann::json gone = {
          {"type", "after"}, {"drive", "C"}, {"path", "drive_c/APP/~1.TMP"}, {"state", "absent"}};
      Journal({Made("drive_c/APP/~1.TMP"), gone});
      UndoSettings settings;
      settings.force = force;
      UndoOutcome out = UndoLast(settings);
      EXPECT_TRUE(out.kept.empty()) << out.kept[0];
      EXPECT_EQ(out.undone, 0);
      if (c.now) {
        EXPECT_EQ(Read(prefix_ + "/drive_c/APP/~1.TMP"), c.now);
      }
    }
  }
}

// A field of a record that does not hold what the writer writes there (a
// text for a number, null, an array, an object, a number out of its range,
// a required field missing) refuses the whole undo, and its dry run, with
// status 2 and one line that names the journal and the line: nothing is
// removed or put back, nothing is left beside a file, and the run is not
// marked undone.
TEST_F(UndoTest, AFieldOfTheWrongTypeRefusesTheWholeUndo) {
  const nlohmann::json kMissing = "\x01missing";
  struct Case {
    size_t record;  // of the records below
    const char* field;
    nlohmann::json value;  // kMissing: the field is left out
  } cases[] = {
      {0, nullptr, nullptr},  // the journal as written: it is undone
      {1, "mode", "420"},
      {1, "mode", nullptr},
      {1, "mode", nlohmann::json::array({420})},
      {1, "mode", nlohmann::json::object()},
      {1, "mode", 010000},
      {1, "mode", -1},
      {1, "mtime_ns", "1700000000000000000"},
      {1, "mtime_ns", nullptr},
      {1, "mtime_ns", 1.5},
      {0, "seq", nullptr},
      {0, "seq", nlohmann::json::array()},
      {0, "seq", "2"},
      {0, "seq", kMissing},
      {1, "xattrs", "user.a"},
      {1, "xattrs", {{"user.a", 1}}},
      {1, "xattrs", {{"trusted.a", "00"}}},
      {1, "xattrs", {{"user.a", "0g"}}},
      {1, "hash", 7},
      {1, "saved", nlohmann::json::array({"saved/3"})},
      {1, "state", true},
      {1, "state", "fifo"},
      {0, "path", 7},
      {0, "path", kMissing},
      {0, "drive", "CD"},
      {0, "type", 1},
      {2, "key", kMissing},
      {2, "new", 3},
      {3, "attrib", "0x20"},
      {3, "date", 70000},
      {4, "status", "0"},
  };
  const std::string made = prefix_ + "/drive_c/MADE.TXT";
  const std::string replaced = prefix_ + "/drive_c/A.TXT";
  for (const Case& c : cases) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(std::string(c.field ? c.field : "nothing") + " = " + c.value.dump() + " in record " +
                   std::to_string(c.record) + (dry_run ? ", a dry run" : ""));
      fs::remove_all(prefix_);
      Put(made, "made by the run");
      Put(replaced, "written by the run");
      std::vector<nlohmann::json> records = {
          Made("drive_c/MADE.TXT"),
          {{"type", "before"},
           {"drive", "C"},
           {"path", "drive_c/A.TXT"},
           {"state", "file"},
           {"mode", 0644},
           {"mtime_ns", 1700000000000000000},
           {"saved", "saved/3"}},
          {{"type", "ini"},
           {"file", "C:\\A.INI"},
           {"section", "s"},
           {"key", "k"},
           {"old", nullptr},
           {"new", "v"}},
          {{"type", "image_before"}, {"drive", "E"}, {"dos", "E:\\A.TXT"}, {"state", "file"}, {"attrib", 0}},
          {{"type", "end"}, {"ending", "finished"}, {"status", 0}},
      };
      Journal({});
      Put(run_dir_ + "/saved/3", "the old content");
      records[1]["hash"] = HashOf(run_dir_ + "/saved/3");
      std::ofstream journal(run_dir_ + "/journal.jsonl", std::ios::binary | std::ios::app);
      for (size_t i = 0; i < records.size(); ++i) {
        nlohmann::json r = records[i];
        r["seq"] = i + 2;
        if (!c.field) {
          // As written.
        } else if (i == c.record && c.value == kMissing) {
          r.erase(c.field);
        } else if (i == c.record) {
          r[c.field] = c.value;
        }
        journal << r.dump() << "\n";
      }
      journal.close();
      std::string before = Read(run_dir_ + "/journal.jsonl");
      std::vector<std::string> args = {"uninstall", "--prefix", prefix_};
      if (dry_run) args.push_back("--dry-run");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      int status = UninstallCommandMain(static_cast<int>(argv.size()), argv.data());
      std::string said = testing::internal::GetCapturedStderr();
      std::string told = testing::internal::GetCapturedStdout();
      if (!c.field) {
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(told, dry_run ? "would restore C:\\A.TXT\nwould remove C:\\MADE.TXT\n" : "");
        EXPECT_EQ(fs::exists(made), dry_run);
        EXPECT_EQ(Read(replaced), dry_run ? "written by the run" : "the old content");
        continue;
      }
      EXPECT_EQ(status, 2);
      std::string head = "infsetup uninstall: the journal " + run_dir_ + "/journal.jsonl is bad at line " +
                         std::to_string(c.record + 2);
      EXPECT_EQ(said.compare(0, head.size(), head), 0) << said;
      EXPECT_NE(said.find(std::string("\"") + c.field + "\""), std::string::npos) << said;
      EXPECT_TRUE(said.ends_with("; nothing was undone\n")) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(told, "");
      EXPECT_EQ(Read(made), "made by the run");
      EXPECT_EQ(Read(replaced), "written by the run");
      EXPECT_EQ(std::distance(fs::directory_iterator(prefix_ + "/drive_c"), fs::directory_iterator()), 2);
      EXPECT_EQ(Read(run_dir_ + "/journal.jsonl"), before);
      EXPECT_FALSE(ListRuns(prefix_).back().undone);
    }
  }
}

}  // namespace
