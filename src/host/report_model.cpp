#include "host/report_model.h"

#include <algorithm>
#include <set>

#include "programs/progman/progman.h"

namespace {

using json = nlohmann::json;

std::string Str(const json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Int(const json& e, const char* key, int fallback = 0) {
  auto it = e.find(key);
  return it != e.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::optional<std::string> OptStr(const json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// What a control of a screen shows the person: its text, a check box's or
// radio button's state, an edit field's contents in brackets. Icons and
// progress bars show no text of their own.
std::string ControlText(const json& c) {
  std::string text = Str(c, "text");
  std::string cls = ReportUpper(Str(c, "class"));
  if (cls == "PRO" || (!text.empty() && text[0] == '#' && cls == "STATIC")) return "";
  if (cls == "EDIT") return "[" + text + "]";
  if (c.contains("checked") && !text.empty()) return (Int(c, "checked") ? "(x) " : "( ) ") + text;
  return text;
}

bool Rect(const json& e, int* r) {
  auto it = e.find("rect");
  if (it == e.end() || !it->is_array() || it->size() != 4) return false;
  for (int i = 0; i < 4; i++) {
    if (!(*it)[i].is_number_integer()) return false;
    r[i] = (*it)[i].get<int>();
  }
  return true;
}

// Whether a control is seen: it lies across its window and at least half
// its height is inside (a control moved out of the window, or above it, is
// clipped away; one wider than its window, or one a little larger on every
// side, as a button that fills a small window, still shows). Without
// rectangles, yes.
bool Seen(const json& window, const json& control) {
  json w_holder = json::object();
  if (window.is_array()) w_holder["rect"] = window;
  int w[4], c[4];
  if (!Rect(w_holder, w) || !Rect(control, c)) return true;
  int across = std::min(w[0] + w[2], c[0] + c[2]) - std::max(w[0], c[0]);
  int down = std::min(w[1] + w[3], c[1] + c[3]) - std::max(w[1], c[1]);
  return across > 0 && down > 0 && down * 2 >= c[3];
}

// The lines of a message box's text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string DosError(const char* op, int result) {
  return std::string(op) + ": " + DosErrorWithNumber(result);
}

bool SameName(const std::string& a, const std::string& b) { return ReportUpper(a) == ReportUpper(b); }

}  // namespace

std::string ReportUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::unique_ptr<RunWatcher> RunReportBuilder::NewTally() {
  // It writes nothing: a quiet watcher holds its lines, and they are dropped.
  return std::make_unique<RunWatcher>(RunWatcher::Settings{.boxes_to_stderr = false, .quiet = true});
}

std::string RunReport::Ending() const {
  if (!stopped.empty()) return "stopped: " + stopped;
  if (!exit_code) return "unknown: the transcript ends before the run did";
  if (*exit_code == 1) return "finished: the script ran to its end";
  std::string out = "ended before the end of the script (exit code " + std::to_string(*exit_code) + ")";
  // The last thing the person was told, when it was a message box (an
  // error box, the question of a Quit).
  if (!screens.empty() && screens.back().kind == "message box") {
    const ReportScreen& box = screens.back();
    out += ", after the message box \"" + box.caption;
    if (!box.texts.empty()) out += ": " + box.texts[0];
    out += "\"";
  }
  return out;
}

ReportFile& RunReportBuilder::File(const std::string& path) {
  std::string key = ReportUpper(path);
  auto it = file_index_.find(key);
  if (it != file_index_.end()) return report_.files[it->second];
  file_index_[key] = report_.files.size();
  report_.files.push_back(ReportFile{.path = path});
  return report_.files.back();
}

ReportIniSection& RunReportBuilder::Section(const std::string& file, const std::string& section) {
  auto f = std::find_if(report_.ini_files.begin(), report_.ini_files.end(),
                        [&](const ReportIniFile& x) { return SameName(x.path, file); });
  if (f == report_.ini_files.end()) {
    report_.ini_files.push_back(ReportIniFile{.path = file});
    f = report_.ini_files.end() - 1;
  }
  auto s = std::find_if(f->sections.begin(), f->sections.end(),
                        [&](const ReportIniSection& x) { return SameName(x.name, section); });
  if (s == f->sections.end()) {
    f->sections.push_back(ReportIniSection{.name = section});
    s = f->sections.end() - 1;
  }
  return *s;
}

void RunReportBuilder::AddProfile(const json& e) {
  std::string file = Str(e, "file");
  std::string section_name = Str(e, "section");
  ReportIniSection& section = Section(file, section_name);
  auto key_of = [&](const std::string& key) -> ReportIniKey* {
    for (ReportIniKey& k : section.keys)
      if (SameName(k.key, key)) return &k;
    return nullptr;
  };
  if (e.contains("key") && e["key"].is_string()) {
    std::string key = e["key"].get<std::string>();
    ReportIniKey* k = key_of(key);
    if (!k) {
      section.keys.push_back(ReportIniKey{.key = key, .old_value = OptStr(e, "old")});
      k = &section.keys.back();
    }
    k->new_value = OptStr(e, "new");
    section.removed = false;
    return;
  }
  // The whole section went (it stays gone unless written again): every entry of it seen so far, and those a
  // [merge] said it was about to erase.
  section.removed = true;
  for (ReportIniKey& k : section.keys) k.new_value.reset();
  std::string erased_key = ReportUpper(file) + "|" + ReportUpper(section_name);
  auto it = erased_.find(erased_key);
  if (it == erased_.end()) return;
  for (const auto& [key, value] : it->second)
    if (!key_of(key)) section.keys.push_back(ReportIniKey{.key = key, .old_value = value});
  erased_.erase(it);
}

void RunReportBuilder::AddDde(const json& e) {
  std::string message = Str(e, "message");
  if (message == "execute") {
    pending_.push_back(PendingExecute{.client = Int(e, "from"), .text = Str(e, "text")});
    return;
  }
  if (message != "ack" || !e.contains("status")) return;
  int client = Int(e, "to");
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const PendingExecute& p) { return p.client == client; });
  if (it == pending_.end()) return;
  PendingExecute done = *it;
  pending_.erase(it);
  if (!(Int(e, "status") & 0x8000)) {
    if (!DeletesBeforeBuilding(done.text)) report_.refused_commands.push_back(done.text);
    return;
  }
  std::vector<ProgmanCommand> commands;
  ProgmanParseCommands(done.text.c_str(), &commands);
  std::vector<ReportGroup>& groups = report_.groups;
  for (const ProgmanCommand& c : commands) {
    auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : std::string(); };
    auto find = [&](const std::string& name) {
      return std::find_if(groups.begin(), groups.end(),
                          [&](const ReportGroup& g) { return SameName(g.name, name); });
    };
    if (c.name == "creategroup" || c.name == "showgroup") {
      auto g = find(arg(0));
      if (g == groups.end()) {
        if (c.name == "showgroup") continue;
        groups.push_back(ReportGroup{.name = arg(0)});
        g = groups.end() - 1;
      }
      current_group_ = static_cast<int>(g - groups.begin());
    } else if (c.name == "deletegroup") {
      auto g = find(arg(0));
      if (g == groups.end()) continue;
      int index = static_cast<int>(g - groups.begin());
      groups.erase(g);
      if (current_group_ == index)
        current_group_ = -1;
      else if (current_group_ > index)
        current_group_--;
    } else if (c.name == "additem" && current_group_ >= 0) {
      ReportItem item{.caption = arg(1), .command = arg(0), .icon_path = arg(2)};
      item.icon_index = std::atoi(arg(3).c_str());
      if (item.caption.empty()) {
        std::string program = item.command.substr(0, item.command.find(' '));
        size_t slash = program.find_last_of("\\:");
        item.caption = slash == std::string::npos ? program : program.substr(slash + 1);
      }
      groups[current_group_].items.push_back(item);
    }
  }
}

