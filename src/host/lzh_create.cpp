/*
 * Packs files from a host directory into an LZH archive that takes its place in one rename.
 * LzhCreate maps the directory as a DOS drive, has Collector turn the arguments into a checked
 * list of entries, then feeds them to the archive writer, whose output reaches a temporary file
 * through WriteFd and SeekFd. That file's descriptor and name sit in g_create, where the progress
 * hook can find them when a stop signal arrives. Entries are collected before the temporary file
 * is made, so a refused name leaves nothing to remove.
 */
#include "host/lzh_create.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/terminal_text.h"
#include "lzh/archive_writer.h"
#include "platform/dos/dos.h"
#include "platform/fat/names.h"
#include "platform/machine.h"
#include "platform/runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr char kSourceDrive = 'C';
const std::string kNotDos = "not a DOS name (8 characters, a dot and 3 more at most)";

struct CreateState {
  std::string temp;  // the archive being written beside its place, until renamed
  int fd = -1;
};

// Global because the progress hook is passed just a number and has no other way to reach the open
// file. LzhCreate resets it on entry, so two calls must not overlap.
CreateState g_create;

void Say(const std::string& text) {
  std::fprintf(stderr, "infsetup lzh: %s\n", terminal_text::For(stderr, text).c_str());
}

// Fits whatever state the file is in: a descriptor of -1 or an empty name is skipped and both are
// reset, so a second call does nothing.
void DropTemp() {
  if (g_create.fd >= 0) close(g_create.fd);
  g_create.fd = -1;
  if (!g_create.temp.empty()) unlink(g_create.temp.c_str());
  g_create.temp.clear();
}

// A stop signal ends the command between blocks: the archive being written
// goes, and one that was there stays as it was.
void StopIfSignalled(uint32_t) {
  int signo = MachineStopSignalReceived();
  if (!signo) return;
  // _Exit runs no destructors and flushes no stdio, so the temporary file, the drive map and the
  // pending "added" lines are dealt with by hand first.
  DropTemp();
  DosUnmapAll();
  std::fflush(stdout);
  std::fprintf(stderr, "infsetup lzh: stopped by signal %s\n", MachineSignalName(signo).c_str());
  std::_Exit(kExitBadInput);
}

// write may take fewer bytes than it was given, so the rest is offered again until n is 0. An
// interrupted call is repeated; a result of 0 counts as failure, or the loop could spin.
bool WriteFd(void* ctx, const uint8_t* data, uint32_t n) {
  int fd = *static_cast<int*>(ctx);
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<uint32_t>(w);
  }
  return true;
}

