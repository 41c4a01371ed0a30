// libFuzzer target for the reader of a run's journal: the input is taken as
// the journal.jsonl of the only run of a scratch prefix, which holds one
// file the run may have made and one it may have replaced. The runs are
// listed, the journal checked, and the run's undo tried as a dry run (with
// --force, so that nothing is passed over for a change since): it must
// never throw or crash, and never change the prefix or the journal. What
// the check refuses names its line, and the undo refuses it too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/undo.h"
#include "platform/dos/journal_read.h"

namespace {

std::string g_prefix;
std::string g_run;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

void MakePrefix() {
  char tmpl[] = "/tmp/journal_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_prefix = tmpl;
  std::atexit([] { std::filesystem::remove_all(g_prefix); });
  mkdir((g_prefix + "/drive_c").c_str(), 0700);
  std::string dir;
  int number = 0;
  std::string error;
  if (!MakeRunDirectory(g_prefix, &dir, &number, &error)) abort();
  g_run = dir;
  mkdir((g_run + "/saved").c_str(), 0700);
  Put(g_run + "/saved/3", "the old content");
  Put(g_prefix + "/drive_c/A.TXT", "written by the run");
  Put(g_prefix + "/drive_c/MADE.TXT", "made by the run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_prefix.empty()) MakePrefix();
  Put(g_run + "/journal.jsonl", std::string(reinterpret_cast<const char*>(data), size));
  std::vector<RunRecord> runs = ListRuns(g_prefix);
  if (runs.size() != 1) abort();
  int line = -1;
  std::string problem = JournalProblem(runs[0].journal, &line);
  if (!problem.empty() && (line < 1 || static_cast<size_t>(line) > runs[0].journal.records.size())) abort();
  if (problem.empty() && line != 0) abort();
  UndoSettings settings;
  settings.dry_run = true;
  settings.force = true;
  UndoOutcome out = UndoRun(g_prefix, runs[0], runs, settings);
  // The check is the undo's first step: what it refuses, the undo refuses.
  if (!problem.empty() && (out.error.empty() || !out.bad_journal)) abort();
  if (!out.error.empty() && !out.bad_journal && !runs[0].journal.running) abort();
  // A dry run changes nothing.
  if (ReadAll(g_prefix + "/drive_c/A.TXT") != "written by the run" ||
      ReadAll(g_prefix + "/drive_c/MADE.TXT") != "made by the run" ||
      ReadAll(g_run + "/journal.jsonl") != std::string(reinterpret_cast<const char*>(data), size))
    abort();
  return 0;
}
