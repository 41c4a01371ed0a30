#include "host/undo.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "host/options.h"
#include "host/terminal_text.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

using namespace journal;

std::string NowText() {
  time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

namespace {

bool AppendRecord(const std::string& run_dir, nlohmann::json record) {
  std::string path = JournalOf(run_dir);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fdatasync(fd) == 0;
  close(fd);
  return ok;
}

// One entry of the run's changes: every record of its path.
struct Entry {
  std::string key;   // root + '\n' + path
  std::string root;  // empty: below the prefix
  std::string path;
  char drive = 'C';
  std::string dos;
  nlohmann::json before;    // the first "before" record
  nlohmann::json saved;     // the first with the old content kept, or null
  nlohmann::json after;     // the last "after" record, or null
  bool parent_only = true;  // only touched as the directory of other entries
  uint64_t order = 0;
};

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
    constexpr std::string_view kDriveC = "drive_c";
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

// A directory descriptor for the entry's directory, reached from `base`
// without following a link on the way; *leaf gets the last name ("" for
// the base itself).
int OpenDirectoryOf(int base, const std::string& path, std::string* leaf) {
  if (path.empty()) {
    leaf->clear();
    return dup(base);
  }
  int dir = dup(base);
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      *leaf = path.substr(start);
      return dir;
    }
    std::string part = path.substr(start, slash - start);
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (next < 0) return -1;
    dir = next;
    start = slash + 1;
  }
}

// The first step of giving an entry its old content back: the journal's
// copy of it (below the run's directory of saved copies, saved_fd) opened
// and checked against the hash taken when it was kept. Returns the
// descriptor to copy from, which the caller closes; or -1 when there is
// nothing to copy: the entry is kept and told (*done false), or in a dry
// run the restore is only told (*done true).
int OpenSavedCopy(const Entry& e, int saved_fd, const UndoSettings& settings, UndoOutcome* out, bool* done) {
  *done = false;
  std::string saved_name = SavedLeaf(Text(e.saved, fields::kSaved));
  int in = saved_fd < 0
               ? -1
               : openat(saved_fd, saved_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    out->kept.push_back(Shown(e) + ": its old content is missing from the journal");
    return -1;
  }
  struct stat in_st {};
  if (fstat(in, &in_st) != 0 || !S_ISREG(in_st.st_mode)) {
    close(in);
    out->kept.push_back(Shown(e) + ": the journal's copy of its old content is not a regular file");
    return -1;
  }
  std::optional<std::string> hash = DosJournalHashFd(in);
  if (!hash || *hash != Text(e.saved, fields::kHash)) {
    close(in);
    out->kept.push_back(Shown(e) + ": the journal's copy of its old content is damaged");
    return -1;
  }
  if (settings.dry_run) {
    close(in);
    out->actions.push_back("restore " + Shown(e));
    *done = true;
    return -1;
  }
  return in;
}

// Hands the whole of an open saved copy to `put`, a piece at a time with
// its position; false when a read or a put fails (the rest is not read).
bool CopySavedCopy(int in, const std::function<bool(const char* data, size_t n, uint64_t at)>& put) {
  std::vector<char> buf(kCopyBuffer);
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(in, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!put(buf.data(), static_cast<size_t>(n), static_cast<uint64_t>(at))) return false;
    at += n;
  }
}

struct Current {
  bool exists = false;
  struct stat st {};
};

Current StatAt(int dir, const std::string& leaf) {
  Current c;
  c.exists = fstatat(dir, leaf.empty() ? "." : leaf.c_str(), &c.st, AT_SYMLINK_NOFOLLOW) == 0;
  return c;
}

std::optional<std::string> HashAt(int dir, const std::string& leaf) {
  int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::optional<std::string> hash = DosJournalHashFd(fd);
  close(fd);
  return hash;
}

