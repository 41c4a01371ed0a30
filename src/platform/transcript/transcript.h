// The transcript: one JSON object a line, written as things happen.
// It is the install log users keep and the oracle tests read.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

// Opens the log file (empty path: no file; events still reach listeners).
bool TranscriptOpen(const std::string& host_path);
void TranscriptClose();
// Writes one event; `event` must hold "event". Adds "seq" (event number)
// and "t" (machine clock, ms).
void TranscriptEvent(nlohmann::json event);
// A free-text note of the installer's or the machine's own.
void TranscriptNote(const std::string& text);

// Listeners see every event as it is written (the answers file waits on them).
using TranscriptListener = std::function<void(const nlohmann::json&)>;
int TranscriptAddListener(TranscriptListener listener);
void TranscriptRemoveListener(int id);