// A window's screen as it is now.
static ReportScreen ScreenNow(int window, const std::string& kind, const std::string& caption,
                              const json& rect, const std::vector<json>& controls) {
  ReportScreen screen{.window = window, .kind = kind, .caption = caption};
  screen.controls = controls;
  screen.rect = rect;
  return screen;
}

void RunReportBuilder::AddWindowEvent(const std::string& kind, const json& e) {
  int window = Int(e, "window");
  if (kind == "destroy") {
    windows_.erase(window);
    return;
  }
  if (kind == "show") {
    WindowNow& w = windows_[window];
    w = WindowNow{.kind = Str(e, "kind"), .caption = Str(e, "caption"), .rect = json()};
    if (auto it = e.find("rect"); it != e.end()) w.rect = *it;
    if (e.contains("controls") && e["controls"].is_array())
      for (const json& c : e["controls"])
        if (c.is_object() && !Int(c, "hidden")) w.controls.push_back(c);
    report_.screens.push_back(ScreenNow(window, w.kind, w.caption, w.rect, w.controls));
    report_.screens.back().seq = Int(e, "seq");
    return;
  }
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  WindowNow& w = found->second;
  if (kind == "text") {
    if (!e.contains("control"))
      w.caption = Str(e, "text");
    else
      for (json& c : w.controls)
        if (Int(c, "id", -1) == Int(e, "control", -1)) c["text"] = Str(e, "text");
  } else if (kind == "move") {
    // The controls go with their window.
    int was[4], now[4];
    json moved = {{"rect", e.contains("rect") ? e["rect"] : json()}};
    json before = {{"rect", w.rect}};
    if (Rect(before, was) && Rect(moved, now))
      for (json& c : w.controls) {
        int r[4];
        if (Rect(c, r)) c["rect"] = {r[0] + now[0] - was[0], r[1] + now[1] - was[1], r[2], r[3]};
      }
    if (Rect(moved, now)) w.rect = moved["rect"];
  }
  // A change on the screen shown last, before its picture was taken: the
  // account shows it as it ended up. Earlier screens, and those whose
  // picture was taken, keep the texts they were seen with.
  if (report_.screens.empty()) return;
  ReportScreen& last = report_.screens.back();
  if (last.window != window || last.kind == "message box" || !last.shot_file.empty()) return;
  last.caption = w.caption;
  last.controls = w.controls;
  last.rect = w.rect;
}