// Gives the open entry the mode, user.* extended attributes and
// modification time of its record.
bool ApplyMeta(int fd, const nlohmann::json& record) {
  bool ok = true;
  if (record.contains(fields::kMode) &&
      fchmod(fd, static_cast<mode_t>(record[fields::kMode].get<unsigned>())) != 0)
    ok = false;
  nlohmann::json want = record.value(fields::kXattrs, nlohmann::json::object());
  char names[kXattrNames];
  ssize_t n = flistxattr(fd, names, sizeof names);
  for (ssize_t at = 0; n > 0 && at < n;) {
    const char* name = names + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    if (std::strncmp(name, kXattrPrefix, kXattrPrefixSize) == 0 && !want.contains(name))
      fremovexattr(fd, name);
    at += static_cast<ssize_t>(len) + 1;
  }
  for (auto& [name, value] : want.items()) {
    std::string bytes;
    if (!value.is_string() || !JournalBytesOfHex(value.get<std::string>(), &bytes) ||
        fsetxattr(fd, name.c_str(), bytes.data(), bytes.size(), 0) != 0)
      ok = false;
  }
  if (record.contains(fields::kMtimeNs)) {
    int64_t ns = record[fields::kMtimeNs].get<int64_t>();
    struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
    if (futimens(fd, times) != 0) ok = false;
  }
  return ok;
}

struct Undoer {
  const std::string& prefix;
  const RunRecord& run;
  const UndoSettings& settings;
  UndoOutcome* out;
  std::set<std::string> later;  // keys a later run (not undone) changed
  int prefix_fd = -1;
  int saved_fd = -1;
  std::map<char, int> drive_fds;
  // The INI entries the run wrote, by the DOS path of their file in upper case.
  std::map<std::string, std::vector<nlohmann::json>> ini;

  void Keep(const Entry& e, const std::string& why) { out->kept.push_back(Shown(e) + ": " + why); }

  // The directory the entry's paths start from, or -1 (told).
  int BaseOf(const Entry& e) {
    if (e.root.empty()) return prefix_fd;
    auto known = drive_fds.find(e.drive);
    if (known != drive_fds.end()) return known->second;
    int fd = -1;
    auto given = settings.drives.find(e.drive);
    char real[PATH_MAX];
    if (given != settings.drives.end() && realpath(given->second.c_str(), real) && e.root == real)
      fd = open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    drive_fds[e.drive] = fd;
    return fd;
  }

