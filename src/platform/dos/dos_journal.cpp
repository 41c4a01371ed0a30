// The journal of a run's changes (see dos_journal.h and docs/undo.md).
#include "platform/dos/dos_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <unordered_map>

#include "platform/blockdev/file_io.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_state.h"
#include "platform/transcript/json_text.h"

namespace {

using namespace journal;

struct Journal {
  int fd = -1;
  int saved_dir = -1;
  // The journal's length after its last record written whole: a write or a
  // sync that fails cuts it back to there, so that the next record starts
  // a line of its own.
  off_t length = 0;
  std::string run_dir;
  std::string prefix;   // real path, no trailing '/'
  std::string own_dir;  // prefix/.infsetup, which the journal never tells of
  uint64_t seq = 0;
  int changes = 0;
  int records_of_changes = 0;
  int kill_at = 0;
  int read_backs = 0;  // files read again to hash them
  // Records held to be written with the next one (while `hold`): records
  // of states after a change that a service writes one after another.
  bool hold = false;
  std::string pending;
  // What the journal knows of each entry it has a "before" record of, by
  // host path (by DOS path for back-end drives).
  struct Marks {
    bool saved = false;  // its old content is kept
    bool made = false;   // it was not there before the run: no old content
    // Its last record is an "after": the next change of it is announced by
    // a record of its own, so that a run killed inside that change leaves
    // a journal that says so (uninstall then takes the entry as the run's
    // own, whichever of its states it holds).
    bool settled = false;
  };
  std::unordered_map<std::string, Marks> touched;
  // Host entries between their states before and after one change, by
  // DOS path: where the state before was taken.
  std::unordered_map<std::string, std::string> hosts;
  // The hash of each file the run has hashed, by its identity (device,
  // inode and birth time: an inode number used again is another file) and
  // the size it had: a file dated or renamed after its bytes were written
  // is not read again. A change of its bytes through the DOS services is
  // announced first (JournalBefore with `content`), which forgets it.
  std::map<std::tuple<dev_t, ino_t, int64_t, int64_t>, std::pair<off_t, std::string>> hashes;
};
Journal g_journal;

using dos::WriteAll;

// The user.* extended attributes of an entry (by path, links not followed,
// or through fd when it is >= 0) as the JSON text of an object of their
// names and their values as hex.
std::string XattrsText(const std::string& host, int fd) {
  char names[kXattrNames];
  ssize_t n = fd >= 0 ? flistxattr(fd, names, sizeof names) : llistxattr(host.c_str(), names, sizeof names);
  if (n <= 0) return "{}";
  std::vector<std::pair<std::string, std::string>> found;
  for (ssize_t at = 0; at < n;) {
    const char* name = names + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    if (std::strncmp(name, kXattrPrefix, kXattrPrefixSize) == 0) {
      uint8_t value[kXattrValue];
      ssize_t v = fd >= 0 ? fgetxattr(fd, name, value, sizeof value)
                          : lgetxattr(host.c_str(), name, value, sizeof value);
      if (v >= 0) found.emplace_back(std::string(name, len), JournalHex(value, static_cast<size_t>(v)));
    }
    at += static_cast<ssize_t>(len) + 1;
  }
  // By name, as an object of the JSON library orders them (a file's names
  // are distinct).
  std::sort(found.begin(), found.end());
  std::string out = "{";
  for (const auto& [name, hex] : found) {
    if (out.size() > 1) out += ',';
    AppendJsonString(out, name);
    out += ':';
    AppendJsonString(out, hex);
  }
  out += '}';
  return out;
}

// Where a host path of a drive lies for the journal: below the prefix, or
// below the drive's own root (which the record then names).
void PlacePath(int drive, const std::string& host, JsonFields* record) {
  const std::string& root = dos::S().drives[drive].host_root;
  const std::string& prefix = g_journal.prefix;
  record->Set(fields::kDrive, std::string(1, static_cast<char>('A' + drive)));
  if (host.size() > prefix.size() && host.compare(0, prefix.size(), prefix) == 0 &&
      host[prefix.size()] == '/') {
    record->Set(fields::kPath, host.substr(prefix.size() + 1));
    return;
  }
  record->Set(fields::kRoot, root);
  record->Set(fields::kPath, host.size() > root.size() ? host.substr(root.size() + 1) : std::string());
}

bool InOwnDirectory(const std::string& host) {
  const std::string& own = g_journal.own_dir;
  return host.compare(0, own.size(), own) == 0 && (host.size() == own.size() || host[own.size()] == '/');
}

// Writes bytes to the journal's end; false when they are not all written
// (then the journal is cut back to its last whole record).
bool WriteRecords(const std::string& bytes) {
  bool ok;
  if (DosFaultCheck(DosFault::kJournalWrite) != DOS_OK) {
    WriteAll(g_journal.fd, bytes.data(), bytes.size() / 2);
    errno = ENOSPC;
    ok = false;
  } else {
    ok = WriteAll(g_journal.fd, bytes.data(), bytes.size());
  }
  if (ok) {
    g_journal.length += static_cast<off_t>(bytes.size());
  } else {
    int why = errno;
    if (ftruncate(g_journal.fd, g_journal.length) != 0) {
      // Nothing more to do: the next record may then join a cut line, which
      // a reader takes as damage and refuses.
    }
    errno = why;
  }
  return ok;
}

// Syncs a descriptor of the journal's (the journal, a saved copy, the
// directory of saved copies) to the disk.
bool SyncFd(int fd, bool data_only) {
  if (DosFaultCheck(DosFault::kJournalSync) != DOS_OK) {
    errno = EIO;
    return false;
  }
  return (data_only ? fdatasync(fd) : fsync(fd)) == 0;
}

// Writes the records held back, in one write; false when they could not
// be written (they are dropped).
bool WritePending() {
  if (g_journal.pending.empty() || g_journal.fd < 0) return true;
  bool ok = WriteRecords(g_journal.pending);
  g_journal.pending.clear();
  return ok;
}

void CountChange() {
  ++g_journal.records_of_changes;
  if (g_journal.kill_at > 0 && g_journal.records_of_changes == g_journal.kill_at) {
    WritePending();
    raise(SIGKILL);
  }
}

// A piece of a saved copy written to `out`: as WriteAll, but the first
// piece of a copy that is to fail writes half of itself and finds the disk
// full.
bool WriteCopyPiece(int out, const uint8_t* data, size_t size, bool* fail) {
  if (*fail) {
    *fail = false;
    WriteAll(out, data, size / 2);
    errno = ENOSPC;
    return false;
  }
  return WriteAll(out, data, size);
}

// A saved copy made whole: the file and its name in the directory of
// saved copies are on the disk. A copy that is not is removed again: no
// part of one is left.
bool FinishCopy(int out, const std::string& name, bool ok) {
  if (ok && !SyncFd(out, false)) ok = false;
  int why = errno;
  close(out);
  if (ok && !SyncFd(g_journal.saved_dir, false)) {
    ok = false;
    why = errno;
  }
  if (!ok) unlinkat(g_journal.saved_dir, name.c_str(), 0);
  errno = why;
  return ok;
}

// Copies the file at host (opened without following a link) into the
// journal's saved directory as `name`, synced with its directory; its hash
// goes to *hash. False (errno set, nothing left in the directory) when the
// copy cannot be made whole.
bool SaveCopy(const std::string& host, const std::string& name, std::string* hash) {
  bool fail = DosFaultCheck(DosFault::kJournalCopy) != DOS_OK;
  int in = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  int out = openat(g_journal.saved_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int why = errno;
    close(in);
    errno = why;
    return false;
  }
  ContentHash sha;
  std::unique_ptr<uint8_t[]> buf = std::make_unique_for_overwrite<uint8_t[]>(kCopyBuffer);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.get(), kCopyBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha.Update(buf.get(), static_cast<size_t>(n));
    if (!WriteCopyPiece(out, buf.get(), static_cast<size_t>(n), &fail)) {
      ok = false;
      break;
    }
  }
  // (An empty file has no piece: its copy fails at its end.)
  if (fail) {
    ok = false;
    errno = ENOSPC;
  }
  close(in);
  *hash = sha.HexDigest();
  return FinishCopy(out, name, ok);
}