bool SeekFd(void* ctx, uint64_t offset) {
  int fd = *static_cast<int*>(ctx);
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// One file to add: its stored name (DOS names joined by backslashes) and
// what the user called it.
struct Entry {
  std::string stored;
  std::string shown;
};

std::string Shown(const std::string& stored) {
  std::string s = stored;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Turns command-line names into entries, walking directories depth first. One object serves all
// arguments, so duplicates are found across them; the first bad name ends the collection.
class Collector {
 public:
  Collector(fs::path root, std::optional<fs::path> archive)
      : root_(std::move(root)), archive_(std::move(archive)) {}

  // Adds the file or the directory's files; false (with its message said)
  // for bad input.
  bool Add(const std::string& arg) {
    // "SUB/../A.TXT" becomes "A.TXT" here, while "../A.TXT" keeps its ".." and is refused below.
    // "." leaves the stored name empty, which stands for the root directory itself.
    fs::path rel = fs::path(arg).lexically_normal();
    if (rel.is_absolute() || arg.empty()) return Bad(arg, "not a name inside " + Dir());
    std::string stored;
    for (const fs::path& part : rel) {
      std::string p = part.string();
      if (p.empty() || p == ".") continue;
      if (p == "..") return Bad(arg, "not a name inside " + Dir());
      std::optional<std::string> dos = dosnames::HostToDos(p);
      if (!dos) return Bad(arg, kNotDos + (p == arg ? "" : ": " + p));
      stored += (stored.empty() ? "" : "\\") + *dos;
    }
    return Visit(root_ / rel, stored, arg);
  }

  std::vector<Entry> entries;

 private:
  std::string Dir() const { return root_.string() == "." ? "the current directory" : root_.string(); }

  bool Bad(const std::string& what, const std::string& why) {
    Say(what + ": " + why);
    return false;
  }

  bool Visit(const fs::path& host, const std::string& stored, const std::string& shown) {
    std::error_code ec;
    // The link and what it leads to are examined separately: a link to a regular file passes, one
    // to a directory is refused, which also keeps the walk out of link loops.
    fs::file_status link = fs::symlink_status(host, ec);
    if (ec || !fs::exists(link)) return Bad(shown, "no such file or directory");
    fs::file_status st = fs::status(host, ec);
    // Skipped without a message, so packing "." does not put the old archive into the new one. The
    // comparison is by file identity, so another path to the same file is caught too.
    if (archive_ && fs::equivalent(host, *archive_, ec)) return true;  // the archive being replaced
    if (fs::is_directory(st)) {
      if (fs::is_symlink(link)) return Bad(shown, "a link to a directory is not followed");
      std::vector<std::pair<std::string, std::string>> names;  // DOS name, host name
      for (const fs::directory_entry& e : fs::directory_iterator(host, ec)) {
        std::string name = e.path().filename().string();
        std::optional<std::string> dos = dosnames::HostToDos(name);
        std::string inner = shown.empty() || shown == "." ? name : (fs::path(shown) / name).string();
        if (!dos) return Bad(inner, kNotDos);
        names.emplace_back(*dos, name);
      }
      if (ec) return Bad(shown, "cannot read the directory");
      // Sorting by DOS name makes the archive's order independent of the order in which the host
      // lists the directory.
      std::sort(names.begin(), names.end());
      for (const auto& [dos, name] : names) {
        std::string inner = shown.empty() || shown == "." ? name : (fs::path(shown) / name).string();
        if (!Visit(host / name, stored.empty() ? dos : stored + "\\" + dos, inner)) return false;
      }
      return true;
    }
    if (!fs::is_regular_file(st)) return Bad(shown, "not a regular file");
    if (stored.empty()) return Bad(shown, "not a file name");
    // The 3 is for the "C:\" that LzhCreate puts before the stored name when it opens the file.
    if (stored.size() > static_cast<size_t>(LZH_MAX_STORED_NAME) || stored.size() + 3 >= DOS_MAX_PATH) {
      return Bad(shown, "the path is too long for DOS");
    }
    // Also catches two host names that map to one DOS name, and a file named both by itself and
    // through its directory.
    if (!seen_.insert(stored).second) return Bad(shown, "named twice (as " + Shown(stored) + ")");
    entries.push_back({stored, shown});
    return true;
  }

  fs::path root_;
  std::optional<fs::path> archive_;
  std::set<std::string> seen_;
};

// 50 bytes packed from 200 give "25.0%". An empty file has no ratio, and the early return avoids
// dividing by zero.
std::string RatioText(uint32_t packed, uint32_t original) {
  if (original == 0) return "--";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * packed / original);
  return buf;
}

}  // namespace

