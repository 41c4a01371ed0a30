// The figures of the summary line, from the transcript's events: what
// counts as a file written, a failure, a group made, a program started.
#include "host/run_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

json File(const char* op, const char* path, int result) {
  return {{"event", "file"}, {"op", op}, {"path", path}, {"result", result}};
}
json Mkdir(const char* path, int result, bool existing = false) {
  json e = File("mkdir", path, result);
  if (existing) e["existing"] = true;
  return e;
}
json Execute(const char* text) {
  return {{"event", "dde"}, {"message", "execute"}, {"posted", true}, {"text", text}};
}
json Ack(int status) { return {{"event", "dde"}, {"message", "ack"}, {"posted", true}, {"status", status}}; }
json Exec(int result) { return {{"event", "exec"}, {"command", "APP.EXE"}, {"result", result}}; }
json Failure(const char* path, const char* text) {
  return {{"event", "failure"}, {"command", "copy"}, {"path", path}, {"text", text}};
}
json Missing(const char* path) { return {{"event", "missing"}, {"command", "copy"}, {"path", path}}; }

std::string Figures(const RunTally& t) {
  return std::to_string(t.files_written) + " written, " + std::to_string(t.files_failed) + " failed, " +
         std::to_string(t.directories_made) + " dirs, " + std::to_string(t.ini_changes) + " ini, " +
         std::to_string(t.groups_made) + " groups, " + std::to_string(t.programs_started) + " started, " +
         std::to_string(t.commands_refused) + " refused" +
         (t.not_found > 0 ? ", " + std::to_string(t.not_found) + " not found" : "");
}

