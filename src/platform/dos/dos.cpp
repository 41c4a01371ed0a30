// Drives over host directories: path resolution with containment, find
// first/next, attributes, dates, free space and file handles.
#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/transcript/transcript.h"

namespace {

constexpr int kDriveCount = 26;
constexpr int kFirstHandle = 5;  // 0-4 are DOS's standard devices
constexpr int kMaxHandles = 64;
constexpr int kMaxSearches = 128;
constexpr uint32_t kBytesPerSector = 512;
constexpr uint32_t kMaxSectorsPerCluster = 32;
constexpr uint32_t kMaxClusters = 65535;
constexpr uint8_t kSearchMagic0 = 'F';
constexpr uint8_t kSearchMagic1 = 'S';
constexpr int kMinYear = 1980;
constexpr int kMaxYear = 1980 + 127;
constexpr char kAttribXattr[] = "user.dos.attrib";
constexpr char kDateXattr[] = "user.dos.datetime";
constexpr uint8_t kKeptBits = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
constexpr uint8_t kDirKeptBits = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
constexpr size_t kMaxCachedDirs = 64;
constexpr size_t kXattrListBuffer = 1024;
constexpr size_t kNameEventBuffer = 16384;
constexpr uint32_t kNameEventMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// An unwatched directory's names are reused only when its mtime was this
// many seconds old when they were read (coarser file system clocks could
// hide a later change otherwise).
constexpr int kUnwatchedSettleSeconds = 2;

struct Drive {
  bool mapped = false;
  std::string host_root;  // real path, no trailing '/'
  std::optional<uint64_t> capacity;
  std::optional<uint64_t> used;  // bytes under host_root, while known
  std::vector<std::string> cwd;  // DOS components of the current directory
};

struct OpenHandle {
  bool used = false;
  int fd = -1;
  int mode = DOS_OPEN_READ;
  std::string dos_path;
  std::string host_path;
  int drive = 0;
  bool wrote = false;
  uint64_t bytes_written = 0;
  int write_error = DOS_OK;
  bool date_set = false;
  bool wrote_after_date = false;
  uint16_t date = 0;
  uint16_t time = 0;
  bool make_readonly = false;  // created with the read-only attribute
  bool archived = false;       // its kept attribute is known to hold the archive bit
  bool date_recorded = true;   // it may hold a kept date
  dev_t dev = 0;
  ino_t ino = 0;
};

struct Search {
  bool used = false;
  uint32_t serial = 0;
  std::vector<DosFindData> entries;
  size_t next = 0;
};

// What the host file system cannot hold, kept by file identity when it
// refuses extended attributes.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// A date as set, with the host time it was stored as: while the host time
// is unchanged, the date reads back exactly as set.
struct DateRecord {
  uint16_t date = 0;
  uint16_t time = 0;
  int64_t sec = 0;
  int64_t nsec = 0;
};

struct KeptInfo {
  std::optional<uint8_t> attrib;
  std::optional<DateRecord> date;
};

// The DOS names of one host directory: DOS name -> its host names in host
// order.
struct DirNames {
  dev_t dev = 0;
  ino_t ino = 0;
  int watch = -1;  // inotify watch, or -1
  struct timespec mtime {};
  bool settled = false;
  std::map<std::string, std::vector<std::string>> names;
  uint64_t last_use = 0;
};

struct NameCache {
  bool use_watches = true;
  bool tried = false;
  int fd = -1;                           // inotify instance, or -1
  std::map<std::string, DirNames> dirs;  // by host path
  std::map<int, std::string> by_watch;
  uint64_t clock = 0;
};

struct DosState {
  Drive drives[kDriveCount];
  int current = 2;  // 0 = A
  OpenHandle handles[kMaxHandles];
  Search searches[kMaxSearches];
  uint32_t next_serial = 1;
  std::map<FileId, KeptInfo> kept;
  std::string zone = "UTC";
  int code_page = 437;
  NameCache names;
};

DosState& S() {
  static DosState state;
  return state;
}

// --- Paths ---------------------------------------------------------------------

struct Parsed {
  int drive = 0;                   // 0 = A
  std::vector<std::string> comps;  // normalized DOS components
  bool trailing_sep = false;
  bool names_drive = false;
  bool has_wildcards = false;
};

bool IsSep(char c) { return c == '\\' || c == '/'; }

int ParsePath(const char* path, bool allow_wild, Parsed* out) {
  DosState& s = S();
  if (!path) return DOS_ENOPATH;
  size_t len = std::strlen(path);
  if (len == 0 || len >= static_cast<size_t>(DOS_MAX_PATH)) return DOS_ENOPATH;
  const char* rest = path;
  out->drive = s.current;
  if (len >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return DOS_EINVALDRIVE;
    out->drive = letter - 'A';
    out->names_drive = true;
    rest = path + 2;
  }
  const Drive& d = s.drives[out->drive];
  if (!d.mapped) return DOS_EINVALDRIVE;
  if (IsSep(rest[0])) {
    out->comps.clear();
  } else {
    out->comps = d.cwd;
  }
  std::string r(rest);
  out->trailing_sep = !r.empty() && IsSep(r.back()) && r.find_first_not_of("\\/") != std::string::npos;
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : r) {
    if (IsSep(c)) {
      if (!cur.empty()) pieces.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    bool last = i + 1 == pieces.size();
    if (p == ".") continue;
    if (p == "..") {
      if (!out->comps.empty()) out->comps.pop_back();
      continue;
    }
    std::optional<std::string> n = dosnames::NormalizeComponent(p, allow_wild && last);
    if (!n) return last ? DOS_ENOENT : DOS_ENOPATH;
    if (n->find_first_of("*?") != std::string::npos) out->has_wildcards = true;
    out->comps.push_back(*n);
  }
  return DOS_OK;
}

std::string FullDosPath(int drive, const std::vector<std::string>& comps) {
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ":\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i) out += '\\';
    out += comps[i];
  }
  return out;
}

