// Runs code as the first task of a headless machine with
// drive A: (the disk) and C: (with C:\WINDOWS\WIN.INI) in a scratch
// directory, and reads back the transcript.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "programs/progman/progman.h"
#include "resources/installer_resources.h"

struct MachineRun {
  int code = -1;
  bool watchdog = false;
  std::vector<nlohmann::json> events;

  std::vector<nlohmann::json> Of(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  // "caption: text" of every message box, in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& e : Of("messagebox")) out.push_back(e.value("caption", "") + ": " + e.value("text", ""));
    return out;
  }
  // Every rectangle a window was shown or moved to, in order.
  std::vector<nlohmann::json> Rects(int window) const {
    std::vector<nlohmann::json> rects;
    for (const auto& e : events) {
      std::string kind = e.value("event", "");
      if ((kind == "show" || kind == "move") && e.value("window", 0) == window) rects.push_back(e["rect"]);
    }
    return rects;
  }
  // The first "show" of a dialog from the template, or null.
  nlohmann::json Shown(int template_number) const {
    for (const auto& e : Of("show"))
      if (e.value("template", 0) == template_number) return e;
    return nullptr;
  }
};

struct MachineSetup {
  std::string script;   // install.inf of the disk ("" for none)
  std::string answers;  // answers file ("" for none)
  uint8_t win_minor = 0;
  std::string screenshots;  // a directory for the run's screenshots ("" for none)
};

inline std::filesystem::path ScratchDirectory() {
  static int counter = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info ? info->name() : "run") + "_" + std::to_string(getpid()) + "_" +
                     std::to_string(counter++);
  for (char& c : name)
    if (c == '/') c = '_';
  auto dir = std::filesystem::temp_directory_path() / ("infsetup_machine_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "disk");
  std::filesystem::create_directories(dir / "c" / "WINDOWS" / "SYSTEM");
  std::ofstream(dir / "c" / "WINDOWS" / "WIN.INI") << "";
  return dir;
}

// The machine of a scratch directory: A: its disk (current, the program's
// directory), C: with C:\WINDOWS, a transcript and the answers, if any.
inline MachineConfig ScratchMachineConfig(const std::filesystem::path& dir, const std::string& answers,
                                          std::optional<uint64_t> c_capacity = std::nullopt) {
  MachineConfig config;
  config.drives = {{'A', (dir / "disk").string()}, {'C', (dir / "c").string(), c_capacity}};
  config.start_drive = 'A';
  config.program_dir = "A:\\";
  config.windows_dir = "C:\\WINDOWS";
  config.log_file = (dir / "log.jsonl").string();
  config.programs = {ProgramManagerProgram(false)};
  config.timeout_ms = 120000;
  if (!answers.empty()) {
    std::ofstream(dir / "answers.txt") << answers;
    config.answers_file = (dir / "answers.txt").string();
  }
  return config;
}

// The run's result and the events of its transcript.
inline void ReadMachineRun(const std::filesystem::path& dir, const MachineResult& result, MachineRun* run) {
  run->code = result.exit_code;
  run->watchdog = result.watchdog;
  EXPECT_EQ(result.error, "");
  std::ifstream log(dir / "log.jsonl");
  for (std::string line; std::getline(log, line);)
    if (!line.empty()) run->events.push_back(nlohmann::json::parse(line));
}

// Runs `task` as the first task; the installer's resources are registered
// for its instance.
inline MachineRun RunOnMachine(const MachineSetup& setup, const TaskMain& task) {
  auto dir = ScratchDirectory();
  if (!setup.script.empty()) std::ofstream(dir / "disk" / "INSTALL.INF", std::ios::binary) << setup.script;
  MachineConfig config = ScratchMachineConfig(dir, setup.answers);
  config.win_minor = setup.win_minor;
  config.screenshot_dir = setup.screenshots;
  MachineResult result =
      RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
        RegisterModuleResources(instance, &kInstallerResources);
        return task(instance, previous, cmdline, show);
      });
  MachineRun run;
  ReadMachineRun(dir, result, &run);
  std::filesystem::remove_all(dir);
  return run;
}
