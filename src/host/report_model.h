// The account of a run that `infsetup report` gives, gathered from the
// events of its transcript: the screens in order, the answers, the files,
// directories, INI changes, Program Manager groups and programs, and how
// the run ended. Kinds of events it does not know are counted, not refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/run_summary.h"

struct ReportScreen {
  int seq = 0;
  int window = 0;
  std::string kind;  // "dialog", "window", "message box", or "screen" (a picture of no window)
  std::string caption;
  std::vector<std::string> texts;        // what it said and offered, in order
  std::vector<nlohmann::json> controls;  // while gathering: the controls, as the transcript gives them
  nlohmann::json rect;                   // while gathering: the window's rectangle
  std::string answer;                    // a message box's answer
  std::string shot_file;                 // the screenshot's name, when one was taken
  std::string shot_path;                 // where the transcript says it was saved
  std::string shot_png;                  // the picture's bytes, when the report found it
};

struct ReportAnswer {
  int line = 0;
  std::string action;
};

struct ReportFile {
  std::string path;
  bool created = false;
  bool deleted = false;  // deleted after it was last written
  // Its size after the run: the bytes of its last write (a file is written
  // whole: a copy after its create, an INI file each time it is rewritten).
  std::optional<uint64_t> size;
  int rewrites = 0;                   // writes after the one that first filled it
  std::vector<std::string> failures;  // "create: access denied (DOS error 5)", ...
  bool fresh = false;                 // while gathering: created, not yet written
  bool written() const { return created || size.has_value(); }
};

struct ReportDirectory {
  std::string path;
  int result = 0;
};

struct ReportIniKey {
  std::string key;
  std::optional<std::string> old_value;  // before the run (nullopt: none)
  std::optional<std::string> new_value;  // after it (nullopt: removed)
};

struct ReportIniSection {
  std::string name;
  bool removed = false;  // the whole section was removed and not written again
  std::vector<ReportIniKey> keys;
};

struct ReportIniFile {
  std::string path;
  std::vector<ReportIniSection> sections;
};

struct ReportItem {
  std::string caption;
  std::string command;
  std::string icon_path;
  int icon_index = 0;
  std::string icon_png;  // the icon from the group file, as PNG bytes, when found
};

struct ReportGroup {
  std::string name;
  std::vector<ReportItem> items;
};

struct ReportProgram {
  std::string command;
  int result = 0;
  bool started() const { return result > 32; }
};

// Something the installer passed over and went on after.
struct ReportFailure {
  std::string command;  // "copy", "unarc", "pif", "progman.groups"
  std::string path;     // the file not written, or empty
  std::string text;     // in words, as the run told it
};

struct RunReport {
  std::vector<ReportScreen> screens;
  std::vector<ReportAnswer> answers;
  std::vector<ReportFile> files;  // in the order they were first touched
  std::vector<ReportDirectory> directories;
  std::vector<ReportIniFile> ini_files;
  std::vector<ReportGroup> groups;
  // DDE executes Program Manager did not carry out (not the deletion of a
  // group before it is built, which finds none on a first install)
  std::vector<std::string> refused_commands;
  std::vector<ReportFailure> failures;  // failures the run went on after
  std::vector<std::string> not_found;   // sources not on the disk, by their DOS paths
  RunTally tally;                       // the figures, counted as the summary line counts them
  std::vector<ReportProgram> programs;
  std::vector<std::string> notes;
  std::optional<int> exit_code;
  std::string stopped;                      // why the run was stopped from outside, if it was
  std::map<std::string, int> other_events;  // kinds this report does not know, with their counts

  size_t FilesWritten() const { return static_cast<size_t>(tally.files_written); }
  size_t FilesFailed() const { return static_cast<size_t>(tally.files_failed); }
  // One line: how the run ended.
  std::string Ending() const;
};

// Gathers events one by one, in transcript order.
class RunReportBuilder {
 public:
  void Add(const nlohmann::json& event);
  RunReport Finish();

 private:
  ReportFile& File(const std::string& path);
  ReportIniSection& Section(const std::string& file, const std::string& section);
  void AddProfile(const nlohmann::json& event);
  void AddDde(const nlohmann::json& event);
  void AddWindowEvent(const std::string& kind, const nlohmann::json& event);
  ReportScreen& ScreenOf(int window, const nlohmann::json& shot);

  RunReport report_;
  std::map<std::string, size_t> file_index_;
  // file|section -> the entries a [merge] is about to erase, with their values
  std::map<std::string, std::map<std::string, std::string>> erased_;
  struct PendingExecute {
    int client = 0;
    std::string text;
  };
  std::vector<PendingExecute> pending_;
  int current_group_ = -1;
  // The top-level windows as they are now: caption, rectangle and controls
  // (a screenshot shows them so).
  struct WindowNow {
    std::string kind;
    std::string caption;
    nlohmann::json rect;
    std::vector<nlohmann::json> controls;
  };
  std::map<int, WindowNow> windows_;
  std::unique_ptr<RunWatcher> tally_ = NewTally();  // the summary line's own counting
  static std::unique_ptr<RunWatcher> NewTally();
};

// Upper-case ASCII, for DOS names.
std::string ReportUpper(std::string text);
