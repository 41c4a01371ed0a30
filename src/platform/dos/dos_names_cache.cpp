// The DOS names of host directories, cached and kept current through
// inotify.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"

namespace dos {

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

namespace {

constexpr size_t kMaxCachedDirs = 64;
constexpr size_t kNameEventBuffer = 16384;
constexpr uint32_t kNameEventMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// An unwatched directory's names are reused only when its mtime was this
// many seconds old when they were read (coarser file system clocks could
// hide a later change otherwise).
constexpr int kUnwatchedSettleSeconds = 2;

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
      // Any change of its names may have moved or replaced a subdirectory.
      it->second.subdirs.clear();
      // Names not read yet are read whole when they are first asked for.
      if (!it->second.filled) continue;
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

}  // namespace

namespace {

void OpenNameWatches(NameCache& c) {
  if (c.tried) return;
  c.tried = true;
  if (c.use_watches) c.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// A new entry for host_dir, with a watch when watches can be set; its
// names are not read yet.
DirNames& NewDirEntry(NameCache& c, const std::string& host_dir, const struct stat& dir_st) {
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
  dir.born = ++c.clock;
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
  return dir;
}

}  // namespace

ServiceScope::ServiceScope() {
  NameCache& c = S().names;
  if (c.service_depth++ == 0) ++c.service_serial;
}

ServiceScope::~ServiceScope() {
  NameCache& c = S().names;
  if (--c.service_depth == 0) ++c.service_serial;
}

void TakeHostChanges() {
  NameCache& c = S().names;
  if (c.service_depth > 0 && c.drained_serial == c.service_serial) return;
  DrainNameEvents(c);
  c.drained_serial = c.service_serial;
}

// The names of the host directory host_dir, whose stat is dir_st; nullptr
// when it cannot be read.
const DirNames* NamesOf(const std::string& host_dir, const struct stat& dir_st) {
  NameCache& c = S().names;
  OpenNameWatches(c);
  TakeHostChanges();
  ++c.clock;
  auto it = c.dirs.find(host_dir);
  DirNames* dir = nullptr;
  if (it != c.dirs.end()) {
    DirNames& known = it->second;
    bool same = known.dev == dir_st.st_dev && known.ino == dir_st.st_ino;
    if (same &&
        (known.watch >= 0 || (known.filled && known.settled && SameTime(known.mtime, dir_st.st_mtim)))) {
      known.last_use = c.clock;
      if (known.filled) return &known;
      dir = &known;
    } else {
      ForgetDirNames(c, it);
    }
  }
  if (!dir) dir = &NewDirEntry(c, host_dir, dir_st);
  if (!FillDirNames(*dir, host_dir)) {
    ForgetDirNames(c, c.dirs.find(host_dir));
    return nullptr;
  }
  dir->filled = true;
  return dir;
}

DirNames* WatchedDir(const std::string& host_dir, const struct stat& dir_st) {
  NameCache& c = S().names;
  OpenNameWatches(c);
  if (c.fd < 0) return nullptr;
  TakeHostChanges();
  ++c.clock;
  auto it = c.dirs.find(host_dir);
  if (it != c.dirs.end()) {
    DirNames& known = it->second;
    bool same = known.dev == dir_st.st_dev && known.ino == dir_st.st_ino;
    if (same) {
      known.last_use = c.clock;
      // A directory no watch could be set on keeps its names as they are.
      return known.watch >= 0 ? &known : nullptr;
    }
    ForgetDirNames(c, it);
  }
  DirNames& dir = NewDirEntry(c, host_dir, dir_st);
  return dir.watch >= 0 ? &dir : nullptr;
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

}  // namespace dos

using namespace dos;

void DosUseNameWatches(bool on) {
  NameCache& c = S().names;
  if (c.fd >= 0) close(c.fd);
  c = NameCache{};
  c.use_watches = on;
}