bool InsideRoot(const std::string& root, const std::string& real) {
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
}

// Whether the symbolic link host_path (an entry of a directory inside the
// drive) leads to a place inside the drive's root.
bool LinkContained(const std::string& root, const std::string& host_path) {
  char buf[PATH_MAX];
  if (!realpath(host_path.c_str(), buf)) return false;
  return InsideRoot(root, buf);
}

// --- Names of host directories -----------------------------------------------------
//
// A host file is looked up first under its exact spelling: the DOS name in
// capitals is the first of its case variants in host order, so when it
// exists no directory needs reading. Otherwise the directory's names come
// from a cache of DOS name -> host names. A cached directory is watched
// through inotify, so that every change to it (ours or the host's) reaches
// the cache before the next lookup; where no watch can be set, the names
// are reused only while the directory's mtime is unchanged and old enough
// to show any later change.

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void ForgetDirNames(NameCache& c, std::map<std::string, DirNames>::iterator it) {
  if (it->second.watch >= 0) {
    c.by_watch.erase(it->second.watch);
    inotify_rm_watch(c.fd, it->second.watch);
  }
  c.dirs.erase(it);
}

void AddHostName(DirNames& dir, const std::string& host_name) {
  std::optional<std::string> dos_name = dosnames::HostToDos(host_name);
  if (!dos_name) return;
  std::vector<std::string>& hosts = dir.names[*dos_name];
  auto at = std::lower_bound(hosts.begin(), hosts.end(), host_name);
  if (at == hosts.end() || *at != host_name) hosts.insert(at, host_name);
}

void RemoveHostName(DirNames& dir, const std::string& host_name) {
  std::optional<std::string> dos_name = dosnames::HostToDos(host_name);
  if (!dos_name) return;
  auto it = dir.names.find(*dos_name);
  if (it == dir.names.end()) return;
  std::vector<std::string>& hosts = it->second;
  auto at = std::lower_bound(hosts.begin(), hosts.end(), host_name);
  if (at != hosts.end() && *at == host_name) hosts.erase(at);
  if (hosts.empty()) dir.names.erase(it);
}

// Applies every change the watches have seen to the cached names.
void DrainNameEvents(NameCache& c) {
  if (c.fd < 0) return;
  alignas(struct inotify_event) char buf[kNameEventBuffer];
  for (;;) {
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        // Changes were lost: every directory is read again.
        while (!c.dirs.empty()) ForgetDirNames(c, c.dirs.begin());
        continue;
      }
      auto w = c.by_watch.find(e->wd);
      if (w == c.by_watch.end()) continue;
      auto it = c.dirs.find(w->second);
      if (it == c.dirs.end()) continue;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        ForgetDirNames(c, it);
        continue;
      }
      if (e->len == 0) continue;
      std::string name(e->name, strnlen(e->name, e->len));
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) AddHostName(it->second, name);
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveHostName(it->second, name);
    }
    // A read that left room for the largest event found the queue empty.
    if (n + static_cast<ssize_t>(sizeof(struct inotify_event) + NAME_MAX + 1) <=
        static_cast<ssize_t>(sizeof buf)) {
      return;
    }
  }
}

bool FillDirNames(DirNames& dir, const std::string& host_dir) {
  DIR* d = opendir(host_dir.c_str());
  if (!d) return false;
  dir.names.clear();
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    AddHostName(dir, e->d_name);
  }
  closedir(d);
  return true;
}