  // Writes the saved old content beside the entry and renames it in.
  bool RestoreFile(const Entry& e, int dir, const std::string& leaf, const Current& now) {
    if (now.exists && S_ISDIR(now.st.st_mode)) {
      Keep(e, "a directory is in its place");
      return false;
    }
    bool done = false;
    int in = OpenSavedCopy(e, saved_fd, settings, out, &done);
    if (in < 0) return done;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      unsigned char bytes[6];
      if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) break;
      char name[32];
      std::snprintf(name, sizeof name, ".infsetup-undo-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                    bytes[2], bytes[3], bytes[4], bytes[5]);
      temp = name;
      fd = openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      close(in);
      Keep(e, std::string("cannot write beside it: ") + std::strerror(errno));
      return false;
    }
    bool ok = CopySavedCopy(in, [&](const char* data, size_t n, uint64_t) {
      return write(fd, data, n) == static_cast<ssize_t>(n);
    });
    close(in);
    // The first record holds the entry's attributes and date as they were.
    if (ok) ok = ApplyMeta(fd, e.before) && fsync(fd) == 0;
    close(fd);
    if (ok && renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) ok = false;
    if (!ok) {
      unlinkat(dir, temp.c_str(), 0);
      Keep(e, std::string("cannot put its old content back: ") + std::strerror(errno));
    }
    return ok;
  }

  bool RestoreMeta(const Entry& e, int dir, const std::string& leaf, bool directory) {
    if (settings.dry_run) return true;
    int fd = openat(dir, leaf.empty() ? "." : leaf.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0 || !ApplyMeta(fd, e.before)) {
      if (fd >= 0) close(fd);
      Keep(e, "cannot give back its attributes and date");
      return false;
    }
    close(fd);
    return true;
  }

  // An INI file changed since the run (by a person or a later run): the
  // run's own entries are put back one by one where they still hold what
  // the run wrote, through the profile writer on a drive over the file's
  // root. kNotIni when the file has no entries of the run (or no root to
  // map), else whether every entry was put back (each one that was not is
  // told).
  enum IniUndo { kNotIni, kAllBack, kSomeKept };
  IniUndo UndoIniEntries(const Entry& e, const std::string& why) {
    std::string upper = e.dos;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto found = ini.find(upper);
    // A file the run made is the run's own: it is kept whole, unless forced
    // (then its entries go, and the file with what others wrote stays).
    std::string before = Text(e.before, fields::kState);
    if (found == ini.end() || (before != states::kFile && !(settings.force && before == states::kAbsent)) ||
        upper.size() < 4 || upper[1] != ':' || upper[2] != '\\')
      return kNotIni;
    // The drive's root: the entry's path without as many names as the DOS path has.
    size_t names = static_cast<size_t>(std::count(upper.begin() + 2, upper.end(), '\\'));
    std::string rel = e.path;
    for (size_t i = 0; i < names; ++i) {
      size_t slash = rel.rfind('/');
      rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    }
    std::string root = e.root.empty() ? prefix + "/" + rel : e.root + (rel.empty() ? "" : "/" + rel);
    if (e.root.empty() && rel.empty()) return kNotIni;
    if (settings.dry_run) {
      out->notes.push_back(Shown(e) + ": " + why + "; its entries would be put back one by one");
      return kAllBack;
    }
    DosReset();
    KernelReset();
    bool all = DosMapDrive(upper[0], root) == DOS_OK;
    if (!all) Keep(e, why);
    for (auto r = found->second.rbegin(); all && r != found->second.rend(); ++r) {
      std::string section = Text(*r, fields::kSection);
      if (!(*r)[fields::kKey].is_string()) {
        Keep(e, "the run removed its section [" + section + "], which is not put back");
        all = false;
        continue;
      }
      std::string key = Text(*r, fields::kKey);
      constexpr const char* kNone = "\x01(none)";
      char buf[1024];
      GetPrivateProfileString(section.c_str(), key.c_str(), kNone, buf, sizeof buf, upper.c_str());
      std::string now = buf;
      std::string wrote = (*r)[fields::kNew].is_string() ? Text(*r, fields::kNew) : kNone;
      if (now != wrote) {
        Keep(e, "[" + section + "] " + key + " changed since the install");
        all = false;
        continue;
      }
      const nlohmann::json& old = (*r)[fields::kOld];
      std::string old_text = old.is_string() ? old.get<std::string>() : std::string();
      if (!WritePrivateProfileString(section.c_str(), key.c_str(),
                                     old.is_string() ? old_text.c_str() : nullptr, upper.c_str())) {
        Keep(e, "[" + section + "] " + key + " cannot be written");
        all = false;
      }
    }
    KernelReset();
    DosReset();
    if (!all) return kSomeKept;
    out->notes.push_back(Shown(e) + ": " + why + "; its entries were put back one by one");
    return kAllBack;
  }

  // An entry that changed since the run: the run's own INI entries in it
  // are put back one by one; otherwise it is kept whole and told (`hint`
  // says what would undo it).
  void KeepChanged(const Entry& e, const std::string& why, const std::string& hint) {
    IniUndo undo = UndoIniEntries(e, why);
    if (undo == kAllBack) ++out->undone;
    if (undo == kNotIni) Keep(e, why + hint);
  }

  // Whether the entry is as the run left it.
  bool AsLeft(const Entry& e, int dir, const std::string& leaf, const Current& now) {
    if (e.after.is_null()) return true;  // the run ended inside the change: it is the run's own
    std::string state = Text(e.after, fields::kState);
    if (state == states::kAbsent) return !now.exists;
    if (state == states::kDir) return !now.exists || S_ISDIR(now.st.st_mode);
    if (state == states::kFile) {
      if (!now.exists || !S_ISREG(now.st.st_mode)) return false;
      std::optional<std::string> hash = HashAt(dir, leaf);
      return hash && *hash == Text(e.after, fields::kHash);
    }
    return true;
  }

  void Undo(const Entry& e) {
    // A temporary file of the run's, made and removed again, left nothing
    // to undo; what is at its name now is someone else's.
    if (Text(e.before, fields::kState) == states::kAbsent && !e.after.is_null() &&
        Text(e.after, fields::kState) == states::kAbsent)
      return;
    int base = BaseOf(e);
    if (base < 0) {
      if (!e.parent_only)
        Keep(e, std::string("drive ") + e.drive + ": was " + e.root + "; give --drive " + e.drive + "=" +
                    e.root + " to undo it");
      return;
    }
    // An entry a later run changed too: refused unless forced, and even
    // then only undone whole while it is as this run left it.
    bool later_changed = !e.parent_only && run.changed.count(e.key) && later.count(e.key);
    if (later_changed && !settings.force) {
      KeepChanged(e, "a later run changed it too", " (undo that run first)");
      return;
    }
    std::string leaf;
    int dir = OpenDirectoryOf(base, e.path, &leaf);
    if (dir < 0) {
      if (!e.parent_only) Keep(e, "its directory is gone or is a link");
      return;
    }
    Current now = StatAt(dir, leaf);
    std::string before = Text(e.before, fields::kState);
    bool done = true;
    if (e.parent_only) {
      // Only its date changed with the entries the run made in it.
      if (now.exists && S_ISDIR(now.st.st_mode)) RestoreMeta(e, dir, leaf, true);
      close(dir);
      return;
    }
    // A file that holds what a later run or a person wrote since is never
    // removed or written over, not even when forced: only the run's own
    // entries in it are taken back.
    if (!AsLeft(e, dir, leaf, now)) {
      close(dir);
      KeepChanged(e, later_changed ? "a later run changed it too" : "changed since the install",
                  later_changed ? " (undo that run first)" : "");
      return;
    }
    if (before == states::kAbsent) {
      if (now.exists) {
        bool directory = S_ISDIR(now.st.st_mode);
        if (settings.dry_run) {
          out->actions.push_back(std::string(directory ? "remove the directory " : "remove ") + Shown(e));
        } else if (unlinkat(dir, leaf.c_str(), directory ? AT_REMOVEDIR : 0) != 0) {
          Keep(e, errno == ENOTEMPTY || errno == EEXIST
                      ? "the directory is not empty"
                      : std::string("cannot remove it: ") + std::strerror(errno));
          done = false;
        }
      }
    } else if (before == states::kFile) {
      if (!e.saved.is_null()) {
        done = RestoreFile(e, dir, leaf, now);
      } else if (e.before.contains(fields::kSavedError)) {
        Keep(e, "its old content could not be kept when it changed");
        done = false;
      } else if (!now.exists || !S_ISREG(now.st.st_mode) ||
                 HashAt(dir, leaf) != Text(e.before, fields::kHash)) {
        // Only its attributes or date were changed: the content must be the old one.
        Keep(e, "its content is not the one it had before the install");
        done = false;
      } else {
        if (settings.dry_run) out->actions.push_back("give back the attributes and date of " + Shown(e));
        done = RestoreMeta(e, dir, leaf, false);
      }
    } else if (before == states::kDir) {
      if (!now.exists) {
        if (settings.dry_run) {
          out->actions.push_back("make the directory " + Shown(e));
        } else if (mkdirat(dir, leaf.c_str(), 0700) != 0) {
          Keep(e, std::string("cannot make the directory again: ") + std::strerror(errno));
          done = false;
        }
      }
      if (done) done = RestoreMeta(e, dir, leaf, true);
    } else {
      Keep(e, "it was a link or a special file, which is not put back");
      done = false;
    }
    close(dir);
    if (done) ++out->undone;
  }
};

