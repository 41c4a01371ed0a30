// Replacing a file: its new content is written to a temporary file in the
// same directory, which takes the file's place in one rename(2) once it is
// complete, so a failed write never costs the old file.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"

namespace dos {

namespace {

// Names tried for a temporary file before giving up: "~1.TMP", "~2.TMP", ...
constexpr uint32_t kTempTries = 4096;
constexpr uint32_t kTempCounterMask = 0x0FFFFFFF;  // seven hex digits after '~'

// A file a replacement may take the place of: absent, or a file DOS may
// write (not a directory, not read-only).
int CheckReplaceable(const Parsed& p, const Resolved& r) {
  if (p.trailing_sep || r.is_root()) return DOS_ENOENT;
  if (r.exists && (r.is_dir() || (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY))) return DOS_EACCES;
  return DOS_OK;
}

// The room a file takes on its drive (a symbolic link takes none).
int64_t OwnBytes(const std::string& host) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

std::string BaseName(const std::string& host) { return host.substr(host.rfind('/') + 1); }

// Opens the directory that holds the resolved entry, as an O_PATH
// descriptor; -1 unless it is still the directory the lookup went through.
int OpenParent(const Resolved& r) {
  std::string dir = r.host.substr(0, r.host.rfind('/'));
  int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_dev != r.parent_st.st_dev || st.st_ino != r.parent_st.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

void ForgetReplacement(std::map<std::string, Replacement>::iterator it) {
  if (it->second.dir >= 0) close(it->second.dir);
  if (it->second.file >= 0) close(it->second.file);
  S().replacing.erase(it);
}

void ForgetReplacement(const std::string& temp) {
  auto it = S().replacing.find(temp);
  if (it != S().replacing.end()) ForgetReplacement(it);
}

// Whether the target's DOS name may show in the replacement's directory
// under a host spelling other than target_name (or the names cannot be read).
bool SpelledOtherwise(const Replacement& rep) {
  const DirNames* names = NamesOf(rep.dir_host, rep.dir_st);
  std::string dos_name = rep.target.substr(rep.target.rfind('\\') + 1);
  return !names || names->names.count(dos_name) != 0;
}

// Puts the temporary file in place by the names in the directory it holds
// open. Returns -1 when that cannot decide (a link at the target's name, a
// target that now shows under another spelling): the caller then resolves
// both paths again.
int ReplaceInDirectory(const Replacement& rep, int drive) {
  struct stat ts {};
  if (fstatat(rep.dir, rep.temp_name.c_str(), &ts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(ts.st_mode))
    return -1;
  struct stat st {};
  bool exists = fstatat(rep.dir, rep.target_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists) {
    // The target may have come under another host spelling of its DOS name.
    if (errno != ENOENT || SpelledOtherwise(rep)) return -1;
  } else if (S_ISLNK(st.st_mode)) {
    return -1;
  } else if (S_ISDIR(st.st_mode)) {
    return DOS_EACCES;
  } else if (AttributesOf(rep.dir_host + "/" + rep.target_name, st) & DOS_ATTR_READONLY) {
    return DOS_EACCES;
  }
  if (renameat(rep.dir, rep.temp_name.c_str(), rep.dir, rep.target_name.c_str()) != 0) return DOS_EACCES;
  if (exists) {
    ForgetKept(st);
    ForgetHandleBlocks(st);
    AdjustUsed(drive, S_ISREG(st.st_mode) ? -static_cast<int64_t>(st.st_size) : 0);
  }
  return DOS_OK;
}

// Whether a temporary file without a name can be linked into place here:
// through /proc/self/fd, which is checked once.
bool CanLinkUnnamed(int fd) {
  int& known = S().unnamed_links;
  if (known < 0) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat st {};
    known = stat(proc, &st) == 0 ? 1 : 0;
  }
  return known == 1;
}

// Links the temporary file without a name at `name` in the directory; -1
// with errno set when that cannot be done (EEXIST: the name is taken).
int LinkUnnamed(int fd, int dir, const std::string& name) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Whether the target's name (under any host spelling of its DOS name) is
// free in the replacement's directory, as far as the lookup can tell.
bool TargetNameFree(const Replacement& rep) {
  struct stat st {};
  if (fstatat(rep.dir, rep.target_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return false;
  return !SpelledOtherwise(rep);
}

// Gives a temporary file without a name the name it was made under in its
// directory, as a temporary file made with a name has it: the target is
// there, and is replaced by a rename.
int NameUnnamed(Replacement& rep, const std::string& temp_dos) {
  if (int j = JournalBefore(rep.drive, rep.dir_host + "/" + rep.temp_name, temp_dos, false)) return j;
  if (LinkUnnamed(rep.file, rep.dir, rep.temp_name) != 0) return errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  close(rep.file);
  rep.file = -1;
  return DOS_OK;
}

// Links a temporary file without a name at its target's name when that is
// free: DOS_OK or an error, or 1 when the target is there and the file has
// been given a name to replace it by (or the name cannot be decided on).
int PlaceUnnamed(Replacement& rep, const std::string& temp_dos) {
  if (!rep.target_name.empty() && TargetNameFree(rep)) {
    std::string target_host = rep.dir_host + "/" + rep.target_name;
    if (int j = JournalBefore(rep.drive, target_host, rep.target, true)) return j;
    if (LinkUnnamed(rep.file, rep.dir, rep.target_name) == 0) {
      JournalAfter(rep.drive, target_host);
      return DOS_OK;
    }
    if (errno != EEXIST) return errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  }
  int rc = NameUnnamed(rep, temp_dos);
  return rc == DOS_OK ? 1 : rc;
}

}  // namespace

}  // namespace dos

using namespace dos;

namespace {

int CreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle, bool unnamed) {
  if (!handle || !temp || size <= 0) return DOS_EINVALFUNC;
  if (BackendFor(target)) return BackendCreateReplacement(target, attr, temp, size, handle);
  // Its lookups all come before it makes the temporary file.
  ServiceScope service;
  temp[0] = '\0';
  Parsed p;
  int rc = ParsePath(target, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK) rc = CheckReplaceable(p, r);
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  if (rc == DOS_OK) rc = WriteAllowed(r.drive);
  std::string target_path = EventPath(target, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK);
  // The temporary file is made in the directory the target was found in,
  // held open, so no link planted on the way since can lead it elsewhere.
  int dir = -1;
  if (rc == DOS_OK) {
    dir = OpenParent(r);
    if (dir < 0) rc = DOS_ENOPATH;
  }
  std::string dir_host = r.host.substr(0, r.host.rfind('/'));
  // A link at the target's name is replaced by the path it names.
  if (r.link) unnamed = false;
  int fd = -1;
  Resolved tr;
  std::string temp_path, temp_name;
  for (uint32_t i = 0; rc == DOS_OK && fd < 0; ++i) {
    if (i == kTempTries) {
      rc = DOS_EACCES;
      break;
    }
    char name[16];
    std::snprintf(name, sizeof name, "~%X.TMP", (S().next_temp++ & kTempCounterMask) + 1);
    Parsed tp = p;
    tp.comps.back() = name;
    temp_path = FullDosPath(tp.drive, tp.comps);
    if (temp_path.size() >= static_cast<size_t>(DOS_MAX_PATH) ||
        temp_path.size() >= static_cast<size_t>(size)) {
      rc = DOS_ENOPATH;  // no room for the temporary file's path
      break;
    }
    // A name in use under any host spelling is passed over; O_EXCL refuses
    // the exact one (a link planted there included).
    const DirNames* names = NamesOf(dir_host, r.parent_st);
    if (names && names->names.count(name) != 0) continue;
    temp_name = dosnames::DosToHost(name);
    if (unnamed) {
      // A file without a name: nothing shows in the directory (nor is
      // left there if the run is killed) until it is linked into place.
      fd = openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
      if (fd >= 0 && !CanLinkUnnamed(fd)) {
        close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
      }
      if (fd < 0) {
        if (errno == ENOSPC) {
          rc = DOS_EDISKFULL;
          break;
        }
        unnamed = false;  // not on this file system: one with a name
      }
    }
    if (!unnamed) {
      rc = JournalBefore(tp.drive, dir_host + "/" + temp_name, temp_path, false);
      if (rc != DOS_OK) break;
      fd = openat(dir, temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
    }
    if (fd >= 0) {
      tr.drive = tp.drive;
      tr.comps = tp.comps;
      tr.host = unnamed ? std::string() : dir_host + "/" + temp_name;
      tr.exists = true;
    }
  }
  if (rc == DOS_OK) {
    struct stat st {};
    uint8_t bits = static_cast<uint8_t>((attr & kKeptBits) | DOS_ATTR_ARCHIVE);
    if (fstat(fd, &st) == 0) {
      ForgetKept(st);
      if (bits != DOS_ATTR_ARCHIVE) StoreAttrib(tr.host, st, bits, fd);
    }
    tr.st = st;
    Replacement& rep = S().replacing[temp_path];
    rep = Replacement{};
    rep.target = target_path;
    rep.dir = dir;
    rep.dir_host = dir_host;
    rep.dir_st = r.parent_st;
    rep.temp_name = temp_name;
    rep.target_name = r.link ? std::string() : BaseName(r.host);
    rep.drive = tr.drive;
    dir = -1;
    int kept = unnamed ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    rc = unnamed && kept < 0 ? DOS_EMFILE : NewHandle(fd, DOS_OPEN_READWRITE, tr, st, handle);
    if (rc == DOS_EMFILE && kept < 0 && unnamed) close(fd);
    if (rc == DOS_OK) {
      OpenHandle* h = HandleOf(*handle);
      rep.file = kept;
      h->unnamed = unnamed;
      h->journaled = unnamed;  // nothing of it to journal until it is linked
      h->make_readonly = (attr & DOS_ATTR_READONLY) != 0;
      h->archived = true;
      h->date_recorded = false;
      h->credit = r.exists && !r.link && S_ISREG(r.st.st_mode) ? static_cast<uint64_t>(r.st.st_size) : 0;
      StartContentHash(*h);
      std::snprintf(temp, static_cast<size_t>(size), "%s", temp_path.c_str());
    } else {
      if (kept >= 0) close(kept);
      if (!unnamed) unlinkat(S().replacing[temp_path].dir, temp_name.c_str(), 0);
      ForgetReplacement(temp_path);
    }
  }
  if (dir >= 0) close(dir);
  FileEvent("create", target_path, rc);
  return rc;
}

}  // namespace

int DosCreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle) {
  return CreateReplacement(target, attr, temp, size, handle, false);
}

int DosCreateUnnamedReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle) {
  return CreateReplacement(target, attr, temp, size, handle, true);
}

int DosReplaceFile(const char* temp, const char* target) {
  if (BackendFor(temp) || BackendFor(target)) {
    return BackendReplaceFile(temp, target);
  }
  // Its lookups all come before the rename.
  ServiceScope service;
  Parsed pf, pt;
  // The usual case: the target named is the one the temporary was made for.
  if (ParsePath(temp, false, &pf) == DOS_OK && ParsePath(target, false, &pt) == DOS_OK) {
    std::string temp_dos = FullDosPath(pf.drive, pf.comps);
    auto it = S().replacing.find(temp_dos);
    bool known = it != S().replacing.end();
    bool made_for = known && !pt.trailing_sep && it->second.target == FullDosPath(pt.drive, pt.comps);
    // A file without a name goes only where it was made for.
    if (known && it->second.file >= 0 && !made_for) return DOS_EACCES;
    // (One without a name always has a target name: a link there makes one with a name.)
    if (made_for && it->second.dir >= 0 && !it->second.target_name.empty()) {
      // What the file is seen to hold is as its handles wrote it.
      FlushPendingWrites();
      if (it->second.file >= 0) {
        int placed = PlaceUnnamed(it->second, temp_dos);
        if (placed == DOS_EWRITE) JournalRefused(it->second.target);
        if (placed == DOS_OK) ForgetReplacement(it);
        if (placed != 1) return placed;
      }
      const Replacement& rep = it->second;
      std::string temp_host = rep.dir_host + "/" + rep.temp_name;
      std::string target_host = rep.dir_host + "/" + rep.target_name;
      int rc = JournalBefore(pt.drive, target_host, rep.target, true);
      if (rc != DOS_OK) {
        JournalRefused(rep.target);
        return rc;
      }
      rc = ReplaceInDirectory(rep, pf.drive);
      if (rc == DOS_OK) {
        // The temporary file's name, renamed away, is gone: no other name
        // of the directory spells it.
        JournalAfterBoth(pf.drive, temp_host, strcasecmp(rep.temp_name.c_str(), rep.target_name.c_str()) != 0,
                         target_host);
        ForgetReplacement(it);
      }
      if (rc >= 0) return rc;
    }
  }
  Resolved rf, rt;
  int rc = ParseAndResolve(temp, &rf, &pf);
  if (rc != DOS_OK) return rc;
  if (!rf.exists || rf.is_root() || rf.is_dir()) return DOS_ENOENT;
  rc = ParseAndResolve(target, &rt, &pt);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (pt.drive != pf.drive) return DOS_EACCES;  // not the same device
  rc = CheckReplaceable(pt, rt);
  if (rc == DOS_OK) rc = WriteAllowed(rt.drive);
  if (rc != DOS_OK) return rc;
  int64_t replaced = rt.exists ? OwnBytes(rt.host) : 0;
  if (int j = JournalBefore(rt.drive, rt.host, FullDosPath(rt.drive, rt.comps), true)) {
    JournalRefused(EventName(FullDosPath(rt.drive, rt.comps)));
    return j;
  }
  if (rename(rf.host.c_str(), rt.host.c_str()) != 0) return DOS_EACCES;
  JournalAfterBoth(rf.drive, rf.host, false, rt.host);
  if (rt.exists) {
    ForgetKept(rt.st);
    ForgetHandleBlocks(rt.st);
    AdjustUsed(rt.drive, -replaced);
  }
  ForgetReplacement(FullDosPath(pf.drive, pf.comps));
  return DOS_OK;
}

int DosDiscardReplacement(const char* temp) {
  if (BackendFor(temp)) return BackendDiscardReplacement(temp);
  Parsed p;
  if (ParsePath(temp, false, &p) == DOS_OK) {
    auto it = S().replacing.find(FullDosPath(p.drive, p.comps));
    if (it != S().replacing.end() && it->second.file >= 0) {
      // Without a name, it goes with its last descriptor.
      struct stat st {};
      bool known = fstat(it->second.file, &st) == 0;
      int drive = it->second.drive;
      ForgetReplacement(it);
      if (known) {
        ForgetKept(st);
        ForgetHandleBlocks(st);
        AdjustUsed(drive, -static_cast<int64_t>(st.st_size));
      }
      return DOS_OK;
    }
  }
  Resolved r;
  int rc = ParseAndResolve(temp, &r, &p);
  if (rc != DOS_OK) return rc;
  std::string full = FullDosPath(p.drive, p.comps);
  // Only a temporary file of a replacement, never another file.
  if (S().replacing.count(full) == 0) return DOS_EACCES;
  ForgetReplacement(full);
  if (!r.exists) return DOS_ENOENT;
  if (r.is_dir()) return DOS_EACCES;
  int64_t bytes = OwnBytes(r.host);
  if (unlink(r.host.c_str()) != 0) return DOS_EACCES;
  JournalAfter(r.drive, r.host);
  ForgetKept(r.st);
  ForgetHandleBlocks(r.st);
  AdjustUsed(r.drive, -bytes);
  return DOS_OK;
}

int DosReplaceContent(const char* path, uint8_t attr, const void* data, size_t size) {
  struct Quiet {
    Quiet() { ++S().quiet; }
    ~Quiet() { --S().quiet; }
  } quiet;
  char temp[DOS_MAX_PATH];
  int handle = 0;
  int rc = DosCreateUnnamedReplacement(path, attr, temp, sizeof temp, &handle);
  if (rc != DOS_OK) return rc;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (rc == DOS_OK && done < size) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(size - done, 1u << 20));
    uint32_t put = 0;
    rc = DosWrite(handle, bytes + done, n, &put);
    if (rc == DOS_OK && put < n) rc = DOS_EDISKFULL;
    done += put;
  }
  int closed = DosClose(handle);
  if (rc == DOS_OK) rc = closed;
  if (rc == DOS_OK) rc = DosReplaceFile(temp, path);
  if (rc != DOS_OK) DosDiscardReplacement(temp);
  return rc;
}

void DosDiscardAllReplacements() {
  std::vector<std::string> pending;
  for (const auto& entry : S().replacing) pending.push_back(entry.first);
  for (const std::string& temp : pending) DosDiscardReplacement(temp.c_str());
  while (!S().replacing.empty()) ForgetReplacement(S().replacing.begin());
}

void DosUseUnnamedFiles(bool on) { S().unnamed_links = on ? -1 : 0; }

std::string DosReplacedName(const std::string& full_dos_path) { return EventName(full_dos_path); }
