#include "platform/transcript/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/display/clock.h"
#include "platform/transcript/json_text.h"

namespace {

struct Listening {
  TranscriptListener listener;
  std::vector<std::string> events;  // the names it hears; empty: all
};

struct TranscriptState {
  int file = -1;
  uint64_t sequence = 0;
  uint64_t limit = 0;    // bytes the file may take; 0: any
  uint64_t written = 0;  // bytes of the file so far
  std::atomic<bool> full{false};
  int next_listener = 1;
  // Replaced, never changed, when a listener comes or goes: an event being
  // delivered keeps the set it started with.
  std::shared_ptr<const std::map<int, Listening>> listeners =
      std::make_shared<const std::map<int, Listening>>();
  std::recursive_mutex lock;
  bool closed_for_good = false;      // after TranscriptLastWords
  std::set<std::string> unemulated;  // noted already
  std::string line;                  // the line being written, its room kept for the next
};

TranscriptState& State() {
  static TranscriptState state;
  return state;
}

}  // namespace

bool TranscriptOpen(const std::string& host_path) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.file >= 0) {
    close(s.file);
    s.file = -1;
  }
  s.sequence = 0;
  s.closed_for_good = false;
  s.unemulated.clear();
  s.limit = 0;
  s.written = 0;
  s.full = false;
  if (host_path.empty()) return true;
  s.file = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return s.file >= 0;
}

void TranscriptClose() {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.file >= 0) {
    close(s.file);
    s.file = -1;
  }
}

void TranscriptSetLimit(uint64_t bytes) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.limit = bytes;
}

bool TranscriptFull() { return State().full; }

namespace {

// The event's line in s.line.
const std::string& LineOf(TranscriptState& s, const nlohmann::json& event) {
  s.line.clear();
  AppendCompactJson(s.line, event);
  s.line += '\n';
  return s.line;
}

// One write a line, so that the file holds whole lines as the run goes.
void WriteLine(TranscriptState& s, const std::string& line) {
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(s.file, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  s.written += line.size();
}

bool Hears(const Listening& l, std::string_view name) {
  if (l.events.empty()) return true;
  for (const std::string& e : l.events)
    if (e == name) return true;
  return false;
}

void Deliver(TranscriptState& s, const nlohmann::json& event) {
  // A listener may add or remove listeners: this event goes to those there now.
  std::shared_ptr<const std::map<int, Listening>> listeners = s.listeners;
  std::string_view name = TranscriptEventName(event);
  for (const auto& [id, l] : *listeners)
    if (Hears(l, name)) l.listener(event);
}

}  // namespace

void TranscriptEvent(nlohmann::json event) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.closed_for_good) return;
  if (event.is_object()) {
    nlohmann::json::object_t& fields = event.get_ref<nlohmann::json::object_t&>();
    fields.insert_or_assign("seq", ++s.sequence);
    fields.insert_or_assign("t", ClockNow());
  } else {
    event["seq"] = ++s.sequence;
    event["t"] = ClockNow();
  }
  if (s.file >= 0) {
    const std::string& line = LineOf(s, event);
    if (!s.full && s.limit > 0 && s.written + line.size() > s.limit) {
      // The note takes the event's place in the numbering.
      s.full = true;
      nlohmann::json note = {{"event", "note"},
                             {"text", "transcript: the log reached its limit of " + std::to_string(s.limit) +
                                          " bytes; the run is ended"},
                             {"seq", event["seq"]},
                             {"t", event["t"]}};
      WriteLine(s, LineOf(s, note));
      Deliver(s, note);
      event["seq"] = ++s.sequence;
      LineOf(s, event);
    }
    if (!s.full || TranscriptEventName(event) == "exit") WriteLine(s, line);
  }
  Deliver(s, event);
  // Fields go one by one: the library takes an object apart through a
  // stack it allocates, which costs more than the fields of an event.
  if (event.is_object()) event.get_ref<nlohmann::json::object_t&>().clear();
}

void TranscriptLastWords(const std::string& note, int exit_code) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Straight to the file, past any limit: no listener runs on this thread.
  nlohmann::json note_event{{"event", "note"}, {"text", note}, {"seq", ++s.sequence}, {"t", ClockNow()}};
  if (s.file >= 0) WriteLine(s, LineOf(s, note_event));
  if (exit_code >= 0) {
    nlohmann::json exit_event{
        {"event", "exit"}, {"code", exit_code}, {"seq", ++s.sequence}, {"t", ClockNow()}};
    if (s.file >= 0) WriteLine(s, LineOf(s, exit_event));
  }
  if (s.file >= 0) close(s.file);
  s.file = -1;
  s.closed_for_good = true;
}

void TranscriptUnemulated(const std::string& what) {
  TranscriptState& s = State();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.unemulated.insert(what).second) return;
  }
  TranscriptRecord("note").Add("kind", "unemulated").Add("text", what).Write();
}

void TranscriptNote(const std::string& text) { TranscriptRecord("note").Add("text", text).Write(); }

int TranscriptAddListener(TranscriptListener listener) {
  return TranscriptAddListener(std::move(listener), {});
}

int TranscriptAddListener(TranscriptListener listener, std::vector<std::string> events) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  int id = s.next_listener++;
  auto changed = std::make_shared<std::map<int, Listening>>(*s.listeners);
  (*changed)[id] = Listening{std::move(listener), std::move(events)};
  s.listeners = std::move(changed);
  return id;
}

void TranscriptRemoveListener(int id) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.listeners->count(id) == 0) return;
  auto changed = std::make_shared<std::map<int, Listening>>(*s.listeners);
  changed->erase(id);
  s.listeners = std::move(changed);
}

std::string_view TranscriptEventName(const nlohmann::json& event) {
  if (!event.is_object()) return {};
  const nlohmann::json::object_t& fields = event.get_ref<const nlohmann::json::object_t&>();
  auto it = fields.find("event");
  if (it == fields.end() || !it->second.is_string()) return {};
  return it->second.get_ref<const std::string&>();
}
