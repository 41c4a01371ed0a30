#include "host/dry_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "host/report_text.h"
#include "host/terminal_text.h"
#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyChunk = 1 << 20;

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Every extended attribute of `from` onto `to`, by descriptor when there is
// one (-1: by path, links not followed).
bool CopyXattrs(int from_fd, const std::string& from, int to_fd, const std::string& to, std::string* error) {
  auto list = [&](char* buf, size_t size) {
    return from_fd >= 0 ? flistxattr(from_fd, buf, size) : llistxattr(from.c_str(), buf, size);
  };
  ssize_t n = list(nullptr, 0);
  if (n < 0) return errno == ENOTSUP || (*error = Errno("cannot list the attributes of", from), false);
  if (n == 0) return true;
  std::string names(static_cast<size_t>(n), '\0');
  n = list(names.data(), names.size());
  if (n < 0) {
    *error = Errno("cannot list the attributes of", from);
    return false;
  }
  names.resize(static_cast<size_t>(n));
  for (size_t at = 0; at < names.size();) {
    std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty()) continue;
    auto get = [&](void* buf, size_t size) {
      return from_fd >= 0 ? fgetxattr(from_fd, name.c_str(), buf, size)
                          : lgetxattr(from.c_str(), name.c_str(), buf, size);
    };
    ssize_t size = get(nullptr, 0);
    if (size < 0) continue;  // gone meanwhile, or not ours to read
    std::string value(static_cast<size_t>(size), '\0');
    size = get(value.data(), value.size());
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    int rc = to_fd >= 0 ? fsetxattr(to_fd, name.c_str(), value.data(), value.size(), 0)
                        : lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0);
    // Only the attributes the DOS layer keeps must come along; others (a
    // security label the temporary directory refuses) may stay behind.
    if (rc != 0 && name.rfind("user.", 0) == 0) {
      *error = Errno("cannot keep the attribute " + name + " on", to) +
               " (set TMPDIR to a directory whose file system keeps extended attributes)";
      return false;
    }
  }
  return true;
}

bool CopyBytes(int in, int out, const std::string& from, std::string* error) {
  if (ioctl(out, FICLONE, in) == 0) return true;
  bool ranges = true;
  for (;;) {
    ssize_t n = -1;
    if (ranges) {
      n = copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        ranges = false;
        continue;
      }
    } else {
      std::string buf(kCopyChunk, '\0');
      n = read(in, buf.data(), buf.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          *error = Errno("cannot copy", from);
          return false;
        }
        done += w;
      }
    }
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Errno("cannot copy", from);
      return false;
    }
  }
}

struct TreeCopy {
  std::string from_root;
  std::string to_root;

  bool Entry(const std::string& from, const std::string& to, std::string* error) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
      *error = Errno("cannot read", from);
      return false;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISDIR(st.st_mode)) {
      if (mkdir(to.c_str(), 0700) != 0) {
        *error = Errno("cannot make", to);
        return false;
      }
      DIR* dir = opendir(from.c_str());
      if (!dir) {
        *error = Errno("cannot read", from);
        return false;
      }
      std::vector<std::string> names;
      while (struct dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
      for (const std::string& name : names)
        if (!Entry(from + "/" + name, to + "/" + name, error)) return false;
      if (!CopyXattrs(-1, from, -1, to, error)) return false;
      if (chmod(to.c_str(), st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        *error = Errno("cannot set the mode and dates of", to);
        return false;
      }
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
      ssize_t n = readlink(from.c_str(), target.data(), target.size());
      if (n < 0) {
        *error = Errno("cannot read the link", from);
        return false;
      }
      target.resize(static_cast<size_t>(n));
      // A link that names a place in the drive by its full path names the
      // same place in the view.
      if (target == from_root || target.rfind(from_root + "/", 0) == 0)
        target = to_root + target.substr(from_root.size());
      if (symlink(target.c_str(), to.c_str()) != 0) {
        *error = Errno("cannot make the link", to);
        return false;
      }
      CopyXattrs(-1, from, -1, to, error);  // links seldom take any
      error->clear();
      utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
      return true;
    }
    if (!S_ISREG(st.st_mode)) return true;  // a device or a pipe is no file of a drive
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
      *error = Errno("cannot read", from);
      return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      *error = Errno("cannot make", to);
      close(in);
      return false;
    }
    bool ok = CopyBytes(in, out, from, error) && CopyXattrs(in, from, out, to, error);
    if (ok && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) {
      *error = Errno("cannot set the mode and dates of", to);
      ok = false;
    }
    close(in);
    if (close(out) != 0 && ok) {
      *error = Errno("cannot write", to);
      ok = false;
    }
    return ok;
  }
};