using HashKey = std::tuple<dev_t, ino_t, int64_t, int64_t>;

// What the journal tells of an entry, from one statx: its type, mode,
// size, date and identity, with its birth time where the file system
// tells it.
struct EntryStat {
  bool exists = false;
  struct statx sx {};
  dev_t dev() const { return makedev(sx.stx_dev_major, sx.stx_dev_minor); }
};

constexpr unsigned kStatxWanted = STATX_BASIC_STATS | STATX_BTIME;

// The entry at host, links not followed (or, with fd >= 0 and an empty
// host, the file fd has open).
EntryStat StatEntry(const std::string& host, int fd = -1) {
  EntryStat e;
  int flags = fd >= 0 ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (statx(fd >= 0 ? fd : AT_FDCWD, host.c_str(), flags, kStatxWanted, &e.sx) == 0) {
    e.exists = true;
    return e;
  }
  if (errno != ENOSYS) return e;
  // A kernel without statx: the same from lstat, without a birth time.
  struct stat st {};
  if ((fd >= 0 ? fstat(fd, &st) : lstat(host.c_str(), &st)) != 0) return e;
  e.exists = true;
  e.sx.stx_mask = STATX_BASIC_STATS;
  e.sx.stx_mode = static_cast<uint16_t>(st.st_mode);
  e.sx.stx_ino = st.st_ino;
  e.sx.stx_size = static_cast<uint64_t>(st.st_size);
  e.sx.stx_mtime.tv_sec = st.st_mtim.tv_sec;
  e.sx.stx_mtime.tv_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  e.sx.stx_dev_major = major(st.st_dev);
  e.sx.stx_dev_minor = minor(st.st_dev);
  return e;
}

