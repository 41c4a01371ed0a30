// The install command line: every option that takes one value takes only
// that one, so that DISK after it stays the disk.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
