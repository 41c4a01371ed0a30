// DOS paths: parsing against the current drive and directory, their
// resolution onto the host with containment, and the transcript events
// that name them.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"
#include "platform/transcript/transcript.h"

namespace dos {

// --- Paths ---------------------------------------------------------------------

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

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
  // The components in place: no copy of the path, no list of its pieces.
  const char* end = path + len;
  const char* at = rest;
  out->trailing_sep = false;
  if (rest < end && IsSep(end[-1])) {
    for (const char* c = rest; c < end; ++c) {
      if (!IsSep(*c)) out->trailing_sep = true;
    }
  }
  while (at < end) {
    while (at < end && IsSep(*at)) ++at;
    if (at == end) break;
    const char* piece_end = at;
    while (piece_end < end && !IsSep(*piece_end)) ++piece_end;
    const char* next = piece_end;
    while (next < end && IsSep(*next)) ++next;
    bool last = next == end;
    size_t n = static_cast<size_t>(piece_end - at);
    if (n == 1 && at[0] == '.') {
      at = next;
      continue;
    }
    if (n == 2 && at[0] == '.' && at[1] == '.') {
      if (!out->comps.empty()) out->comps.pop_back();
      at = next;
      continue;
    }
    std::optional<std::string> name = dosnames::NormalizeComponent(std::string(at, n), allow_wild && last);
    if (!name) return last ? DOS_ENOENT : DOS_ENOPATH;
    if (name->find_first_of("*?") != std::string::npos) out->has_wildcards = true;
    out->comps.push_back(std::move(*name));
    at = next;
  }
  out->whole = true;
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

namespace {

bool InsideRoot(const std::string& root, const std::string& real) {
  return real == root ||
         (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
}

}  // namespace

// Whether the symbolic link host_path (an entry of a directory inside the
// drive) leads to a place inside the drive's root.
bool LinkContained(const std::string& root, const std::string& host_path) {
  char buf[PATH_MAX];
  if (!realpath(host_path.c_str(), buf)) return false;
  return InsideRoot(root, buf);
}

// Maps every component onto the host. Directories on the way must exist
// (DOS_ENOPATH otherwise); the last component may be missing. Only symbolic
// links need resolving for containment: every other entry is inside the
// directory that holds it. A directory on the way that a lookup found in a
// watched directory is taken as found while the watch reports no change of
// that directory's names (so no link or other directory can have taken its
// place); the drive's root is looked at every time.
int Resolve(const Parsed& p, Resolved* r, bool known_dir_ok) {
  // What a path names is seen as the handles wrote it.
  FlushPendingWrites();
  ServiceScope walk;
  ++S().lookups;
  const Drive& d = S().drives[p.drive];
  r->drive = p.drive;
  r->comps = p.comps;
  r->host = d.host_root;
  r->exists = false;
  r->link = false;
  r->parent_st = {};
  struct stat dir_st;
  bool root_exists = stat(r->host.c_str(), &dir_st) == 0;
  if (p.comps.empty()) {
    r->exists = root_exists;
    if (root_exists) r->st = dir_st;
    return DOS_OK;
  }
  for (size_t i = 0; i < p.comps.size(); ++i) {
    bool last = i + 1 == p.comps.size();
    if (last && root_exists) r->parent_st = dir_st;
    const std::string& comp = p.comps[i];
    // The directory a watch vouches for, when one may be used here.
    DirNames* watched = root_exists && (!last || known_dir_ok) ? WatchedDir(r->host, dir_st) : nullptr;
    uint64_t watched_born = watched ? watched->born : 0;
    if (watched) {
      auto known = watched->subdirs.find(comp);
      if (known != watched->subdirs.end()) {
        KnownSubdir found = known->second;
        std::string child = r->host + "/" + found.host_name;
        // Taken only when a watch keeps the subdirectory's own names current
        // too: names kept by mtime alone are checked against a fresh lstat.
        if (WatchedDir(child, found.st)) {
          r->host = std::move(child);
          dir_st = found.st;
          if (last) {
            r->exists = true;
            r->st = dir_st;
          }
          continue;
        }
      }
    }
    struct stat st;
    std::optional<std::string> host_name;
    if (root_exists) host_name = FindHostEntry(r->host, dir_st, comp, &st);
    if (!host_name) {
      if (!last) return DOS_ENOPATH;
      r->host += "/" + dosnames::DosToHost(comp);
      return DOS_OK;
    }
    std::string next = r->host + "/" + *host_name;
    bool link = S_ISLNK(st.st_mode);
    if (link) {
      if (!LinkContained(d.host_root, next) || stat(next.c_str(), &st) != 0)
        return last ? DOS_EACCES : DOS_ENOPATH;
    }
    if (!last && !S_ISDIR(st.st_mode)) return DOS_ENOPATH;
    if (watched && !link && S_ISDIR(st.st_mode)) {
      // Kept only when the watch set before the lstat is still the one
      // there (the entry was not replaced by another on the way).
      auto it = S().names.dirs.find(r->host);
      if (it != S().names.dirs.end() && it->second.born == watched_born && it->second.watch >= 0)
        it->second.subdirs[comp] = KnownSubdir{*host_name, st};
    }
    r->host = std::move(next);
    dir_st = st;
    if (last) {
      r->exists = true;
      r->link = link;
      r->st = st;
    }
  }
  return DOS_OK;
}

void KeepFoundFile(const Resolved& r) {
  DosState& s = S();
  s.found.valid = r.exists && !r.link && S_ISREG(r.st.st_mode);
  if (!s.found.valid) return;
  s.found.lookup = s.lookups;
  s.found.drive = r.drive;
  s.found.comps = r.comps;
  s.found.host = r.host;
  s.found.st = r.st;
  s.found.parent_st = r.parent_st;
}

bool TakeFoundFile(const Parsed& p, Resolved* r) {
  DosState& s = S();
  DosState::FoundFile& f = s.found;
  if (!f.valid) return false;
  f.valid = false;
  if (f.lookup != s.lookups || f.drive != p.drive || f.comps != p.comps) return false;
  const Drive& d = s.drives[p.drive];
  if (!d.mapped || d.backend || f.host.compare(0, d.host_root.size(), d.host_root) != 0) return false;
  // What the file is seen to hold is as the handles wrote it.
  FlushPendingWrites();
  struct stat st;
  if (lstat(f.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != f.st.st_dev ||
      st.st_ino != f.st.st_ino)
    return false;
  r->drive = p.drive;
  r->comps = p.comps;
  r->host = f.host;
  r->exists = true;
  r->link = false;
  r->st = st;
  r->parent_st = f.parent_st;
  return true;
}

int OpenResolved(const Resolved& r, int flags, mode_t mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (!r.link) return open(r.host.c_str(), flags, mode);
  char buf[PATH_MAX];
  if (!realpath(r.host.c_str(), buf) || !InsideRoot(S().drives[r.drive].host_root, buf)) {
    errno = ELOOP;
    return -1;
  }
  return open(buf, flags, mode);
}

int ParseAndResolve(const char* path, Resolved* r, Parsed* parsed_out) {
  Parsed p;
  int rc = ParsePath(path, false, &p);
  if (rc != DOS_OK) return rc;
  if (parsed_out) *parsed_out = p;
  return Resolve(p, r);
}

// --- Events -----------------------------------------------------------------------

void FileEvent(const char* op, const std::string& path, int result) {
  if (S().quiet) return;
  TranscriptRecord("file").Add("op", op).Add("path", EventName(path)).Add("result", result).Write();
}

void JournalRefused(const std::string& target) {
  if (S().quiet) return;
  TranscriptRecord("file")
      .Add("op", "write")
      .Add("path", target)
      .Add("bytes", 0)
      .Add("result", DOS_EWRITE)
      .Write();
}

std::string EventName(const std::string& full_dos_path) {
  const std::map<std::string, Replacement>& replacing = S().replacing;
  if (replacing.empty()) return full_dos_path;
  auto it = replacing.find(full_dos_path);
  return it == replacing.end() ? full_dos_path : it->second.target;
}

std::string EventPath(const char* raw, const Parsed& p, int parse_rc) {
  // A path whose parse stopped part way is named as it was given, never by
  // the components read before the part that failed.
  if (parse_rc == DOS_OK && p.whole) return FullDosPath(p.drive, p.comps);
  return raw ? raw : "";
}

}  // namespace dos

using namespace dos;

std::optional<std::string> DosHostPath(const char* dos_path) {
  if (BackendFor(dos_path)) return std::nullopt;  // no host file behind it
  Resolved r;
  if (ParseAndResolve(dos_path, &r) != DOS_OK) return std::nullopt;
  return r.host;
}

std::optional<std::string> DosFullPath(const char* dos_path) {
  Parsed p;
  if (ParsePath(dos_path, true, &p) != DOS_OK) return std::nullopt;
  return FullDosPath(p.drive, p.comps);
}
