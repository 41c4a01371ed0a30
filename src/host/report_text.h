// The parts of a run's account that `infsetup report` and a dry run's plan
// print alike, as text for the user's terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/report_model.h"

// Writes the directories the run made, its INI changes and its Program
// Manager groups (with the DDE executes Program Manager did not carry out)
// on `out`, each part under its own heading and after a blank line, and
// nothing for a part that is empty. Names are made safe for `out`.
void PrintReportChanges(std::FILE* out, const RunReport& report);

// Writes the programs the run started on `out`, under their heading (and
// nothing when there are none): each command and whether it started, or as
// a dry run tells it, whether it would have.
void PrintPrograms(std::FILE* out, const std::vector<ReportProgram>& programs, bool dry_run);

// A file of a run's account: its DOS path, what became of it (may be
// empty) and the failures of the calls made on it.
struct FileLine {
  std::string path;
  std::string what;
  std::vector<std::string> failures;
};

// Writes a line a file on `out`: the path in a column as wide as the
// longest, then what became of it and each failure ("failed: ..."), comma
// separated. Text is made safe for `out`.
void PrintFileLines(std::FILE* out, const std::vector<FileLine>& files);
