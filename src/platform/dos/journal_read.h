// The reader of a run's journal (journal_format.h): its records read, a
// line cut short by a run that ended while writing it left out, and every
// field the undo acts on checked before anything is done with it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/dos/journal_format.h"

struct JournalRead {
  std::vector<nlohmann::json> records;
  bool cut = false;         // the last line was incomplete and is left out
  int damaged_line = 0;     // a line before the last that does not read (reading stopped there), or 0
  bool missing = false;     // no journal file
  bool not_a_file = false;  // something other than a regular file in its place (nothing read)
  bool running = false;     // its run is still going on (the run holds it locked)
};

// Reads a journal file; a cut last line is dropped.
JournalRead DosJournalRead(const std::string& journal_path);

// Whether a path of a journal record may be acted on: relative, no empty,
// "." or ".." component, no control bytes, nothing under ".infsetup" (the
// empty path names the root itself). A journal edited by hand or planted
// must never lead outside the prefix or a drive's root.
bool DosJournalPathSafe(const std::string& path);
// Whether a "saved" name of a record is one the writer makes ("saved/N").
bool DosJournalSavedNameSafe(const std::string& name);

// What is wrong with a journal's records, the first problem in one line,
// its line in *line; empty when every field the undo reads holds what the
// writer writes there (a hand-edited or planted journal is refused whole).
std::string JournalProblem(const JournalRead& journal, int* line);

namespace journal {

// A field of a record as a text ("" when it is not one), as a flag (false
// when it is not true).
std::string Text(const nlohmann::json& record, const char* key);
bool Flag(const nlohmann::json& record, const char* key);

}  // namespace journal
