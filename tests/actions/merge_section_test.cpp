// [merge] runs through the headless machine against INI files before and
// after.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "actions/merge_section.h"
#include "dos_run.h"

namespace {

struct MergeRun {
  int code = -1;
  std::vector<std::string> boxes;
  std::vector<nlohmann::json> events;
  std::string ini;     // C:\WINDOWS\APP.INI after the run ("<none>" when missing)
  std::string backup;  // C:\WINDOWS\APP.BAK after the run
};

MergeRun RunMerge(const std::string& body, const std::string& ini_before, const std::string& old_backup = "",
                  std::optional<uint64_t> capacity = std::nullopt) {
  DosSetup setup;
  setup.script = "[merge]\r\n&WinDir\\APP.INI\r\n" + body;
  if (ini_before != "<none>") setup.c["WINDOWS/APP.INI"] = ini_before;
  if (!old_backup.empty()) setup.c["WINDOWS/APP.BAK"] = old_backup;
  setup.c_capacity = capacity;
  DosRun dos = RunDos(setup);
  MergeRun run;
  run.code = dos.code;
  run.events = dos.events;
  run.boxes = dos.Boxes();
  run.ini = dos.Has("WINDOWS/APP.INI") ? dos.File("WINDOWS/APP.INI") : "<none>";
  run.backup = dos.Has("WINDOWS/APP.BAK") ? dos.File("WINDOWS/APP.BAK") : "<none>";
  return run;
}

const char* kBefore = "[windows]\r\nload=OLD.EXE\r\nrun=\r\n[OldApp]\r\nPath=C:\\OLD\r\nMode=1\r\n";

TEST(MergeSection, EditsAsATable) {
  struct Case {
    const char* what;
    const char* body;
    const char* after;
  };
  const Case cases[] = {
      {"add replaces a key", "add,windows,load,C:\\APP\\REMIND.EXE\r\n",
       "[windows]\r\nload=C:\\APP\\REMIND.EXE\r\nrun=\r\n[OldApp]\r\nPath=C:\\OLD\r\nMode=1\r\n"},
      {"add a new section", "ADD,Extensions,rem,\"C:\\APP\\REMIND.EXE ^.REM\"\r\n",
       "[windows]\r\nload=OLD.EXE\r\nrun=\r\n[OldApp]\r\nPath=C:\\OLD\r\nMode=1\r\n\r\n"
       "[Extensions]\r\nrem=C:\\APP\\REMIND.EXE ^.REM\r\n"},
      {"erase a key", "Erase,OldApp,Path\r\n", "[windows]\r\nload=OLD.EXE\r\nrun=\r\n[OldApp]\r\nMode=1\r\n"},
      {"erase a section", "erase,OldApp\r\n", "[windows]\r\nload=OLD.EXE\r\nrun=\r\n"},
      {"quoted value with commas", "add,windows,run,\"A.EXE,B.EXE\"\r\n",
       "[windows]\r\nload=OLD.EXE\r\nrun=A.EXE,B.EXE\r\n[OldApp]\r\nPath=C:\\OLD\r\nMode=1\r\n"},
      {"other lines are skipped", "remove,windows,load\r\n", kBefore},
  };
  for (const Case& c : cases) {
    MergeRun run = RunMerge(c.body, kBefore);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.ini, c.after) << c.what;
    EXPECT_EQ(run.backup, kBefore) << c.what << ": the backup holds the file as it was";
    EXPECT_TRUE(run.boxes.empty()) << c.what;
  }
}

TEST(MergeSection, MissingFieldEndsWith545AfterEarlierLines) {
  MergeRun run = RunMerge("add,windows,load,NEW.EXE\r\nadd,windows,run\r\nadd,windows,x,y\r\n", kBefore);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.boxes, std::vector<std::string>{
                           "QUIT: There were either too few, or invalid parameters in section [MERGE]"});
  EXPECT_NE(run.ini.find("load=NEW.EXE"), std::string::npos) << "the line before stays applied";
  EXPECT_EQ(run.ini.find("x=y"), std::string::npos) << "nothing after the failed line";
}

TEST(MergeSection, BackupReplacesAnOlderOneAndNoIniMakesNone) {
  MergeRun run = RunMerge("add,a,b,c\r\n", kBefore, "stale backup");
  EXPECT_EQ(run.backup, kBefore);
  MergeRun fresh = RunMerge("add,a,b,c\r\n", "<none>");
  EXPECT_EQ(fresh.code, 1);
  EXPECT_EQ(fresh.backup, "<none>");
  EXPECT_EQ(fresh.ini.find("[a]\r\nb=c\r\n"), 0u);
}

TEST(MergeSection, FieldsLongerThanTheirStringsAre545) {
  const std::string long_key(30, 'K');
  const std::string long_value(82, 'V');
  const std::string long_section(20, 'S');
  for (const std::string& body : {"add,windows," + long_key + ",v\r\n", "add,windows,k," + long_value + "\r\n",
                                  "erase," + long_section + "\r\n"}) {
    MergeRun run = RunMerge(body, kBefore);
    EXPECT_EQ(run.code, 0) << body;
    EXPECT_EQ(run.ini, kBefore) << body;
  }
  // At the limits the lines are written.
  MergeRun fits = RunMerge("add," + std::string(19, 'S') + "," + std::string(29, 'K') + "," +
                               std::string(81, 'V') + "\r\n",
                           kBefore);
  EXPECT_EQ(fits.code, 1);
  EXPECT_NE(fits.ini.find(std::string(29, 'K') + "=" + std::string(81, 'V')), std::string::npos);
}

TEST(MergeSection, OldValuesAreRecordedBeforeChanges) {
  MergeRun run = RunMerge("add,windows,load,NEW.EXE\r\nerase,OldApp\r\nadd,fresh,key,1\r\n", kBefore);
  std::vector<nlohmann::json> olds;
  for (const auto& e : run.events)
    if (e.value("kind", "") == "merge-old") olds.push_back(e);
  ASSERT_EQ(olds.size(), 3u);
  EXPECT_EQ(olds[0]["old"], "OLD.EXE");
  EXPECT_EQ(olds[1]["old"], (nlohmann::json{{"Path", "C:\\OLD"}, {"Mode", "1"}}));
  EXPECT_TRUE(olds[2]["old"].is_null());
}

TEST(MergeSection, ShortBackupChangesNothing) {
  // A disk with room for the backup's start only: the INI file stays as it was.
  std::string big = "[windows]\r\nload=" + std::string(6000, 'x') + "\r\n";
  MergeRun run = RunMerge("add,windows,run,NEW.EXE\r\n", big, "", 8192 + 4096);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.ini, big);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"QUIT: There was an error in the MERGE section"});
}

}  // namespace

TEST(MergeBackupPath, FormedAtTheLastDot) {
  char out[144];
  ASSERT_TRUE(FormBackupPath("C:\\WINDOWS\\WIN.INI", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\WIN.bak");
  ASSERT_TRUE(FormBackupPath("C:\\WIN.31\\MYAPP", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WIN.bak");
  ASSERT_TRUE(FormBackupPath("C:\\APP\\SETTINGS", out, sizeof out));
  EXPECT_STREQ(out, "C:\\APP\\SETTINGS.bak");
  EXPECT_FALSE(FormBackupPath(std::string(141, 'A').c_str(), out, sizeof out));
}
