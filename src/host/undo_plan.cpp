// The plan of an undo (see undo_plan.h).
#include "host/undo_plan.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/options.h"
#include "platform/dos/journal_read.h"

namespace undo {

using namespace journal;

std::string KeyOf(const nlohmann::json& record) {
  return Text(record, fields::kRoot) + "\n" + Text(record, fields::kPath);
}

// What an entry is called in the lines the person reads: its DOS path.
// An entry journaled without one (the directory of other entries) is
// named from its host path: below the drive's root, or PREFIX/drive_c for C:.
std::string Shown(const Entry& e) {
  if (!e.dos.empty()) return e.dos;
  std::string rest = e.path;
  if (e.root.empty()) {
    constexpr std::string_view kDriveC = kPrefixDriveC;
    if (rest.compare(0, kDriveC.size(), kDriveC) != 0 ||
        (rest.size() > kDriveC.size() && rest[kDriveC.size()] != '/'))
      return rest;
    rest = rest.substr(std::min(rest.size(), kDriveC.size() + 1));
  }
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, e.drive) + ":\\" + rest;
}

// The entries of a run's journal by their paths; false for a record that
// names a path it may not (a hostile or damaged journal: nothing is done).
bool GatherEntries(const RunRecord& run, std::vector<Entry>* out, std::string* error) {
  std::map<std::string, Entry> by_key;
  for (const nlohmann::json& r : run.journal.records) {
    std::string type = Text(r, fields::kType);
    if (type != types::kBefore && type != types::kAfter) continue;
    std::string path = Text(r, fields::kPath);
    std::string root = Text(r, fields::kRoot);
    std::string drive = Text(r, fields::kDrive);
    if (!DosJournalPathSafe(path) || (!root.empty() && root.front() != '/') || drive.size() != 1 ||
        !std::isalpha(static_cast<unsigned char>(drive[0])) || (root.empty() && path.empty()) ||
        (r.contains(fields::kSaved) && !DosJournalSavedNameSafe(Text(r, fields::kSaved)))) {
      *error = "the journal of run " + std::to_string(run.number) + " names a path it may not: " + path;
      return false;
    }
    Entry& e = by_key[KeyOf(r)];
    if (e.key.empty()) {
      e.key = KeyOf(r);
      e.root = root;
      e.path = path;
      e.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    }
    if (e.dos.empty()) e.dos = Text(r, fields::kDos);
    if (type == types::kBefore) {
      if (e.before.is_null()) {
        e.before = r;
        e.order = r.value(fields::kSeq, uint64_t{0});
      } else if (!Flag(r, fields::kParent)) {
        e.after = nullptr;  // another change began: a run that ended in it left the entry as its own
      }
      if (!Flag(r, fields::kParent)) e.parent_only = false;
      if (e.saved.is_null() && r.contains(fields::kSaved)) e.saved = r;
    } else if (!e.before.is_null()) {
      e.after = r;
    }
  }
  for (auto& [key, e] : by_key)
    if (!e.before.is_null()) out->push_back(std::move(e));
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.order > b.order; });
  return true;
}

// The entries of the run's drive images by drive, newest first.
std::map<char, std::vector<Entry>> GatherImageEntries(const RunRecord& run) {
  std::map<char, std::map<std::string, Entry>> by_drive;
  for (const nlohmann::json& r : run.journal.records) {
    std::string type = Text(r, fields::kType);
    if (type != types::kImageBefore && type != types::kImageAfter) continue;
    std::string drive = Text(r, fields::kDrive);
    std::string dos = Text(r, fields::kDos);
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])) || dos.empty() ||
        (r.contains(fields::kSaved) && !DosJournalSavedNameSafe(Text(r, fields::kSaved))))
      continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    Entry& e = by_drive[letter][dos];
    if (e.dos.empty()) {
      e.dos = dos;
      e.drive = letter;
    }
    if (type == types::kImageBefore) {
      if (e.before.is_null()) {
        e.before = r;
        e.order = r.value(fields::kSeq, uint64_t{0});
      }
      if (e.saved.is_null() && r.contains(fields::kSaved)) e.saved = r;
    } else if (!e.before.is_null()) {
      e.after = r;
    }
  }
  std::map<char, std::vector<Entry>> out;
  for (auto& [letter, entries] : by_drive) {
    for (auto& [dos, e] : entries)
      if (!e.before.is_null()) out[letter].push_back(std::move(e));
    std::sort(out[letter].begin(), out[letter].end(),
              [](const Entry& a, const Entry& b) { return a.order > b.order; });
  }
  return out;
}

// Whether a run left an entry as it found it, by the first record of the
// entry's state before the run and the last of its state after: not there
// either time (a temporary file), or the same content, mode and attributes
// (a file written again as it was; its date may differ). An entry whose
// change did not end (no record after) was changed.
bool LeftAsFound(const nlohmann::json& before, const nlohmann::json& after) {
  if (after.is_null()) return false;
  std::string state = Text(before, fields::kState);
  if (state != Text(after, fields::kState)) return false;
  if (state == states::kAbsent) return true;
  if (state != states::kFile && state != states::kDir) return false;
  for (const char* key : {fields::kMode, fields::kXattrs, fields::kAttrib})
    if (before.contains(key) != after.contains(key) || (before.contains(key) && before[key] != after[key]))
      return false;
  return state == states::kDir ||
         (!Text(before, fields::kHash).empty() && Text(before, fields::kHash) == Text(after, fields::kHash));
}

namespace {

// Whether the entry is as the run left it: what is at its place is what
// the last record of its state after tells.
bool AsLeft(const Entry& e, const Now& now, const std::function<std::optional<std::string>()>& hash_now) {
  if (e.after.is_null()) return true;  // the run ended inside the change: it is the run's own
  std::string state = Text(e.after, fields::kState);
  if (state == states::kAbsent) return !now.exists;
  if (state == states::kDir) return !now.exists || now.is_dir;
  if (state == states::kFile) {
    if (!now.exists || !now.is_file) return false;
    std::optional<std::string> hash = hash_now();
    return hash && *hash == Text(e.after, fields::kHash);
  }
  return true;
}

}  // namespace

Step PlanEntry(const Entry& e, const Now& now, const std::function<std::optional<std::string>()>& hash_now) {
  // What a person or a later run wrote since is never removed or written
  // over, not even when forced.
  if (!AsLeft(e, now, hash_now)) return Step::kChanged;
  std::string before = Text(e.before, fields::kState);
  if (before == states::kAbsent) {
    if (now.exists) return Step::kRemove;
    return Text(e.after, fields::kState) == states::kAbsent ? Step::kNothing : Step::kGone;
  }
  if (before == states::kFile) {
    if (!e.saved.is_null()) return now.exists && now.is_dir ? Step::kDirInPlace : Step::kRestore;
    if (e.before.contains(fields::kSavedError)) return Step::kNoCopy;
    // Only its attributes or date were changed: the content must be the old one.
    if (!now.exists || !now.is_file || hash_now() != Text(e.before, fields::kHash)) return Step::kNotOld;
    return Step::kMeta;
  }
  if (before == states::kDir) return now.exists ? Step::kDirMeta : Step::kMakeDir;
  return Step::kUnknownKind;
}

const char* KeptWhy(Step step) {
  switch (step) {
    case Step::kChanged:
      return "changed since the install";
    case Step::kDirInPlace:
      return "a directory is in its place";
    case Step::kNoCopy:
      return "its old content could not be kept when it changed";
    case Step::kNotOld:
      return "its content is not the one it had before the install";
    default:
      return "";
  }
}

}  // namespace undo