// The screen a screenshot shows: the last screen of its window while it has
// no picture yet, else the window again as it is now (a change on it: a
// typed text, a tick, the progress bar), and a screen of its own for a
// window not known. Either way it holds what the window showed when the
// picture was taken.
ReportScreen& RunReportBuilder::ScreenOf(int window, const json& shot) {
  ReportScreen* shown = nullptr;
  for (auto it = report_.screens.rbegin(); it != report_.screens.rend(); ++it) {
    if (it->window == window && it->kind != "message box") {
      shown = &*it;
      break;
    }
  }
  auto now = windows_.find(window);
  if (!shown || !shown->shot_file.empty()) {
    ReportScreen again = shown ? *shown : ReportScreen{.window = window, .kind = "screen"};
    again.shot_file.clear();
    again.shot_path.clear();
    report_.screens.push_back(again);
    shown = &report_.screens.back();
  }
  if (now != windows_.end()) {
    shown->caption = now->second.caption;
    shown->controls = now->second.controls;
    shown->rect = now->second.rect;
  }
  shown->seq = Int(shot, "seq");
  shown->shot_file = Str(shot, "file");
  shown->shot_path = Str(shot, "path");
  return *shown;
}

void RunReportBuilder::Add(const json& e) {
  if (!e.is_object()) return;
  std::string kind = Str(e, "event");
  if (kind == "file" && (Str(e, "op") == "created" || Str(e, "op") == "written")) {
    json same = e;
    same["op"] = Str(e, "op") == "created" ? "create" : "write";
    tally_->Observe(same);
  } else {
    tally_->Observe(e);
  }
  if (kind == "show" || kind == "text" || kind == "move" || kind == "destroy") {
    AddWindowEvent(kind, e);
  } else if (kind == "messagebox") {
    ReportScreen screen{
        .seq = Int(e, "seq"), .window = 0, .kind = "message box", .caption = Str(e, "caption")};
    screen.texts = Lines(Str(e, "text"));
    screen.answer = Str(e, "answer");
    report_.screens.push_back(screen);
  } else if (kind == "screenshot") {
    ScreenOf(Int(e, "window"), e);
  } else if (kind == "answer") {
    report_.answers.push_back(ReportAnswer{.line = Int(e, "line"), .action = Str(e, "action")});
  } else if (kind == "file") {
    std::string op = Str(e, "op");
    // (Past-tense names of the same changes read as the same.)
    if (op == "created") op = "create";
    if (op == "written") op = "write";
    std::string path = Str(e, "path");
    int result = Int(e, "result");
    if (op == "mkdir") {
      report_.directories.push_back(ReportDirectory{.path = path, .result = result});
    } else if (op == "create") {
      ReportFile& f = File(path);
      if (result != 0) {
        f.failures.push_back(DosError("create", result));
        return;
      }
      f.created = true;
      f.deleted = false;
      f.fresh = true;
      f.size = 0;
      f.rewrites = 0;
    } else if (op == "write") {
      ReportFile& f = File(path);
      uint64_t bytes =
          e.contains("bytes") && e["bytes"].is_number_unsigned() ? e["bytes"].get<uint64_t>() : 0;
      if (result != 0) f.failures.push_back(DosError("write", result));
      if (!f.fresh) f.rewrites++;
      f.size = bytes;
      f.fresh = false;
      f.deleted = false;
    } else if (op == "delete") {
      // Deleting what is not there (a backup not made yet) is no failure.
      if (result == 2 || result == 3) return;
      ReportFile& f = File(path);
      if (result != 0)
        f.failures.push_back(DosError("delete", result));
      else
        f.deleted = true;
    } else if (!op.empty() && op != "chdir" && op != "attrib" && op != "date") {
      // A kind of change this account does not know: the file is named.
      ReportFile& f = File(path);
      if (result != 0) f.failures.push_back(DosError(op.c_str(), result));
    }
  } else if (kind == "profile") {
    AddProfile(e);
  } else if (kind == "dde") {
    AddDde(e);
  } else if (kind == "exec") {
    report_.programs.push_back(ReportProgram{.command = Str(e, "command"), .result = Int(e, "result")});
  } else if (kind == "note") {
    std::string note_kind = Str(e, "kind");
    std::string text = Str(e, "text");
    if (note_kind == "merge-old") {
      if (e.contains("old") && e["old"].is_object() && (!e.contains("key") || e["key"].is_null())) {
        auto& values = erased_[ReportUpper(Str(e, "file")) + "|" + ReportUpper(Str(e, "section"))];
        for (const auto& [key, value] : e["old"].items())
          if (value.is_string()) values[key] = value.get<std::string>();
      }
      return;
    }
    if (text.rfind("watchdog:", 0) == 0 || text.rfind("stopped by signal", 0) == 0 ||
        text.rfind("transcript:", 0) == 0)
      if (report_.stopped.empty()) report_.stopped = text;
    report_.notes.push_back(note_kind.empty() ? text : note_kind + ": " + text);
  } else if (kind == "exit") {
    report_.exit_code = Int(e, "code");
  } else if (kind == "failure") {
    ReportFailure failure{.command = Str(e, "command"), .path = Str(e, "path"), .text = Str(e, "text")};
    // A file it names failed, whatever its own events said.
    if (!failure.path.empty()) {
      ReportFile& f = File(failure.path);
      if (f.failures.empty()) f.failures.push_back(failure.text);
    }
    report_.failures.push_back(failure);
  } else if (kind == "missing") {
    report_.not_found.push_back(Str(e, "path"));
  } else if (kind == "hide" || kind == "cursor" || kind == "beep" || kind == "tasklist") {
    // What the screens did between them: not part of the account.
  } else {
    report_.other_events[kind.empty() ? "(no kind)" : kind]++;
  }
}

