// A stop of the machine (a signal, the watchdog) while the installer waits
// ends the run there: whatever waited gives up, and nothing of the script
// after it is carried out.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/installer_run.h"
#include "platform/transcript/transcript.h"
#include "run/run_state.h"

namespace {

namespace fs = std::filesystem;

// What every case runs after the section that waits: a file copied, an
// INI entry merged, a Program Manager group. None of it may happen.
constexpr const char* kAfterTheWait =
    "[dos]\r\ncopy,A:\\APP.TXT,C:\\APP.TXT\r\n"
    "[merge]\r\nC:\\WINDOWS\\WIN.INI\r\nadd,windows,load,C:\\APP.EXE\r\n"
    "[progman.groups]\r\nAfter\r\n"
    "[After]\r\n\"App\",\"C:\\APP.EXE\"\r\n";

using Trigger = std::function<bool(const nlohmann::json&)>;

Trigger ShowOf(int template_number) {
  return [template_number](const nlohmann::json& e) {
    return e.value("event", "") == "show" && e.value("template", 0) == template_number;
  };
}

Trigger ShowCaptioned(const std::string& caption) {
  return [caption](const nlohmann::json& e) {
    return e.value("event", "") == "show" && e.value("caption", "") == caption;
  };
}

// How the machine is stopped.
enum class StopBy {
  kSigint,  // Ctrl+C: the stop signal, as the host's handler raises it
  kSigterm,
  kLogLimit,  // the transcript's limit, reached at the next event
  kWatchdog,  // the run's time limit: the answers file lets the time pass
};

struct StopRun {
  MachineResult result;
  std::vector<nlohmann::json> events;  // every event, those past the log's limit too
  uint64_t stop_seq = 0;               // the event at which the stop came
  bool c_file = false;                 // C:\APP.TXT, the copy after the wait
  std::string win_ini;
  std::vector<std::string> groups;  // group files in C:\WINDOWS
};

// Runs `script` on a scratch machine and stops it at the first event that
// `trigger` accepts (the watchdog takes its own moment).
StopRun RunAndStop(const std::string& script, const std::string& answers, const Trigger& trigger, StopBy by,
                   const std::vector<std::pair<std::string, std::string>>& disk) {
  auto dir = ScratchDirectory();
  std::ofstream(dir / "disk" / "INSTALL.INF", std::ios::binary) << script;
  std::ofstream(dir / "disk" / "APP.TXT") << "app";
  for (const auto& [name, text] : disk) {
    fs::create_directories((dir / "disk" / name).parent_path());
    std::ofstream(dir / "disk" / name, std::ios::binary) << text;
  }
  MachineConfig config = ScratchMachineConfig(dir, answers);
  StopRun out;
  int listener = TranscriptAddListener([&](const nlohmann::json& e) {
    out.events.push_back(e);
    if (out.stop_seq) return;
    if (by == StopBy::kWatchdog) {
      if (e.value("event", "") == "note" && e.value("text", "").rfind("watchdog:", 0) == 0)
        out.stop_seq = e.value("seq", uint64_t{0});
      return;
    }
    if (!trigger(e)) return;
    out.stop_seq = e.value("seq", uint64_t{0});
    if (by == StopBy::kLogLimit)
      TranscriptSetLimit(1);
    else
      MachineStopSignal(by == StopBy::kSigint ? SIGINT : SIGTERM);
  });
  out.result =
      RunMachine(config, [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
        RegisterModuleResources(instance, &kInstallerResources);
        return InstallerMain(instance, previous, cmdline, show);
      });
  TranscriptRemoveListener(listener);
  MachineStopSignal(0);
  out.c_file = fs::exists(dir / "c" / "APP.TXT");
  std::ifstream ini(dir / "c" / "WINDOWS" / "WIN.INI");
  out.win_ini.assign(std::istreambuf_iterator<char>(ini), std::istreambuf_iterator<char>());
  for (const auto& entry : fs::directory_iterator(dir / "c" / "WINDOWS"))
    if (entry.path().extension() == ".GRP") out.groups.push_back(entry.path().filename().string());
  fs::remove_all(dir);
  return out;
}

// What the script does that a stopped run must not do any more: files,
// INI entries, programs, DDE commands, boxes answered and windows shown.
std::vector<std::string> ActsAfter(const StopRun& run) {
  std::vector<std::string> acts;
  for (const auto& e : run.events) {
    if (e.value("seq", uint64_t{0}) <= run.stop_seq) continue;
    std::string kind = e.value("event", "");
    bool command = kind == "dde" && e.value("message", "") == "execute";
    if (kind == "file" || kind == "profile" || kind == "exec" || kind == "messagebox" || kind == "show" ||
        command)
      acts.push_back(e.dump());
  }
  return acts;
}

constexpr const char* kGetData =
    "[get data]\r\n\"Where?\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n[message]:go\r\n\"x\"\r\n";

TEST(Stop, WhateverWaitsNothingAfterItRuns) {
  const struct Case {
    const char* what;
    std::string script;  // the section that waits; kAfterTheWait follows it
    std::string answers;
    Trigger trigger;  // the moment of the stop
    StopBy by = StopBy::kSigint;
    std::vector<std::pair<std::string, std::string>> disk = {};
  } cases[] = {
      {"[get data]", kGetData, "", ShowOf(445)},
      {"[Ask]", "[Ask]\r\n\"Sure?\"\r\nY,go\r\nN,go\r\n[message]:go\r\n\"x\"\r\n", "", ShowOf(470)},
      {"[options]",
       "[options]\r\nC:\\\r\nProgram,\"Program files\",350,K,1000,Checked\r\nY,go\r\nN,go\r\n"
       "[message]:go\r\n\"x\"\r\n",
       "", ShowOf(455)},
      {"[lang-opts]", "[lang-opts]\r\nENG,English,Default\r\nDEU,Deutsch\r\n[message]:ENG\r\n\"x\"\r\n", "",
       ShowOf(480)},
      {"[inform]", "[inform]\r\n\"Go on?\"\r\n", "", ShowOf(450)},
      {"the About box", "[inform]\r\nAboutBox,\"Demo\"\r\n", "", ShowOf(475)},
      {"the information box of a [verify]", "[verify]\r\nv,3\r\n\"Checked.\"\r\nN,nowhere\r\n", "",
       ShowOf(450)},
      {"a message box", "[dos]\r\nunarc,C:\\ONE.TXT,A:\\NONE.LZH\r\ncopy,A:\\APP.TXT,C:\\APP.TXT\r\n", "",
       ShowCaptioned(" ")},
      {"the DDE wait", "[progman.groups]\r\nFirst\r\n[First]\r\n\"One\",\"C:\\ONE.EXE\"\r\n", "",
       [](const nlohmann::json& e) {
         return e.value("event", "") == "dde" && e.value("message", "") == "execute";
       }},
      {"the Quit confirmation", kGetData, "quit\n", ShowCaptioned("Exit Install")},
      {"the file work of a [dos] section",
       "[dos]\r\ncopy,A:\\FILES\\*.*,C:\\\r\n",
       "",
       // The copy looks for a stop between files from its second file on.
       [writes = 0](const nlohmann::json& e) mutable {
         return e.value("event", "") == "file" && e.value("op", "") == "write" && ++writes == 2;
       },
       StopBy::kSigint,
       {{"FILES/ONE.TXT", "1"}, {"FILES/TWO.TXT", "2"}, {"FILES/THREE.TXT", "3"}}},
      // A section that never waits: the stop is seen before the next one.
      {"a section that never waits", "[dos]\r\nmd,C:\\FIRST\r\n", "",
       [](const nlohmann::json& e) {
         return e.value("event", "") == "file" && e.value("op", "") == "mkdir";
       }},
      {"[get data], SIGTERM", kGetData, "", ShowOf(445), StopBy::kSigterm},
      // The answer's own event is the one past the limit.
      {"[get data], the transcript's limit", kGetData, "in \"Where?\": wait 1\n", ShowOf(445),
       StopBy::kLogLimit},
      {"[get data], the watchdog", kGetData, "in \"Where?\": wait 100000000\n", nullptr, StopBy::kWatchdog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopRun s = RunAndStop(c.script + kAfterTheWait, c.answers, c.trigger, c.by, c.disk);
    ASSERT_NE(s.stop_seq, 0u) << "the stop never came";
    EXPECT_TRUE(s.result.watchdog);
    EXPECT_EQ(s.result.stop_signal, c.by == StopBy::kSigint    ? SIGINT
                                    : c.by == StopBy::kSigterm ? SIGTERM
                                                               : 0);
    EXPECT_EQ(s.result.log_full, c.by == StopBy::kLogLimit);
    EXPECT_EQ(s.result.exit_code, 0) << "the run ended early";
    EXPECT_EQ(Installer.ending, RunEnding::kStopped);
    EXPECT_EQ(ActsAfter(s), std::vector<std::string>{});
    EXPECT_FALSE(s.c_file);
    EXPECT_EQ(s.win_ini, "");
    EXPECT_EQ(s.groups, std::vector<std::string>{});
    // A wait cut short by the stop is not told as a server that never answered.
    for (const auto& e : s.events)
      EXPECT_EQ(e.value("text", "").find("no answer from the DDE server"), std::string::npos) << e.dump();
  }
}

}  // namespace
