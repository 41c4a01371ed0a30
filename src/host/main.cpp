// infsetup: runs a distribution disk's install.inf on the machine.
//
//   infsetup [install] [options] [DISK...]
//   infsetup dir DISK... [PATH]
//   infsetup fsck IMAGE
//   infsetup lzh ...
//   infsetup mkdisk ...
//   infsetup groups ...
//   infsetup check ...
//   infsetup report ...
//   infsetup runs ...
//   infsetup uninstall ...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/check_command.h"
#include "host/dir_command.h"
#include "host/disk_open.h"
#include "host/dry_run.h"
#include "host/fsck_command.h"
#include "host/groups_command.h"
#include "host/lzh_command.h"
#include "host/mkdisk_command.h"
#include "host/options.h"
#include "host/report_command.h"
#include "host/run_summary.h"
#include "host/terminal_text.h"
#include "host/undo.h"
#include "platform/dos/dos_disks.h"
#include "platform/dos/dos_journal.h"
#include "platform/fat/volume.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "resources/installer_resources.h"
#include "shell/installer.h"
#include "ui/entry_presets.h"

namespace {

constexpr const char* kProgram = "infsetup";
constexpr const char* kDescription =
    "Runs the install.inf of a Windows 3.0 distribution disk on infsetup's own machine.\n"
    "Commands: install (the default), dir, fsck, lzh, mkdisk, groups, check, report, runs, uninstall. A disk "
    "named "
    "like a command is written ./NAME.";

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

HostEnding Ending(RunEnding ending) {
  switch (ending) {
    case RunEnding::kStartupFailed:
      return HostEnding::kStartupFailed;
    case RunEnding::kSectionError:
      return HostEnding::kSectionError;
    case RunEnding::kQuit:
      return HostEnding::kQuit;
    case RunEnding::kExit:
      return HostEnding::kExit;
    case RunEnding::kStopped:
      return HostEnding::kStopped;
    case RunEnding::kFinished:
      break;
  }
  return HostEnding::kFinished;
}

// One line of the host's own on stderr.
void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, terminal_text::For(stderr, message).c_str());
}

int Fail(const std::string& message) {
  Warn(message);
  return 2;
}

// The first record of a run's journal: when, which disk, where.
nlohmann::json JournalHeader(const InstallOptions& options, const MachineConfig& config) {
  time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::error_code ec;
  std::string disk = options.disk.empty() ? std::filesystem::current_path(ec).string() : options.disk;
  nlohmann::json drives = nlohmann::json::object();
  for (const DriveSpec& d : config.drives)
    if (!d.host_dir.empty()) drives[std::string(1, d.letter)] = d.host_dir;
  return {{journal::fields::kStarted, when},
          {journal::fields::kDisk, std::filesystem::absolute(disk, ec).lexically_normal().string()},
          {journal::fields::kMoreDisks, options.more_disks},
          {journal::fields::kWindir, config.windows_dir},
          {journal::fields::kDrives, drives}};
}

// The changes the run made on the hard-disk images of its drives go into
// each in one commit, whatever ended the run (a dry run, and a run rolled
// back, throw them away).
// False when a commit failed (said in one line). Each commit's journal
// names the run (`run_dir`), so that a commit cut short and finished later
// is told to the run's journal.
bool SettleImages(const HostFiles& files, bool discard, const std::string& run_dir) {
  bool ok = true;
  for (const auto& drive : files.images) {
    if (discard) {
      drive.image->Discard();
      continue;
    }
    std::string error;
    // Uninstall takes back only what an image took: the commit is recorded
    // once the image holds it, before its own journal goes.
    std::function<void()> written;
    if (DosJournalActive()) {
      drive.image->NameRun(run_dir, drive.letter);
      char letter = drive.letter;
      written = [letter] {
        DosJournalAppend({{journal::fields::kType, journal::types::kCommitted},
                          {journal::fields::kDrive, std::string(1, letter)}});
      };
    }
    if (!drive.image->Commit(&error, written)) {
      Warn(error);
      ok = false;
    }
  }
  return ok;
}

