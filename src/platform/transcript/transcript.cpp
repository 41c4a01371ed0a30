#include "platform/transcript/transcript.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/display/clock.h"

namespace {

struct TranscriptState {
  std::FILE* file = nullptr;
  uint64_t sequence = 0;
  int next_listener = 1;
  std::map<int, TranscriptListener> listeners;
  std::recursive_mutex lock;
  bool closed_for_good = false;      // after TranscriptLastWords
  std::set<std::string> unemulated;  // noted already
};

TranscriptState& State() {
  static TranscriptState state;
  return state;
}

void WriteLine(TranscriptState& s, nlohmann::json& event) {
  event["seq"] = ++s.sequence;
  event["t"] = ClockNow();
  if (!s.file) return;
  // Bytes of DOS texts that are not UTF-8 are written as replacement
  // characters rather than failing the whole line.
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(line.c_str(), s.file);
  std::fputc('\n', s.file);
  std::fflush(s.file);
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

void TranscriptEvent(nlohmann::json event) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.closed_for_good) return;
  WriteLine(s, event);
  // Copy: a listener may add or remove listeners.
  auto listeners = s.listeners;
  for (auto& [id, listener] : listeners) listener(event);
}

void TranscriptLastWords(const std::string& note, int exit_code) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  nlohmann::json note_event{{"event", "note"}, {"text", note}};
  nlohmann::json exit_event{{"event", "exit"}, {"code", exit_code}};
  WriteLine(s, note_event);
  if (exit_code >= 0) WriteLine(s, exit_event);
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
  s.listeners[id] = std::move(listener);
  return id;
}

void TranscriptRemoveListener(int id) {
  TranscriptState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.listeners.erase(id);
}