// The names of the host directory host_dir, whose stat is dir_st; nullptr
// when it cannot be read.
const DirNames* NamesOf(const std::string& host_dir, const struct stat& dir_st) {
  NameCache& c = S().names;
  if (!c.tried) {
    c.tried = true;
    if (c.use_watches) c.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  DrainNameEvents(c);
  ++c.clock;
  auto it = c.dirs.find(host_dir);
  if (it != c.dirs.end()) {
    DirNames& dir = it->second;
    bool same = dir.dev == dir_st.st_dev && dir.ino == dir_st.st_ino;
    if (same && (dir.watch >= 0 || (dir.settled && SameTime(dir.mtime, dir_st.st_mtim)))) {
      dir.last_use = c.clock;
      return &dir;
    }
    ForgetDirNames(c, it);
  }
  if (c.dirs.size() >= kMaxCachedDirs) {
    auto oldest = c.dirs.begin();
    for (auto i = c.dirs.begin(); i != c.dirs.end(); ++i) {
      if (i->second.last_use < oldest->second.last_use) oldest = i;
    }
    ForgetDirNames(c, oldest);
  }
  DirNames& dir = c.dirs[host_dir];
  dir.dev = dir_st.st_dev;
  dir.ino = dir_st.st_ino;
  dir.mtime = dir_st.st_mtim;
  dir.last_use = c.clock;
  // The watch comes before the reading, so no change falls between them.
  if (c.fd >= 0) {
    int wd = inotify_add_watch(c.fd, host_dir.c_str(), kNameEventMask);
    if (wd >= 0) {
      auto other = c.by_watch.find(wd);
      if (other != c.by_watch.end() && other->second != host_dir) {
        // The same directory under another path: that entry gives way.
        auto old = c.dirs.find(other->second);
        if (old != c.dirs.end()) {
          old->second.watch = -1;
          c.dirs.erase(old);
        }
      }
      dir.watch = wd;
      c.by_watch[wd] = host_dir;
    }
  }
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  dir.settled = now.tv_sec - dir.mtime.tv_sec > kUnwatchedSettleSeconds;
  if (!FillDirNames(dir, host_dir)) {
    ForgetDirNames(c, c.dirs.find(host_dir));
    return nullptr;
  }
  return &dir;
}

// The host name in host_dir (whose stat is dir_st) whose DOS name is
// dos_name, the first in host order; *st is its lstat.
std::optional<std::string> FindHostEntry(const std::string& host_dir, const struct stat& dir_st,
                                         const std::string& dos_name, struct stat* st) {
  std::string exact = dosnames::DosToHost(dos_name);
  if (lstat((host_dir + "/" + exact).c_str(), st) == 0) return exact;
  const DirNames* dir = NamesOf(host_dir, dir_st);
  if (!dir) return std::nullopt;
  auto it = dir->names.find(dos_name);
  if (it == dir->names.end()) return std::nullopt;
  for (const std::string& host_name : it->second) {
    if (lstat((host_dir + "/" + host_name).c_str(), st) == 0) return host_name;
  }
  return std::nullopt;
}

struct Resolved {
  int drive = 0;
  std::vector<std::string> comps;
  std::string host;  // host path of the named entry (existing or to be made)
  bool exists = false;
  struct stat st {};
  bool is_root() const { return comps.empty(); }
  bool is_dir() const { return exists && S_ISDIR(st.st_mode); }
};

// Maps every component onto the host. Directories on the way must exist
// (DOS_ENOPATH otherwise); the last component may be missing. Only symbolic
// links need resolving for containment: every other entry is inside the
// directory that holds it.
int Resolve(const Parsed& p, Resolved* r) {
  const Drive& d = S().drives[p.drive];
  r->drive = p.drive;
  r->comps = p.comps;
  r->host = d.host_root;
  r->exists = false;
  struct stat dir_st;
  bool root_exists = stat(r->host.c_str(), &dir_st) == 0;
  if (p.comps.empty()) {
    r->exists = root_exists;
    if (root_exists) r->st = dir_st;
    return DOS_OK;
  }
  for (size_t i = 0; i < p.comps.size(); ++i) {
    bool last = i + 1 == p.comps.size();
    struct stat st;
    std::optional<std::string> host_name;
    if (root_exists) host_name = FindHostEntry(r->host, dir_st, p.comps[i], &st);
    if (!host_name) {
      if (!last) return DOS_ENOPATH;
      r->host += "/" + dosnames::DosToHost(p.comps[i]);
      return DOS_OK;
    }
    std::string next = r->host + "/" + *host_name;
    if (S_ISLNK(st.st_mode)) {
      if (!LinkContained(d.host_root, next) || stat(next.c_str(), &st) != 0)
        return last ? DOS_EACCES : DOS_ENOPATH;
    }
    if (!last && !S_ISDIR(st.st_mode)) return DOS_ENOPATH;
    r->host = next;
    dir_st = st;
    if (last) {
      r->exists = true;
      r->st = st;
    }
  }
  return DOS_OK;
}

int ParseAndResolve(const char* path, Resolved* r, Parsed* parsed_out = nullptr) {
  Parsed p;
  int rc = ParsePath(path, false, &p);
  if (rc != DOS_OK) return rc;
  if (parsed_out) *parsed_out = p;
  return Resolve(p, r);
}

// --- Kept attributes and dates ------------------------------------------------

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// Extended attributes of a file by its open descriptor when there is one
// (fd >= 0), else by its host path.
ssize_t GetXattr(const std::string& host, int fd, const char* name, void* buf, size_t size) {
  return fd >= 0 ? fgetxattr(fd, name, buf, size) : getxattr(host.c_str(), name, buf, size);
}

int SetXattr(const std::string& host, int fd, const char* name, const void* buf, size_t size) {
  return fd >= 0 ? fsetxattr(fd, name, buf, size, 0) : setxattr(host.c_str(), name, buf, size, 0);
}

// Which of the kept extended attributes a file may hold, from one listing
// (a file holding neither costs one call instead of two).
struct KeptXattrs {
  bool attrib = true;
  bool date = true;
};

KeptXattrs ListKeptXattrs(const std::string& host) {
  char buf[kXattrListBuffer];
  ssize_t n = listxattr(host.c_str(), buf, sizeof buf);
  KeptXattrs k;
  if (n < 0) {
    if (errno == ERANGE) return k;  // a long list: read each
    k.attrib = k.date = false;
    return k;
  }
  k.attrib = k.date = false;
  for (ssize_t at = 0; at < n;) {
    const char* name = buf + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    if (std::strcmp(name, kAttribXattr) == 0) k.attrib = true;
    if (std::strcmp(name, kDateXattr) == 0) k.date = true;
    at += static_cast<ssize_t>(len) + 1;
  }
  return k;
}

std::optional<uint8_t> LoadAttrib(const std::string& host, const struct stat& st, int fd = -1,
                                  bool may_hold = true) {
  auto it = S().kept.find(IdOf(st));
  if (it != S().kept.end() && it->second.attrib) return it->second.attrib;
  uint8_t v = 0;
  if (may_hold && GetXattr(host, fd, kAttribXattr, &v, 1) == 1) return v;
  return std::nullopt;
}

void StoreAttrib(const std::string& host, const struct stat& st, uint8_t bits, int fd = -1) {
  if (SetXattr(host, fd, kAttribXattr, &bits, 1) == 0) {
    auto it = S().kept.find(IdOf(st));
    if (it != S().kept.end()) it->second.attrib.reset();
    return;
  }
  S().kept[IdOf(st)].attrib = bits;
}

std::optional<DateRecord> LoadDate(const std::string& host, const struct stat& st, int fd = -1,
                                   bool may_hold = true) {
  auto it = S().kept.find(IdOf(st));
  if (it != S().kept.end() && it->second.date) return it->second.date;
  uint8_t buf[20];
  if (!may_hold || GetXattr(host, fd, kDateXattr, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) {
    return std::nullopt;
  }
  DateRecord r;
  std::memcpy(&r.date, buf, 2);
  std::memcpy(&r.time, buf + 2, 2);
  std::memcpy(&r.sec, buf + 4, 8);
  std::memcpy(&r.nsec, buf + 12, 8);
  return r;
}

void StoreDate(const std::string& host, const struct stat& st, const DateRecord& r, int fd = -1) {
  uint8_t buf[20];
  std::memcpy(buf, &r.date, 2);
  std::memcpy(buf + 2, &r.time, 2);
  std::memcpy(buf + 4, &r.sec, 8);
  std::memcpy(buf + 12, &r.nsec, 8);
  if (SetXattr(host, fd, kDateXattr, buf, sizeof buf) == 0) {
    auto it = S().kept.find(IdOf(st));
    if (it != S().kept.end()) it->second.date.reset();
    return;
  }
  S().kept[IdOf(st)].date = r;
}

void ForgetKept(const struct stat& st) { S().kept.erase(IdOf(st)); }

uint8_t AttributesOf(const std::string& host, const struct stat& st, bool may_hold = true) {
  std::optional<uint8_t> kept = LoadAttrib(host, st, -1, may_hold);
  if (S_ISDIR(st.st_mode)) return DOS_ATTR_DIRECTORY | (kept.value_or(0) & kDirKeptBits);
  uint8_t a = kept.value_or(DOS_ATTR_ARCHIVE) & kKeptBits;
  if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READONLY;
  return a;
}

// Sets the archive bit of an open file; nothing is written when it is set.
void MarkArchive(const std::string& host, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  uint8_t bits = LoadAttrib(host, st, fd).value_or(DOS_ATTR_ARCHIVE);
  if (bits & DOS_ATTR_ARCHIVE) return;
  StoreAttrib(host, st, static_cast<uint8_t>((bits & kKeptBits) | DOS_ATTR_ARCHIVE), fd);
}

// Converts between broken-down time in the machine's zone and host time.
bool ZoneIsUtc() {
  const std::string& z = S().zone;
  return z.empty() || z == "UTC" || z == "GMT" || z == "UTC0" || z == "Z";
}

class ZoneScope {
 public:
  ZoneScope() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", S().zone.c_str(), 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

time_t ToHostTime(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = kMinYear + (date >> 9) - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  if (ZoneIsUtc()) return timegm(&tm);
  ZoneScope zone;
  return mktime(&tm);
}

void FromHostTime(time_t t, uint16_t* date, uint16_t* time) {
  struct tm tm {};
  if (ZoneIsUtc()) {
    gmtime_r(&t, &tm);
  } else {
    ZoneScope zone;
    localtime_r(&t, &tm);
  }
  int year = tm.tm_year + 1900;
  if (year < kMinYear) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (year > kMaxYear) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = static_cast<uint16_t>(((year - kMinYear) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void DateOf(const std::string& host, const struct stat& st, uint16_t* date, uint16_t* time, int fd = -1,
            bool may_hold = true) {
  std::optional<DateRecord> r = LoadDate(host, st, fd, may_hold);
  if (r && r->sec == st.st_mtim.tv_sec && r->nsec == st.st_mtim.tv_nsec) {
    *date = r->date;
    *time = r->time;
    return;
  }
  FromHostTime(st.st_mtim.tv_sec, date, time);
}

// Sets the host time of a file (by fd when fd >= 0) and keeps the date as
// given. `*recorded` says whether the file may hold a kept date: when it
// holds none and the host time reads back as exactly this date, none is
// needed.
int ApplyDate(const std::string& host, uint16_t date, uint16_t time, int fd = -1, bool* recorded = nullptr) {
  struct timespec ts[2];
  ts[0].tv_sec = ToHostTime(date, time);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  int set = fd >= 0 ? futimens(fd, ts) : utimensat(AT_FDCWD, host.c_str(), ts, 0);
  if (set != 0) return DOS_EACCES;
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(host.c_str(), &st)) != 0) return DOS_EACCES;
  if (recorded && !*recorded && st.st_mtim.tv_sec == ts[0].tv_sec && st.st_mtim.tv_nsec == 0) {
    uint16_t d = 0, t = 0;
    FromHostTime(st.st_mtim.tv_sec, &d, &t);
    if (d == date && t == time) return DOS_OK;
  }
  StoreDate(host, st, DateRecord{date, time, st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, fd);
  if (recorded) *recorded = true;
  return DOS_OK;
}

// --- Free space -----------------------------------------------------------------

uint64_t BytesUnder(const std::string& dir) {
  uint64_t total = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string p = dir + "/" + name;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += BytesUnder(p);
    } else if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    }
  }
  closedir(d);
  return total;
}

// --- Events -----------------------------------------------------------------------

void FileEvent(const char* op, const std::string& path, int result) {
  TranscriptEvent({{"event", "file"}, {"op", op}, {"path", path}, {"result", result}});
}

std::string EventPath(const char* raw, const Parsed& p, int parse_rc) {
  if (parse_rc == DOS_OK) return FullDosPath(p.drive, p.comps);
  return raw ? raw : "";
}

OpenHandle* HandleOf(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kMaxHandles || !S().handles[i].used) return nullptr;
  return &S().handles[i];
}

// After a change by path to the kept attribute or date of a file: its open
// handles know no longer what it holds.
void ForgetHandleKnowledge(const struct stat& st) {
  for (OpenHandle& h : S().handles) {
    if (!h.used || h.dev != st.st_dev || h.ino != st.st_ino) continue;
    h.archived = false;
    h.date_recorded = true;
  }
}

int NewHandle(int fd, int mode, const Resolved& r, const struct stat& st, int* handle) {
  for (int i = 0; i < kMaxHandles; ++i) {
    OpenHandle& h = S().handles[i];
    if (h.used) continue;
    h = OpenHandle{};
    h.used = true;
    h.fd = fd;
    h.mode = mode;
    h.dos_path = FullDosPath(r.drive, r.comps);
    h.host_path = r.host;
    h.drive = r.drive;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    *handle = i + kFirstHandle;
    return DOS_OK;
  }
  close(fd);
  return DOS_EMFILE;
}

Search* SearchOf(const DosFindData* data) {
  if (data->reserved[0] != kSearchMagic0 || data->reserved[1] != kSearchMagic1) return nullptr;
  uint16_t slot;
  uint32_t serial;
  std::memcpy(&slot, data->reserved + 2, 2);
  std::memcpy(&serial, data->reserved + 4, 4);
  if (slot >= kMaxSearches) return nullptr;
  Search& s = S().searches[slot];
  if (!s.used || s.serial != serial) return nullptr;
  return &s;
}

void FillRecord(DosFindData* data, const DosFindData& entry) {
  data->attrib = entry.attrib;
  data->wr_time = entry.wr_time;
  data->wr_date = entry.wr_date;
  data->size = entry.size;
  std::memset(data->name, 0, sizeof data->name);
  std::memcpy(data->name, entry.name, sizeof data->name - 1);
}

DosFindData MakeEntry(const std::string& name, uint8_t attrib, uint16_t date, uint16_t time, uint32_t size) {
  DosFindData e;
  e.attrib = attrib;
  e.wr_date = date;
  e.wr_time = time;
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
  return e;
}

bool MaskAdmits(uint8_t attrib, uint8_t mask) {
  uint8_t special = attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
  return (special & ~mask) == 0;
}

std::string VolumeLabel(int drive) { return std::string("DRIVE_") + static_cast<char>('A' + drive); }

}  // namespace