// --- Drive images ---------------------------------------------------------------------

// The components of a journal's DOS path on its drive ("C:\APP\A.TXT"), or
// false for one that is not a plain path of 8.3 names.
bool DosComponentsOf(const std::string& dos, char drive, dos::DosComponents* out) {
  out->clear();
  if (dos.size() < 4 || std::toupper(static_cast<unsigned char>(dos[0])) != drive || dos[1] != ':' ||
      dos[2] != '\\')
    return false;
  size_t start = 3;
  while (start <= dos.size()) {
    size_t end = dos.find('\\', start);
    std::string part = dos.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 12) return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F || c == '/' || c == ':' || c == '*' || c == '?') return false;
    out->push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return !out->empty();
}

std::optional<std::string> VolumeHash(dos::DriveBackend& b, const dos::DosComponents& comps) {
  std::unique_ptr<dos::DriveFile> file;
  if (b.Open(comps, DOS_OPEN_READ, &file) != DOS_OK) return std::nullopt;
  ContentHash sha;
  std::vector<uint8_t> buf(kCopyBuffer);
  uint64_t at = 0;
  for (;;) {
    uint32_t got = 0;
    if (file->ReadAt(at, buf.data(), static_cast<uint32_t>(buf.size()), &got) != DOS_OK) {
      file->Close();
      return std::nullopt;
    }
    if (got == 0) break;
    sha.Update(buf.data(), got);
    at += got;
  }
  file->Close();
  return sha.HexDigest();
}