// A file's identity for the hashes kept: none where the file system does
// not tell a file's birth time.
std::optional<HashKey> HashKeyOf(const EntryStat& e) {
  if (!e.exists || !(e.sx.stx_mask & STATX_BTIME)) return std::nullopt;
  return HashKey{e.dev(), e.sx.stx_ino, e.sx.stx_btime.tv_sec, e.sx.stx_btime.tv_nsec};
}

// The state of a host entry, as a record's fields; returns the state
// ("absent", "file", "dir", "link", "other"). `known` is the entry's
// state when the caller has just taken it; `fd`, when >= 0, has the same
// file open (its extended attributes are read through it).
const char* DescribeEntry(const std::string& host, JsonFields* record, bool with_hash,
                          const EntryStat* known = nullptr, int fd = -1) {
  EntryStat taken;
  if (!known) {
    taken = StatEntry(host);
    known = &taken;
  }
  const struct statx& sx = known->sx;
  const char* state = !known->exists         ? states::kAbsent
                      : S_ISDIR(sx.stx_mode) ? states::kDir
                      : S_ISREG(sx.stx_mode) ? states::kFile
                      : S_ISLNK(sx.stx_mode) ? states::kLink
                                             : states::kOther;
  record->Set(fields::kState, state);
  if (!known->exists || (!S_ISDIR(sx.stx_mode) && !S_ISREG(sx.stx_mode))) return state;
  if (S_ISREG(sx.stx_mode)) {
    record->Set(fields::kSize, static_cast<uint64_t>(sx.stx_size));
    if (with_hash) {
      std::optional<HashKey> key = HashKeyOf(*known);
      auto cached = key ? g_journal.hashes.find(*key) : g_journal.hashes.end();
      if (cached != g_journal.hashes.end() && cached->second.first == static_cast<off_t>(sx.stx_size)) {
        record->Set(fields::kHash, cached->second.second);
      } else {
        ++g_journal.read_backs;
        int in = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::optional<std::string> hash = in >= 0 ? DosJournalHashFd(in) : std::nullopt;
        if (in >= 0) close(in);
        if (hash) {
          record->Set(fields::kHash, *hash);
          if (key) g_journal.hashes[*key] = {static_cast<off_t>(sx.stx_size), *hash};
        }
      }
    }
  }
  record->Set(fields::kMode, static_cast<unsigned>(sx.stx_mode & 07777));
  record->Set(fields::kMtimeNs,
              static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec);
  record->SetRaw(fields::kXattrs, XattrsText(host, fd));
  return state;
}

bool Before(int drive, const std::string& host, const std::string& dos, bool content, bool is_parent,
            const EntryStat* known = nullptr);