std::string Shown(const std::string& text) { return terminal_text::For(stdout, text); }

std::optional<struct stat> Lstat(const std::optional<std::string>& path) {
  struct stat st {};
  if (!path || lstat(path->c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool SameBytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::string ba(kCopyChunk, '\0'), bb(kCopyChunk, '\0');
  while (same) {
    size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// Host paths of DOS paths with the drives mapped to the given directories
// (nullopt where a drive has no directory or a path resolves to nothing).
std::map<std::string, std::optional<std::string>> HostPaths(
    const std::vector<std::string>& paths, const std::vector<std::pair<char, std::string>>& drives) {
  std::map<std::string, std::optional<std::string>> out;
  DosReset();
  for (const auto& [letter, dir] : drives)
    if (!dir.empty() && fs::is_directory(dir)) DosMapDrive(letter, dir);
  for (const std::string& p : paths) out[p] = DosHostPath(p.c_str());
  DosUnmapAll();
  DosReset();
  return out;
}

}  // namespace

bool CopyHostTree(const std::string& from, const std::string& to, std::string* error) {
  TreeCopy copy{from, to};
  return copy.Entry(from, to, error);
}

bool DryRunViews::Make(MachineConfig* config, HostFiles* files, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/infsetup-dry-XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    *error = Errno("cannot make the dry run's directory", base);
    return false;
  }
  temp_ = name.data();

  // One view per writable host directory, made of what the directory
  // resolves to: a drive that is a link is copied, never linked to. A
  // directory inside another one's view is seen there, so that both drives
  // see the same writes. A write-protected drive (the disk) takes no
  // write: it is seen as it is, or inside the view that holds it.
  auto real_of = [](const std::string& dir) {
    std::error_code ec;
    fs::path real = fs::canonical(dir, ec);
    return ec ? fs::path(dir).lexically_normal().string() : real.string();
  };
  std::map<std::string, char> copied;  // real directory: its first drive
  for (const DriveSpec& d : config->drives)
    if (!d.backend && !d.host_dir.empty() && !d.write_protected)
      copied.emplace(real_of(d.host_dir), d.letter);
  // Views made inside a drive would change it (and copy themselves); the
  // root holds everything.
  std::error_code canon_ec;
  std::string real_temp = fs::canonical(temp_, canon_ec).string();
  auto below = [](const std::string& path, const std::string& dir) {
    return path == dir || path.rfind(dir == "/" ? dir : dir + "/", 0) == 0;
  };
  for (const auto& [dir, letter] : copied) {
    std::string drive = std::string("drive ") + letter + ": (" + dir + ")";
    if (dir == "/") {
      *error = "a dry run cannot copy " + drive + ", the whole file system: map a directory";
      Remove();
      return false;
    }
    if (below(real_temp, dir)) {
      *error = "the dry run's directory " + temp_ + " is inside the " + drive + " (set TMPDIR elsewhere)";
      Remove();
      return false;
    }
  }
  std::map<std::string, std::string> view_of;
  auto outer_view = [&view_of, &below](const std::string& dir) -> std::optional<std::string> {
    std::string outer;
    for (const auto& [d, v] : view_of)
      if (d != dir && below(dir, d) && (outer.empty() || d.size() > outer.size())) outer = d;
    if (outer.empty()) return std::nullopt;
    return view_of[outer] + dir.substr(outer.size());
  };
  int n = 0;
  for (const auto& [dir, letter] : copied) {
    if (std::optional<std::string> inside = outer_view(dir)) {
      view_of[dir] = *inside;
      continue;
    }
    std::string view = temp_ + "/" + std::to_string(++n);
    std::error_code ec;
    // The prefix's C: before the first run: its view starts as the fresh
    // prefix would (made below by MakeHostFiles).
    bool fresh = real_of(files->drive_c) == dir && !fs::exists(dir, ec);
    if (fresh) fresh_prefix_ = files->prefix;
    if (!fresh && !CopyHostTree(dir, view, error)) {
      *error = "cannot make the dry run's view of " + dir + ": " + *error;
      return false;
    }
    view_of[dir] = view;
  }
  for (DriveSpec& d : config->drives) {
    if (d.backend || d.host_dir.empty()) continue;
    std::string original = real_of(d.host_dir);
    std::optional<std::string> view;
    if (d.write_protected) {
      view = outer_view(original);
    } else {
      view = view_of[original];
    }
    d.host_dir = view.value_or(original);
    std::error_code ec;
    drives_.push_back({d.letter, fs::exists(original, ec) ? original : "", d.host_dir});
  }
  if (!files->drive_c.empty()) {
    std::string old_c = real_of(files->drive_c);
    std::string view = view_of[old_c];
    if (files->windows_dir.rfind(files->drive_c, 0) == 0)
      files->windows_dir = view + files->windows_dir.substr(files->drive_c.size());
    files->drive_c = view;
  }
  return true;
}

void DryRunViews::Remove() {
  if (temp_.empty()) return;
  std::error_code ec;
  // A copy of a read-only directory cannot be emptied until it may be written.
  for (auto it = fs::recursive_directory_iterator(temp_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  fs::remove_all(temp_, ec);
  temp_.clear();
  drives_.clear();
}

namespace {

// A file on an image drive's volume: its entry and its bytes.
struct VolumeFile {
  dos::DriveEntry entry;
  std::string bytes;
};

std::optional<VolumeFile> ReadVolumeFile(dos::DriveBackend& volume, const std::string& dos_path) {
  if (dos_path.size() < 4 || dos_path[1] != ':' || dos_path[2] != '\\') return std::nullopt;
  dos::DosComponents parts;
  std::string part;
  for (size_t i = 3; i <= dos_path.size(); ++i) {
    if (i == dos_path.size() || dos_path[i] == '\\') {
      if (part.empty()) return std::nullopt;
      parts.push_back(part);
      part.clear();
    } else {
      part += static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[i])));
    }
  }
  VolumeFile out;
  if (volume.Lookup(parts, &out.entry) != DOS_OK || out.entry.is_dir()) return std::nullopt;
  std::unique_ptr<dos::DriveFile> file;
  if (volume.Open(parts, DOS_OPEN_READ, &file) == DOS_OK) {
    out.bytes.resize(out.entry.size);
    uint32_t done = 0;
    if (file->ReadAt(0, out.bytes.data(), out.entry.size, &done) != DOS_OK) done = 0;
    out.bytes.resize(done);
    file->Close();
  }
  return out;
}

// A file of the report on an image drive, planned from the volume before
// and after the run.
PlannedFile PlanOnImage(const ReportFile& f, const PlanImageDrive& drive) {
  PlannedFile p{.path = f.path, .failures = f.failures};
  std::optional<VolumeFile> now = ReadVolumeFile(*drive.after, f.path);
  std::optional<VolumeFile> was = ReadVolumeFile(*drive.before, f.path);
  if (now && !was) {
    p.change = PlannedFile::Change::kCreated;
  } else if (now && was) {
    bool changed = f.written() || now->entry.size != was->entry.size || now->entry.date != was->entry.date ||
                   now->entry.time != was->entry.time || now->bytes != was->bytes;
    if (changed) p.change = PlannedFile::Change::kReplaced;
  } else if (was) {
    p.change = PlannedFile::Change::kDeleted;
  }
  if (now) p.size = now->entry.size;
  return p;
}

}  // namespace

std::vector<PlannedFile> PlanFiles(const RunReport& report, const DryRunViews& views,
                                   const std::vector<PlanImageDrive>& image_drives) {
  std::vector<std::string> paths;
  for (const ReportFile& f : report.files) paths.push_back(f.path);
  std::vector<std::pair<char, std::string>> in_view, in_original;
  for (const DryRunViews::Drive& d : views.drives()) {
    in_view.emplace_back(d.letter, d.view);
    in_original.emplace_back(d.letter, d.original);
  }
  auto after = HostPaths(paths, in_view);
  auto before = HostPaths(paths, in_original);
  std::vector<PlannedFile> planned;
  for (const ReportFile& f : report.files) {
    auto image = std::find_if(image_drives.begin(), image_drives.end(), [&f](const PlanImageDrive& d) {
      return !f.path.empty() && std::toupper(static_cast<unsigned char>(f.path[0])) == d.letter;
    });
    if (image != image_drives.end()) {
      PlannedFile p = PlanOnImage(f, *image);
      if (p.change != PlannedFile::Change::kNone || !p.failures.empty()) planned.push_back(p);
      continue;
    }
    PlannedFile p{.path = f.path, .failures = f.failures};
    std::optional<struct stat> now = Lstat(after[f.path]);
    std::optional<struct stat> was = Lstat(before[f.path]);
    if (now && S_ISDIR(now->st_mode)) now.reset();
    if (was && S_ISDIR(was->st_mode)) was.reset();
    if (now && !was) {
      p.change = PlannedFile::Change::kCreated;
    } else if (now && was) {
      bool changed =
          f.written() || now->st_size != was->st_size || now->st_mtim.tv_sec != was->st_mtim.tv_sec ||
          now->st_mtim.tv_nsec != was->st_mtim.tv_nsec || !SameBytes(*after[f.path], *before[f.path]);
      if (changed) p.change = PlannedFile::Change::kReplaced;
    } else if (was) {
      p.change = PlannedFile::Change::kDeleted;
    }
    if (now) p.size = static_cast<uint64_t>(now->st_size);
    if (p.change != PlannedFile::Change::kNone || !p.failures.empty()) planned.push_back(p);
  }
  return planned;
}

void PrintDryRunPlan(const RunReport& r, const std::vector<PlannedFile>& files, const DryRunViews& views,
                     const std::string& summary) {
  std::printf("Dry run: nothing was changed. The run would have done this:\n");
  if (!views.fresh_prefix().empty())
    std::printf(
        "\nThe prefix %s would be made first (the Windows directory with its SYSTEM, and an "
        "empty WIN.INI and SYSTEM.INI).\n",
        Shown(views.fresh_prefix()).c_str());
  std::printf("\nFiles (%zu):\n", files.size());
  std::vector<FileLine> lines;
  for (const PlannedFile& f : files) {
    std::string what;
    switch (f.change) {
      case PlannedFile::Change::kCreated:
        what = "created, " + std::to_string(f.size) + " bytes";
        break;
      case PlannedFile::Change::kReplaced:
        what = "replaced, " + std::to_string(f.size) + " bytes";
        break;
      case PlannedFile::Change::kDeleted:
        what = "deleted";
        break;
      case PlannedFile::Change::kNone:
        break;
    }
    lines.push_back({f.path, what, f.failures});
  }
  PrintFileLines(stdout, lines);
  PrintReportChanges(stdout, r);
  PrintPrograms(stdout, r.programs, true);
  std::printf("\n%s\n", Shown(summary).c_str());
}
