// A headless machine for the Program Manager tests: drive A: (the disk with
// INSTALL.INF) and C: (C:\WINDOWS) in a scratch directory that outlives the
// run, so that a test can look at the files and run the machine again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "actions/actions_reset.h"
#include "actions/progman_groups.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "programs/progman/progman.h"
#include "resources/installer_resources.h"
#include "script/script.h"
#include "ui/display.h"
#include "ui/progress_window.h"

struct ProgmanMachine {
  std::filesystem::path dir;
  bool progman = true;
  std::vector<nlohmann::json> events;
  bool watchdog = false;

  ProgmanMachine() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("infsetup_progman_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "disk");
    std::filesystem::create_directories(dir / "c" / "WINDOWS" / "SYSTEM");
    std::ofstream(dir / "c" / "WINDOWS" / "WIN.INI") << "";
  }
  ~ProgmanMachine() { std::filesystem::remove_all(dir); }

  std::filesystem::path Windows() const { return dir / "c" / "WINDOWS"; }

  // Runs `task` as the first task with the installer's resources and its
  // start-up pieces that the section needs; returns the task's result.
  int Run(const std::string& script, const std::function<int(HINSTANCE)>& task) {
    std::ofstream(dir / "disk" / "INSTALL.INF", std::ios::binary) << script;
    MachineConfig config;
    config.drives = {{'A', (dir / "disk").string()}, {'C', (dir / "c").string()}};
    config.start_drive = 'A';
    config.log_file = (dir / "log.jsonl").string();
    config.programs = {ProgramManagerProgram(progman)};
    config.timeout_ms = 120000;
    int code = -1;
    MachineResult result =
        RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char*, int16_t) {
          RegisterModuleResources(instance, &kInstallerResources);
          ResetActionsLayer();
          ResetDdeClient();
          Installer.instance = instance;
          RegisterStaticTextClass(previous, instance);
          RegisterProgressBarClass(previous, instance);
          if (!RegisterDdeClient(instance, previous)) return 0;
          if (!OpenScript("A:\\INSTALL.INF")) return 0;
          std::snprintf(Variables.WinDirValue, sizeof Variables.WinDirValue, "C:\\WINDOWS");
          code = task(instance);
          return 1;
        });
    watchdog = result.watchdog;
    EXPECT_EQ(result.error, "");
    events.clear();
    std::ifstream log(dir / "log.jsonl");
    for (std::string line; std::getline(log, line);)
      if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return code;
  }

  // Runs the script's [progman.groups] section.
  int RunSection(const std::string& script) {
    return Run(script, [](HINSTANCE) {
      return RunProgmanGroupsSection(FindSection(FirstScriptLine(), "progman.groups"), 0);
    });
  }

  std::vector<nlohmann::json> Of(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  // The texts of the client's executes, in order.
  std::vector<std::string> Executes() const {
    std::vector<std::string> out;
    for (const auto& e : Of("dde"))
      if (e["message"] == "execute") out.push_back(e.value("text", ""));
    return out;
  }
  std::vector<std::string> Notes() const {
    std::vector<std::string> out;
    for (const auto& e : Of("note")) out.push_back(e.value("text", ""));
    return out;
  }
  bool HasNote(const std::string& part) const {
    for (const std::string& n : Notes())
      if (n.find(part) != std::string::npos) return true;
    return false;
  }
};
