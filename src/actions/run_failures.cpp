#include "actions/run_failures.h"

#include <optional>

#include "platform/dos/dos.h"
#include "platform/transcript/transcript.h"

namespace {

// The path in full (drive and directory) when DOS can read it, else as given.
std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::optional<std::string> full = DosFullPath(path.c_str());
  return full ? *full : path;
}

}  // namespace

void TranscriptFailure(const char* command, const std::string& path, const std::string& text) {
  TranscriptRecord("failure").Add("command", command).Add("path", FullPath(path)).Add("text", text).Write();
}

void TranscriptMissing(const char* command, const std::string& path) {
  TranscriptRecord("missing").Add("command", command).Add("path", FullPath(path)).Write();
}
