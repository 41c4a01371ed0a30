// What the host tells the person about a run on stderr: the message boxes
// of a headless run, one line each, and the summary line at its end, with
// the figures gathered from the transcript's events as they happen.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The figures of one run.
struct RunTally {
  int files_written = 0;  // files whose last create or write succeeded
  int files_failed = 0;   // files whose last create or write failed, and directories not made
  int directories_made = 0;
  int ini_changes = 0;       // INI entries written or removed
  int groups_made = 0;       // Program Manager groups created (each name once)
  int programs_started = 0;  // WinExec starts of the installer's (not the machine's own, "machine": true)
  int commands_refused = 0;  // DDE commands the server answered with a negative acknowledgement
  int not_found = 0;         // sources a copy or an unarc took from the disk that were not there
};

// Watches a run's transcript events and writes the message boxes to stderr
// as they are answered.
class RunWatcher {
 public:
  struct Settings {
    bool boxes_to_stderr = false;  // a headless run: nobody saw the boxes
    bool quiet = false;            // only the boxes that report an error, and no failures one by one
    int missing_disk = 0;          // the number of the disk a numbered set seems to lack, or 0
  };
  explicit RunWatcher(Settings settings) : settings_(settings) {}
  RunWatcher(const RunWatcher&) = delete;
  RunWatcher& operator=(const RunWatcher&) = delete;
  ~RunWatcher() { Stop(); }

  // Listens to the transcript until Stop.
  void Start();
  void Stop();
  // Takes one event into the figures (and onto stderr for a message box).
  void Observe(const nlohmann::json& event);
  RunTally Tally() const;
  // How many failures, and sources not on the disk, were not told one by
  // one (past the first ten of each), as one line each; nothing when all
  // were. A quiet watcher has held its lines back: it writes them (and
  // these counts) only for a run that failed, `failed_run`.
  void TellUntold(bool failed_run = false);

 private:
  // A failed file operation or a refused command, told as it happens
  // (held back with --quiet).
  void Tell(const std::string& problem);
  // A source not on the disk, told as it happens (held back with --quiet).
  void TellMissing(const std::string& path);
  void Say(const std::string& line);

  Settings settings_;
  int listener_ = 0;
  std::unordered_map<std::string, bool> files_;  // path: the last create or write succeeded
  int directories_made_ = 0;
  int directories_failed_ = 0;
  int ini_changes_ = 0;
  std::set<std::string> groups_;
  std::string pending_group_;    // the group of the last creategroup execute, until its answer
  bool pending_delete_ = false;  // the last execute was a deletegroup
  std::string pending_command_;
  int problems_told_ = 0;
  int missing_told_ = 0;
  int failures_ = 0;               // failures the installer went on after, naming no file
  std::vector<std::string> held_;  // lines a quiet watcher keeps until the run is known to fail
  int boxes_told_ = 0;
  bool awaiting_ack_ = false;
  int programs_started_ = 0;
  int commands_refused_ = 0;
  int not_found_ = 0;
};

// The line of a message box: "CAPTION: text", its line feeds as " / ".
std::string MessageBoxLine(const std::string& caption, const std::string& text);
// "finished: 12 files written, 2 failed, 1 not found, ...; transcript: PATH"
// (no "not found" part when nothing was missing, no transcript part when
// there is none).
std::string SummaryLine(const std::string& ending, const RunTally& tally, const std::string& transcript,
                        const std::string& prefix = "");
// The figures of the summary line alone: "12 files written, 2 failed, ...".
std::string SummaryFigures(const RunTally& tally);
// A DOS error code in words ("disk full"), "DOS error N" for one without.
std::string DosErrorText(int code);
// The words with the number beside them: "disk full (DOS error 39)".
std::string DosErrorWithNumber(int code);
// The line of a source not on the disk; `missing_disk`, when not 0, is the
// number of the disk of a numbered set that seems to be missing.
std::string MissingLine(const std::string& path, int missing_disk = 0);
// Whether a DDE command deletes a group before it is built: Program
// Manager refusing it means only that there was no such group, no failure.
bool DeletesBeforeBuilding(const std::string& command);
