// The transcript: one JSON object a line, written as things happen.
// It is the install log users keep and the oracle tests read.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Opens the log file (empty path: no file; events still reach listeners),
// without a bound.
bool TranscriptOpen(const std::string& host_path);
void TranscriptClose();
// Bounds the log file at `bytes` (0: no bound). The first event that would
// take the file past it is replaced by a note that says so; after the note
// only the exit event is written. Listeners still see every event.
void TranscriptSetLimit(uint64_t bytes);
// True once the log file reached its bound: the machine ends the run.
bool TranscriptFull();
// Writes one event; `event` must hold "event". Adds "seq" (event number)
// and "t" (machine clock, ms).
void TranscriptEvent(nlohmann::json event);
// An event built field by field, each value moved into place (no braced
// list of temporary pairs): for the events written on every file.
//   TranscriptRecord("file").Add("op", "create").Add("path", path).Write();
class TranscriptRecord {
 public:
  explicit TranscriptRecord(const char* event) : event_(nlohmann::json::value_t::object) {
    Add("event", event);
  }
  template <typename T>
  TranscriptRecord& Add(const char* key, T&& value) {
    event_.get_ref<nlohmann::json::object_t&>().emplace(key, std::forward<T>(value));
    return *this;
  }
  // Writes the event, as TranscriptEvent does; the record is empty after.
  void Write() { TranscriptEvent(std::move(event_)); }

 private:
  nlohmann::json event_;
};
// A free-text note of the installer's or the machine's own.
void TranscriptNote(const std::string& text);

// Where a program reaches a corner of the API the machine does not emulate
// (a GetSystemMetrics index without a value, an unknown window word): a note
// {"event":"note","kind":"unemulated","text":what}, once per distinct text
// until the transcript is opened again.
void TranscriptUnemulated(const std::string& what);

// The last lines of a run that is ended from outside its tasks (the hard
// stop): a note and, unless exit_code is negative, {"event":"exit",
// "code":N}, written to the file only, never to the listeners, which belong
// to the tasks; then the file is closed and nothing more is written.
void TranscriptLastWords(const std::string& note, int exit_code);

// Listeners see every event as it is written (the answers file waits on them);
// one given a list of event names sees only the events of those names.
using TranscriptListener = std::function<void(const nlohmann::json&)>;
int TranscriptAddListener(TranscriptListener listener);
int TranscriptAddListener(TranscriptListener listener, std::vector<std::string> events);
void TranscriptRemoveListener(int id);

// The name an event holds in "event" (empty when it holds none), without a copy.
std::string_view TranscriptEventName(const nlohmann::json& event);