// --- Drive mapping ------------------------------------------------------------------

int DosMapDrive(char letter, const std::string& host_dir, std::optional<uint64_t> capacity) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return DOS_EINVALDRIVE;
  Drive& d = S().drives[letter - 'A'];
  if (host_dir.empty()) {
    if (!d.mapped) return DOS_EINVALDRIVE;
    d.capacity = capacity;
    return DOS_OK;
  }
  char buf[PATH_MAX];
  struct stat st;
  if (!realpath(host_dir.c_str(), buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return DOS_ENOPATH;
  d = Drive{};
  d.mapped = true;
  d.host_root = buf;
  if (d.host_root.size() > 1 && d.host_root.back() == '/') d.host_root.pop_back();
  d.capacity = capacity;
  return DOS_OK;
}

void DosUnmapAll() {
  for (Drive& d : S().drives) d = Drive{};
}

void DosReset() {
  DosState& s = S();
  for (OpenHandle& h : s.handles) {
    if (h.used && h.fd >= 0) close(h.fd);
    h = OpenHandle{};
  }
  for (Search& sr : s.searches) sr = Search{};
  DosUnmapAll();
  s.current = 2;
  s.next_serial = 1;
  s.kept.clear();
  if (s.names.fd >= 0) close(s.names.fd);
  s.names = NameCache{};
  s.zone = "UTC";
  s.code_page = 437;
}

bool DosDriveMapped(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  return S().drives[letter - 'A'].mapped;
}

std::optional<std::string> DosHostPath(const char* dos_path) {
  Resolved r;
  if (ParseAndResolve(dos_path, &r) != DOS_OK) return std::nullopt;
  return r.host;
}

std::optional<std::string> DosFullPath(const char* dos_path) {
  Parsed p;
  if (ParsePath(dos_path, true, &p) != DOS_OK) return std::nullopt;
  return FullDosPath(p.drive, p.comps);
}

// --- Drives and directories ------------------------------------------------------------

int DosGetDrive() { return S().current + 1; }

int DosSetDrive(int drive) {
  if (drive < 1 || drive > kDriveCount || !S().drives[drive - 1].mapped) return DOS_EINVALDRIVE;
  S().current = drive - 1;
  return DOS_OK;
}

int DosGetCurrentDir(int drive, char* buf, int size) {
  int index = drive == 0 ? S().current : drive - 1;
  if (index < 0 || index >= kDriveCount || !S().drives[index].mapped) return DOS_EINVALDRIVE;
  std::string dir = "\\";
  const std::vector<std::string>& cwd = S().drives[index].cwd;
  for (size_t i = 0; i < cwd.size(); ++i) {
    if (i) dir += '\\';
    dir += cwd[i];
  }
  if (!buf || size <= 0) return DOS_EINVALFUNC;
  std::snprintf(buf, static_cast<size_t>(size), "%s", dir.c_str());
  return DOS_OK;
}

int DosChangeDir(const char* path) {
  Parsed p;
  int rc = ParsePath(path, false, &p);
  if (rc == DOS_OK && p.names_drive) S().current = p.drive;
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && !r.is_dir()) rc = DOS_ENOPATH;
  if (rc == DOS_EACCES || rc == DOS_ENOENT) rc = DOS_ENOPATH;
  if (rc == DOS_OK) S().drives[p.drive].cwd = p.comps;
  FileEvent("chdir", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosMakeDir(const char* path) {
  Parsed p;
  int rc = ParsePath(path, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && (r.exists || r.is_root())) rc = DOS_EACCES;
  if (rc == DOS_ENOENT) rc = DOS_ENOPATH;
  if (rc == DOS_OK && mkdir(r.host.c_str(), 0777) != 0) rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  FileEvent("mkdir", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosRemoveDir(const char* path) {
  Parsed p;
  int rc = ParsePath(path, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && r.is_root()) rc = DOS_EACCES;
  if (rc == DOS_OK && !r.is_dir()) rc = DOS_ENOPATH;
  if (rc == DOS_OK) {
    const std::vector<std::string>& cwd = S().drives[p.drive].cwd;
    if (cwd.size() >= p.comps.size() && std::equal(p.comps.begin(), p.comps.end(), cwd.begin())) {
      rc = DOS_ECURDIR;
    }
  }
  if (rc == DOS_OK) {
    struct stat st = r.st;
    if (rmdir(r.host.c_str()) != 0) {
      rc = DOS_EACCES;
    } else {
      ForgetKept(st);
    }
  }
  return rc;
}

// --- Files --------------------------------------------------------------------------------

int DosDeleteFile(const char* path) {
  Parsed p;
  int rc = ParsePath(path, true, &p);
  if (rc == DOS_OK && p.has_wildcards) rc = DOS_ENOENT;
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && !r.exists) rc = DOS_ENOENT;
  if (rc == DOS_OK && (r.is_dir() || r.is_root())) rc = DOS_EACCES;
  if (rc == DOS_OK && (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY)) rc = DOS_EACCES;
  if (rc == DOS_OK) {
    if (unlink(r.host.c_str()) != 0) {
      rc = DOS_EACCES;
    } else {
      ForgetKept(r.st);
      S().drives[r.drive].used.reset();
    }
  }
  FileEvent("delete", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosRename(const char* from, const char* to) {
  Parsed pf, pt;
  Resolved rf, rt;
  int rc = ParseAndResolve(from, &rf, &pf);
  if (rc != DOS_OK) return rc;
  if (!rf.exists || rf.is_root()) return DOS_ENOENT;
  rc = ParseAndResolve(to, &rt, &pt);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (pt.drive != pf.drive) return DOS_EACCES;  // not the same device
  if (rt.exists || rt.is_root()) return DOS_EACCES;
  if (rename(rf.host.c_str(), rt.host.c_str()) != 0) return DOS_EACCES;
  return DOS_OK;
}

int DosFindFirst(const char* pattern, uint8_t attr_mask, DosFindData* data) {
  if (!data) return DOS_EINVALFUNC;
  Parsed p;
  int rc = ParsePath(pattern, true, &p);
  if (rc != DOS_OK) return rc;
  if (p.comps.empty() || p.trailing_sep) return DOS_ENOENT;
  std::string mask_name = p.comps.back();
  Parsed dir = p;
  dir.comps.pop_back();
  Resolved r;
  rc = Resolve(dir, &r);
  if (rc != DOS_OK || !r.is_dir()) return DOS_ENOPATH;
  std::string pattern11 = dosnames::ElevenForm(mask_name);

  std::vector<DosFindData> entries;
  bool in_root = dir.comps.empty();
  if ((attr_mask & DOS_ATTR_VOLUME) && in_root) {
    std::string label = VolumeLabel(p.drive);
    if (dosnames::MatchesPattern(pattern11, label)) {
      uint16_t date, time;
      DateOf(r.host, r.st, &date, &time);
      entries.push_back(MakeEntry(label, DOS_ATTR_VOLUME, date, time, 0));
    }
  }
  if (attr_mask != DOS_ATTR_VOLUME) {
    if (!in_root) {
      for (const char* dots : {".", ".."}) {
        if ((attr_mask & DOS_ATTR_DIRECTORY) && dosnames::MatchesPattern(pattern11, dots)) {
          uint16_t date, time;
          DateOf(r.host, r.st, &date, &time);
          entries.push_back(MakeEntry(dots, DOS_ATTR_DIRECTORY, date, time, 0));
        }
      }
    }
    const std::string& root = S().drives[p.drive].host_root;
    // Each matching DOS name with its first host name and that entry's lstat,
    // in DOS name order.
    std::vector<std::pair<std::string, std::string>> matches;
    std::vector<struct stat> lstats;
    if (!p.has_wildcards) {
      // One name: looked up, no directory read.
      struct stat st;
      if (std::optional<std::string> host_name = FindHostEntry(r.host, r.st, mask_name, &st)) {
        matches.emplace_back(mask_name, *host_name);
        lstats.push_back(st);
      }
    } else if (const DirNames* names = NamesOf(r.host, r.st)) {
      for (const auto& [dos_name, host_names] : names->names) {
        if (!dosnames::MatchesPattern(pattern11, dos_name)) continue;
        struct stat st;
        if (lstat((r.host + "/" + host_names.front()).c_str(), &st) != 0) continue;
        matches.emplace_back(dos_name, host_names.front());
        lstats.push_back(st);
      }
    }
    for (size_t i = 0; i < matches.size(); ++i) {
      const std::string& dos_name = matches[i].first;
      std::string host = r.host + "/" + matches[i].second;
      struct stat st = lstats[i];
      if (S_ISLNK(st.st_mode) && (!LinkContained(root, host) || stat(host.c_str(), &st) != 0)) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      KeptXattrs kept = ListKeptXattrs(host);
      uint8_t a = AttributesOf(host, st, kept.attrib);
      if (!MaskAdmits(a, attr_mask)) continue;
      uint16_t date, time;
      DateOf(host, st, &date, &time, -1, kept.date);
      uint32_t size =
          S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
      entries.push_back(MakeEntry(dos_name, a, date, time, size));
    }
  }
  std::memset(data->reserved, 0, sizeof data->reserved);
  if (entries.empty()) return DOS_ENOENT;

  // A free slot, or else the oldest search gives way.
  DosState& s = S();
  int slot = 0;
  for (int i = 0; i < kMaxSearches; ++i) {
    if (!s.searches[i].used) {
      slot = i;
      break;
    }
    if (s.searches[i].serial < s.searches[slot].serial) slot = i;
  }
  Search& sr = s.searches[slot];
  sr.used = true;
  sr.serial = s.next_serial++;
  sr.entries = std::move(entries);
  sr.next = 1;
  FillRecord(data, sr.entries[0]);
  data->reserved[0] = kSearchMagic0;
  data->reserved[1] = kSearchMagic1;
  uint16_t slot16 = static_cast<uint16_t>(slot);
  std::memcpy(data->reserved + 2, &slot16, 2);
  std::memcpy(data->reserved + 4, &sr.serial, 4);
  if (sr.next >= sr.entries.size()) sr.entries.clear();
  return DOS_OK;
}

int DosFindNext(DosFindData* data) {
  if (!data) return DOS_EINVALFUNC;
  Search* sr = SearchOf(data);
  if (!sr || sr->next >= sr->entries.size()) {
    if (sr) *sr = Search{};
    return DOS_ENOMOREFILES;
  }
  FillRecord(data, sr->entries[sr->next++]);
  return DOS_OK;
}

int DosGetAttributes(const char* path, uint8_t* attr) {
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep) return DOS_ENOENT;
  if (r.is_root()) return DOS_ENOPATH;
  if (!r.exists) return DOS_ENOENT;
  if (attr) *attr = AttributesOf(r.host, r.st);
  return DOS_OK;
}

int DosSetAttributes(const char* path, uint8_t attr) {
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc == DOS_OK && p.trailing_sep) rc = DOS_ENOENT;
  if (rc == DOS_OK && r.is_root()) rc = DOS_ENOPATH;
  if (rc == DOS_OK && !r.exists) rc = DOS_ENOENT;
  if (rc == DOS_OK && (attr & DOS_ATTR_VOLUME)) rc = DOS_EACCES;
  if (rc == DOS_OK && (attr & DOS_ATTR_DIRECTORY) && !r.is_dir()) rc = DOS_EACCES;
  if (rc == DOS_OK) {
    ForgetHandleKnowledge(r.st);
    if (r.is_dir()) {
      StoreAttrib(r.host, r.st, attr & kDirKeptBits);
    } else {
      mode_t mode = r.st.st_mode & 07777;
      mode = (attr & DOS_ATTR_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
      if (chmod(r.host.c_str(), mode) != 0) {
        rc = DOS_EACCES;
      } else {
        StoreAttrib(r.host, r.st, attr & kKeptBits);
      }
    }
  }
  TranscriptEvent({{"event", "file"},
                   {"op", "attrib"},
                   {"path", rc == DOS_OK ? FullDosPath(r.drive, r.comps) : std::string(path ? path : "")},
                   {"attrib", attr},
                   {"result", rc}});
  return rc;
}

int DosGetFileDateTimeByPath(const char* path, uint16_t* date, uint16_t* time) {
  Resolved r;
  int rc = ParseAndResolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (!r.exists || r.is_root()) return DOS_ENOENT;
  uint16_t d, t;
  DateOf(r.host, r.st, &d, &t);
  if (date) *date = d;
  if (time) *time = t;
  return DOS_OK;
}

int DosSetFileDateTimeByPath(const char* path, uint16_t date, uint16_t time) {
  Resolved r;
  int rc = ParseAndResolve(path, &r);
  if (rc == DOS_OK && (!r.exists || r.is_root())) rc = DOS_ENOENT;
  if (rc == DOS_OK) {
    ForgetHandleKnowledge(r.st);
    rc = ApplyDate(r.host, date, time);
  }
  FileEvent("date", rc == DOS_OK ? FullDosPath(r.drive, r.comps) : std::string(path ? path : ""), rc);
  return rc;
}

int DosGetFreeSpace(int drive, DosDiskFree* out) {
  int index = drive == 0 ? S().current : drive - 1;
  if (index < 0 || index >= kDriveCount || !S().drives[index].mapped) return DOS_EINVALDRIVE;
  Drive& d = S().drives[index];
  uint64_t total = 0, avail = 0;
  if (d.capacity) {
    total = *d.capacity;
    uint64_t used = BytesUnder(d.host_root);
    d.used = used;
    avail = used >= total ? 0 : total - used;
  } else {
    struct statvfs vfs;
    if (statvfs(d.host_root.c_str(), &vfs) != 0) return DOS_EINVALDRIVE;
    total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    avail = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  uint32_t spc = 1;
  while (spc < kMaxSectorsPerCluster && total / (kBytesPerSector * spc) > kMaxClusters) spc *= 2;
  uint64_t cluster = static_cast<uint64_t>(kBytesPerSector) * spc;
  if (out) {
    out->sectors_per_cluster = static_cast<uint16_t>(spc);
    out->bytes_per_sector = static_cast<uint16_t>(kBytesPerSector);
    out->total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total / cluster, kMaxClusters));
    out->avail_clusters = static_cast<uint16_t>(std::min<uint64_t>(avail / cluster, kMaxClusters));
  }
  return DOS_OK;
}

// --- Handles ----------------------------------------------------------------------------------

int DosOpen(const char* path, int mode, int* handle) {
  if (!handle) return DOS_EINVALFUNC;
  if (mode != DOS_OPEN_READ && mode != DOS_OPEN_WRITE && mode != DOS_OPEN_READWRITE) return DOS_EINVALFUNC;
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep || !r.exists) return DOS_ENOENT;
  if (r.is_dir()) return DOS_EACCES;
  if (mode != DOS_OPEN_READ && (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY)) return DOS_EACCES;
  int flags = mode == DOS_OPEN_READ ? O_RDONLY : mode == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
  int fd = open(r.host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return DOS_EACCES;
  return NewHandle(fd, mode, r, r.st, handle);
}

int DosCreate(const char* path, uint8_t attr, int* handle) {
  if (!handle) return DOS_EINVALFUNC;
  Parsed p;
  int rc = ParsePath(path, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && (p.trailing_sep || r.is_root())) rc = DOS_ENOENT;
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  if (rc == DOS_OK && r.exists && (r.is_dir() || (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY))) {
    rc = DOS_EACCES;
  }
  int fd = -1;
  // A new file holds no kept attribute or date: one that would read as the
  // default (archive only) need not be written.
  bool fresh = false;
  if (rc == DOS_OK) {
    if (!r.exists) {
      fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      fresh = fd >= 0;
    }
    if (fd < 0) fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  }
  if (rc == DOS_OK) {
    S().drives[r.drive].used.reset();
    struct stat st {};
    uint8_t bits = static_cast<uint8_t>((attr & kKeptBits) | DOS_ATTR_ARCHIVE);
    if (fstat(fd, &st) == 0) {
      ForgetKept(st);
      if (!fresh || bits != DOS_ATTR_ARCHIVE) StoreAttrib(r.host, st, bits, fd);
    }
    rc = NewHandle(fd, DOS_OPEN_READWRITE, r, st, handle);
    if (rc == DOS_OK) {
      OpenHandle* h = HandleOf(*handle);
      h->make_readonly = (attr & DOS_ATTR_READONLY) != 0;
      h->archived = true;
      h->date_recorded = !fresh;
    }
  }
  FileEvent("create", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosClose(int handle) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->wrote && !h->archived) MarkArchive(h->host_path, h->fd);
  if (h->date_set && h->wrote_after_date) ApplyDate(h->host_path, h->date, h->time, h->fd, &h->date_recorded);
  if (h->make_readonly) {
    struct stat st;
    if (fstat(h->fd, &st) == 0) fchmod(h->fd, st.st_mode & 07555);
  }
  int rc = close(h->fd) == 0 ? DOS_OK : DOS_EWRITE;
  if (h->wrote) {
    TranscriptEvent({{"event", "file"},
                     {"op", "write"},
                     {"path", h->dos_path},
                     {"bytes", h->bytes_written},
                     {"result", h->write_error}});
  }
  *h = OpenHandle{};
  return rc;
}

int DosRead(int handle, void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_WRITE) return DOS_EACCES;
  uint32_t total = 0;
  char* p = static_cast<char*>(buf);
  while (total < count) {
    ssize_t n = read(h->fd, p + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return DOS_EREAD;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return DOS_OK;
}

int DosWrite(int handle, const void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_READ) return DOS_EACCES;
  bool first_write = !h->wrote;
  h->wrote = true;
  h->wrote_after_date = true;
  Drive& d = S().drives[h->drive];
  if (count == 0) {
    // A write of no bytes sets the file's length to the position.
    d.used.reset();
    off_t pos = lseek(h->fd, 0, SEEK_CUR);
    return ftruncate(h->fd, pos) == 0 ? DOS_OK : DOS_EWRITE;
  }
  uint32_t allowed = count;
  uint64_t pos = 0, size = 0;
  if (d.capacity) {
    // The drive's use is summed once for each handle that writes (so what
    // the host changed in between counts), then follows its growth.
    if (first_write) d.used.reset();
    if (!d.used) d.used = BytesUnder(d.host_root);
    struct stat st;
    fstat(h->fd, &st);
    pos = static_cast<uint64_t>(std::max<off_t>(lseek(h->fd, 0, SEEK_CUR), 0));
    size = static_cast<uint64_t>(st.st_size);
    uint64_t end = pos + count;
    uint64_t grow = end > size ? end - size : 0;
    uint64_t avail = *d.used >= *d.capacity ? 0 : *d.capacity - *d.used;
    if (grow > avail) allowed = static_cast<uint32_t>(count - (grow - avail));
  }
  uint32_t total = 0;
  const char* p = static_cast<const char*>(buf);
  int rc = DOS_OK;
  while (total < allowed) {
    ssize_t n = write(h->fd, p + total, allowed - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EWRITE;
      break;
    }
    total += static_cast<uint32_t>(n);
  }
  if (rc == DOS_OK && total < count) rc = DOS_EDISKFULL;
  if (d.capacity && d.used && pos + total > size) *d.used += pos + total - size;
  h->bytes_written += total;
  if (rc != DOS_OK) h->write_error = rc;
  if (done) *done = total;
  return rc;
}

int DosSeek(int handle, int32_t offset, int origin, uint32_t* new_pos) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return DOS_EINVALFUNC;
  off_t r = lseek(h->fd, offset, whence);
  if (r < 0) return DOS_EINVALFUNC;
  if (new_pos) *new_pos = static_cast<uint32_t>(r);
  return DOS_OK;
}

int DosGetFileDateTime(int handle, uint16_t* date, uint16_t* time) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  uint16_t d, t;
  if (h->date_set) {
    d = h->date;
    t = h->time;
  } else {
    struct stat st;
    if (fstat(h->fd, &st) != 0) return DOS_EACCES;
    DateOf(h->host_path, st, &d, &t, h->fd);
  }
  if (date) *date = d;
  if (time) *time = t;
  return DOS_OK;
}

int DosSetFileDateTime(int handle, uint16_t date, uint16_t time) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  int rc = ApplyDate(h->host_path, date, time, h->fd, &h->date_recorded);
  if (rc == DOS_OK) {
    h->date_set = true;
    h->wrote_after_date = false;
    h->date = date;
    h->time = time;
  }
  FileEvent("date", h->dos_path, rc);
  return rc;
}

void DosUseNameWatches(bool on) {
  NameCache& c = S().names;
  if (c.fd >= 0) close(c.fd);
  c = NameCache{};
  c.use_watches = on;
}

void DosSetTimeZone(const std::string& zone) { S().zone = zone.empty() ? "UTC" : zone; }

void DosSetCodePage(int code_page) { S().code_page = code_page; }

std::string DosHandlePath(int handle) {
  OpenHandle* h = HandleOf(handle);
  return h ? h->dos_path : std::string();
}