// Undoes the entries of one drive image on its volume, newest first.
struct ImageUndoer {
  dos::FatVolume& volume;
  const UndoSettings& settings;
  int saved_fd;
  UndoOutcome* out;
  bool changed = false;

  void Keep(const Entry& e, const std::string& why) { out->kept.push_back(e.dos + ": " + why); }

  bool AsLeft(const Entry& e, const dos::DosComponents& comps, bool exists, const dos::DriveEntry& now) {
    if (e.after.is_null()) return true;
    std::string state = Text(e.after, fields::kState);
    if (state == states::kAbsent) return !exists;
    if (state == states::kDir) return !exists || now.is_dir();
    if (state == states::kFile) {
      if (!exists || now.is_dir()) return false;
      std::optional<std::string> hash = VolumeHash(volume, comps);
      return hash && *hash == Text(e.after, fields::kHash);
    }
    return true;
  }

  bool GiveBackMeta(const Entry& e, const dos::DosComponents& comps) {
    if (settings.dry_run) return true;
    changed = true;
    uint8_t attrib = static_cast<uint8_t>(e.before.value(fields::kAttrib, 0));
    if (volume.SetDateTime(comps, e.before.value(fields::kDate, uint16_t{0}),
                           e.before.value(fields::kTime, uint16_t{0})) != DOS_OK ||
        volume.SetAttributes(comps, attrib) != DOS_OK) {
      Keep(e, "cannot give back its attributes and date");
      return false;
    }
    return true;
  }

