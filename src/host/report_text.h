// The parts of a run's account that `infsetup report` and a dry run's plan
// print alike, as text for the user's terminal.
#pragma once

#include <cstdio>

#include "host/report_model.h"

// Writes the directories the run made, its INI changes and its Program
// Manager groups (with the DDE executes Program Manager did not carry out)
// on `out`, each part under its own heading and after a blank line, and
// nothing for a part that is empty. Names are made safe for `out`.
void PrintReportChanges(std::FILE* out, const RunReport& report);
