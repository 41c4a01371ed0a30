// The journal of a run's changes (see dos_journal.h and docs/undo.md).
#include "platform/dos/dos_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <xxhash.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <tuple>

#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_state.h"

namespace {

constexpr char kJournalName[] = "journal.jsonl";
constexpr char kSavedDir[] = "saved";
constexpr char kOwnDir[] = ".infsetup";
constexpr size_t kCopyBuffer = 64 * 1024;
constexpr size_t kXattrNames = 4096;
constexpr size_t kXattrValue = 4096;

struct Journal {
  int fd = -1;
  int saved_dir = -1;
  std::string run_dir;
  std::string prefix;  // real path, no trailing '/'
  uint64_t seq = 0;
  int changes = 0;
  int records_of_changes = 0;
  int kill_at = 0;
  std::set<std::string> touched;  // host paths (and DOS paths of back-end drives) with a "before" record
  std::set<std::string> saved;    // host paths whose old content is kept
  std::set<std::string> made;     // host paths that were not there before the run: no old content
  // The hash of each file the run has hashed, by its identity (device,
  // inode and birth time: an inode number used again is another file) and
  // the size it had: a file dated or renamed after its bytes were written
  // is not read again. A change of its bytes through the DOS services is
  // announced first (JournalBefore with `content`), which forgets it.
  std::map<std::tuple<dev_t, ino_t, int64_t, int64_t>, std::pair<off_t, std::string>> hashes;
};
Journal g_journal;

std::string Hex(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t Nanoseconds(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The user.* extended attributes of an entry (by path, links not followed),
// values as hex.
nlohmann::json XattrsOf(const std::string& host) {
  nlohmann::json out = nlohmann::json::object();
  char names[kXattrNames];
  ssize_t n = llistxattr(host.c_str(), names, sizeof names);
  for (ssize_t at = 0; n > 0 && at < n;) {
    const char* name = names + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    if (std::strncmp(name, "user.", 5) == 0) {
      uint8_t value[kXattrValue];
      ssize_t v = lgetxattr(host.c_str(), name, value, sizeof value);
      if (v >= 0) out[name] = Hex(value, static_cast<size_t>(v));
    }
    at += static_cast<ssize_t>(len) + 1;
  }
  return out;
}

// Where a host path of a drive lies for the journal: below the prefix, or
// below the drive's own root (which the record then names).
void PlacePath(int drive, const std::string& host, nlohmann::json* record) {
  const std::string& root = dos::S().drives[drive].host_root;
  const std::string& prefix = g_journal.prefix;
  record->operator[]("drive") = std::string(1, static_cast<char>('A' + drive));
  if (host.size() > prefix.size() && host.compare(0, prefix.size(), prefix) == 0 &&
      host[prefix.size()] == '/') {
    (*record)["path"] = host.substr(prefix.size() + 1);
    return;
  }
  (*record)["root"] = root;
  (*record)["path"] = host.size() > root.size() ? host.substr(root.size() + 1) : std::string();
}

bool InOwnDirectory(const std::string& host) {
  std::string own = g_journal.prefix + "/" + kOwnDir;
  return host == own || host.compare(0, own.size() + 1, own + "/") == 0;
}

void CountChange() {
  ++g_journal.records_of_changes;
  if (g_journal.kill_at > 0 && g_journal.records_of_changes == g_journal.kill_at) raise(SIGKILL);
}

// Copies the file at host (opened without following a link) into the
// journal's saved directory as `name`, synced; its hash goes to *hash.
bool SaveCopy(const std::string& host, const std::string& name, std::string* hash) {
  int in = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  int out = openat(g_journal.saved_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  ContentHash sha;
  std::vector<uint8_t> buf(kCopyBuffer);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha.Update(buf.data(), static_cast<size_t>(n));
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (fsync(out) != 0) ok = false;
  close(out);
  close(in);
  *hash = sha.HexDigest();
  return ok;
}

using HashKey = std::tuple<dev_t, ino_t, int64_t, int64_t>;

// A file's identity for the hashes kept: none where the file system does
// not tell a file's birth time.
std::optional<HashKey> HashKeyOf(const std::string& host, const struct stat& st) {
  struct statx sx {};
  if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &sx) != 0 ||
      !(sx.stx_mask & STATX_BTIME) || sx.stx_ino != st.st_ino)
    return std::nullopt;
  return HashKey{st.st_dev, st.st_ino, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
}

// The state of a host entry, as a record's fields.
void DescribeEntry(const std::string& host, nlohmann::json* record, bool with_hash) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) {
    (*record)["state"] = "absent";
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    (*record)["state"] = "dir";
  } else if (S_ISREG(st.st_mode)) {
    (*record)["state"] = "file";
    (*record)["size"] = static_cast<uint64_t>(st.st_size);
    if (with_hash) {
      std::optional<HashKey> key = HashKeyOf(host, st);
      auto known = key ? g_journal.hashes.find(*key) : g_journal.hashes.end();
      if (known != g_journal.hashes.end() && known->second.first == st.st_size) {
        (*record)["hash"] = known->second.second;
      } else {
        int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::optional<std::string> hash = fd >= 0 ? DosJournalHashFd(fd) : std::nullopt;
        if (fd >= 0) close(fd);
        if (hash) {
          (*record)["hash"] = *hash;
          if (key) g_journal.hashes[*key] = {st.st_size, *hash};
        }
      }
    }
  } else {
    (*record)["state"] = S_ISLNK(st.st_mode) ? "link" : "other";
    return;
  }
  (*record)["mode"] = static_cast<unsigned>(st.st_mode & 07777);
  (*record)["mtime_ns"] = Nanoseconds(st.st_mtim);
  (*record)["xattrs"] = XattrsOf(host);
}

void Before(int drive, const std::string& host, const std::string& dos, bool content, bool is_parent);

// Appends one record in one write; `sync` waits until it is on the disk.
// A state before a change is synced before the change is made (with the
// records written ahead of it); a state after one need not be: an entry
// without it is taken as the run's own when it is undone.
void Append(nlohmann::json record, bool sync) {
  if (g_journal.fd < 0) return;
  record["seq"] = ++g_journal.seq;
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  WriteAll(g_journal.fd, line.data(), line.size());
  if (sync) fdatasync(g_journal.fd);
}

// The directory that holds host is touched first: its date changes with
// its entries.
void BeforeParent(int drive, const std::string& host) {
  const std::string& root = dos::S().drives[drive].host_root;
  if (host.size() <= root.size()) return;
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash < root.size()) return;
  Before(drive, host.substr(0, slash), "", false, true);
}

