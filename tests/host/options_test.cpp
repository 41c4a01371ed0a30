// The install command line: every option that takes one value takes only
// that one, so that DISK after it stays the disk.
#include "host/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Parses `args` after the program's name; the status ParseInstallCommandLine
// returns (-1: go on).
int Parse(std::vector<std::string> args, InstallOptions* o) {
  args.insert(args.begin(), "infsetup");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseInstallCommandLine(static_cast<int>(argv.size()), argv.data(), "infsetup", "test", o);
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

struct OptionCase {
  const char* option;
  const char* value;
  // The option's value as parsed, as text.
  std::function<std::string(const InstallOptions&)> got;
};

const OptionCase kSingleValueOptions[] = {
    {"--prefix", "/tmp/p", [](const InstallOptions& o) { return o.prefix; }},
    {"--drive", "C=/tmp/c,size=2M", [](const InstallOptions& o) { return Join(o.drives); }},
    {"--disk-drive", "B", [](const InstallOptions& o) { return o.disk_drive; }},
    {"--windir", "D:\\WIN", [](const InstallOptions& o) { return o.windir; }},
    {"--winver", "3.1", [](const InstallOptions& o) { return o.winver; }},
    {"--ui", "headless", [](const InstallOptions& o) { return o.ui; }},
    {"--answers", "a.txt", [](const InstallOptions& o) { return o.answers; }},
    {"--screenshots", "shots", [](const InstallOptions& o) { return o.screenshots; }},
    {"--log", "run.jsonl", [](const InstallOptions& o) { return o.log; }},
    {"--log-limit", "64K", [](const InstallOptions& o) { return o.log_limit; }},
    {"--screen", "800x600", [](const InstallOptions& o) { return o.screen; }},
    {"--scale", "2", [](const InstallOptions& o) { return std::to_string(o.scale); }},
    {"--exec", "wine", [](const InstallOptions& o) { return o.exec; }},
    {"--path", "C:\\DOS", [](const InstallOptions& o) { return o.dos_path; }},
    {"--tz", "Europe/Berlin", [](const InstallOptions& o) { return o.tz; }},
    {"--timeout", "30", [](const InstallOptions& o) { return std::to_string(o.timeout_seconds); }},
    {"--progman", "off", [](const InstallOptions& o) { return o.progman; }},
};

TEST(InstallCommandLine, EveryOptionTakesOneValueAndLeavesTheDisk) {
  for (const OptionCase& c : kSingleValueOptions) {
    SCOPED_TRACE(c.option);
    for (bool joined : {false, true}) {
      InstallOptions o;
      std::vector<std::string> args = joined ? std::vector<std::string>{std::string(c.option) + "=" + c.value}
                                             : std::vector<std::string>{c.option, c.value};
      args.push_back("disk1");
      ASSERT_EQ(Parse(args, &o), -1) << (joined ? "joined with =" : "apart");
      EXPECT_EQ(c.got(o), c.value);
      EXPECT_EQ(o.disk, "disk1");
    }
  }
}

TEST(InstallCommandLine, DriveMappingsAndTheDisk) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* drives;
    const char* disk;
    const char* more = "";  // the set's other disks
  };
  const Case cases[] = {
      {{"--drive", "C=/c,size=2M", "disk1"}, -1, "C=/c,size=2M", "disk1"},
      {{"--drive", "C=/c", "--drive", "D=/d", "disk1"}, -1, "C=/c|D=/d", "disk1"},
      {{"--drive", "C=/c", "disk1", "--drive", "D=/d"}, -1, "C=/c|D=/d", "disk1"},
      {{"disk1", "--drive", "C=/c"}, -1, "C=/c", "disk1"},
      {{"--drive", "C=/c"}, -1, "C=/c", ""},
      // Several DISKs are one set, not a drive mapping.
      {{"--drive", "C=/c", "disk1", "disk2"}, -1, "C=/c", "disk1", "disk2"},
      {{"disk1", "--drive", "C=/c", "disk2", "disk3"}, -1, "C=/c", "disk1", "disk2|disk3"},
      {{"--drive"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.args));
    InstallOptions o;
    testing::internal::CaptureStderr();
    int status = Parse(c.args, &o);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, c.status) << err;
    if (status == -1) {
      EXPECT_EQ(Join(o.drives), c.drives);
      EXPECT_EQ(o.disk, c.disk);
      EXPECT_EQ(Join(o.more_disks), c.more);
    } else {
      EXPECT_NE(err.find("infsetup: "), std::string::npos);
    }
  }
}