// Appends one record in one write (with the records held before it); `sync`
// waits until it is on the disk. A state before a change is synced before
// the change is made (with the records written ahead of it); a state after
// one need not be: an entry without it is taken as the run's own when it is
// undone. While `hold` is set, a record not to be synced waits for the
// next (a service's records of its states after, written together).
// False when the record (or one written with it) could not be written, or
// synced when it had to be: the journal is then as it was before them, and
// the record's number is given to the next.
bool EndLine(bool sync) {
  g_journal.pending += '\n';
  if (g_journal.hold && !sync) return true;
  off_t start = g_journal.length;
  bool ok = WritePending();
  if (ok && sync && !SyncFd(g_journal.fd, true)) {
    int why = errno;
    if (ftruncate(g_journal.fd, start) == 0) g_journal.length = start;
    errno = why;
    ok = false;
  }
  if (!ok) --g_journal.seq;
  return ok;
}

bool Append(nlohmann::json record, bool sync) {
  if (g_journal.fd < 0) return true;
  record[fields::kSeq] = ++g_journal.seq;
  AppendCompactJson(g_journal.pending, record);
  return EndLine(sync);
}

bool Append(JsonFields& record, bool sync) {
  if (g_journal.fd < 0) return true;
  record.Set(fields::kSeq, ++g_journal.seq);
  record.AppendTo(g_journal.pending);
  return EndLine(sync);
}

// The directory that holds host is touched first: its date changes with
// its entries.
bool BeforeParent(int drive, const std::string& host) {
  const std::string& root = dos::S().drives[drive].host_root;
  if (host.size() <= root.size()) return true;
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash < root.size()) return true;
  return Before(drive, host.substr(0, slash), "", false, true);
}

// Journals the state of an entry before a change: true when the record
// (and the saved copy of its old content, with `content`) is written, and
// synced where it must be; false when it is not, and then the change must
// not be made. A record that fails leaves the journal and what it knows
// of the entry as they were, and no saved copy.
bool Before(int drive, const std::string& host, const std::string& dos, bool content, bool is_parent,
            const EntryStat* known) {
  if (g_journal.fd < 0 || InOwnDirectory(host)) return true;
  auto known_marks = g_journal.touched.find(host);
  bool touched = known_marks != g_journal.touched.end();
  if (touched && (!content || known_marks->second.saved || known_marks->second.made)) {
    if (is_parent || !known_marks->second.settled) return true;
    // Another change of an entry the run changed already: its state
    // before the run is told; this one only marks where the change begins.
    JsonFields record;
    record.Set(fields::kType, types::kBefore);
    record.Set(fields::kAgain, true);
    PlacePath(drive, host, &record);
    if (!dos.empty()) record.Set(fields::kDos, dos);
    if (!Append(record, false)) return false;
    known_marks->second.settled = false;
    CountChange();
    return true;
  }
  if (!touched && !BeforeParent(drive, host)) return false;
  JsonFields record;
  record.Set(fields::kType, types::kBefore);
  PlacePath(drive, host, &record);
  if (!dos.empty()) record.Set(fields::kDos, dos);
  if (is_parent) record.Set(fields::kParent, true);
  const std::string state = DescribeEntry(host, &record, !content, known);
  bool saved = content && state == states::kFile;
  std::string name = std::to_string(g_journal.seq + 1);
  if (saved) {
    std::string hash;
    if (!SaveCopy(host, name, &hash)) return false;
    record.Set(fields::kSaved, SavedName(name));
    record.Set(fields::kHash, hash);
  }
  if (touched) record.Set(fields::kAgain, true);  // a later change of content: only its saved copy counts
  // A state that the change will take away (an entry that is there) is on
  // the disk before the change is made, the directory's record with it. An
  // entry that is not there yet loses nothing: a power cut that took its
  // record leaves the new entry for uninstall to skip, and a killed run
  // loses no record written. (The journal is synced once more at its end.)
  bool sync = !is_parent && state != states::kAbsent;
  if (!Append(record, sync)) {
    int why = errno;
    if (saved) unlinkat(g_journal.saved_dir, name.c_str(), 0);
    errno = why;
    return false;
  }
  // (The parent's record may have been added since the lookup above.)
  Journal::Marks& marks = g_journal.touched[host];
  marks.settled = false;
  if (saved) marks.saved = true;
  if (!touched && state == states::kAbsent) marks.made = true;
  if (!is_parent && !touched) ++g_journal.changes;
  CountChange();
  return true;
}

}  // namespace

