// The account of a run that `infsetup report` gives, gathered from the
// events of its transcript: the screens in order, the answers, the files,
// directories, INI changes, Program Manager groups and programs, and how
// the run ended. Kinds of events it does not know are counted, not refused.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct ReportScreen {
  int seq = 0;
  int window = 0;
  std::string kind;  // "dialog", "window", "message box", or "screen" (a picture of no window)
  std::string caption;
  std::vector<std::string> texts;        // what it said and offered, in order
  std::vector<nlohmann::json> controls;  // while gathering: the controls seen, as the transcript gives them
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
  bool deleted = false;               // deleted after it was last written
  std::optional<uint64_t> size;       // bytes written since it was last created
  uint64_t later_bytes = 0;           // bytes written into it afterwards
  std::vector<std::string> failures;  // "create: DOS error 5", ...
  bool fresh = false;                 // while gathering: created, not yet written
  bool written() const { return created || size.has_value() || later_bytes > 0; }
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

struct RunReport {
  std::vector<ReportScreen> screens;
  std::vector<ReportAnswer> answers;
  std::vector<ReportFile> files;  // in the order they were first touched
  std::vector<ReportDirectory> directories;
  std::vector<ReportIniFile> ini_files;
  std::vector<ReportGroup> groups;
  std::vector<std::string> refused_commands;  // DDE executes Program Manager did not carry out
  std::vector<ReportProgram> programs;
  std::vector<std::string> notes;
  std::optional<int> exit_code;
  std::string stopped;                      // why the run was stopped from outside, if it was
  std::map<std::string, int> other_events;  // kinds this report does not know, with their counts

  size_t FilesWritten() const;
  size_t FilesFailed() const;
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
};

// Upper-case ASCII, for DOS names.
std::string ReportUpper(std::string text);