// The prefix a command takes when given none, from the environment.
TEST(InstallCommandLine, TheDefaultPrefixFollowsTheDataDirectoryOfTheUser) {
  struct Case {
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    const char* prefix;
  } cases[] = {
      {"/data", "/home/u", "/data/infsetup"},
      {"", "/home/u", "/home/u/.local/share/infsetup"},
      {nullptr, "/home/u", "/home/u/.local/share/infsetup"},
      {nullptr, "", ""},
      {nullptr, nullptr, ""},
  };
  auto kept = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  std::optional<std::string> xdg = kept("XDG_DATA_HOME"), home = kept("HOME");
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(DefaultPrefix(), c.prefix);
  }
  set("XDG_DATA_HOME", xdg ? xdg->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

// The paths of the options as the file system resolves them, and a log in
// a prefix that is made by the run.
TEST(InstallOptionsCheck, PathsResolveThroughLinksAndTheLogMayLieInANewPrefix) {
  namespace fs = std::filesystem;
  fs::path tmp = fs::temp_directory_path() / ("infsetup_options_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  for (const char* d : {"disk", "real/sub", "real/b", "a/b", "other"}) fs::create_directories(tmp / d);
  fs::create_directory_symlink(tmp / "real/sub", tmp / "a/link");
  const fs::path real_b = fs::canonical(tmp / "real/b");
  struct Case {
    const char* what;
    std::string log;  // relative to tmp
    bool ok;
    std::string made;  // the directory MakeHostFiles makes for the log
  };
  const Case cases[] = {
      {"the log in the new prefix", "p/run.jsonl", true, "p"},
      {"the log deeper in the new prefix", "p/logs/run.jsonl", true, "p/logs"},
      {"the log in an existing directory", "other/run.jsonl", true, ""},
      {"the log in a missing directory outside the prefix", "elsewhere/run.jsonl", false, ""},
      {"the log beside the prefix by '..'", "p/../gone/run.jsonl", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "p");
    InstallOptions o;
    o.disk = (tmp / "disk").string();
    o.prefix = (tmp / "p").string();
    o.ui = "headless";
    o.log = (tmp / c.log).string();
    // A '..' after a link leaves the link's target, as the shell's open does.
    o.drives = {"D=" + (tmp / "a/link/../b").string()};
    MachineConfig config;
    HostFiles files;
    std::string error;
    bool ok = CheckInstallOptions(o, &config, &files, &error);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_NE(error.find("--log"), std::string::npos) << error;
      EXPECT_FALSE(fs::exists(tmp / "p"));
      continue;
    }
    std::string mapped;
    for (const DriveSpec& d : config.drives)
      if (d.letter == 'D') mapped = d.host_dir;
    EXPECT_EQ(mapped, real_b.string());
    ASSERT_TRUE(MakeHostFiles(files, &error)) << error;
    if (!c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(tmp / c.made));
    }
    EXPECT_EQ(config.log_file, (fs::canonical(tmp) / c.log).lexically_normal().string());
  }
  fs::remove_all(tmp);
}

}  // namespace

// The first word of the summary line and of `runs`: "finished" only for a
// script that ran to its end, whatever the installer said of its ending.
TEST(RunEndingWord, FinishedOnlyWhenTheScriptRanToItsEnd) {
  const struct {
    const char* what;
    MachineResult result;
    HostEnding installer;
    const char* word;
  } cases[] = {
      {"the script ran to its end", {.exit_code = 1}, HostEnding::kFinished, "finished"},
      {"an error box, then the run ended", {.exit_code = 0}, HostEnding::kSectionError, "section error"},
      {"ended early without a reason given", {.exit_code = 0}, HostEnding::kFinished, "ended early"},
      {"an [exit] section", {.exit_code = 0}, HostEnding::kExit, "exit"},
      {"the watchdog", {.exit_code = 1, .watchdog = true}, HostEnding::kFinished, "stopped"},
      {"a signal", {.exit_code = 0, .stop_signal = 15}, HostEnding::kQuit, "stopped"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(HostEndingWord(RunHostEnding(c.result, c.installer)), c.word) << c.what;
}
