// The runs of a prefix and their undoing, from the journals the machine
// keeps under PREFIX/.infsetup/runs/ (docs/undo.md): `infsetup runs`,
// `infsetup uninstall`, and the rollback of a run that ended early.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_journal.h"
#include "platform/dos/journal_read.h"

// One run of a prefix, as its journal tells it.
struct RunRecord {
  int number = 0;
  std::string dir;  // host directory of the run
  JournalRead journal;
  nlohmann::json header;  // the "run" record, or null
  nlohmann::json end;     // the "end" record, or null (a run killed, or still running)
  bool undone = false;
  bool rolled_back = false;
  int changes = 0;  // entries changed (files, directories, image changes)
  // The entries it changed (not its temporary files, which came and went),
  // as "ROOT\nPATH".
  std::set<std::string> changed;
};

// The runs of the prefix in the order they were made (empty when none).
std::vector<RunRecord> ListRuns(const std::string& prefix);
// Makes the directory of the prefix's next run: PREFIX/.infsetup/runs/NNNN.
bool MakeRunDirectory(const std::string& prefix, std::string* dir, int* number, std::string* error);

struct UndoSettings {
  bool force = false;     // undo what changed since, or what a later run touched too
  bool dry_run = false;   // only tell what would be done
  bool rollback = false;  // the run's own rollback (marked as such)
  // Drives mapped outside the prefix, by letter: only changes on a drive
  // whose host root is given again here are undone.
  std::map<char, std::string> drives;
};

struct UndoOutcome {
  int undone = 0;                     // entries brought back
  std::vector<std::string> kept;      // one line each: what was not undone and why
  std::vector<std::string> actions;   // a dry run: what it would do
  std::vector<std::string> programs;  // programs the run started (not undone)
  std::vector<std::string> notes;     // INI files changed since, whose entries were put back one by one
  std::string error;                  // a journal that cannot be undone at all
  bool bad_journal = false;           // the error is the journal's own: it does not read as written
};

// Undoes one run of `runs` (those of `prefix`), newest changes first, and
// marks it undone (not in a dry run).
UndoOutcome UndoRun(const std::string& prefix, const RunRecord& run, const std::vector<RunRecord>& runs,
                    const UndoSettings& settings);

// infsetup runs [--prefix P]: 0, or 2 for a usage error.
int RunsCommandMain(int argc, char** argv);
// infsetup uninstall [--prefix P] [--force] [--dry-run] [--drive X=DIR] [RUN]:
// 0 when everything was undone, 1 when something was kept, 2 for usage or
// a journal that does not read.
int UninstallCommandMain(int argc, char** argv);