  // Writes the saved old content into a new file beside the entry and puts
  // it in its place in one step.
  bool RestoreFile(const Entry& e, const dos::DosComponents& comps, bool exists, const dos::DriveEntry& now) {
    if (exists && now.is_dir()) {
      Keep(e, "a directory is in its place");
      return false;
    }
    bool done = false;
    int in = OpenSavedCopy(e, saved_fd, settings, out, &done);
    if (in < 0) return done;
    changed = true;
    dos::DosComponents temp = comps;
    std::unique_ptr<dos::DriveFile> file;
    for (unsigned i = 1; i < 4096 && !file; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "~UNDO%X.TMP", i);
      temp.back() = name;
      dos::DriveEntry taken;
      if (volume.Lookup(temp, &taken) == DOS_OK) continue;
      if (volume.Create(temp, 0, &file) != DOS_OK) break;
    }
    if (!file) {
      close(in);
      Keep(e, "cannot write beside it");
      return false;
    }
    bool ok = CopySavedCopy(in, [&](const char* data, size_t n, uint64_t at) {
      uint32_t put = 0;
      return file->WriteAt(at, data, static_cast<uint32_t>(n), &put) == DOS_OK && put == n;
    });
    close(in);
    if (file->Close() != DOS_OK) ok = false;
    if (ok && volume.Replace(temp, comps) != DOS_OK) ok = false;
    if (!ok) {
      volume.Delete(temp);
      Keep(e, "cannot put its old content back");
      return false;
    }
    return GiveBackMeta(e, comps);
  }

  void Undo(const Entry& e) {
    dos::DosComponents comps;
    if (!DosComponentsOf(e.dos, e.drive, &comps)) {
      Keep(e, "not a path of the drive");
      return;
    }
    dos::DriveEntry now;
    int found = volume.Lookup(comps, &now);
    bool exists = found == DOS_OK;
    if (found != DOS_OK && found != DOS_ENOENT && found != DOS_ENOPATH) {
      Keep(e, "its directory cannot be read");
      return;
    }
    // Never written over or removed, not even when forced.
    if (!AsLeft(e, comps, exists, now)) {
      Keep(e, "changed since the install");
      return;
    }
    std::string before = Text(e.before, fields::kState);
    bool done = true;
    if (before == states::kAbsent) {
      if (!exists) done = Text(e.after, fields::kState) != states::kAbsent;  // a temporary file of the run's
      if (exists && settings.dry_run) {
        out->actions.push_back(std::string(now.is_dir() ? "remove the directory " : "remove ") + e.dos);
      } else if (exists) {
        changed = true;
        if (now.is_dir()) {
          std::vector<dos::DriveEntry> inside;
          if (volume.List(comps, &inside) != DOS_OK || !inside.empty()) {
            Keep(e, "the directory is not empty");
            done = false;
          } else if (volume.RemoveDir(comps) != DOS_OK) {
            Keep(e, "cannot remove it");
            done = false;
          }
        } else if (volume.Delete(comps) != DOS_OK) {
          Keep(e, "cannot remove it");
          done = false;
        }
      }
    } else if (before == states::kFile) {
      if (!e.saved.is_null()) {
        done = RestoreFile(e, comps, exists, now);
      } else if (e.before.contains(fields::kSavedError)) {
        Keep(e, "its old content could not be kept when it changed");
        done = false;
      } else if (!exists || now.is_dir() || VolumeHash(volume, comps) != Text(e.before, fields::kHash)) {
        Keep(e, "its content is not the one it had before the install");
        done = false;
      } else {
        if (settings.dry_run) out->actions.push_back("give back the attributes and date of " + e.dos);
        done = GiveBackMeta(e, comps);
      }
    } else if (before == states::kDir) {
      if (!exists && settings.dry_run) {
        out->actions.push_back("make the directory " + e.dos);
      } else if (!exists) {
        changed = true;
        if (volume.MakeDir(comps) != DOS_OK) {
          Keep(e, "cannot make the directory again");
          done = false;
        }
      }
      if (done) done = GiveBackMeta(e, comps);
    } else {
      Keep(e, "its state before the install is not known");
      done = false;
    }
    if (done) ++out->undone;
  }
};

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