int LzhCreate(const LzhCreateOptions& o) {
  g_create = CreateState();
  std::error_code ec;
  if (!fs::is_directory(o.directory, ec)) {
    Say(o.directory + ": no such directory");
    return kExitBadInput;
  }
  fs::path target(o.archive);
  if (o.archive.empty() || fs::is_directory(target, ec)) {
    Say(o.archive + ": is a directory, not an archive name");
    return kExitBadInput;
  }
  std::optional<fs::path> existing;
  if (fs::exists(target, ec)) {
    if (!fs::is_regular_file(target, ec)) {
      Say(o.archive + ": not a regular file; not replaced");
      return kExitBadInput;
    }
    existing = fs::canonical(target, ec);
  }

  DosReset();
  RtReset();
  if (DosMapDrive(kSourceDrive, fs::canonical(o.directory, ec).string()) != DOS_OK) {
    Say(o.directory + ": cannot be read as a DOS drive");
    return kExitBadInput;
  }
  Collector files(o.directory, existing);
  for (const std::string& f : o.files) {
    if (!files.Add(f)) {
      DosUnmapAll();
      return kExitBadInput;
    }
  }

  // The archive is written beside its place and renamed over it when complete.
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // For "out/a.lzh" this is "out/.a.lzh.XXXXXX". Staying in the same directory keeps the later
  // rename within one file system. mkstemp fills in the X's in place, hence the writable copy in
  // buf.
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  g_create.fd = mkstemp(buf.data());
  if (g_create.fd < 0) {
    Say(o.archive + ": cannot create the archive (" + std::strerror(errno) + ")");
    DosUnmapAll();
    return kExitFailed;
  }
  g_create.temp = buf.data();
  // umask can be read only by setting it, so it is put back at once. mkstemp made the file private
  // to its owner; with a mask of 022 it now gets 0644, as an ordinarily created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(g_create.fd, 0666 & ~mask);

  int status = kExitOk;
  {
    // The inner block ends the writer's life before the descriptor it writes through is closed
    // below.
    LzhArchiveWriter writer(LzhArchiveSink{WriteFd, SeekFd, &g_create.fd});
    writer.SetProgressHook(StopIfSignalled);
    for (const Entry& e : files.entries) {
      StopIfSignalled(0);
      LzhAddedMember added;
      std::string dos_path = std::string(1, kSourceDrive) + ":\\" + e.stored;
      int16_t r = writer.AddFile(dos_path.c_str(), e.stored.c_str(), o.compress, &added);
      if (r == LZH_E_WRITE) {
        Say(o.archive + ": cannot write the archive (" + std::strerror(errno) + ")");
        status = kExitFailed;
      } else if (r == LZH_E_TOO_LARGE) {
        Say(e.shown + ": does not fit: the archive would be larger than 2 GiB");
        status = kExitBadInput;
      } else if (r != LZH_OK) {
        Say(e.shown + (r == LZH_E_OPEN ? ": cannot open the file" : ": cannot read the file"));
        status = kExitFailed;
      }
      // The first failure ends the loop, and the status then keeps Finish and the rename from
      // running.
      if (status != kExitOk) break;
      if (!o.quiet) {
        std::printf("added %s (%s, %u -> %u, %s)\n", terminal_text::For(stdout, Shown(e.stored)).c_str(),
                    added.method, added.original_size, added.packed_size,
                    RatioText(added.packed_size, added.original_size).c_str());
      }
    }
    uint64_t size = 0;
    // Finish reports the archive's true length, and ftruncate cuts off anything written beyond it.
    // fsync comes before the rename so that the final name does not point at data still unwritten.
    if (status == kExitOk &&
        (writer.Finish(&size) != LZH_OK || ftruncate(g_create.fd, static_cast<off_t>(size)) != 0 ||
         fsync(g_create.fd) != 0)) {
      Say(o.archive + ": cannot write the archive (" + std::strerror(errno) + ")");
      status = kExitFailed;
    }
  }
  DosUnmapAll();
  if (status == kExitOk) {
    // A failed close prevents the rename. Either way the descriptor is spent, so it is set to -1
    // before DropTemp, which then just removes the file.
    if (close(g_create.fd) != 0 || rename(g_create.temp.c_str(), o.archive.c_str()) != 0) {
      Say(o.archive + ": cannot write the archive (" + std::strerror(errno) + ")");
      g_create.fd = -1;
      DropTemp();
      return kExitFailed;
    }
    g_create.fd = -1;
    g_create.temp.clear();
  }
  // After success both fields are already cleared and this does nothing; after a failure it closes
  // and removes the unfinished archive.
  DropTemp();
  std::fflush(stdout);
  return status;
}