RunReport RunReportBuilder::Finish() {
  RunReport out = std::move(report_);
  out.tally = tally_->Tally();
  for (ReportScreen& s : out.screens) {
    for (const json& c : s.controls)
      if (std::string text = ControlText(c); !text.empty() && Seen(s.rect, c)) s.texts.push_back(text);
    s.controls.clear();
    s.rect = nullptr;
  }
  // Screens that showed nothing (an empty window, a hidden button bar).
  std::erase_if(out.screens, [](const ReportScreen& s) {
    return s.caption.empty() && s.texts.empty() && s.shot_file.empty();
  });
  // Entries that ended as they began are no change.
  for (ReportIniFile& f : out.ini_files) {
    for (ReportIniSection& s : f.sections)
      std::erase_if(s.keys, [](const ReportIniKey& k) { return k.old_value == k.new_value; });
    std::erase_if(f.sections, [](const ReportIniSection& s) { return s.keys.empty() && !s.removed; });
  }
  std::erase_if(out.ini_files, [](const ReportIniFile& f) { return f.sections.empty(); });
  for (ReportFile& f : out.files) f.fresh = false;
  report_ = RunReport();
  file_index_.clear();
  erased_.clear();
  pending_.clear();
  current_group_ = -1;
  windows_.clear();
  tally_ = NewTally();
  return out;
}
