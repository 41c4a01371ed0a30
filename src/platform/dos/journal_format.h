// The format of a run's journal (docs/undo.md), for the writer that the DOS
// services call and for the reader that lists and undoes runs: where it
// lies in the prefix, its record types, their fields and the states they
// tell, each named here once.
//
// PREFIX/.infsetup/runs/NNNN/journal.jsonl holds one JSON object a line,
// each with "type" and "seq" (its number); PREFIX/.infsetup/runs/NNNN/saved/N
// holds the old content of a file the record numbered N replaced, truncated
// or deleted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

// --- Where it lies ----------------------------------------------------------------

// The directory of the prefix the journals live in, which no journal tells
// of (the journal's own files, the undo's temporary files).
inline constexpr char kOwnDir[] = ".infsetup";
// The runs' directories in it, one a run, named by the run's number.
inline constexpr char kRunsDir[] = "runs";
inline constexpr int kRunDigits = 4;
inline constexpr char kJournalName[] = "journal.jsonl";
inline constexpr char kSavedDir[] = "saved";
inline constexpr int kVersion = 1;

// PREFIX/.infsetup/runs (one '/' after a prefix that ends in one),
// RUN/journal.jsonl, RUN/saved.
inline std::string RunsDirOf(const std::string& prefix) {
  bool slash = !prefix.empty() && prefix.back() == '/';
  return prefix + (slash ? "" : "/") + kOwnDir + "/" + kRunsDir;
}
inline std::string JournalOf(const std::string& run_dir) { return run_dir + "/" + kJournalName; }
inline std::string SavedDirOf(const std::string& run_dir) { return run_dir + "/" + kSavedDir; }
// A record's "saved" field for the copy numbered `number` ("saved/N"), and
// the name in the saved directory of the copy a field names.
inline std::string SavedName(const std::string& number) { return std::string(kSavedDir) + "/" + number; }
inline std::string SavedLeaf(const std::string& saved) {
  size_t head = std::string_view(kSavedDir).size() + 1;
  return saved.size() > head ? saved.substr(head) : std::string();
}

// The most bytes of user.* attribute names, and of one value, an entry's
// record holds; the piece a journal's file is read and copied by.
inline constexpr size_t kXattrNames = 4096;
inline constexpr size_t kXattrValue = 4096;
inline constexpr size_t kCopyBuffer = 64 * 1024;
inline constexpr char kXattrPrefix[] = "user.";
inline constexpr size_t kXattrPrefixSize = sizeof kXattrPrefix - 1;

// --- Record types -------------------------------------------------------------------

namespace types {
inline constexpr char kRun[] = "run";                   // the first record: the run's header
inline constexpr char kBefore[] = "before";             // an entry of a host directory before a change
inline constexpr char kAfter[] = "after";               // and after it
inline constexpr char kImageBefore[] = "image_before";  // an entry of a drive image, by DOS path
inline constexpr char kImageAfter[] = "image_after";
inline constexpr char kIni[] = "ini";              // an INI entry written
inline constexpr char kProgram[] = "program";      // a program started
inline constexpr char kCommitted[] = "committed";  // a drive image took the run's changes
inline constexpr char kEnd[] = "end";              // how the run ended
inline constexpr char kUndone[] = "undone";        // the run was undone
}  // namespace types

// --- Fields -------------------------------------------------------------------------

namespace fields {
inline constexpr char kType[] = "type";
inline constexpr char kSeq[] = "seq";
// The header's.
inline constexpr char kVersion[] = "version";
inline constexpr char kStarted[] = "started";
inline constexpr char kDisk[] = "disk";
inline constexpr char kMoreDisks[] = "more_disks";
inline constexpr char kWindir[] = "windir";
inline constexpr char kDrives[] = "drives";
// An entry's place: its drive, its host path below the prefix or below the
// drive's root (which "root" names), its DOS path.
inline constexpr char kDrive[] = "drive";
inline constexpr char kPath[] = "path";
inline constexpr char kRoot[] = "root";
inline constexpr char kDos[] = "dos";
// An entry's state.
inline constexpr char kState[] = "state";
inline constexpr char kMode[] = "mode";
inline constexpr char kMtimeNs[] = "mtime_ns";
inline constexpr char kXattrs[] = "xattrs";
inline constexpr char kSize[] = "size";
inline constexpr char kHash[] = "hash";
inline constexpr char kAttrib[] = "attrib";
inline constexpr char kDate[] = "date";
inline constexpr char kTime[] = "time";
// The copy of its old content, or why there is none.
inline constexpr char kSaved[] = "saved";
inline constexpr char kSavedError[] = "saved_error";
// Only touched as the directory of other entries; a change of an entry
// the run changed already.
inline constexpr char kParent[] = "parent";
inline constexpr char kAgain[] = "again";
// An INI entry: its file's DOS path, its section and key (null: the
// section removed), the old and new values (null: none).
inline constexpr char kFile[] = "file";
inline constexpr char kSection[] = "section";
inline constexpr char kKey[] = "key";
inline constexpr char kOld[] = "old";
inline constexpr char kNew[] = "new";
inline constexpr char kCommand[] = "command";
// A commit found cut short and finished later.
inline constexpr char kRecovered[] = "recovered";
inline constexpr char kEnding[] = "ending";
inline constexpr char kStatus[] = "status";
inline constexpr char kWhen[] = "when";
inline constexpr char kKept[] = "kept";
inline constexpr char kRollback[] = "rollback";
inline constexpr char kForce[] = "force";
}  // namespace fields

// --- States of an entry ---------------------------------------------------------

namespace states {
inline constexpr char kAbsent[] = "absent";
inline constexpr char kFile[] = "file";
inline constexpr char kDir[] = "dir";
inline constexpr char kLink[] = "link";    // a host entry only
inline constexpr char kOther[] = "other";  // a host entry only
}  // namespace states

}  // namespace journal

// Bytes as lower-case hex digits (an attribute's value, a hash), and back:
// false for text that is not pairs of hex digits.
std::string JournalHex(const void* data, size_t size);
bool JournalBytesOfHex(const std::string& hex, std::string* out);

// The 128-bit XXH3 hash of bytes, as 32 lower-case hex digits (as
// xxh128sum prints it), in steps: the "hash" of a record. It tells whether
// a file changed since a run left it or whether a saved copy is whole; it
// is no defence against someone who can write the journal, who could
// change the journal itself.
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void Update(const void* data, size_t size);
  std::string HexDigest();

 private:
  struct XXH3_state_s* state_;
};

// The hash of a file's bytes, read through `fd` from its start; nullopt
// when it cannot be read.
std::optional<std::string> DosJournalHashFd(int fd);
