// The apply step of an undo: each entry's step of the plan (undo_plan.h)
// carried out on a host directory or on a drive image's volume, through
// each one's own file access, and the run marked undone.
#include "host/undo.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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
#include "host/undo_plan.h"
#include "platform/blockdev/file_io.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

using namespace journal;
using undo::Entry;
using undo::GatherEntries;
using undo::GatherImageEntries;
using undo::KeptWhy;
using undo::Shown;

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
  return dos::ReadPieces(in, kCopyBuffer, [&put](const uint8_t* data, size_t n, uint64_t at) {
    return put(reinterpret_cast<const char*>(data), n, at);
  });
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

// One drive kind's own access to an entry, for the steps of its plan: each
// false when it could not be done, with why in *why (the line told).
class EntryAccess {
 public:
  virtual ~EntryAccess() = default;
  virtual bool Remove(bool directory, std::string* why) = 0;
  // The saved old content, open at `in` (which it closes), put in the
  // entry's place with its attributes and date.
  virtual bool PutBack(int in, std::string* why) = 0;
  virtual bool GiveBackMeta(bool directory) = 0;
  virtual bool MakeDir(std::string* why) = 0;
  // Why an entry whose state before is none that is put back is kept.
  virtual const char* UnknownKindWhy() = 0;
};