void Before(int drive, const std::string& host, const std::string& dos, bool content, bool is_parent) {
  if (g_journal.fd < 0 || InOwnDirectory(host)) return;
  bool touched = g_journal.touched.count(host) != 0;
  if (touched && (!content || g_journal.saved.count(host) != 0 || g_journal.made.count(host) != 0)) return;
  if (!touched) BeforeParent(drive, host);
  nlohmann::json record = {{"type", "before"}};
  PlacePath(drive, host, &record);
  if (!dos.empty()) record["dos"] = dos;
  if (is_parent) record["parent"] = true;
  DescribeEntry(host, &record, !content);
  if (content && record["state"] == "file") {
    std::string name = std::to_string(g_journal.seq + 1);
    std::string hash;
    if (SaveCopy(host, name, &hash)) {
      record["saved"] = std::string(kSavedDir) + "/" + name;
      record["hash"] = hash;
    } else {
      record["saved_error"] = std::strerror(errno);
    }
    g_journal.saved.insert(host);
  }
  if (!touched && record["state"] == "absent") g_journal.made.insert(host);
  if (touched) record["again"] = true;  // a later change of content: only its saved copy counts
  g_journal.touched.insert(host);
  if (!is_parent && !touched) ++g_journal.changes;
  // A state that the change will take away (an entry that is there) is on
  // the disk before the change is made, the directory's record with it. An
  // entry that is not there yet loses nothing: a power cut that took its
  // record leaves the new entry for uninstall to skip, and a killed run
  // loses no record written. (The journal is synced once more at its end.)
  bool sync = !is_parent && record["state"] != "absent";
  Append(std::move(record), sync);
  CountChange();
}

}  // namespace