// Undoes the changes of the run's drive images that the images took (a
// drive without a commit never got them), each image in one journaled
// commit of its own.
void UndoImages(const RunRecord& run, const UndoSettings& settings, const std::set<char>& committed,
                int saved_fd, UndoOutcome* out) {
  for (auto& [letter, entries] : GatherImageEntries(run)) {
    auto given = settings.drives.find(letter);
    // A commit of the run cut short is finished when the image given opens.
    bool took = committed.count(letter) > 0;
    if (!took && given == settings.drives.end()) continue;
    if (given == settings.drives.end()) {
      // The run's temporary files, made and removed again, are no change.
      long changes = std::count_if(entries.begin(), entries.end(), [](const Entry& e) {
        return Text(e.before, fields::kState) != states::kAbsent ||
               Text(e.after, fields::kState) != states::kAbsent;
      });
      out->kept.push_back(std::string("drive ") + letter + ": " + std::to_string(changes) +
                          " changes on a drive image; give --drive " + letter + "=IMAGE to undo them");
      continue;
    }
    std::unique_ptr<dos::HardDiskImage> image;
    std::shared_ptr<dos::FatVolume> volume;
    std::string note, error;
    bool opened = OpenImageVolume(given->second, &image, &volume, &note, &error);
    if (!note.empty()) out->notes.push_back(note);
    if (opened && !took) {
      const dos::RecoveredCommit& finished = image->recovered();
      std::error_code ec;
      took = finished.drive == letter && !finished.run_dir.empty() &&
             std::filesystem::equivalent(finished.run_dir, run.dir, ec);
    }
    if (!took) continue;
    if (!opened) {
      out->kept.push_back(std::string("drive ") + letter + ": " + error);
      continue;
    }
    ImageUndoer u{*volume, settings, saved_fd, out};
    for (const Entry& e : entries) u.Undo(e);
    volume.reset();
    if (!settings.dry_run && u.changed && !image->Commit(&error))
      out->kept.push_back(std::string("drive ") + letter + ": the image cannot be written: " + error);
  }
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

int ParseRunNumber(const std::string& name) {
  if (name.size() < static_cast<size_t>(kRunDigits) || name.size() > 9 ||
      name.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::atoi(name.c_str());
}

}  // namespace

std::vector<RunRecord> ListRuns(const std::string& prefix) {
  std::vector<RunRecord> runs;
  fs::path dir = fs::path(RunsDirOf(prefix));
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    int number = ParseRunNumber(it->path().filename().string());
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
      if (type == types::kBefore && !Flag(r, fields::kParent) && !states.count(KeyOf(r)))
        states[KeyOf(r)] = {r, nullptr};
      if (type == types::kAfter && states.count(KeyOf(r))) states[KeyOf(r)].second = r;
      // Entries of drive images, by their DOS paths.
      if (type == types::kImageBefore && !states.count("\x01" + Text(r, fields::kDos)))
        states["\x01" + Text(r, fields::kDos)] = {r, nullptr};
      if (type == types::kImageAfter && states.count("\x01" + Text(r, fields::kDos)))
        states["\x01" + Text(r, fields::kDos)].second = r;
    }
    for (const auto& [key, state] : states)
      if (!LeftAsFound(state.first, state.second)) run.changed.insert(key);
    run.changes += static_cast<int>(run.changed.size());
    runs.push_back(std::move(run));
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunRecord& a, const RunRecord& b) { return a.number < b.number; });
  return runs;
}