int Install(int argc, char** argv) {
  InstallOptions options;
  int status = ParseInstallCommandLine(argc, argv, kProgram, kDescription, &options);
  if (status >= 0) return status;
  MachineConfig config;
  HostFiles files;
  std::string error;
  if (!CheckInstallOptions(options, &config, &files, &error)) return Fail(error);
  if (!options.quiet)
    for (const std::string& note : files.disk_notes) Warn(note);
  // A disk without the script would only end in the installer's box, with
  // a fresh prefix left behind: said here, before anything is made.
  if (!FindInstallScript(config, files, &error)) return Fail(error);
  // A dry run writes only to its views: the prefix is not made, no host
  // program is started, and the views go when the run does.
  DryRunViews views;
  if (options.dry_run) {
    if (!views.Make(&config, &files, &error)) return Fail(error);
    config.exec_launcher.clear();
    if (MachineStopSignalReceived()) {
      Warn("stopped by signal " + MachineSignalName(MachineStopSignalReceived()));
      return 2;
    }
  }
  // The starting tree of a fresh prefix (drive_c, the Windows directory and
  // its empty WIN.INI and SYSTEM.INI) belongs to the prefix, not to a run:
  // it is made before the journal opens, so that undoing the prefix's first
  // run leaves it to the runs after it. Every run but a dry one then keeps
  // a journal of its changes in the prefix.
  std::string run_dir;
  int run_number = 0;
  if (!MakeHostFiles(files, &error)) return Fail(error);
  if (!options.dry_run) {
    if (!MakeRunDirectory(files.prefix, &run_dir, &run_number, &error)) return Fail(error);
    if (!DosJournalOpen(run_dir, files.prefix, JournalHeader(options, config), &error)) return Fail(error);
  }
  ClearEntryPresets();
  for (const std::string& text : options.sets) {
    std::string name, value;
    if (ParseSetOption(text, &name, &value, &error)) SetEntryPreset(name, value);
  }
  RunWatcher::Settings settings;
  settings.boxes_to_stderr = config.ui == "headless";
  settings.missing_disk = MissingDiskNumber(files.disk_numbers);
  settings.quiet = options.quiet;
  RunWatcher watcher(settings);
  TaskMain installer = [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
    RegisterModuleResources(instance, &kInstallerResources);
    return static_cast<int>(InstallerMain(instance, previous, cmdline, show));
  };
  RunReportBuilder plan;
  int plan_listener = 0;
  if (options.dry_run)
    plan_listener = TranscriptAddListener([&plan](const nlohmann::json& event) { plan.Add(event); });
  watcher.Start();
  MachineResult result = RunMachine(config, installer);
  watcher.Stop();
  HostEnding ending = RunHostEnding(result, Ending(Installer.ending));
  // A run that ended early is taken back when asked; an [exit] section is
  // the script's own ending. Its changes on drive images never reach them.
  bool rollback = options.rollback_on_abort && !run_dir.empty() && ending != HostEnding::kFinished &&
                  ending != HostEnding::kExit;
  // (A dry run's changes stay until its plan has been told.)
  bool committed = options.dry_run || SettleImages(files, rollback, run_dir);
  if (plan_listener) TranscriptRemoveListener(plan_listener);
  RunTally tally = watcher.Tally();
  bool failed =
      options.strict && (tally.files_failed > 0 || tally.commands_refused > 0 || tally.not_found > 0);
  status = HostExitStatus(result, failed);
  if (!committed && status == 0) status = 1;
  // A value no [get data] asked for fails the run as an unused answer does,
  // unless the run was stopped before it could be asked.
  std::vector<std::string> unused_presets;
  if (!result.stop_signal && !result.watchdog) unused_presets = UnusedEntryPresets();
  if (!unused_presets.empty() && status == 0) status = 1;
  // A quiet run that failed still says what went wrong.
  watcher.TellUntold(status != 0);
  if (!result.error.empty()) {
    DosJournalAppend({{journal::fields::kType, journal::types::kEnd},
                      {journal::fields::kEnding, "start-up failed"},
                      {journal::fields::kStatus, 2}});
    DosJournalClose();
    return Fail(result.error);
  }
  if (result.stop_signal)
    Warn("stopped by signal " + MachineSignalName(result.stop_signal));
  else if (result.log_full)
    Warn("the transcript reached its limit and the run was stopped");
  else if (result.watchdog)
    Warn("the run did not finish in time and was stopped");
  // A disk that could not be read all through (a damaged image) is named
  // where it first failed, whatever the script made of the failure.
  for (const DriveSpec& d : config.drives) {
    auto tree =
        d.letter == config.start_drive ? std::dynamic_pointer_cast<dos::TreeDisk>(d.backend) : nullptr;
    if (!tree || tree->FirstReadFault().empty()) continue;
    std::string disk = options.more_disks.empty() ? options.disk : "of the set";
    Warn(std::string(1, d.letter) + ":" + tree->FirstReadFault() + " (on the disk " + disk +
         ") could not be read; infsetup fsck " + (options.more_disks.empty() ? options.disk : "IMAGE") +
         " names every fault of " + (options.more_disks.empty() ? "the image" : "an image"));
  }
  // Unused answers make the run fail: each is named, transcript or not.
  for (const std::string& unused : result.unused_answer_lines) Warn("unused answer: " + unused);
  if (!result.record_error.empty()) Warn(result.record_error);

  for (const std::string& unused : unused_presets)
    Warn("--set " + unused + " was never asked for by a [get data] dialog");
  std::string word = HostEndingWord(ending);
  if (DosJournalActive()) {
    DosJournalAppend({{journal::fields::kType, journal::types::kEnd},
                      {journal::fields::kEnding, word},
                      {journal::fields::kStatus, status}});
    DosJournalClose();
  }
  if (rollback) {
    std::vector<RunRecord> runs = ListRuns(files.prefix);
    for (const RunRecord& run : runs) {
      if (run.number != run_number) continue;
      UndoSettings undo;
      undo.rollback = true;
      // The run's own drives are given again: what it wrote through a C:
      // (or any drive) that lies outside the prefix is taken back too.
      for (const DriveSpec& d : config.drives)
        if (!d.backend && !d.host_dir.empty() && !d.write_protected) undo.drives[d.letter] = d.host_dir;
      UndoOutcome out = UndoRun(files.prefix, run, runs, undo);
      if (!out.error.empty()) Warn("rollback: " + out.error);
      for (const std::string& kept : out.kept) Warn("rollback kept " + kept);
      if (!out.error.empty() || (out.undone == 0 && !out.kept.empty()))
        word += ", not rolled back";
      else
        word += out.kept.empty() ? ", rolled back" : ", rolled back in part";
    }
  }
  // Where the installation is (a dry run made none).
  std::string summary = SummaryLine(word, tally, config.log_file, options.dry_run ? "" : files.prefix);
  if (options.dry_run) {
    RunReport report = plan.Finish();
    std::vector<PlanImageDrive> image_drives;
    for (const auto& drive : files.images) {
      std::string why;
      std::shared_ptr<dos::DriveBackend> before = dos::OpenFatVolume(drive.image->committed(), false, &why);
      if (before) image_drives.push_back({drive.letter, before, drive.volume});
    }
    PrintDryRunPlan(report, PlanFiles(report, views, image_drives), views, summary);
    SettleImages(files, true, "");
  } else if (!options.quiet || status != 0) {
    Warn(summary);
  }
  PrintRunSummary(config);
  return status;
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
    if (command == "lzh") return LzhCommandMain(argc - 1, argv + 1);
    if (command == "mkdisk") return MkdiskCommandMain(argc - 1, argv + 1);
    if (command == "check") return CheckCommandMain(argc - 1, argv + 1);
    if (command == "dir") return DirCommandMain(argc - 1, argv + 1);
    if (command == "fsck") return FsckCommandMain(argc - 1, argv + 1);
    if (command == "groups") return GroupsCommandMain(argc - 1, argv + 1);
    if (command == "report") return ReportCommandMain(argc - 1, argv + 1);
    if (command == "runs") return RunsCommandMain(argc - 1, argv + 1);
    if (command == "uninstall") return UninstallCommandMain(argc - 1, argv + 1);
  }
  return Install(argc, argv);
}