TEST(RunTally, CountsWhatTheEventsSay) {
  const struct {
    const char* name;
    std::vector<json> events;
    const char* figures;
  } cases[] = {
      {"a copy is a create and a write of one file",
       {File("create", "C:\\A.TXT", 0), File("write", "C:\\A.TXT", 0)},
       "1 written, 0 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"a create that fails is a failure",
       {File("create", "D:\\A.TXT", 15)},
       "0 written, 1 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"a write that fails after its create is one failed file",
       {File("create", "C:\\A.TXT", 0), File("write", "C:\\A.TXT", 39)},
       "0 written, 1 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"a file written again after a failure counts as written",
       {File("create", "C:\\A.TXT", 5), File("create", "C:\\A.TXT", 0), File("write", "C:\\A.TXT", 0)},
       "1 written, 0 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"deletes, attributes and dates are no writes, and a missing file deleted is no failure",
       {File("delete", "C:\\A.BAK", 2), File("attrib", "C:\\A.TXT", 0), File("date", "C:\\A.TXT", 0)},
       "0 written, 0 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"an md of an existing directory is no failure, one not made is",
       {Mkdir("C:\\WINDOWS", 5, true), Mkdir("C:\\APP", 0), Mkdir("D:\\WIDGET", 15), Mkdir("C:\\A.TXT", 5)},
       "0 written, 2 failed, 1 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"each profile event is an INI entry changed",
       {{{"event", "profile"}, {"key", "a"}}, {{"event", "profile"}, {"key", nullptr}}},
       "0 written, 0 failed, 0 dirs, 2 ini, 0 groups, 0 started, 0 refused"},
      {"a group is made once, whatever its creategroup commands",
       {Execute("[deletegroup(Demo)]"), Ack(0x8000), Execute("[creategroup(Demo)]"), Ack(0x8000),
        Execute("[additem(A.EXE,\"A\",,0)]"), Ack(0x8000), Execute("[CreateGroup(Demo)]"), Ack(0x8000),
        Execute("[creategroup(Tools)]"), Ack(0x8000)},
       "0 written, 0 failed, 0 dirs, 0 ini, 2 groups, 0 started, 0 refused"},
      {"a refused command is counted, and a refused creategroup makes no group",
       {Execute("[creategroup(Demo)]"), Ack(0), Execute("[additem(A.EXE,\"A\",,0)]"), Ack(0)},
       "0 written, 0 failed, 0 dirs, 0 ini, 0 groups, 0 started, 2 refused"},
      {"a group not there to delete before it is built is no refusal",
       {Execute("[deletegroup(Demo)]"), Ack(0), Execute("[creategroup(Demo)]"), Ack(0x8000)},
       "0 written, 0 failed, 0 dirs, 0 ini, 1 groups, 0 started, 0 refused"},
      {"a failure the run went on after counts once for its file, and once when it names none",
       {File("create", "C:\\A.TXT", 0), File("write", "C:\\A.TXT", 39), Failure("C:\\A.TXT", "cut short"),
        Failure("C:\\B.TXT", "not readable"), Failure("", "Program Manager could not be reached")},
       "0 written, 3 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused"},
      {"a source not on the disk is counted apart",
       {Missing("A:\\WIDGET.HLP"), Missing("A:\\SAMPLES.LZH")},
       "0 written, 0 failed, 0 dirs, 0 ini, 0 groups, 0 started, 0 refused, 2 not found"},
      {"a program started is a WinExec result above 32",
       {Exec(33), Exec(2), Exec(0)},
       "0 written, 0 failed, 0 dirs, 0 ini, 0 groups, 1 started, 0 refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunWatcher watcher({});
    for (const json& e : c.events) watcher.Observe(e);
    EXPECT_EQ(Figures(watcher.Tally()), c.figures);
  }
}

TEST(RunTally, ProgramsStartedBeforeTheInstallerAreNotItsOwn) {
  RunWatcher watcher({});
  json machine = Exec(33);  // the machine starting Program Manager
  machine["machine"] = true;
  watcher.Observe(machine);
  watcher.Observe(Exec(33));
  EXPECT_EQ(watcher.Tally().programs_started, 1);
}

// Boxes and failures go to stderr as they happen, within bounds: a script
// that fails or shows boxes in a loop does not flood the terminal.
TEST(RunWatcherLines, WhatIsToldAndWhen) {
  json box = {{"event", "messagebox"}, {"caption", "QUIT"}, {"text", "There was an error"}, {"style", 0x10}};
  json question = {
      {"event", "messagebox"}, {"caption", "Exit Install"}, {"text", "Sure?"}, {"style", 0x1134}};
  const struct {
    const char* name;
    RunWatcher::Settings settings;
    std::vector<json> events;
    int repeat;  // how many times the events come
    std::vector<std::string> lines;
  } cases[] = {
      {"a window shows its boxes itself", {false, false}, {box}, 1, {}},
      {"headless, every box",
       {true, false},
       {box, question},
       1,
       {"infsetup: QUIT: There was an error", "infsetup: Exit Install: Sure?"}},
      {"quiet, only the stop boxes",
       {true, true},
       {box, question},
       1,
       {"infsetup: QUIT: There was an error"}},
      {"a failure is told in a window too",
       {false, false},
       {File("create", "D:\\A.TXT", 15)},
       1,
       {"infsetup: cannot create D:\\A.TXT: invalid drive"}},
      {"quiet tells no failure of a run that did not fail",
       {true, true},
       {File("create", "D:\\A.TXT", 15)},
       1,
       {}},
      {"a failure told by its file's event is not told again",
       {true, false},
       {File("write", "C:\\A.TXT", 39), Failure("C:\\A.TXT", "copy cut short"),
        Failure("C:\\B.TXT", "not read")},
       1,
       {"infsetup: cannot write C:\\A.TXT: disk full", "infsetup: not read"}},
      {"a numbered set names the disk that seems missing",
       {true, false, 3},
       {Missing("A:\\WIDGET.HLP")},
       1,
       {"infsetup: not on the disk: A:\\WIDGET.HLP (is disk 3 of the set missing?)"}},
      {"sources not on the disk, the first ten and then their number",
       {true, false},
       {Missing("A:\\WIDGET.HLP")},
       12,
       {"infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: not on the disk: A:\\WIDGET.HLP (is a disk of the set missing?)",
        "infsetup: 2 more sources not on the disk are not listed"}},
      {"a refused command",
       {true, false},
       {Execute("[additem(A.EXE,\"A\",,0)]"), Ack(0)},
       1,
       {"infsetup: Program Manager refused [additem(A.EXE,\"A\",,0)]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunWatcher watcher(c.settings);
    testing::internal::CaptureStderr();
    for (int i = 0; i < c.repeat; ++i)
      for (const json& e : c.events) watcher.Observe(e);
    watcher.TellUntold();
    std::string err = testing::internal::GetCapturedStderr();
    std::string want;
    for (const std::string& line : c.lines) want += line + "\n";
    EXPECT_EQ(err, want);
  }
}

// A quiet run says nothing of what failed until it is known to have failed;
// then it tells what it held back, after the error boxes.
TEST(RunWatcherLines, AQuietRunThatFailsSaysWhy) {
  RunWatcher watcher({true, true});
  json box = {{"event", "messagebox"}, {"caption", "QUIT"}, {"text", "There was an error"}, {"style", 0x10}};
  testing::internal::CaptureStderr();
  watcher.Observe(File("write", "C:\\A.TXT", 39));
  watcher.Observe(Missing("A:\\B.TXT"));
  watcher.Observe(box);
  std::string before = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  watcher.TellUntold(true);
  std::string after = testing::internal::GetCapturedStderr();
  EXPECT_EQ(before, "infsetup: QUIT: There was an error\n");
  EXPECT_EQ(after,
            "infsetup: cannot write C:\\A.TXT: disk full\n"
            "infsetup: not on the disk: A:\\B.TXT (is a disk of the set missing?)\n");
}

TEST(RunWatcherLines, LoopsAreCutShort) {
  RunWatcher watcher({true, false});
  json box = {
      {"event", "messagebox"}, {"caption", " "}, {"text", "Error Unarchiving Files(s)"}, {"style", 0}};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 150; ++i) watcher.Observe(box);
  for (int i = 0; i < 15; ++i) watcher.Observe(File("create", "D:\\A.TXT", 15));
  watcher.TellUntold();
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 100u + 1 + 10 + 1);
  EXPECT_EQ(lines[99], "infsetup: Error Unarchiving Files(s)");
  EXPECT_EQ(lines[100], "infsetup: more than 100 message boxes; the rest are not written here");
  EXPECT_EQ(lines[110], "infsetup: cannot create D:\\A.TXT: invalid drive");
  EXPECT_EQ(lines[111], "infsetup: 5 more failures are not listed");
}

TEST(RunSummaryText, LinesAsThePersonReadsThem) {
  const struct {
    const char* ending;
    RunTally tally;
    const char* transcript;
    const char* line;
    const char* prefix = "";
  } summaries[] = {
      {"finished",
       {.files_written = 12,
        .files_failed = 2,
        .directories_made = 3,
        .ini_changes = 4,
        .groups_made = 1,
        .programs_started = 1},
       "/tmp/run.jsonl",
       "finished: 12 files written, 2 failed, 3 directories made, 4 INI entries changed, 1 group made, "
       "1 program started; transcript: /tmp/run.jsonl"},
      {"quit",
       {.files_written = 1,
        .directories_made = 1,
        .ini_changes = 1,
        .groups_made = 2,
        .programs_started = 0,
        .commands_refused = 1},
       "",
       "quit: 1 file written, 0 failed, 1 directory made, 1 INI entry changed, 2 groups made, "
       "0 programs started, 1 Program Manager command refused"},
      {"finished",
       {.files_written = 3, .not_found = 2},
       "",
       "finished: 3 files written, 0 failed, 2 not found, 0 directories made, 0 INI entries changed, "
       "0 groups made, 0 programs started"},
      {"finished",
       {.files_written = 1},
       "/tmp/run.jsonl",
       "finished: 1 file written, 0 failed, 0 directories made, 0 INI entries changed, 0 groups made, "
       "0 programs started; prefix: /home/a/.local/share/infsetup; transcript: /tmp/run.jsonl",
       "/home/a/.local/share/infsetup"},
  };
  for (const auto& c : summaries)
    EXPECT_EQ(SummaryLine(c.ending, c.tally, c.transcript, c.prefix), c.line) << c.ending;

  const struct {
    const char* caption;
    const char* text;
    const char* line;
  } boxes[] = {
      {"QUIT", "There was an error in the DOS section", "QUIT: There was an error in the DOS section"},
      {"Exit Install", "\nSetup is complete.\nRestart Windows.",
       "Exit Install: Setup is complete. / Restart Windows."},
      {"", "Cannot find the .INF file", "Cannot find the .INF file"},
      {" ", "Error Unarchiving Files(s)", "Error Unarchiving Files(s)"},
      {"A", "one\r\ntwo\n\n", "A: one / two"},
  };
  for (const auto& b : boxes) EXPECT_EQ(MessageBoxLine(b.caption, b.text), b.line) << b.text;
}

}  // namespace