bool MakeRunDirectory(const std::string& prefix, std::string* dir, int* number, std::string* error) {
  fs::path runs = fs::path(RunsDirOf(prefix));
  std::error_code ec;
  // The prefix keeps its date when our directory is first made in it.
  struct stat prefix_st {};
  bool dated = stat(prefix.c_str(), &prefix_st) == 0 && !fs::exists(runs.parent_path(), ec);
  fs::create_directories(runs, ec);
  if (dated) {
    struct timespec times[2] = {prefix_st.st_atim, prefix_st.st_mtim};
    utimensat(AT_FDCWD, prefix.c_str(), times, 0);
  }
  if (ec || fs::is_symlink(runs.parent_path(), ec) || fs::is_symlink(runs, ec)) {
    *error = "cannot make " + runs.string();
    return false;
  }
  int next = 1;
  for (const RunRecord& r : ListRuns(prefix)) next = std::max(next, r.number + 1);
  for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
    char name[16];
    std::snprintf(name, sizeof name, "%0*d", kRunDigits, next);
    fs::path p = runs / name;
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

UndoOutcome UndoRun(const std::string& prefix, const RunRecord& run, const std::vector<RunRecord>& runs,
                    const UndoSettings& settings) {
  UndoOutcome out;
  if (run.journal.running && !settings.rollback) {
    out.error = "run " + std::to_string(run.number) + " is still running";
    return out;
  }
  if (run.journal.damaged_line) {
    out.error = "the journal of run " + std::to_string(run.number) + " is damaged at line " +
                std::to_string(run.journal.damaged_line);
    out.bad_journal = true;
    return out;
  }
  // Every field the undo reads is checked before anything is done.
  int bad_line = 0;
  std::string problem = JournalProblem(run.journal, &bad_line);
  if (!problem.empty()) {
    out.error = "the journal " + JournalOf(run.dir) + " is bad at line " + std::to_string(bad_line) + ": " +
                problem + "; nothing was undone";
    out.bad_journal = true;
    return out;
  }
  std::vector<Entry> entries;
  if (!GatherEntries(run, &entries, &out.error)) {
    out.bad_journal = true;
    return out;
  }
  Undoer u{prefix, run, settings, &out};
  for (const RunRecord& other : runs) {
    if (other.number <= run.number || other.undone) continue;
    u.later.insert(other.changed.begin(), other.changed.end());
  }
  u.prefix_fd = open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string saved = SavedDirOf(run.dir);
  u.saved_fd = open(saved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (u.prefix_fd < 0) {
    out.error = "cannot open the prefix " + prefix;
    return out;
  }
  for (const nlohmann::json& r : run.journal.records) {
    if (Text(r, fields::kType) != types::kIni) continue;
    std::string file = Text(r, fields::kFile);
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    u.ini[file].push_back(r);
  }
  for (const Entry& e : entries) u.Undo(e);
  // Changes on a drive image count once the image took them.
  std::set<char> committed;
  for (const nlohmann::json& r : run.journal.records) {
    std::string type = Text(r, fields::kType);
    if (type == types::kCommitted && Text(r, fields::kDrive).size() == 1)
      committed.insert(Text(r, fields::kDrive)[0]);
    if (type == types::kProgram) out.programs.push_back(Text(r, fields::kCommand));
  }
  UndoImages(run, settings, committed, u.saved_fd, &out);
  close(u.prefix_fd);
  if (u.saved_fd >= 0) close(u.saved_fd);
  for (auto& [letter, fd] : u.drive_fds)
    if (fd >= 0) close(fd);
  // A run of which nothing could be taken back stays a run to undo.
  bool nothing_back = out.undone == 0 && !out.kept.empty();
  if (!settings.dry_run && !nothing_back) {
    nlohmann::json mark = {
        {fields::kType, types::kUndone}, {fields::kWhen, NowText()}, {fields::kKept, out.kept.size()}};
    if (settings.rollback) mark[fields::kRollback] = true;
    if (settings.force) mark[fields::kForce] = true;
    AppendRecord(run.dir, mark);
  }
  return out;
}

// --- The commands --------------------------------------------------------------------

namespace {

std::string EndingOf(const RunRecord& run) {
  std::string ending =
      run.end.is_null() ? (run.journal.running ? "running" : "did not end") : Text(run.end, fields::kEnding);
  if (run.rolled_back)
    ending += ", rolled back";
  else if (run.undone)
    ending += ", undone";
  return ending;
}

std::string StartedOf(const RunRecord& run) {
  std::string when = Text(run.header, fields::kStarted);
  if (when.size() >= 19) when = when.substr(0, 10) + " " + when.substr(11, 8);
  return when.empty() ? "?" : when;
}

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
    if (eq != 1 || !std::isalpha(static_cast<unsigned char>(d[0])) || eq + 1 >= d.size()) {
      Say(stderr, kProgram, "--drive " + d + ": expected X=DIR");
      return 2;
    }
    std::string dir = d.substr(2);
    size_t comma = dir.find(',');
    if (comma != std::string::npos)
      dir.resize(comma);  // a size given with the mapping counts for nothing here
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
    if (lstat(own_dir.c_str(), &own) == 0 && !S_ISDIR(own.st_mode)) {
      Say(stderr, kProgram, own_dir.string() + " is a link or not a directory: refused");
      return 2;
    }
  }
  // A prefix whose drive_c is a link journals C: by the link's target: the
  // prefix's own C: stands given unless another is.
  std::error_code link_ec;
  fs::path own_c = fs::path(prefix) / "drive_c";
  if (fs::is_symlink(own_c, link_ec)) settings.drives.emplace('C', own_c.string());
  std::vector<RunRecord> runs = ListRuns(prefix);
  if (std::string refused = JournalNotAFile(runs); !refused.empty()) {
    Say(stderr, kProgram, refused);
    return 2;
  }
  const RunRecord* run = nullptr;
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
    for (const RunRecord& r : runs)
      if (!r.undone) run = &r;
    if (!run) {
      Say(stderr, kProgram, "no run to undo in " + prefix);
      return 1;
    }
  }
  UndoOutcome out = UndoRun(prefix, *run, runs, settings);
  if (!out.error.empty()) {
    Say(stderr, kProgram, out.error);
    return out.bad_journal ? 2 : 1;
  }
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
    summary.pop_back();
  }
  Say(stderr, kProgram, summary);
  return out.kept.empty() ? 0 : 1;
}