namespace dos {

int JournalBefore(int drive, const std::string& host, const std::string& dos_path, bool content) {
  if (g_journal.fd < 0 || drive < 0 || drive >= kDriveCount || S().drives[drive].backend) return DOS_OK;
  if (!content) return Before(drive, host, dos_path, false, false) ? DOS_OK : DOS_EWRITE;
  // The hash kept of the file's bytes goes: they are about to change. The
  // state taken for that is the one the record tells.
  EntryStat now = StatEntry(host);
  if (std::optional<HashKey> key = HashKeyOf(now)) g_journal.hashes.erase(*key);
  return Before(drive, host, dos_path, true, false, &now) ? DOS_OK : DOS_EWRITE;
}

bool JournalOn(int drive) {
  return g_journal.fd >= 0 && drive >= 0 && drive < kDriveCount && !S().drives[drive].backend;
}

bool JournalWatches(int drive, const std::string& host) {
  return JournalOn(drive) && g_journal.touched.count(host) != 0;
}

void JournalAfterClose(const OpenHandle& h) {
  if (g_journal.fd < 0 || h.drive < 0 || h.drive >= kDriveCount || S().drives[h.drive].backend) return;
  const std::string& host = h.host_path;
  auto marks = h.journaled ? g_journal.touched.find(host) : g_journal.touched.end();
  bool record_it = marks != g_journal.touched.end();
  if (!record_it && !h.wrote) return;
  // Whether the path still names the file the handle has open: then its
  // state is taken once, and its attributes through the descriptor.
  EntryStat at_path = h.unnamed ? EntryStat{} : StatEntry(host);
  bool same = at_path.exists && at_path.dev() == h.dev && at_path.sx.stx_ino == h.ino;
  if (h.wrote) {
    // The handle's writes tell the file's hash, or make the one kept of
    // it (taken while another handle closed, say) old.
    EntryStat open_file = same ? at_path : StatEntry("", h.fd);
    if (std::optional<HashKey> key = HashKeyOf(open_file)) {
      if (h.hash && S_ISREG(open_file.sx.stx_mode) && open_file.sx.stx_size == h.hashed) {
        g_journal.hashes[*key] = {static_cast<off_t>(h.hashed), h.hash->HexDigest()};
      } else {
        g_journal.hashes.erase(*key);
      }
    }
  }
  if (!record_it) return;
  JsonFields record;
  record.Set(fields::kType, types::kAfter);
  PlacePath(h.drive, host, &record);
  if (same) {
    DescribeEntry(host, &record, true, &at_path, h.fd);
  } else {
    DescribeEntry(host, &record, true);
  }
  // A state after that is not written leaves the entry as the run's own,
  // whichever state it is in: the next change of it needs no record.
  if (!Append(record, false)) return;
  marks->second.settled = true;
  CountChange();
}

namespace {

void After(int drive, const std::string& host, const EntryStat* known) {
  if (g_journal.fd < 0 || drive < 0 || drive >= kDriveCount || S().drives[drive].backend) return;
  auto marks = g_journal.touched.find(host);
  if (marks == g_journal.touched.end()) return;
  JsonFields record;
  record.Set(fields::kType, types::kAfter);
  PlacePath(drive, host, &record);
  DescribeEntry(host, &record, true, known);
  if (!Append(record, false)) return;
  // (A record held is taken as written; when the write of it fails, the
  // entry's next change is announced all the same, which does no harm.)
  marks->second.settled = true;
  CountChange();
}

}  // namespace

void JournalAfter(int drive, const std::string& host) { After(drive, host, nullptr); }

void JournalAfterBoth(int drive, const std::string& first, bool first_gone, const std::string& second) {
  if (g_journal.fd < 0) return;
  EntryStat gone;
  g_journal.hold = true;
  After(drive, first, first_gone ? &gone : nullptr);
  g_journal.hold = false;
  After(drive, second, nullptr);
  WritePending();
}

namespace {

// Reads a file of a back-end through, hashing it and, when `out` >= 0,
// copying it there (`fail`: the copy fails, as WriteCopyPiece fails it).
bool ReadBackendFile(DriveBackend* b, const DosComponents& comps, int out, std::string* hash,
                     bool fail = false) {
  std::unique_ptr<DriveFile> file;
  if (b->Open(comps, DOS_OPEN_READ, &file) != DOS_OK) return false;
  ContentHash sha;
  std::unique_ptr<uint8_t[]> buf = std::make_unique_for_overwrite<uint8_t[]>(kCopyBuffer);
  uint64_t at = 0;
  bool ok = true;
  for (;;) {
    uint32_t got = 0;
    if (file->ReadAt(at, buf.get(), static_cast<uint32_t>(kCopyBuffer), &got) != DOS_OK) {
      ok = false;
      break;
    }
    if (got == 0) break;
    sha.Update(buf.get(), got);
    if (out >= 0 && !WriteCopyPiece(out, buf.get(), got, &fail)) {
      ok = false;
      break;
    }
    at += got;
  }
  file->Close();
  if (fail) ok = false;
  *hash = sha.HexDigest();
  return ok;
}

// The state of an entry of a back-end, as a record's fields.
void DescribeBackendEntry(DriveBackend* b, const DosComponents& comps, nlohmann::json* record,
                          bool with_hash) {
  DriveEntry e;
  if (b->Lookup(comps, &e) != DOS_OK) {
    (*record)[fields::kState] = states::kAbsent;
    return;
  }
  (*record)[fields::kState] = e.is_dir() ? states::kDir : states::kFile;
  (*record)[fields::kAttrib] = e.attrib;
  (*record)[fields::kDate] = e.date;
  (*record)[fields::kTime] = e.time;
  if (e.is_dir()) return;
  (*record)[fields::kSize] = e.size;
  std::string hash;
  if (with_hash && ReadBackendFile(b, comps, -1, &hash)) (*record)[fields::kHash] = hash;
}

}  // namespace

int JournalBackendBefore(int drive, const DosComponents& comps, bool content) {
  DriveBackend* b = BackendOfDrive(drive);
  if (g_journal.fd < 0 || !b || comps.empty()) return DOS_OK;
  std::string dos = FullDosPath(drive, comps);
  auto known_marks = g_journal.touched.find(dos);
  bool touched = known_marks != g_journal.touched.end();
  if (touched && (!content || known_marks->second.saved || known_marks->second.made)) return DOS_OK;
  nlohmann::json record = {{fields::kType, types::kImageBefore},
                           {fields::kDrive, std::string(1, static_cast<char>('A' + drive))}};
  record[fields::kDos] = dos;
  DescribeBackendEntry(b, comps, &record, !content);
  bool saved = content && record[fields::kState] == states::kFile;
  bool absent = record[fields::kState] == states::kAbsent;
  std::string name = std::to_string(g_journal.seq + 1);
  if (saved) {
    bool fail = DosFaultCheck(DosFault::kJournalCopy) != DOS_OK;
    int out = openat(g_journal.saved_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string hash;
    if (out < 0 || !FinishCopy(out, name, ReadBackendFile(b, comps, out, &hash, fail))) return DOS_EWRITE;
    record[fields::kSaved] = SavedName(name);
    record[fields::kHash] = hash;
  }
  if (touched) record[fields::kAgain] = true;
  if (!Append(std::move(record), true)) {
    if (saved) unlinkat(g_journal.saved_dir, name.c_str(), 0);
    return DOS_EWRITE;
  }
  Journal::Marks& marks = g_journal.touched[dos];
  if (saved) marks.saved = true;
  if (!touched && absent) marks.made = true;
  if (!touched) ++g_journal.changes;
  CountChange();
  return DOS_OK;
}

void JournalBackendAfter(int drive, const DosComponents& comps) {
  DriveBackend* b = BackendOfDrive(drive);
  if (g_journal.fd < 0 || !b || comps.empty()) return;
  std::string dos = FullDosPath(drive, comps);
  if (g_journal.touched.count(dos) == 0) return;
  nlohmann::json record = {{fields::kType, types::kImageAfter},
                           {fields::kDrive, std::string(1, static_cast<char>('A' + drive))}};
  record[fields::kDos] = dos;
  DescribeBackendEntry(b, comps, &record, true);
  Append(std::move(record), false);
  CountChange();
}

int JournalEntryBefore(int drive, const DosComponents& comps, bool content) {
  const Drive& d = S().drives[drive];
  if (d.backend) return JournalBackendBefore(drive, comps, content);
  if (g_journal.fd < 0 || !d.host || comps.empty()) return DOS_OK;
  std::optional<std::string> host = d.host->HostPathOf(comps);
  if (!host) return DOS_OK;
  std::string dos = FullDosPath(drive, comps);
  g_journal.hosts[dos] = *host;
  return JournalBefore(drive, *host, dos, content);
}

namespace {

// The host path an entry's state before was taken at.
std::optional<std::string> HostBefore(int drive, const DosComponents& comps) {
  auto it = g_journal.hosts.find(FullDosPath(drive, comps));
  if (it == g_journal.hosts.end()) return std::nullopt;
  std::string host = std::move(it->second);
  g_journal.hosts.erase(it);
  return host;
}

}  // namespace

void JournalEntryAfter(int drive, const DosComponents& comps) {
  if (S().drives[drive].backend) return JournalBackendAfter(drive, comps);
  if (std::optional<std::string> host = HostBefore(drive, comps)) JournalAfter(drive, *host);
}

void JournalEntryHandedOver(int drive, const DosComponents& comps) { HostBefore(drive, comps); }

void JournalEntriesAfter(int drive, const DosComponents& from, const DosComponents& to) {
  if (S().drives[drive].backend) {
    JournalBackendAfter(drive, from);
    JournalBackendAfter(drive, to);
    return;
  }
  std::optional<std::string> first = HostBefore(drive, from);
  std::optional<std::string> second = HostBefore(drive, to);
  if (first && second) JournalAfterBoth(drive, *first, false, *second);
}

}  // namespace dos

bool DosJournalOpen(const std::string& run_dir, const std::string& prefix, nlohmann::json header,
                    std::string* error) {
  DosJournalClose();
  char real[PATH_MAX];
  if (!realpath(prefix.c_str(), real)) {
    *error = "cannot find the prefix " + prefix;
    return false;
  }
  std::string saved = SavedDirOf(run_dir);
  if (mkdir(saved.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + saved + ": " + std::strerror(errno);
    return false;
  }
  int saved_fd = open(saved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = JournalOf(run_dir);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || saved_fd < 0) {
    *error = "cannot write the journal " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    if (saved_fd >= 0) close(saved_fd);
    return false;
  }
  // Held while the run goes on: no uninstall takes back a run still running.
  flock(fd, LOCK_EX | LOCK_NB);
  g_journal = Journal{};
  g_journal.fd = fd;
  g_journal.saved_dir = saved_fd;
  g_journal.run_dir = run_dir;
  g_journal.prefix = real;
  if (g_journal.prefix.size() > 1 && g_journal.prefix.back() == '/') g_journal.prefix.pop_back();
  g_journal.own_dir = g_journal.prefix + "/" + kOwnDir;
  if (const char* kill = std::getenv("INFSETUP_JOURNAL_KILL_AT")) g_journal.kill_at = std::atoi(kill);
  struct stat st {};
  g_journal.length = fstat(fd, &st) == 0 ? st.st_size : 0;
  header[fields::kType] = types::kRun;
  header[fields::kVersion] = journal::kVersion;
  if (!DosJournalAppend(std::move(header))) {
    *error = "cannot write the journal " + path + ": " + std::strerror(errno);
    DosJournalClose();
    return false;
  }
  // The run's directory entry itself reaches the disk.
  int dir = open(run_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool DosJournalAppend(nlohmann::json record) { return Append(std::move(record), true); }

void DosJournalClose() {
  WritePending();
  if (g_journal.fd >= 0) {
    fdatasync(g_journal.fd);
    close(g_journal.fd);
  }
  if (g_journal.saved_dir >= 0) close(g_journal.saved_dir);
  g_journal = Journal{};
}

bool DosJournalActive() { return g_journal.fd >= 0; }

int DosJournalChanges() { return g_journal.changes; }

int DosJournalReadBacks() { return g_journal.read_backs; }

void DosJournalKillAt(int n) { g_journal.kill_at = n; }