// Carries out an entry's step (any but kChanged, which each drive kind
// tells its own way): true when the entry is back as it was before the run
// (in a dry run: would be, with what would be done told).
bool TakeBack(const undo::Entry& e, undo::Step step, const undo::Now& now, EntryAccess& access, int saved_fd,
              const UndoSettings& settings, UndoOutcome* out) {
  using undo::Step;
  auto keep = [&](const std::string& why) {
    out->kept.push_back(Shown(e) + ": " + why);
    return false;
  };
  auto meta = [&](bool directory) {
    if (settings.dry_run || access.GiveBackMeta(directory)) return true;
    return keep("cannot give back its attributes and date");
  };
  std::string why;
  switch (step) {
    case Step::kChanged:
    case Step::kNothing:
      return false;
    case Step::kGone:
      return true;
    case Step::kRemove:
      if (settings.dry_run) {
        out->actions.push_back(std::string(now.is_dir ? "remove the directory " : "remove ") + Shown(e));
        return true;
      }
      return access.Remove(now.is_dir, &why) || keep(why);
    case Step::kDirInPlace:
    case Step::kNoCopy:
    case Step::kNotOld:
      return keep(KeptWhy(step));
    case Step::kRestore: {
      bool done = false;
      int in = OpenSavedCopy(e, saved_fd, settings, out, &done);
      if (in < 0) return done;
      return access.PutBack(in, &why) || keep(why);
    }
    case Step::kMeta:
      if (settings.dry_run) out->actions.push_back("give back the attributes and date of " + Shown(e));
      return meta(false);
    case Step::kMakeDir:
      if (settings.dry_run) {
        out->actions.push_back("make the directory " + Shown(e));
      } else if (!access.MakeDir(&why)) {
        return keep(why);
      }
      return meta(true);
    case Step::kDirMeta:
      return meta(true);
    case Step::kUnknownKind:
      return keep(access.UnknownKindWhy());
  }
  return false;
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

  // Gives the entry at `leaf` of `dir` its attributes and date before the run.
  bool ApplyMetaAt(const Entry& e, int dir, const std::string& leaf, bool directory) {
    int fd = openat(dir, leaf.empty() ? "." : leaf.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    bool ok = fd >= 0 && ApplyMeta(fd, e.before);
    if (fd >= 0) close(fd);
    return ok;
  }

  bool RestoreMeta(const Entry& e, int dir, const std::string& leaf, bool directory) {
    if (settings.dry_run || ApplyMetaAt(e, dir, leaf, directory)) return true;
    Keep(e, "cannot give back its attributes and date");
    return false;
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

  // A host entry's own access: the directory that holds it, and its name there.
  struct HostAccess : EntryAccess {
    Undoer& u;
    const Entry& e;
    int dir;
    const std::string& leaf;
    HostAccess(Undoer& undoer, const Entry& entry, int d, const std::string& l)
        : u(undoer), e(entry), dir(d), leaf(l) {}

    bool Remove(bool directory, std::string* why) override {
      if (unlinkat(dir, leaf.c_str(), directory ? AT_REMOVEDIR : 0) == 0) return true;
      *why = errno == ENOTEMPTY || errno == EEXIST ? "the directory is not empty"
                                                   : std::string("cannot remove it: ") + std::strerror(errno);
      return false;
    }

    // Writes the saved old content beside the entry and renames it in.
    bool PutBack(int in, std::string* why) override {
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
        *why = std::string("cannot write beside it: ") + std::strerror(errno);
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
        *why = std::string("cannot put its old content back: ") + std::strerror(errno);
      }
      return ok;
    }

    bool GiveBackMeta(bool directory) override { return u.ApplyMetaAt(e, dir, leaf, directory); }

    bool MakeDir(std::string* why) override {
      if (mkdirat(dir, leaf.c_str(), 0700) == 0) return true;
      *why = std::string("cannot make the directory again: ") + std::strerror(errno);
      return false;
    }

    const char* UnknownKindWhy() override { return "it was a link or a special file, which is not put back"; }
  };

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
    Current current = StatAt(dir, leaf);
    undo::Now now;
    now.exists = current.exists;
    now.is_dir = current.exists && S_ISDIR(current.st.st_mode);
    now.is_file = current.exists && S_ISREG(current.st.st_mode);
    if (e.parent_only) {
      // Only its date changed with the entries the run made in it.
      if (now.is_dir) RestoreMeta(e, dir, leaf, true);
      close(dir);
      return;
    }
    undo::Step step = undo::PlanEntry(e, now, [&] { return HashAt(dir, leaf); });
    // A file that holds what a later run or a person wrote since is never
    // removed or written over, not even when forced: only the run's own
    // entries in it are taken back.
    if (step == undo::Step::kChanged) {
      close(dir);
      KeepChanged(e, later_changed ? "a later run changed it too" : KeptWhy(step),
                  later_changed ? " (undo that run first)" : "");
      return;
    }
    HostAccess access(*this, e, dir, leaf);
    bool done = TakeBack(e, step, now, access, saved_fd, settings, out);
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

  // An image entry's own access: its path on the volume. Each change marks
  // the image as one to commit.
  struct ImageAccess : EntryAccess {
    ImageUndoer& u;
    const Entry& e;
    const dos::DosComponents& comps;
    ImageAccess(ImageUndoer& undoer, const Entry& entry, const dos::DosComponents& c)
        : u(undoer), e(entry), comps(c) {}

    bool Remove(bool directory, std::string* why) override {
      u.changed = true;
      if (directory) {
        std::vector<dos::DriveEntry> inside;
        if (u.volume.List(comps, &inside) != DOS_OK || !inside.empty()) {
          *why = "the directory is not empty";
          return false;
        }
        if (u.volume.RemoveDir(comps) == DOS_OK) return true;
      } else if (u.volume.Delete(comps) == DOS_OK) {
        return true;
      }
      *why = "cannot remove it";
      return false;
    }

    // Writes the saved old content into a new file beside the entry and puts
    // it in its place in one step.
    bool PutBack(int in, std::string* why) override {
      u.changed = true;
      dos::DosComponents temp = comps;
      std::unique_ptr<dos::DriveFile> file;
      for (unsigned i = 1; i < 4096 && !file; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "~UNDO%X.TMP", i);
        temp.back() = name;
        dos::DriveEntry taken;
        if (u.volume.Lookup(temp, &taken) == DOS_OK) continue;
        if (u.volume.Create(temp, 0, &file) != DOS_OK) break;
      }
      if (!file) {
        close(in);
        *why = "cannot write beside it";
        return false;
      }
      bool ok = CopySavedCopy(in, [&](const char* data, size_t n, uint64_t at) {
        uint32_t put = 0;
        return file->WriteAt(at, data, static_cast<uint32_t>(n), &put) == DOS_OK && put == n;
      });
      close(in);
      if (file->Close() != DOS_OK) ok = false;
      if (ok && u.volume.Replace(temp, comps) != DOS_OK) ok = false;
      if (!ok) {
        u.volume.Delete(temp);
        *why = "cannot put its old content back";
        return false;
      }
      if (GiveBackMeta(false)) return true;
      *why = "cannot give back its attributes and date";
      return false;
    }

    bool GiveBackMeta(bool) override {
      u.changed = true;
      uint8_t attrib = static_cast<uint8_t>(e.before.value(fields::kAttrib, 0));
      return u.volume.SetDateTime(comps, e.before.value(fields::kDate, uint16_t{0}),
                                  e.before.value(fields::kTime, uint16_t{0})) == DOS_OK &&
             u.volume.SetAttributes(comps, attrib) == DOS_OK;
    }

    bool MakeDir(std::string* why) override {
      u.changed = true;
      if (u.volume.MakeDir(comps) == DOS_OK) return true;
      *why = "cannot make the directory again";
      return false;
    }

    const char* UnknownKindWhy() override { return "its state before the install is not known"; }
  };

  void Undo(const Entry& e) {
    dos::DosComponents comps;
    if (!DosComponentsOf(e.dos, e.drive, &comps)) {
      Keep(e, "not a path of the drive");
      return;
    }
    dos::DriveEntry found_entry;
    int found = volume.Lookup(comps, &found_entry);
    if (found != DOS_OK && found != DOS_ENOENT && found != DOS_ENOPATH) {
      Keep(e, "its directory cannot be read");
      return;
    }
    undo::Now now;
    now.exists = found == DOS_OK;
    now.is_dir = now.exists && found_entry.is_dir();
    now.is_file = now.exists && !found_entry.is_dir();
    undo::Step step = undo::PlanEntry(e, now, [&] { return VolumeHash(volume, comps); });
    if (step == undo::Step::kChanged) {
      Keep(e, KeptWhy(step));
      return;
    }
    ImageAccess access(*this, e, comps);
    if (TakeBack(e, step, now, access, saved_fd, settings, out)) ++out->undone;
  }
};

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

}  // namespace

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
