// The runs of a prefix and the two commands over them: `infsetup runs`
// lists them, `infsetup uninstall` undoes one (see undo.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "host/options.h"
#include "host/terminal_text.h"
#include "host/undo.h"
#include "host/undo_plan.h"
#include "platform/dos/journal_read.h"

namespace fs = std::filesystem;

using namespace journal;

namespace {

// Gives the number in a run directory's name, or 0 for a name that is not one, which ListRuns
// skips. A name longer than kRunDigits is accepted because the %0*d that makes it pads but does
// not cut. The limit of 9 digits keeps atoi in range: 999999999 still fits a 32-bit int.
int ParseRunNumber(const std::string& name) {
  if (name.size() < static_cast<size_t>(kRunDigits) || name.size() > 9 ||
      name.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::atoi(name.c_str());
}

}  // namespace

// Builds each record by replaying its run's journal, and returns them in ascending order of
// number, which the uninstall command needs to find the last run. A prefix without a runs
// directory gives an empty list, not an error.
std::vector<RunRecord> ListRuns(const std::string& prefix) {
  std::vector<RunRecord> runs;
  fs::path dir = fs::path(RunsDirOf(prefix));
  std::error_code ec;
  // The error_code forms do not throw: a directory that cannot be opened or read further ends the
  // loop, and the runs read so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    int number = ParseRunNumber(it->path().filename().string());
    // is_directory follows links, so a link to a directory would pass it; the is_symlink test is
    // what leaves such a link out.
    if (number <= 0 || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    RunRecord run;
    run.number = number;
    run.dir = it->path().string();
    run.journal = DosJournalRead(JournalOf(run.dir));
    // Entries the run made and removed again (its temporary files), and
    // those it rewrote as they were, are no change.
    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> states;  // key: first before, last after
    for (const nlohmann::json& r : run.journal.records) {
      std::string type = Text(r, fields::kType);
      if (type == types::kRun && run.header.is_null()) run.header = r;
      if (type == types::kEnd) run.end = r;
      if (type == types::kUndone) {
        run.undone = true;
        run.rolled_back = Flag(r, fields::kRollback);
      }
      // The first record before a change is the one that holds the state the run found, so later
      // ones for the same key are passed over. Entries marked as parents are not counted as
      // changes.
      if (type == types::kBefore && !Flag(r, fields::kParent) && !states.count(undo::KeyOf(r)))
        states[undo::KeyOf(r)] = {r, nullptr};
      // Each later record overwrites the one before it. A file that was absent, then written as A
      // and then as B, ends as the pair (absent, B).
      if (type == types::kAfter && states.count(undo::KeyOf(r))) states[undo::KeyOf(r)].second = r;
      // Entries of drive images, by their DOS paths.
      if (type == types::kImageBefore && !states.count("\x01" + Text(r, fields::kDos)))
        states["\x01" + Text(r, fields::kDos)] = {r, nullptr};
      // The \x01 in front marks the keys of image entries, which share this map with the host
      // entries' keys.
      if (type == types::kImageAfter && states.count("\x01" + Text(r, fields::kDos)))
        states["\x01" + Text(r, fields::kDos)].second = r;
    }
    // The second of the pair is still null here when the journal has no record after the change,
    // as when the run was cut short.
    for (const auto& [key, state] : states)
      if (!undo::LeftAsFound(state.first, state.second)) run.changed.insert(key);
    // Counts entries, not writes: a file the run rewrote three times is one change.
    run.changes += static_cast<int>(run.changed.size());
    runs.push_back(std::move(run));
  }
  // A directory iterator gives its entries in no set order.
  std::sort(runs.begin(), runs.end(),
            [](const RunRecord& a, const RunRecord& b) { return a.number < b.number; });
  return runs;
}

// Makes the directory of a new run and sets *dir and *number; on failure it returns false with
// *error set and leaves those two alone.
bool MakeRunDirectory(const std::string& prefix, std::string* dir, int* number, std::string* error) {
  fs::path runs = fs::path(RunsDirOf(prefix));
  std::error_code ec;
  // The prefix keeps its date when our directory is first made in it.
  struct stat prefix_st {};
  // Must come before create_directories, which changes the prefix's modification time and would
  // make the exists test true.
  bool dated = stat(prefix.c_str(), &prefix_st) == 0 && !fs::exists(runs.parent_path(), ec);
  fs::create_directories(runs, ec);
  if (dated) {
    struct timespec times[2] = {prefix_st.st_atim, prefix_st.st_mtim};
    utimensat(AT_FDCWD, prefix.c_str(), times, 0);
  }
  // create_directories is content with a link to a directory, and the run would then be written
  // wherever the link leads.
  if (ec || fs::is_symlink(runs.parent_path(), ec) || fs::is_symlink(runs, ec)) {
    *error = "cannot make " + runs.string();
    return false;
  }
  // Starts from the highest number, not the count, so a gap is not filled: runs 1 and 3 give 4.
  int next = 1;
  for (const RunRecord& r : ListRuns(prefix)) next = std::max(next, r.number + 1);
  for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
    char name[16];
    std::snprintf(name, sizeof name, "%0*d", kRunDigits, next);
    fs::path p = runs / name;
    // mkdir both tests and takes the name in one step. If another process took the number after
    // the listing, it fails with EEXIST and the next number is tried; any other error would recur,
    // so it ends the loop.
    if (mkdir(p.c_str(), 0700) == 0) {
      *dir = p.string();
      *number = next;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *error = "cannot make a run directory in " + runs.string() + ": " + std::strerror(errno);
  return false;
}

// --- The commands --------------------------------------------------------------------

namespace {

std::string EndingOf(const RunRecord& run) {
  std::string ending =
      run.end.is_null() ? (run.journal.running ? "running" : "did not end") : Text(run.end, fields::kEnding);
  // rolled_back is set only along with undone, so it has to be tested first to be shown.
  if (run.rolled_back)
    ending += ", rolled back";
  else if (run.undone)
    ending += ", undone";
  return ending;
}

std::string StartedOf(const RunRecord& run) {
  std::string when = Text(run.header, fields::kStarted);
  // The first 19 characters reach to the seconds: 2024-05-01T12:34:56Z becomes 2024-05-01
  // 12:34:56. A shorter text is shown as it stands.
  if (when.size() >= 19) when = when.substr(0, 10) + " " + when.substr(11, 8);
  return when.empty() ? "?" : when;
}

// A newline inside the line is escaped too, so each message stays on one line.
void Say(FILE* to, const char* program, const std::string& line) {
  std::fprintf(to, "%s: %s\n", program, terminal_text::For(to, line).c_str());
}

// A run whose journal is something other than a regular file (a FIFO, a
// device planted in its place): the line that refuses the prefix, or "".
std::string JournalNotAFile(const std::vector<RunRecord>& runs) {
  for (const RunRecord& run : runs)
    if (run.journal.not_a_file) return "the journal " + JournalOf(run.dir) + " is not a regular file";
  return "";
}

}  // namespace

// Returns 0 when the list was printed, even an empty one, and 2 for bad arguments, a missing
// prefix or a journal that is not a regular file.
int RunsCommandMain(int argc, char** argv) {
  constexpr const char* kProgram = "infsetup runs";
  std::string prefix;
  CLI::App app(
      "Lists the runs of an installation prefix: when, which disk, how they ended, what they changed.",
      kProgram);
  app.add_option("--prefix", prefix, "Directory of the installation");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The parser throws for --help as well, with exit code 0; every real parse error becomes 2.
    return terminal_text::ExitShown(app, e) == 0 ? 0 : 2;
  }
  if (prefix.empty()) prefix = DefaultPrefix();
  std::error_code ec;
  if (prefix.empty() || !fs::is_directory(prefix, ec)) {
    Say(stderr, kProgram, "no installation at " + prefix);
    return 2;
  }
  std::vector<RunRecord> runs = ListRuns(prefix);
  if (std::string refused = JournalNotAFile(runs); !refused.empty()) {
    Say(stderr, kProgram, refused);
    return 2;
  }
  if (runs.empty()) {
    std::printf("No runs in %s.\n", terminal_text::For(stdout, prefix).c_str());
    return 0;
  }
  // The widths must match those of the rows below. They are minimums: "did not end, rolled back
  // (journal cut)" has 38 characters and pushes its row to the right instead of being cut.
  std::printf("%4s  %-19s  %-26s  %7s  %s\n", "RUN", "STARTED (UTC)", "ENDED", "CHANGES", "DISK");
  for (const RunRecord& run : runs) {
    std::string ending = EndingOf(run);
    if (run.journal.cut) ending += " (journal cut)";
    if (run.journal.damaged_line) ending += " (journal damaged)";
    std::printf("%4d  %-19s  %-26s  %7d  %s\n", run.number, StartedOf(run).c_str(),
                terminal_text::For(stdout, ending).c_str(), run.changes,
                terminal_text::For(stdout, Text(run.header, fields::kDisk)).c_str());
  }
  return 0;
}

// Checks the arguments and the prefix, picks one run and hands it to UndoRun. Returns 0 when
// nothing was kept, 1 when something was kept or the run cannot be undone now, and 2 for bad
// arguments, a bad prefix or a bad journal.
int UninstallCommandMain(int argc, char** argv) {
  constexpr const char* kProgram = "infsetup uninstall";
  std::string prefix;
  int number = 0;
  std::vector<std::string> drives;
  UndoSettings settings;
  CLI::App app(
      "Undoes a run of an installation prefix from its journal (by default the last one not undone).",
      kProgram);
  app.add_option("--prefix", prefix, "Directory of the installation");
  app.add_flag("--force", settings.force, "Undo also what changed since, or what a later run changed too");
  app.add_flag("--dry-run", settings.dry_run, "Only tell what would be done");
  // One mapping per --drive, as for the install: RUN after it is the run.
  app.add_option("--drive", drives, "X=DIR: the drive mapped outside the prefix in the run, given again")
      ->allow_extra_args(false);
  app.add_option("RUN", number, "The run's number (infsetup runs lists them)")->check(CLI::PositiveNumber);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return terminal_text::ExitShown(app, e) == 0 ? 0 : 2;
  }
  for (const std::string& d : drives) {
    size_t eq = d.find('=');
    // The '=' must be the second character, which also rules out an empty argument before d[0] is
    // read; "C=" fails for lack of a directory.
    if (eq != 1 || !std::isalpha(static_cast<unsigned char>(d[0])) || eq + 1 >= d.size()) {
      Say(stderr, kProgram, "--drive " + d + ": expected X=DIR");
      return 2;
    }
    std::string dir = d.substr(2);
    size_t comma = dir.find(',');
    if (comma != std::string::npos)
      dir.resize(comma);  // a size given with the mapping counts for nothing here
    // The undo looks drives up by upper-case letter: "d=/mnt/a,100" is stored as D with /mnt/a. A
    // letter given twice keeps its last mapping.
    settings.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])))] = dir;
  }
  if (prefix.empty()) prefix = DefaultPrefix();
  std::error_code ec;
  if (prefix.empty() || !fs::is_directory(prefix, ec)) {
    Say(stderr, kProgram, "no installation at " + prefix);
    return 2;
  }
  // The journals are written to in place: never through a link to
  // somewhere outside the prefix.
  fs::path runs_dir = fs::path(RunsDirOf(prefix));
  for (const fs::path& own_dir : {runs_dir.parent_path(), runs_dir}) {
    struct stat own {};
    // lstat looks at the link itself. A directory that does not exist passes, and the search below
    // then finds no run.
    if (lstat(own_dir.c_str(), &own) == 0 && !S_ISDIR(own.st_mode)) {
      Say(stderr, kProgram, own_dir.string() + " is a link or not a directory: refused");
      return 2;
    }
  }
  // A prefix whose drive_c is a link journals C: by the link's target: the
  // prefix's own C: stands given unless another is.
  std::error_code link_ec;
  fs::path own_c = fs::path(prefix) / kPrefixDriveC;
  // emplace leaves an existing entry alone, so a --drive C=DIR from the user wins.
  if (fs::is_symlink(own_c, link_ec)) settings.drives.emplace('C', own_c.string());
  // All runs are read, not just the one to undo, because UndoRun compares it with later ones. run
  // points into this vector, which must stay unchanged until the end.
  std::vector<RunRecord> runs = ListRuns(prefix);
  if (std::string refused = JournalNotAFile(runs); !refused.empty()) {
    Say(stderr, kProgram, refused);
    return 2;
  }
  const RunRecord* run = nullptr;
  // 0 means that no number was given, since the option's check refuses 0 and below.
  if (number > 0) {
    for (const RunRecord& r : runs)
      if (r.number == number) run = &r;
    if (!run) {
      Say(stderr, kProgram, "no run " + std::to_string(number) + " in " + prefix);
      return 2;
    }
    if (run->undone && !settings.force) {
      Say(stderr, kProgram,
          "run " + std::to_string(number) + " was undone already (--force undoes it again)");
      return 1;
    }
  } else {
    // Has no break on purpose: with ascending numbers the last match is the newest. Of runs 1, 2
    // and 3 with 3 undone, this picks 2.
    for (const RunRecord& r : runs)
      if (!r.undone) run = &r;
    if (!run) {
      Say(stderr, kProgram, "no run to undo in " + prefix);
      return 1;
    }
  }
  UndoOutcome out = UndoRun(prefix, *run, runs, settings);
  // UndoRun sets an error only before it touches any entry, so nothing was changed in this case.
  if (!out.error.empty()) {
    Say(stderr, kProgram, out.error);
    return out.bad_journal ? 2 : 1;
  }
  // Actions are filled only in a dry run. They go to stdout, while notes, kept entries and the
  // summary go to stderr.
  for (const std::string& action : out.actions)
    std::printf("would %s\n", terminal_text::For(stdout, action).c_str());
  for (const std::string& note : out.notes) Say(stderr, kProgram, note);
  for (const std::string& kept : out.kept) Say(stderr, kProgram, "kept " + kept);
  std::string summary =
      "run " + std::to_string(run->number) + (settings.dry_run ? " would be undone: " : " undone: ") +
      std::to_string(out.undone) + (out.undone == 1 ? " change" : " changes") +
      (settings.dry_run ? " to take back, " : " taken back, ") + std::to_string(out.kept.size()) + " kept";
  if (!out.programs.empty()) {
    summary += "; programs it started (not undone):";
    for (const std::string& p : out.programs) summary += " " + p + ";";
    // Drops the last semicolon: programs A and B end the line as "A; B".
    summary.pop_back();
  }
  Say(stderr, kProgram, summary);
  // A dry run also returns 1 when something would be kept.
  return out.kept.empty() ? 0 : 1;
}
