// The plan of an undo: a run's journal gathered into its entries, and for
// each entry what to do with it, from its records and from what is at its
// place now. The same decisions hold on a host directory and on a drive
// image; the apply step (undo.cpp) carries them out through each one's own
// file access, and the runs listing (runs.cpp) counts the entries a run
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/undo.h"

namespace undo {

// One entry of the run's changes: every record of its path.
struct Entry {
  std::string key;   // root + '\n' + path (a host entry's)
  std::string root;  // empty: below the prefix
  std::string path;
  char drive = 'C';
  std::string dos;
  nlohmann::json before;    // the first record of its state before
  nlohmann::json saved;     // the first with the old content kept, or null
  nlohmann::json after;     // the last record of its state after, or null
  bool parent_only = true;  // only touched as the directory of other entries
  uint64_t order = 0;
};

// The key of a host entry's record: its root and its path.
std::string KeyOf(const nlohmann::json& record);

// What an entry is called in the lines the person reads: its DOS path.
std::string Shown(const Entry& e);

// The host entries of a run's journal by their paths, newest first; false
// for a record that names a path it may not (a hostile or damaged journal:
// nothing is done).
bool GatherEntries(const RunRecord& run, std::vector<Entry>* out, std::string* error);
// The entries of the run's drive images by drive, newest first.
std::map<char, std::vector<Entry>> GatherImageEntries(const RunRecord& run);

// Whether a run left an entry as it found it, by the first record of its
// state before and the last of its state after.
bool LeftAsFound(const nlohmann::json& before, const nlohmann::json& after);

// What is at an entry's place now.
struct Now {
  bool exists = false;
  bool is_dir = false;
  bool is_file = false;  // a regular file
};

// What to do with an entry.
enum class Step {
  kChanged,      // it holds what someone wrote since the run: kept (its INI entries aside)
  kNothing,      // a temporary file of the run's, gone again: nothing to do, nothing taken back
  kGone,         // made by the run and gone already: taken back as it is
  kRemove,       // made by the run: removed (a directory only when empty)
  kDirInPlace,   // its old content would go back, but a directory is in its place: kept
  kRestore,      // its saved old content put back, with its attributes and date
  kNoCopy,       // its old content could not be kept when it changed: kept
  kNotOld,       // its attributes changed, but its content is not the old one: kept
  kMeta,         // only its attributes and date changed: they are given back
  kMakeDir,      // a directory the run removed: made again, with its attributes and date
  kDirMeta,      // a directory there: its attributes and date given back
  kUnknownKind,  // its state before is none that is put back: kept
};

// The step for an entry, given what is at its place now and the hash of
// the file there (asked only when the decision needs it; nullopt when it
// cannot be read).
Step PlanEntry(const Entry& e, const Now& now, const std::function<std::optional<std::string>()>& hash_now);

// Why an entry whose step keeps it is kept, in the line told ("" for the
// steps that do not keep it, and for the ones each drive kind tells in its
// own words).
const char* KeptWhy(Step step);

}  // namespace undo