namespace dos {

void JournalBefore(int drive, const std::string& host, const std::string& dos_path, bool content) {
  if (g_journal.fd < 0 || drive < 0 || drive >= kDriveCount || S().drives[drive].backend) return;
  if (content) {
    struct stat st {};
    std::optional<HashKey> key;
    if (lstat(host.c_str(), &st) == 0 && (key = HashKeyOf(host, st))) g_journal.hashes.erase(*key);
  }
  Before(drive, host, dos_path, content, false);
}

void JournalAfter(int drive, const std::string& host) {
  if (g_journal.fd < 0 || drive < 0 || drive >= kDriveCount || S().drives[drive].backend) return;
  if (g_journal.touched.count(host) == 0) return;
  nlohmann::json record = {{"type", "after"}};
  PlacePath(drive, host, &record);
  DescribeEntry(host, &record, true);
  Append(std::move(record), false);
  CountChange();
}

namespace {

// Reads a file of a back-end through, hashing it and, when `out` >= 0,
// copying it there (synced).
bool ReadBackendFile(DriveBackend* b, const DosComponents& comps, int out, std::string* hash) {
  std::unique_ptr<DriveFile> file;
  if (b->Open(comps, DOS_OPEN_READ, &file) != DOS_OK) return false;
  ContentHash sha;
  std::vector<uint8_t> buf(kCopyBuffer);
  uint64_t at = 0;
  bool ok = true;
  for (;;) {
    uint32_t got = 0;
    if (file->ReadAt(at, buf.data(), static_cast<uint32_t>(buf.size()), &got) != DOS_OK) {
      ok = false;
      break;
    }
    if (got == 0) break;
    sha.Update(buf.data(), got);
    if (out >= 0 && !WriteAll(out, buf.data(), got)) {
      ok = false;
      break;
    }
    at += got;
  }
  file->Close();
  if (out >= 0 && fsync(out) != 0) ok = false;
  *hash = sha.HexDigest();
  return ok;
}

// The state of an entry of a back-end, as a record's fields.
void DescribeBackendEntry(DriveBackend* b, const DosComponents& comps, nlohmann::json* record,
                          bool with_hash) {
  DriveEntry e;
  if (b->Lookup(comps, &e) != DOS_OK) {
    (*record)["state"] = "absent";
    return;
  }
  (*record)["state"] = e.is_dir() ? "dir" : "file";
  (*record)["attrib"] = e.attrib;
  (*record)["date"] = e.date;
  (*record)["time"] = e.time;
  if (e.is_dir()) return;
  (*record)["size"] = e.size;
  std::string hash;
  if (with_hash && ReadBackendFile(b, comps, -1, &hash)) (*record)["hash"] = hash;
}

}  // namespace

void JournalBackendBefore(int drive, const DosComponents& comps, bool content) {
  DriveBackend* b = BackendOfDrive(drive);
  if (g_journal.fd < 0 || !b || comps.empty()) return;
  std::string dos = FullDosPath(drive, comps);
  bool touched = g_journal.touched.count(dos) != 0;
  if (touched && (!content || g_journal.saved.count(dos) != 0 || g_journal.made.count(dos) != 0)) return;
  nlohmann::json record = {{"type", "image_before"},
                           {"drive", std::string(1, static_cast<char>('A' + drive))}};
  record["dos"] = dos;
  DescribeBackendEntry(b, comps, &record, !content);
  if (content && record["state"] == "file") {
    std::string name = std::to_string(g_journal.seq + 1);
    int out = openat(g_journal.saved_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string hash;
    if (out >= 0 && ReadBackendFile(b, comps, out, &hash)) {
      record["saved"] = std::string(kSavedDir) + "/" + name;
      record["hash"] = hash;
    } else {
      record["saved_error"] = out < 0 ? std::strerror(errno) : "cannot read it";
    }
    if (out >= 0) close(out);
    g_journal.saved.insert(dos);
  }
  if (!touched && record["state"] == "absent") g_journal.made.insert(dos);
  if (touched) record["again"] = true;
  g_journal.touched.insert(dos);
  if (!touched) ++g_journal.changes;
  Append(std::move(record), true);
  CountChange();
}

void JournalBackendAfter(int drive, const DosComponents& comps) {
  DriveBackend* b = BackendOfDrive(drive);
  if (g_journal.fd < 0 || !b || comps.empty()) return;
  std::string dos = FullDosPath(drive, comps);
  if (g_journal.touched.count(dos) == 0) return;
  nlohmann::json record = {{"type", "image_after"},
                           {"drive", std::string(1, static_cast<char>('A' + drive))}};
  record["dos"] = dos;
  DescribeBackendEntry(b, comps, &record, true);
  Append(std::move(record), false);
  CountChange();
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
  std::string saved = run_dir + "/" + kSavedDir;
  if (mkdir(saved.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + saved + ": " + std::strerror(errno);
    return false;
  }
  int saved_fd = open(saved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = run_dir + "/" + kJournalName;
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
  if (const char* kill = std::getenv("INFSETUP_JOURNAL_KILL_AT")) g_journal.kill_at = std::atoi(kill);
  header["type"] = "run";
  header["version"] = 1;
  DosJournalAppend(std::move(header));
  // The run's directory entry itself reaches the disk.
  int dir = open(run_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void DosJournalAppend(nlohmann::json record) { Append(std::move(record), true); }

void DosJournalMadeByHost(const std::string& host) {
  const std::string& prefix = g_journal.prefix;
  if (g_journal.fd < 0 || host.size() <= prefix.size() + 1 ||
      host.compare(0, prefix.size() + 1, prefix + "/") != 0 || InOwnDirectory(host) ||
      g_journal.touched.count(host))
    return;
  nlohmann::json before = {
      {"type", "before"}, {"drive", "C"}, {"path", host.substr(prefix.size() + 1)}, {"state", "absent"}};
  g_journal.touched.insert(host);
  g_journal.made.insert(host);
  ++g_journal.changes;
  Append(before, true);
  CountChange();
  nlohmann::json after = {{"type", "after"}, {"drive", "C"}, {"path", host.substr(prefix.size() + 1)}};
  DescribeEntry(host, &after, true);
  Append(std::move(after), false);
  CountChange();
}

void DosJournalClose() {
  if (g_journal.fd >= 0) {
    fdatasync(g_journal.fd);
    close(g_journal.fd);
  }
  if (g_journal.saved_dir >= 0) close(g_journal.saved_dir);
  g_journal = Journal{};
}

bool DosJournalActive() { return g_journal.fd >= 0; }

int DosJournalChanges() { return g_journal.changes; }

void DosJournalKillAt(int n) { g_journal.kill_at = n; }

namespace {

// The host path of a DOS path's directory and the DOS path in full.
bool HostOfDos(const char* dos_path, dos::Resolved* r) {
  if (!dos_path || dos::BackendFor(dos_path)) return false;
  return dos::ParseAndResolve(dos_path, r) == DOS_OK;
}

}  // namespace

void DosJournalWillWriteBeside(const char* dos_path, const std::string& temp_name) {
  dos::Resolved r;
  if (g_journal.fd < 0 || !HostOfDos(dos_path, &r)) return;
  dos::JournalBefore(r.drive, r.host, dos::FullDosPath(r.drive, r.comps), true);
  std::string dir = r.host.substr(0, r.host.rfind('/'));
  dos::JournalBefore(r.drive, dir + "/" + temp_name, "", false);
}

void DosJournalWroteBeside(const char* dos_path, const std::string& temp_name) {
  dos::Resolved r;
  if (g_journal.fd < 0 || !HostOfDos(dos_path, &r)) return;
  std::string dir = r.host.substr(0, r.host.rfind('/'));
  dos::JournalAfter(r.drive, dir + "/" + temp_name);
  dos::JournalAfter(r.drive, r.host);
}

// --- Reading -------------------------------------------------------------------------

JournalRead DosJournalRead(const std::string& journal_path) {
  JournalRead out;
  int fd = open(journal_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.missing = true;
    return out;
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) out.running = true;
  std::string data;
  char buf[kCopyBuffer];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t at = 0;
  int line = 0;
  while (at < data.size()) {
    ++line;
    size_t end = data.find('\n', at);
    bool last = end == std::string::npos;
    std::string text = data.substr(at, last ? std::string::npos : end - at);
    at = last ? data.size() : end + 1;
    nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    bool good = !record.is_discarded() && record.is_object();
    if (last) {
      // A line without its line feed was being written when the run ended.
      out.cut = true;
      break;
    }
    if (!good) {
      if (at >= data.size()) {
        out.cut = true;
      } else {
        out.damaged_line = line;
      }
      break;
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

bool DosJournalPathSafe(const std::string& path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.back() == '/') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return false;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (first && part == kOwnDir) return false;
    first = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool DosJournalSavedNameSafe(const std::string& name) {
  std::string head = std::string(kSavedDir) + "/";
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  if (name.size() - head.size() > 12) return false;
  for (size_t i = head.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// --- Content hashes -----------------------------------------------------------------

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  XXH3_128bits_reset(state_);
}

ContentHash::~ContentHash() { XXH3_freeState(state_); }

void ContentHash::Update(const void* data, size_t size) { XXH3_128bits_update(state_, data, size); }

std::string ContentHash::HexDigest() {
  XXH128_canonical_t out;
  XXH128_canonicalFromHash(&out, XXH3_128bits_digest(state_));
  return Hex(out.digest, sizeof out.digest);
}

std::optional<std::string> DosJournalHashFd(int fd) {
  ContentHash sha;
  std::vector<uint8_t> buf(kCopyBuffer);
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    sha.Update(buf.data(), static_cast<size_t>(n));
    at += n;
  }
  return sha.HexDigest();
}
