// infsetup: runs a distribution disk's install.inf on the machine.
//
//   infsetup [install] [options] [DISK]
//   infsetup lzh ...
//   infsetup groups ...
//   infsetup check ...
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/options.h"
#include "host/terminal_text.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"

#if __has_include("shell/installer.h") && __has_include("resources/installer_resources.h")
#include "resources/installer_resources.h"
#include "shell/installer.h"
#include "ui/entry_presets.h"
#define INFSETUP_HAVE_INSTALLER 1
#endif
#if __has_include("host/lzh_command.h")
#include "host/lzh_command.h"
#define INFSETUP_HAVE_LZH 1
#endif
#if __has_include("host/check_command.h")
#include "host/check_command.h"
#define INFSETUP_HAVE_CHECK 1
#endif
#if __has_include("host/groups_command.h")
#include "host/groups_command.h"
#define INFSETUP_HAVE_GROUPS 1
#endif

namespace {

constexpr const char* kProgram = "infsetup";
constexpr const char* kDescription =
    "Runs the install.inf of a Windows 3.0 distribution disk on infsetup's own machine.\n"
    "Commands: install (the default), lzh, groups, check. A disk named like a command is written ./NAME.";

// SIGTERM, SIGINT and SIGHUP stop a run cleanly (see docs/host.md): the
// handler only tells the machine, which ends the run as its watchdog does.
void OnStopSignal(int signo) { MachineStopSignal(signo); }

void HandleStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaction(signo, &action, nullptr);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, terminal_text::For(stderr, message).c_str());
  return 2;
}

int Install(int argc, char** argv) {
  InstallOptions options;
  int status = ParseInstallCommandLine(argc, argv, kProgram, kDescription, &options);
  if (status >= 0) return status;
  MachineConfig config;
  HostFiles files;
  std::string error;
  if (!CheckInstallOptions(options, &config, &files, &error)) return Fail(error);
#ifndef INFSETUP_HAVE_INSTALLER
  return Fail("the installer is not part of this build");
#else
  if (!MakeHostFiles(files, &error)) return Fail(error);
  ClearEntryPresets();
  for (const std::string& text : options.sets) {
    std::string name, value;
    if (ParseSetOption(text, &name, &value, &error)) SetEntryPreset(name, value);
  }
  TaskMain installer = [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
    RegisterModuleResources(instance, &kInstallerResources);
    return static_cast<int>(InstallerMain(instance, previous, cmdline, show));
  };
  MachineResult result = RunMachine(config, installer);
  if (!result.error.empty()) return Fail(result.error);
  if (result.stop_signal)
    std::fprintf(stderr, "%s: stopped by signal %s\n", kProgram,
                 MachineSignalName(result.stop_signal).c_str());
  else if (result.log_full)
    std::fprintf(stderr, "%s: the transcript reached its limit and the run was stopped\n", kProgram);
  else if (result.watchdog)
    std::fprintf(stderr, "%s: the run did not finish in time and was stopped\n", kProgram);
  if (result.unused_answers > 0)
    std::fprintf(stderr, "%s: %d answer(s) were never used (see the transcript)\n", kProgram,
                 result.unused_answers);
  if (!result.record_error.empty())
    std::fprintf(stderr, "%s: %s\n", kProgram, terminal_text::For(stderr, result.record_error).c_str());
  int exit_status = HostExitStatus(result);
  // A value no [get data] asked for fails the run as an unused answer does,
  // unless the run was stopped before it could be asked.
  if (!result.stop_signal && !result.watchdog) {
    for (const std::string& unused : UnusedEntryPresets()) {
      std::fprintf(stderr, "%s: --set %s was never asked for by a [get data] dialog\n", kProgram,
                   terminal_text::For(stderr, unused).c_str());
      if (exit_status == 0) exit_status = 1;
    }
  }
  PrintRunSummary(config);
  return exit_status;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  HandleStopSignals();
  if (argc > 1) {
    std::string command = argv[1];
    if (command == "install") {
      // The command's own name stands in the place of the program's.
      argv[1] = argv[0];
      return Install(argc - 1, argv + 1);
    }
    if (command == "lzh") {
#ifdef INFSETUP_HAVE_LZH
      return LzhCommandMain(argc - 1, argv + 1);
#else
      return Fail("the lzh command is not part of this build");
#endif
    }
    if (command == "check") {
#ifdef INFSETUP_HAVE_CHECK
      return CheckCommandMain(argc - 1, argv + 1);
#else
      return Fail("the check command is not part of this build");
#endif
    }
    if (command == "groups") {
#ifdef INFSETUP_HAVE_GROUPS
      return GroupsCommandMain(argc - 1, argv + 1);
#else
      return Fail("the groups command is not part of this build");
#endif
    }
  }
  return Install(argc, argv);
}
