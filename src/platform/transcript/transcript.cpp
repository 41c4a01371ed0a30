#include "platform/transcript/transcript.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/display/clock.h"

namespace {

struct TranscriptState {
  std::FILE* file = nullptr;
  uint64_t sequence = 0;
  uint64_t limit = 0;    // bytes the file may take; 0: any
  uint64_t written = 0;  // bytes of the file so far
  std::atomic<bool> full{false};
  int next_listener = 1;
  // Replaced, never changed, when a listener comes or goes: an event being
  // delivered keeps the set it started with.
  std::shared_ptr<const std::map<int, TranscriptListener>> listeners =
      std::make_shared<const std::map<int, TranscriptListener>>();
  std::recursive_mutex lock;
  bool closed_for_good = false;      // after TranscriptLastWords
  std::set<std::string> unemulated;  // noted already
};

TranscriptState& State() {
  static TranscriptState state;
  return state;
}

}  // namespace

bool TranscriptOpen(const std::string& host_path) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  s.sequence = 0;
  s.closed_for_good = false;
  s.unemulated.clear();
  s.limit = 0;
  s.written = 0;
  s.full = false;
  if (host_path.empty()) return true;
  s.file = std::fopen(host_path.c_str(), "w");
  return s.file != nullptr;
}

void TranscriptClose() {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
}

void TranscriptSetLimit(uint64_t bytes) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.limit = bytes;
}

bool TranscriptFull() { return State().full; }

namespace {

// Bytes of DOS texts that are not UTF-8 are written as replacement
// characters rather than failing the whole line.
std::string LineOf(const nlohmann::json& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

void WriteLine(TranscriptState& s, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fflush(s.file);
  s.written += line.size();
}

void Deliver(TranscriptState& s, const nlohmann::json& event) {
  // A listener may add or remove listeners: this event goes to those there now.
  std::shared_ptr<const std::map<int, TranscriptListener>> listeners = s.listeners;
  for (const auto& [id, listener] : *listeners) listener(event);
}

}  // namespace

void TranscriptEvent(nlohmann::json event) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.closed_for_good) return;
  event["seq"] = ++s.sequence;
  event["t"] = ClockNow();
  if (s.file) {
    std::string line = LineOf(event);
    if (!s.full && s.limit > 0 && s.written + line.size() > s.limit) {
      // The note takes the event's place in the numbering.
      s.full = true;
      nlohmann::json note = {{"event", "note"},
                             {"text", "transcript: the log reached its limit of " + std::to_string(s.limit) +
                                          " bytes; the run is ended"},
                             {"seq", event["seq"]},
                             {"t", event["t"]}};
      WriteLine(s, LineOf(note));
      Deliver(s, note);
      event["seq"] = ++s.sequence;
      line = LineOf(event);
    }
    if (!s.full || event.value("event", "") == "exit") WriteLine(s, line);
  }
  Deliver(s, event);
}

void TranscriptLastWords(const std::string& note, int exit_code) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Straight to the file, past any limit: no listener runs on this thread.
  nlohmann::json note_event{{"event", "note"}, {"text", note}, {"seq", ++s.sequence}, {"t", ClockNow()}};
  if (s.file) WriteLine(s, LineOf(note_event));
  if (exit_code >= 0) {
    nlohmann::json exit_event{
        {"event", "exit"}, {"code", exit_code}, {"seq", ++s.sequence}, {"t", ClockNow()}};
    if (s.file) WriteLine(s, LineOf(exit_event));
  }
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.closed_for_good = true;
}

void TranscriptUnemulated(const std::string& what) {
  TranscriptState& s = State();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.unemulated.insert(what).second) return;
  }
  TranscriptEvent({{"event", "note"}, {"kind", "unemulated"}, {"text", what}});
}

void TranscriptNote(const std::string& text) { TranscriptEvent({{"event", "note"}, {"text", text}}); }

int TranscriptAddListener(TranscriptListener listener) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  int id = s.next_listener++;
  auto changed = std::make_shared<std::map<int, TranscriptListener>>(*s.listeners);
  (*changed)[id] = std::move(listener);
  s.listeners = std::move(changed);
  return id;
}

void TranscriptRemoveListener(int id) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.listeners->count(id) == 0) return;
  auto changed = std::make_shared<std::map<int, TranscriptListener>>(*s.listeners);
  changed->erase(id);
  s.listeners = std::move(changed);
}
