// Drives: their mapping, the current drive and directories, the making
// and removing of directories and files, and free space, each service
// written once over the back-end that serves the drive (a host directory's
// own, HostDirBackend, or an image's, an archive's, a set's).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos/dos_state.h"
#include "platform/fat/volume.h"
#include "platform/transcript/transcript.h"

namespace dos {

namespace {

constexpr uint32_t kBytesPerSector = 512;
constexpr uint32_t kMaxSectorsPerCluster = 32;
constexpr uint32_t kMaxClusters = 65535;
// A writer's first write walks the tree again once the last walk is this
// old, and at least this many times what the walk took: the walks cost at
// most a small share of the writing.
constexpr int64_t kMinRewalkNs = 1000000000;
constexpr int64_t kRewalkCostFactor = 20;

int64_t MonotonicNs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

DosState& S() {
  static DosState state;
  // The FAT volumes date what they write by the machine's clock.
  static const bool clock_set = (SetFatClock(&DosDateTimeNow), true);
  (void)clock_set;
  return state;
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

void CountUsed(Drive& d) {
  // The walk sees what the host holds: the handles' gathered bytes first.
  FlushPendingWrites();
  int64_t start = MonotonicNs();
  uint64_t used = BytesUnder(d.host_root);
  // Temporary files without a name take room the walk does not see.
  for (const auto& entry : S().replacing) {
    struct stat st {};
    if (entry.second.file >= 0 && &S().drives[entry.second.drive] == &d && fstat(entry.second.file, &st) == 0)
      used += static_cast<uint64_t>(st.st_size);
  }
  d.used = used;
  d.walked_at = MonotonicNs();
  d.walk_ns = d.walked_at - start;
  d.used_changed = false;
}

bool UsedStale(const Drive& d) {
  int64_t age = MonotonicNs() - d.walked_at;
  return age >= kMinRewalkNs && age >= kRewalkCostFactor * d.walk_ns;
}

void AdjustUsed(int drive, int64_t delta) {
  Drive& d = S().drives[drive];
  if (!d.used) return;
  if (delta < 0 && static_cast<uint64_t>(-delta) > *d.used) {
    *d.used = 0;
  } else {
    *d.used = static_cast<uint64_t>(static_cast<int64_t>(*d.used) + delta);
  }
  d.used_changed = true;
}

int DeleteResolved(const Resolved& r) {
  // A symbolic link takes no room of its own.
  struct stat own {};
  bool regular = lstat(r.host.c_str(), &own) == 0 && S_ISREG(own.st_mode);
  if (unlink(r.host.c_str()) != 0) return DOS_EACCES;
  ForgetKept(r.st);
  ForgetHandleBlocks(r.st);
  if (regular) AdjustUsed(r.drive, -static_cast<int64_t>(own.st_size));
  return DOS_OK;
}

int WriteAllowed(int drive) {
  if (drive < 0 || drive >= kDriveCount) return DOS_OK;
  return S().drives[drive].write_protected ? DOS_EWRITEPROTECT : DOS_OK;
}

}  // namespace dos

using namespace dos;

// --- Drive mapping ------------------------------------------------------------------

int DosMapDrive(char letter, const std::string& host_dir, std::optional<uint64_t> capacity) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return DOS_EINVALDRIVE;
  Drive& d = S().drives[letter - 'A'];
  if (host_dir.empty()) {
    if (!d.mapped) return DOS_EINVALDRIVE;
    d.capacity = capacity;
    d.used.reset();  // followed only while there is a capacity
    return DOS_OK;
  }
  char buf[PATH_MAX];
  struct stat st;
  if (!realpath(host_dir.c_str(), buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return DOS_ENOPATH;
  d = Drive{};
  d.mapped = true;
  d.host = std::make_shared<HostDirBackend>(letter - 'A');
  d.host_root = buf;
  if (d.host_root.size() > 1 && d.host_root.back() == '/') d.host_root.pop_back();
  d.capacity = capacity;
  return DOS_OK;
}

int DosWriteProtectDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return DOS_EINVALDRIVE;
  Drive& d = S().drives[letter - 'A'];
  if (!d.mapped || d.backend) return DOS_EINVALDRIVE;
  d.write_protected = true;
  return DOS_OK;
}

bool DosDriveWriteProtected(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  const Drive& d = S().drives[letter - 'A'];
  return d.mapped && !d.backend && d.write_protected;
}

void DosUnmapAll() {
  for (Drive& d : S().drives) d = Drive{};
}

void DosReset() {
  DosState& s = S();
  FlushPendingWrites();
  DosDiscardAllReplacements();
  s.dirty_handles = 0;
  for (OpenHandle& h : s.handles) {
    if (h.used && h.fd >= 0) close(h.fd);
    h = OpenHandle{};
  }
  s.spare_blocks.clear();
  s.read_cache.clear();
  s.read_cache_clock = 0;
  s.read_cache_settle = kReadCacheSettleSeconds;
  for (Search& sr : s.searches) sr = Search{};
  DosUnmapAll();
  s.current = 2;
  s.next_serial = 1;
  s.kept.clear();
  s.replacing.clear();
  s.next_temp = 0;
  s.unnamed_links = -1;
  if (s.names.fd >= 0) close(s.names.fd);
  s.names = NameCache{};
  s.zone = "UTC";
  s.zone_table = ZoneTable{};
  s.code_page = 437;
}

bool DosDriveIsHostDirectory(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  const Drive& d = S().drives[letter - 'A'];
  return d.mapped && !d.backend;
}

bool DosDriveMapped(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  return S().drives[letter - 'A'].mapped;
}

void DosSetCodePage(int code_page) { S().code_page = code_page; }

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
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  if (rc == DOS_OK && p.names_drive) S().current = p.drive;
  DriveEntry e;
  if (rc == DOS_OK) rc = b->Lookup(p.comps, &e);
  if (rc == DOS_OK && !e.is_dir()) rc = DOS_ENOPATH;
  if (rc == DOS_EACCES || rc == DOS_ENOENT) rc = DOS_ENOPATH;
  if (rc == DOS_OK) S().drives[p.drive].cwd = p.comps;
  FileEvent("chdir", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosMakeDir(const char* path) {
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  DriveEntry e;
  bool exists = false;
  if (rc == DOS_OK) rc = LookupOn(b, p, &e, &exists);
  // A directory that is there already is refused as DOS refuses it; the
  // event says so, so that a reader can tell it from one not made.
  bool existing = rc == DOS_OK && (p.comps.empty() || (exists && e.is_dir()));
  if (rc == DOS_OK && (exists || p.comps.empty())) rc = DOS_EACCES;
  if (rc == DOS_ENOENT) rc = DOS_ENOPATH;
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  if (rc == DOS_OK) rc = b->MakeDir(p.comps);
  std::string event_path = EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK);
  if (existing)
    TranscriptRecord("file")
        .Add("op", "mkdir")
        .Add("path", EventName(event_path))
        .Add("result", rc)
        .Add("existing", true)
        .Write();
  else
    FileEvent("mkdir", event_path, rc);
  return rc;
}

int DosRemoveDir(const char* path) {
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  DriveEntry e;
  if (rc == DOS_OK && p.comps.empty()) rc = DOS_EACCES;
  if (rc == DOS_OK) rc = b->Lookup(p.comps, &e);
  if (rc == DOS_ENOENT || (rc == DOS_OK && !e.is_dir())) rc = DOS_ENOPATH;
  if (rc == DOS_OK) {
    const std::vector<std::string>& cwd = S().drives[p.drive].cwd;
    if (cwd.size() >= p.comps.size() && std::equal(p.comps.begin(), p.comps.end(), cwd.begin())) {
      rc = DOS_ECURDIR;
    }
  }
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  if (rc == DOS_OK) rc = b->RemoveDir(p.comps);
  return rc;
}

// --- Files --------------------------------------------------------------------------------

int DosDeleteFile(const char* path) {
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, true, &p, &b);
  if (rc == DOS_OK && p.has_wildcards) rc = DOS_ENOENT;
  DriveEntry e;
  if (rc == DOS_OK && p.comps.empty()) rc = DOS_EACCES;
  if (rc == DOS_OK) rc = b->Lookup(p.comps, &e);
  if (rc == DOS_OK && e.is_dir()) rc = DOS_EACCES;
  if (rc == DOS_OK && (e.attrib & DOS_ATTR_READONLY)) rc = DOS_EACCES;
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  if (rc == DOS_OK) rc = b->Delete(p.comps);
  FileEvent("delete", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosRename(const char* from, const char* to) {
  Move m;
  int rc = LookupMove(from, to, &m, [](int found, const Move& move) {
    if (found != DOS_OK) return found;
    return move.from.comps.empty() ? DOS_ENOENT : DOS_OK;
  });
  if (rc != DOS_OK) return rc;
  if (m.target_exists || m.to.comps.empty()) return DOS_EACCES;
  if (m.backend->WriteProtected()) return DOS_EWRITEPROTECT;
  return m.backend->Rename(m.from.comps, m.to.comps);
}

int DosGetFreeSpace(int drive, DosDiskFree* out) {
  int index = drive == 0 ? S().current : drive - 1;
  if (index < 0 || index >= kDriveCount || !S().drives[index].mapped) return DOS_EINVALDRIVE;
  return ServedBy(index)->FreeSpace(out);
}

namespace dos {

int HostFreeSpace(Drive& d, DosDiskFree* out) {
  uint64_t total = 0, avail = 0;
  FlushPendingWrites();
  if (d.capacity) {
    total = *d.capacity;
    // A question for the free space walks the tree: what the host changed
    // behind the machine's back counts from here on.
    CountUsed(d);
    uint64_t used = *d.used;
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

}  // namespace dos
