// [merge] runs through the headless machine against INI files before and
// after.
#include "actions/merge_section.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// INI files as Windows and editors left them: each [merge] changes the
// lines it must, and the rest of the file stays byte for byte.
TEST(MergeSection, OddFilesKeepEveryOtherByte) {
  const std::string long_line = "long=" + std::string(300, 'v');
  struct Case {
    const char* what;
    std::string before;
    const char* body;
    std::string after;
  };
  const Case cases[] = {
      {"LF-only lines", "[a]\nx=1\ny=2\n[b]\nz=3\n", "add,a,x,9\r\nadd,b,w,8\r\n",
       "[a]\nx=9\ny=2\n[b]\nz=3\nw=8\r\n"},
      {"no line end at the end", "[a]\r\nx=1", "add,a,y,2\r\n", "[a]\r\nx=1\r\ny=2\r\n"},
      {"an end mark after the last line", "[a]\r\nx=1\r\n\x1A", "add,a,y,2\r\nadd,c,k,v\r\n",
       "[a]\r\nx=1\r\ny=2\r\n\r\n[c]\r\nk=v\r\n\x1A"},
      {"an end mark ending the last line", "[a]\r\nx=1\x1A", "add,a,x,5\r\n", "[a]\r\nx=5\r\n\x1A"},
      {"tabs around '='", "[a]\r\nkey\t=\tone\r\nother \t= two\r\nkeep\t=\t3\r\n",
       "add,a,other,2\r\nerase,a,key\r\n", "[a]\r\nother=2\r\nkeep\t=\t3\r\n"},
      {"keys without '='", "[386Enh]\r\ndevice\r\nEMMExclude\r\nx=1\r\n",
       "add,386Enh,y,2\r\nerase,386Enh,device\r\n", "[386Enh]\r\ndevice\r\nEMMExclude\r\nx=1\r\ny=2\r\n"},
      {"duplicate sections: the first is written", "[a]\r\nx=1\r\n[b]\r\ny=1\r\n[a]\r\nz=1\r\n",
       "add,a,z,2\r\n", "[a]\r\nx=1\r\nz=2\r\n[b]\r\ny=1\r\n[a]\r\nz=1\r\n"},
      {"duplicate sections: erased, none is left", "[a]\r\nx=1\r\n[b]\r\ny=1\r\n[a]\r\nz=1\r\n",
       "erase,a\r\n", "[b]\r\ny=1\r\n"},
      {"duplicate keys: erased, none is left", "[a]\r\nx=1\r\ny=1\r\nx=2\r\n[b]\r\nx=3\r\n", "erase,a,x\r\n",
       "[a]\r\ny=1\r\n[b]\r\nx=3\r\n"},
      {"duplicate keys: the first is written", "[a]\r\nx=1\r\nx=2\r\n", "add,a,x,3\r\n",
       "[a]\r\nx=3\r\nx=2\r\n"},
      {"lines over 255 characters", "[a]\r\n" + long_line + "\r\nx=1\r\n", "add,a,x,2\r\n",
       "[a]\r\n" + long_line + "\r\nx=2\r\n"},
      {"CP437 bytes", "[\x8E\x99]\r\n\x81=\x84\xE1\r\n[a]\r\nx=1\r\n;\xC9\xCD\xBB\r\n", "add,a,x,2\r\n",
       "[\x8E\x99]\r\n\x81=\x84\xE1\r\n[a]\r\nx=2\r\n;\xC9\xCD\xBB\r\n"},
  };
  for (const Case& c : cases) {
    MergeRun run = RunMerge(c.body, c.before);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.ini, c.after) << c.what;
    EXPECT_EQ(run.backup, c.before) << c.what;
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
  for (const std::string& body : {"add,windows," + long_key + ",v\r\n",
                                  "add,windows,k," + long_value + "\r\n", "erase," + long_section + "\r\n"}) {
    MergeRun run = RunMerge(body, kBefore);
    EXPECT_EQ(run.code, 0) << body;
    EXPECT_EQ(run.ini, kBefore) << body;
  }
  // At the limits the lines are written.
  MergeRun fits = RunMerge(
      "add," + std::string(19, 'S') + "," + std::string(29, 'K') + "," + std::string(81, 'V') + "\r\n",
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
