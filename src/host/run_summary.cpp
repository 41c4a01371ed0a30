#include "host/run_summary.h"

#include <cctype>
#include <cstdio>
#include <type_traits>

#include "host/terminal_text.h"
#include "platform/transcript/transcript.h"

namespace {

constexpr unsigned kIconMask = 0x00F0;
constexpr unsigned kIconStop = 0x0010;  // MB_ICONHAND: the boxes that report an error
constexpr unsigned kAckPositive = 0x8000;
constexpr int kWinExecStarted = 32;  // WinExec results above this mean the program started
constexpr int kBoxesTold = 100;      // message boxes written one by one
constexpr int kProblemsTold =
    10;  // failures (and sources not on the disk) told one by one; the rest only counted
constexpr const char* kCreateGroup = "[creategroup(";
constexpr const char* kDeleteGroup = "[deletegroup(";

// A string field of an event, or an empty one; no copy.
const std::string& TextOf(const nlohmann::json& event, const char* key) {
  static const std::string kNone;
  if (!event.is_object()) return kNone;
  auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get_ref<const std::string&>() : kNone;
}

// A field of an event when it has the kind asked for, else `fallback`
// (a transcript read back may hold anything).
template <typename T>
T FieldOf(const nlohmann::json& event, const char* key, T fallback) {
  if (!event.is_object()) return fallback;
  auto it = event.find(key);
  if (it == event.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->get<bool>() : fallback;
  } else {
    return it->is_number_integer() ? it->get<T>() : fallback;
  }
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool DeletesBeforeBuilding(const std::string& command) {
  return Lower(command.substr(0, std::string(kDeleteGroup).size())) == kDeleteGroup;
}

namespace {

// The group a "[creategroup(NAME)]" command names, or empty.
std::string CreatedGroup(const std::string& command) {
  std::string head = Lower(command.substr(0, std::string(kCreateGroup).size()));
  if (head != kCreateGroup) return "";
  size_t end = command.rfind(")]");
  size_t start = head.size();
  if (end == std::string::npos || end < start) return "";
  return command.substr(start, end - start);
}

}  // namespace

std::string DosErrorText(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 15:
      return "invalid drive";
    case 29:
      return "write fault";
    case 30:
      return "read fault";
    case 39:
      return "disk full";
    case 80:
      return "file exists";
    case 123:
      return "invalid name";
    default:
      return "DOS error " + std::to_string(code);
  }
}

std::string DosErrorWithNumber(int code) {
  std::string words = DosErrorText(code);
  if (words.rfind("DOS error", 0) == 0) return words;
  return words + " (DOS error " + std::to_string(code) + ")";
}

std::string MissingLine(const std::string& path, int missing_disk) {
  std::string disk = missing_disk ? "disk " + std::to_string(missing_disk) : "a disk";
  return "not on the disk: " + path + " (is " + disk + " of the set missing?)";
}

void RunWatcher::Start() {
  if (listener_) return;
  listener_ = TranscriptAddListener([this](const nlohmann::json& event) { Observe(event); },
                                    {"file", "profile", "exec", "dde", "messagebox", "failure", "missing"});
}

void RunWatcher::Stop() {
  if (!listener_) return;
  TranscriptRemoveListener(listener_);
  listener_ = 0;
}

void RunWatcher::Observe(const nlohmann::json& event) {
  const std::string_view kind = TranscriptEventName(event);
  if (kind == "file") {
    const std::string& op = TextOf(event, "op");
    const std::string& path = TextOf(event, "path");
    const int result = FieldOf(event, "result", 0);
    const bool ok = result == 0;
    if (op == "create" || op == "write") {
      files_[path] = ok;
      if (!ok) Tell("cannot " + op + " " + path + ": " + DosErrorText(result));
    } else if (op == "mkdir") {
      // A directory that was there already is no failure.
      if (ok) {
        ++directories_made_;
      } else if (!FieldOf(event, "existing", false)) {
        ++directories_failed_;
        Tell("cannot make the directory " + path + ": " + DosErrorText(result));
      }
    }
  } else if (kind == "failure") {
    // A failure the installer went on after. A file it names counts once,
    // and is told once, with what its own file events said of it.
    const std::string& path = TextOf(event, "path");
    if (path.empty()) {
      ++failures_;
    } else {
      auto it = files_.find(path);
      bool told = it != files_.end() && !it->second;
      files_[path] = false;
      if (told) return;
    }
    Tell(TextOf(event, "text"));
  } else if (kind == "missing") {
    ++not_found_;
    TellMissing(TextOf(event, "path"));
  } else if (kind == "profile") {
    ++ini_changes_;
  } else if (kind == "exec") {
    const std::string& launcher = TextOf(event, "launcher");
    if (!launcher.empty())
      Tell("the --exec launcher " + launcher + " could not be started (" + TextOf(event, "launcher_error") +
           ") for " + TextOf(event, "command"));
    // The machine's own start of its programs is not the installer's.
    if (!FieldOf(event, "machine", false) && FieldOf(event, "result", 0) > kWinExecStarted)
      ++programs_started_;
  } else if (kind == "dde") {
    const std::string& message = TextOf(event, "message");
    if (message == "execute") {
      const std::string& text = TextOf(event, "text");
      pending_group_ = CreatedGroup(text);
      pending_command_ = text;
      // A group is deleted before it is built: a refusal there means only
      // that there was none.
      pending_delete_ = DeletesBeforeBuilding(text);
      awaiting_ack_ = true;
    } else if (message == "ack" && FieldOf(event, "posted", false) && awaiting_ack_) {
      awaiting_ack_ = false;
      const bool positive = (FieldOf(event, "status", 0) & kAckPositive) != 0;
      if (!positive && !pending_delete_) {
        ++commands_refused_;
        Tell("Program Manager refused " + pending_command_);
      } else if (!pending_group_.empty()) {
        groups_.insert(pending_group_);
      }
      pending_group_.clear();
    }
  } else if (kind == "messagebox" && settings_.boxes_to_stderr) {
    const unsigned style = FieldOf(event, "style", 0u);
    if (settings_.quiet && (style & kIconMask) != kIconStop) return;
    // A script that shows boxes in a loop is told about, not echoed for ever.
    if (++boxes_told_ > kBoxesTold) {
      if (boxes_told_ == kBoxesTold + 1)
        std::fprintf(stderr, "infsetup: more than %d message boxes; the rest are not written here\n",
                     kBoxesTold);
      return;
    }
    std::string line = MessageBoxLine(TextOf(event, "caption"), TextOf(event, "text"));
    std::fprintf(stderr, "infsetup: %s\n", terminal_text::For(stderr, line).c_str());
  }
}

void RunWatcher::Say(const std::string& line) {
  if (settings_.quiet) {
    held_.push_back(line);
    return;
  }
  std::fprintf(stderr, "infsetup: %s\n", terminal_text::For(stderr, line).c_str());
}

void RunWatcher::Tell(const std::string& problem) {
  if (++problems_told_ > kProblemsTold) return;
  Say(problem);
}

void RunWatcher::TellMissing(const std::string& path) {
  if (++missing_told_ > kProblemsTold) return;
  Say(MissingLine(path, settings_.missing_disk));
}

void RunWatcher::TellUntold(bool failed_run) {
  if (settings_.quiet && !failed_run) return;
  if (problems_told_ > kProblemsTold)
    Say(std::to_string(problems_told_ - kProblemsTold) + " more failures are not listed");
  if (missing_told_ > kProblemsTold)
    Say(std::to_string(missing_told_ - kProblemsTold) + " more sources not on the disk are not listed");
  for (const std::string& line : held_)
    std::fprintf(stderr, "infsetup: %s\n", terminal_text::For(stderr, line).c_str());
  held_.clear();
}

RunTally RunWatcher::Tally() const {
  RunTally t;
  for (const auto& [path, ok] : files_) (ok ? t.files_written : t.files_failed) += 1;
  t.files_failed += directories_failed_ + failures_;
  t.not_found = not_found_;
  t.directories_made = directories_made_;
  t.ini_changes = ini_changes_;
  t.groups_made = static_cast<int>(groups_.size());
  t.programs_started = programs_started_;
  t.commands_refused = commands_refused_;
  return t;
}

std::string MessageBoxLine(const std::string& caption, const std::string& text) {
  // Line feeds at either end (an [exit] box begins with one) say nothing.
  size_t first = text.find_first_not_of("\r\n");
  size_t last = text.find_last_not_of("\r\n");
  std::string body;
  if (first != std::string::npos) {
    for (size_t i = first; i <= last; ++i) {
      if (text[i] == '\r') continue;
      body += text[i] == '\n' ? std::string(" / ") : std::string(1, text[i]);
    }
  }
  bool blank_caption = caption.find_first_not_of(' ') == std::string::npos;
  return blank_caption ? body : caption + ": " + body;
}

std::string SummaryLine(const std::string& ending, const RunTally& t, const std::string& transcript,
                        const std::string& prefix) {
  std::string line = ending + ": " + SummaryFigures(t);
  if (!prefix.empty()) line += "; prefix: " + prefix;
  if (!transcript.empty()) line += "; transcript: " + transcript;
  return line;
}

std::string SummaryFigures(const RunTally& t) {
  std::string line = Counted(t.files_written, "file written", "files written") + ", " +
                     std::to_string(t.files_failed) + " failed, " +
                     (t.not_found > 0 ? std::to_string(t.not_found) + " not found, " : std::string()) +
                     Counted(t.directories_made, "directory made", "directories made") + ", " +
                     Counted(t.ini_changes, "INI entry changed", "INI entries changed") + ", " +
                     Counted(t.groups_made, "group made", "groups made") + ", " +
                     Counted(t.programs_started, "program started", "programs started");
  if (t.commands_refused > 0)
    line += ", " + Counted(t.commands_refused, "Program Manager command refused",
                           "Program Manager commands refused");
  return line;
}
