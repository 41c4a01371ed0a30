#include "platform/transcript/transcript.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/display/clock.h"

namespace {

struct TranscriptState {
  std::FILE* file = nullptr;
  uint64_t sequence = 0;
  int next_listener = 1;
  std::map<int, TranscriptListener> listeners;
  std::recursive_mutex lock;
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
  event["seq"] = ++s.sequence;
  event["t"] = ClockNow();
  if (s.file) {
    // Bytes of DOS texts that are not UTF-8 are written as replacement
    // characters rather than failing the whole line.
    std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fputs(line.c_str(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
  // Copy: a listener may add or remove listeners.
  auto listeners = s.listeners;
  for (auto& [id, listener] : listeners) listener(event);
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
