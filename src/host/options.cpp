/*
 * Turns the arguments of an install run into a checked machine configuration, makes the host
 * directories it needs and words how the run ended. ParseInstallCommandLine fills an
 * InstallOptions; CheckInstallOptions tests it, opens the disks and drive images, and gives a
 * MachineConfig for the machine and a HostFiles with the host paths and open images.
 * FindInstallScript and MakeHostFiles work from those two results, so they come after it: the
 * check itself makes no directory. The drive list is ordered and a later mapping of a letter
 * replaces an earlier one, a rule that the checks and the script lookup share. The last functions
 * turn a MachineResult into an exit status, an ending and its words.
 */
#include "host/options.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/command_line.h"
#include "host/disk_open.h"
#include "host/terminal_text.h"
#include "infsetup_commit.h"
#include "platform/answers/answers.h"
#include "platform/blockdev/file_io.h"
#include "platform/display/display.h"
#include "platform/dos/dos.h"
#include "platform/dos/journal_format.h"
#include "platform/fat/check.h"
#include "platform/fat/volume.h"
#include "programs/progman/progman.h"

namespace fs = std::filesystem;

namespace {

// Both sides of --screen must lie within these limits. The error text in CheckInstallOptions
// spells the same numbers out, so change them together.
constexpr int kMinScreenWidth = 320;
constexpr int kMinScreenHeight = 200;
constexpr int kMaxScreenSide = 4096;
constexpr int kMaxScale = 8;
// CheckInstallOptions multiplies this by 1000: 4,000,000 s gives 4,000,000,000 ms, below the
// 4,294,967,295 that 32 bits hold.
constexpr unsigned kMaxTimeoutSeconds = 4000000;  // fits the machine's 32-bit milliseconds
constexpr uint64_t kMinLogLimit = 1024;           // room for the first events and the closing note
constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo/";
// A [get data] entry name and value hold 19 and 149 characters.
constexpr size_t kMaxSetName = 19;
constexpr size_t kMaxSetValue = 149;
// Host directories are searched for this name through FindEntry, so install.inf or Install.Inf is
// found there too.
constexpr const char* kInstallScriptName = "INSTALL.INF";

// With the error_code form a path that is missing or cannot be examined counts as no directory
// instead of throwing. Links are followed.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The path made absolute and resolved as the file system resolves it: a
// ".." after a link leaves the link's target, as an open would, not the
// link's own directory. The part that does not exist yet is only tidied.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // With no absolute form to be had, the path goes back as it was given; callers get no error.
  if (ec) return path;
  fs::path resolved = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : resolved.string();
}

// Whether `path` is `dir` or lies below it (both absolute and resolved).
bool WithinDirectory(const fs::path& path, const fs::path& dir) {
  // The relative path of /p/logs from /p is "logs" and that of /p itself is ".", both within; that
  // of /q is "../q", which is not. An empty result means that the two cannot be compared.
  fs::path rest = path.lexically_relative(dir);
  return !rest.empty() && *rest.begin() != "..";
}

// The real path of a directory, links resolved; empty when it is none.
std::string RealDirectory(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  // The test of ec comes first, since is_directory would overwrite it. The empty string stands for
  // every failure: missing, a dangling link or not a directory.
  return ec || !fs::is_directory(p, ec) ? std::string() : p.string();
}

// A directory can be made at `path` when it is one already, or when the
// nearest existing ancestor is a directory we may write into.
bool CanMakeDirectory(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return false;
  // Climbs from the path to the first thing that exists. For /a/b/c with just /a there, /a
  // decides; a regular file met on the way means no. A directory that already exists must be
  // writable too.
  while (!p.empty()) {
    // Making an entry in a directory takes both write and search permission on it.
    if (fs::exists(p, ec)) return fs::is_directory(p, ec) && access(p.c_str(), W_OK | X_OK) == 0;
    // The root is its own parent, so without this stop the loop would not end when even the root
    // cannot be examined.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return false;
}

// Takes "a", "A" or "A:" and gives 'A'. On failure *letter keeps its old value.
bool ParseLetter(const std::string& text, char* letter) {
  std::string t = text;
  if (t.size() == 2 && t[1] == ':') t.resize(1);
  if (t.size() != 1 || !std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return true;
}

bool ParseScreen(const std::string& text, int* w, int* h) {
  // The separator is a lower-case x with digits on both sides: "800x600" passes, "x600", "800x"
  // and "800X600" do not.
  size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  std::string a = text.substr(0, x);
  std::string b = text.substr(x + 1);
  // At most five digits a side keeps the numbers below 100,000, so std::stoi cannot overflow and
  // throw; the digits-only test rules out signs and blanks.
  if (a.size() > 5 || b.size() > 5 || a.find_first_not_of("0123456789") != std::string::npos ||
      b.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *w = std::stoi(a);
  *h = std::stoi(b);
  // The range is tested after *w and *h are set, so on failure they may hold refused numbers.
  return *w >= kMinScreenWidth && *h >= kMinScreenHeight && *w <= kMaxScreenSide && *h <= kMaxScreenSide;
}

// "C:\WINDOWS": a drive, a root and 8.3 components.
bool ValidDosDirectory(const std::string& path) {
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      path[2] != '\\')
    return false;
  // Starts behind "C:\", so the drive's own colon is not tested against the forbidden characters.
  // The backslash is not among them, as it separates components; blanks and control characters are
  // refused by the 0x21 bound.
  for (size_t i = 3; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x21 || std::strchr("\"*+,/:;<=>?[]|", c)) return false;
  }
  return path.size() <= DOS_MAX_PATH;
}

// The host path of a directory on drive C: below drive_c, with upper-case
// names as DOS makes them.
std::string HostDirOnC(const std::string& drive_c, const std::string& dos_dir) {
  fs::path p = drive_c;
  std::string part;
  // Runs one step past the last character so that the final component is added as well.
  // "C:\windows\system" becomes drive_c/WINDOWS/SYSTEM; a doubled or trailing backslash adds
  // nothing. The path must have passed ValidDosDirectory, because the first three characters are
  // skipped unseen.
  for (size_t i = 3; i <= dos_dir.size(); ++i) {
    if (i == dos_dir.size() || dos_dir[i] == '\\') {
      if (!part.empty()) p /= part;
      part.clear();
    } else {
      part += static_cast<char>(std::toupper(static_cast<unsigned char>(dos_dir[i])));
    }
  }
  return p.string();
}

bool MakeEmptyFile(const fs::path& path) {
  std::error_code ec;
  // A file already there counts as success and keeps its contents; opening it for output would
  // empty it.
  if (fs::exists(path, ec)) return true;
  std::ofstream f(path, std::ios::binary);
  return static_cast<bool>(f);
}

// The host directory each drive letter is mapped to, as the machine maps
// them: in order, a later mapping over an earlier one.
std::map<char, std::string> DriveRoots(const MachineConfig& config) {
  // A backend mapping removes the letter here just as a directory mapping removes it in
  // DriveBackends, so a letter stands in at most one of the two maps. A C: mapped to the prefix
  // and then to /data ends as /data.
  std::map<char, std::string> roots;
  for (const DriveSpec& d : config.drives) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d.letter)));
    if (d.backend)
      roots.erase(letter);
    else if (!d.host_dir.empty())
      roots[letter] = d.host_dir;
  }
  return roots;
}

// The drives that are disks of another kind (an image, an archive, a set),
// where a later mapping of the letter has not replaced them.
std::map<char, dos::DriveBackend*> DriveBackends(const MachineConfig& config) {
  // The pointers are borrowed from the configuration's drive list and are good only as long as its
  // entries hold the backends.
  std::map<char, dos::DriveBackend*> backends;
  for (const DriveSpec& d : config.drives) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d.letter)));
    if (d.backend)
      backends[letter] = d.backend.get();
    else if (!d.host_dir.empty())
      backends.erase(letter);
  }
  return backends;
}

// The entry of dir whose name is `name` whatever the case of its letters.
std::optional<fs::path> FindEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // The lengths must agree first: std::equal reads as many characters from name as the entry
    // has. Where two entries differ just in case, the first the directory lists is taken.
    if (entry.size() == name.size() &&
        std::equal(entry.begin(), entry.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return it->path();
  }
  // A directory that cannot be read ends the loop through ec and gives the same answer as one
  // without the name.
  return std::nullopt;
}

// The host directory of a DOS directory ("C:\WINDOWS\SYSTEM"), when it is there.
std::optional<fs::path> HostDirectory(const std::map<char, std::string>& roots, const std::string& dos_dir) {
  if (dos_dir.size() < 2 || dos_dir[1] != ':') return std::nullopt;
  auto root = roots.find(static_cast<char>(std::toupper(static_cast<unsigned char>(dos_dir[0]))));
  if (root == roots.end()) return std::nullopt;
  fs::path dir = root->second;
  std::string part;
  // Starts behind the colon, so the leading backslash merely yields an empty component, which is
  // skipped. Going on to i == size handles the last component. Each one is looked up on the host
  // whatever its case, since a DOS name says nothing of the host's spelling.
  for (size_t i = 2; i <= dos_dir.size(); ++i) {
    if (i < dos_dir.size() && dos_dir[i] != '\\') {
      part += dos_dir[i];
      continue;
    }
    // Refused rather than followed, so that a name cannot climb above the directory the drive is
    // mapped to.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      std::optional<fs::path> next = FindEntry(dir, part);
      if (!next) return std::nullopt;
      dir = *next;
    }
    part.clear();
  }
  if (!IsDirectory(dir.string())) return std::nullopt;
  return dir;
}

}  // namespace

// A variable that is set but empty counts as unset. The empty result means neither is usable,
// which CheckInstallOptions reports as having no prefix.
std::string DefaultPrefix() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return (fs::path(xdg) / "infsetup").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".local" / "share" / "infsetup").string();
  return "";
}

// Tries the directories in order and stops at the first that holds the script. *error is set just
// on the false return, and names the disk rather than each directory tried.
bool FindInstallScript(const MachineConfig& config, const HostFiles& files, std::string* error) {
  std::map<char, std::string> roots = DriveRoots(config);
  std::map<char, dos::DriveBackend*> backends = DriveBackends(config);
  // Where OpenFile looks for a name without a directory: the current
  // directory, the Windows directory, its SYSTEM, the program's directory
  // and the directories of the DOS PATH.
  std::vector<std::string> dirs = {std::string(1, config.start_drive) + ":" + config.start_dir,
                                   config.windows_dir, config.windows_dir + "\\SYSTEM", config.program_dir};
  std::string path = config.dos_path;
  // Splits the DOS PATH at semicolons, passing over empty parts: "C:\DOS;;D:\TOOLS" adds two
  // directories. After the last part start becomes size + 1, which ends the loop.
  for (size_t start = 0; start <= path.size();) {
    size_t semicolon = path.find(';', start);
    if (semicolon == std::string::npos) semicolon = path.size();
    if (semicolon > start) dirs.push_back(path.substr(start, semicolon - start));
    start = semicolon + 1;
  }
  for (const std::string& dos_dir : dirs) {
    // A drive with a backend has no host directory to search, so the backend is asked with a full
    // DOS name. The loop then goes on to the next directory without trying HostDirectory.
    if (dos_dir.size() >= 2 && dos_dir[1] == ':') {
      auto backend = backends.find(static_cast<char>(std::toupper(static_cast<unsigned char>(dos_dir[0]))));
      if (backend != backends.end()) {
        std::string file = dos_dir;
        // A root such as "A:\" already ends in a backslash, and "C:\WINDOWS" does not; exactly one
        // must stand before the file name.
        if (file.back() != '\\') file += '\\';
        if (dos::BackendHoldsFile(*backend->second, file + kInstallScriptName)) return true;
        continue;
      }
    }
    std::optional<fs::path> dir = HostDirectory(roots, dos_dir);
    if (!dir) continue;
    std::optional<fs::path> script = FindEntry(*dir, kInstallScriptName);
    std::error_code ec;
    if (script && fs::is_regular_file(*script, ec)) return true;
  }
  auto disk = roots.find(config.start_drive);
  // The disk's own name comes first; failing that, the host directory its letter is mapped to, or
  // the bare letter when there is none.
  std::string name = !files.disk_name.empty() ? files.disk_name
                     : disk == roots.end()    ? std::string(1, config.start_drive) + ":"
                                              : disk->second;
  *error = "no " + std::string(kInstallScriptName) + " on the disk " + name +
           " (nor in the Windows directory or on the DOS PATH)" +
           (files.disk_holds.empty() ? std::string() : ": " + files.disk_holds);
  return false;
}

// Returns -1 when the run should go on, otherwise the status to exit with. The options are bound
// straight to the fields of *o, so its values on entry are the defaults that the help text shows.
// Only what CLI11 can check on its own is checked here; CheckInstallOptions does the rest.
int ParseInstallCommandLine(int argc, char** argv, const std::string& program, const std::string& description,
                            InstallOptions* o) {
  CLI::App app(description, program);
  app.set_version_flag("--version",
                       std::string(program) + " " + INFSETUP_VERSION + " (commit " + INFSETUP_COMMIT + ")");
  app.add_option("--prefix", o->prefix,
                 "Directory of the installation (DIR/drive_c is C:); default $XDG_DATA_HOME/infsetup, "
                 "else ~/.local/share/infsetup")
      ->type_name("DIR");
  // One mapping per --drive: without the bound a vector option takes every
  // word that follows, DISK too.
  app.add_option("--drive", o->drives,
                 "Map a drive: X=DIR[,size=N] (N with K, M or G) or X=IMAGE (a hard-disk image); repeatable")
      ->type_name("X=DIR[,size=N]")
      ->allow_extra_args(false);
  app.add_option("--disk-drive", o->disk_drive, "Drive letter of the distribution disk")
      ->type_name("LETTER")
      ->capture_default_str();
  app.add_option("--windir", o->windir, "The Windows directory")->type_name("DOSPATH")->capture_default_str();
  app.add_option("--winver", o->winver, "Windows version to report")
      ->check(CLI::IsMember({"3.0", "3.1"}))
      ->capture_default_str();
  app.add_option("--ui", o->ui,
                 "Display: sdl (a window), text (the terminal) or headless; default sdl when a display is "
                 "there, else text when stdin and stdout are terminals, else headless")
      ->check(CLI::IsMember({"sdl", "text", "headless"}));
  app.add_flag("--plain", o->plain,
               "With --ui text: no cursor addressing; each window printed once and each prompt a question "
               "read from stdin (the default when TERM is dumb or stdout is not a terminal)");
  app.add_option("--answers", o->answers,
                 "Answers file for unattended runs (without it, every default answer)")
      ->type_name("FILE");
  app.add_option("--save-answers", o->save_answers, "Record the answers given here, for --answers")
      ->type_name("FILE");
  app.add_option("--set", o->sets, "Start the [get data] field NAME with VALUE; repeatable")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  app.add_option("--screenshots", o->screenshots, "Write a PNG of every new screen here")->type_name("DIR");
  app.add_option("--log", o->log, "Write the transcript (JSON Lines) here")->type_name("FILE");
  app.add_option("--log-limit", o->log_limit, "Largest transcript: past it the run is ended")
      ->type_name("SIZE")
      ->capture_default_str();
  app.add_option("--screen", o->screen, "Screen size")->type_name("WxH")->capture_default_str();
  app.add_option("--scale", o->scale, "Window scale for sdl")
      ->check(CLI::Range(1, kMaxScale))
      ->capture_default_str();
  app.add_flag("--mono", o->mono, "Monochrome display");
  app.add_option("--exec", o->exec,
                 "Host command that starts other programs (without it a start is only recorded)")
      ->type_name("LAUNCHER");
  app.add_option("--path", o->dos_path, "The machine's DOS PATH (default empty)")->type_name("DOSPATH");
  app.add_option("--tz", o->tz, "Time zone of file dates")->type_name("ZONE")->capture_default_str();
  // The upper bound is what lets the later conversion to milliseconds fit, so it must not be
  // raised on its own.
  app.add_option("--timeout", o->timeout_seconds, "Watchdog, in seconds")
      ->check(CLI::Range(1u, kMaxTimeoutSeconds))
      ->capture_default_str();
  app.add_option("--progman", o->progman, "Start the built-in Program Manager")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  app.add_flag("--quiet", o->quiet, "Write only errors on stderr");
  app.add_flag("--strict", o->strict,
               "Exit with status 1 when a file operation failed, a source was not on the disk or a Program "
               "Manager command was refused");
  app.add_flag("--dry-run", o->dry_run,
               "Run on throw-away copies of the drives, start no program and print what would change");
  app.add_flag("--rollback-on-abort", o->rollback_on_abort,
               "When the run ends early (Quit, a section error, stopped), undo its changes from its journal");
  std::vector<std::string> disks;
  app.add_option("disk", disks,
                 "Distribution disk: a directory, a FAT disk image or an archive; several are one set "
                 "(default: the current directory)")
      ->type_name("DISK");
  // A usage error is printed on stderr behind the program's name, passed through terminal_text
  // first, and gives status 2.
  std::optional<int> exit = command_line::Parse(app, argc, argv, [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), terminal_text::For(stderr, what).c_str());
    return 2;
  });
  if (exit) return *exit;
  // "A B C" makes A the disk and B and C the further ones. With no DISK given o->disk is left
  // alone, and an empty one becomes the current directory in CheckInstallOptions.
  if (!disks.empty()) {
    o->disk = disks.front();
    o->more_disks.assign(disks.begin() + 1, disks.end());
  }
  return -1;
}

// Adds a "committed" record to the journal of the run whose commit on an image was finished on
// reopening, so that uninstall can undo it. Gives a line to show the user, or an empty string when
// there is nothing to tell. A failure is also just such a line: the image stays usable.
std::string RecordRecoveredCommit(const dos::RecoveredCommit& commit) {
  if (commit.run_dir.empty()) return "";
  std::string letter(1, commit.drive);
  const std::string& shown = commit.run_dir;
  auto cannot = [&](const std::string& why) {
    return "the run in " + shown + " cannot be told of its finished commit on drive " + letter + ": " + why +
           "; uninstall will not take its changes there back";
  };
  // The directory and the letter were read from the commit's journal; a relative directory would
  // be looked up from wherever this process happens to run.
  if (commit.run_dir.front() != '/' || !std::isalpha(static_cast<unsigned char>(commit.drive)))
    return cannot("the commit's journal names it wrongly");
  std::string path = journal::JournalOf(commit.run_dir);
  // O_NOFOLLOW refuses a link in the journal's place, and O_NONBLOCK keeps the open from waiting
  // on a special file. The type is then tested on the open descriptor, so that the file examined
  // is the one written.
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return cannot(std::string("its journal cannot be opened (") + std::strerror(errno) + ")");
  // Closes the descriptor on each of the many returns below, which also gives up the lock taken on
  // it.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return cannot("its journal is not a regular file");
  // The lock is asked for without waiting: if another process holds it, the run is taken to be
  // still going and its journal is left untouched. It must be held before reading, as the end
  // found below is where the record is written.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return cannot("it is still running");
  std::string data;
  bool read = dos::ReadPieces(fd, 65536, [&data](const uint8_t* bytes, size_t n, uint64_t) {
    data.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  });
  if (!read) return cannot(std::string("its journal cannot be read (") + std::strerror(errno) + ")");
  // The records it holds whole; a last line the kill cut short is dropped.
  size_t whole = data.rfind('\n');
  // The length up to and including the last newline. For "a\nbc" that is 2, and "bc" is the part
  // cut short. Without any newline it is 0, and the journal is refused below as no run's.
  whole = whole == std::string::npos ? 0 : whole + 1;
  bool first = true, is_run = false, on_drive = false, known = false;
  uint64_t seq = 0;
  for (size_t at = 0; at < whole;) {
    size_t end = data.find('\n', at);
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object and so
    // is refused by the next test. The newline is sure to be found, since the text up to whole
    // ends in one.
    nlohmann::json r = nlohmann::json::parse(data.begin() + static_cast<long>(at),
                                             data.begin() + static_cast<long>(end), nullptr, false);
    at = end + 1;
    if (!r.is_object()) return cannot("its journal is damaged");
    std::string type = r.value(journal::fields::kType, "");
    std::string drive = r.contains(journal::fields::kDrive) && r[journal::fields::kDrive].is_string()
                            ? r[journal::fields::kDrive].get<std::string>()
                            : "";
    // Just the first record decides whether this is a run's journal.
    if (first) is_run = type == journal::types::kRun;
    first = false;
    if ((type == journal::types::kImageBefore || type == journal::types::kImageAfter) && drive == letter)
      on_drive = true;
    if (type == journal::types::kCommitted && drive == letter) known = true;
    // Keeps the highest number seen, not the last: records numbered up to 7 make the new one 8.
    if (r.contains(journal::fields::kSeq) && r[journal::fields::kSeq].is_number_unsigned())
      seq = std::max(seq, r[journal::fields::kSeq].get<uint64_t>());
  }
  if (!is_run) return cannot("it holds no run's journal");
  // The commit is recorded already, so opening the image again adds no second record and says
  // nothing.
  if (known) return "";
  // A commit is recorded only where the journal holds an image record for this drive; otherwise
  // the journal and the image do not belong together.
  if (!on_drive) return cannot("its journal tells of no changes there");
  nlohmann::json record = {{journal::fields::kType, journal::types::kCommitted},
                           {journal::fields::kDrive, letter},
                           {journal::fields::kRecovered, true},
                           {journal::fields::kSeq, seq + 1}};
  std::string line = record.dump() + "\n";
  // The order matters: the cut-short tail goes first, or its remains could follow the new record;
  // then the record is written where the last whole line ended, and then flushed to the disk. A
  // short write counts as a failure.
  if ((whole < data.size() && ftruncate(fd, static_cast<off_t>(whole)) != 0) ||
      pwrite(fd, line.data(), line.size(), static_cast<off_t>(whole)) != static_cast<ssize_t>(line.size()) ||
      fdatasync(fd) != 0)
    return cannot(std::string("its journal cannot be written (") + std::strerror(errno) + ")");
  return "the run in " + shown + " now records its commit on drive " + letter + ", which uninstall can undo";
}

// Opens an image and the FAT volume in it. *note collects what the user should be told and may be
// filled even when the result is false; *error is for the failure itself.
bool OpenImageVolume(const std::string& path, std::unique_ptr<dos::HardDiskImage>* image,
                     std::shared_ptr<dos::FatVolume>* volume, std::string* note, std::string* error) {
  *image = dos::HardDiskImage::Open(path, error, note);
  if (!*image) return false;
  std::string told = RecordRecoveredCommit((*image)->recovered());
  if (!told.empty()) *note += "; " + told;
  // What our own checker calls damaged in a way a write could make worse
  // is not written: the volume is read-only, and the line says why.
  dos::FatCheckReport check = dos::CheckFatVolume(*(*image)->device());
  // Problems that are not hazards leave the volume writable; a volume that could not be read at
  // all does not.
  bool writable = check.readable && check.hazards.empty();
  if (!writable) {
    // Names one fault: the first hazard, else the first problem, else a general phrase for an
    // unreadable volume with nothing listed.
    std::string fault = check.hazards.empty()
                            ? check.problems.empty() ? "its volume cannot be read" : check.problems.front()
                            : check.hazards.front();
    if (!note->empty()) *note += "; ";
    *note += "the image " + path + " is damaged (" + fault + "; infsetup fsck " + path +
             " names every fault): it is used read-only";
  }
  std::string why;
  *volume = dos::OpenFatVolume((*image)->device(), writable, &why);
  if (!*volume) {
    *error = "the image " + path + " holds no FAT volume that can be used: " + why;
    // Lets go of the image, so that a failed call does not leave the caller holding one without a
    // volume.
    image->reset();
    return false;
  }
  return true;
}

// A --drive mapping of a regular file: a hard-disk image, read and written
// through its overlay. The image is locked from here on.
static bool OpenImageDrive(DriveSpec* d, HostFiles* files, std::string* error) {
  // A size given with --drive limits a directory; an image has the size it was made with, so the
  // two together are refused before anything is opened.
  if (d->capacity) {
    *error = "size= is for directories: the image " + d->host_dir + " has its own size";
    return false;
  }
  std::string note;
  std::unique_ptr<dos::HardDiskImage> image;
  std::shared_ptr<dos::FatVolume> volume;
  bool opened = OpenImageVolume(d->host_dir, &image, &volume, &note, error);
  if (!note.empty()) files->disk_notes.push_back(note);
  if (!opened) return false;
  d->backend = volume;
  // An empty host_dir together with a backend marks the drive as an image for all the later loops
  // over the drives, which would otherwise take it for a directory.
  d->host_dir.clear();
  // HostFiles takes over the image, so it stays open beyond this call; the volume is shared with
  // the drive's backend.
  files->images.push_back({d->letter, std::move(image), volume});
  return true;
}

bool CheckInstallOptions(const InstallOptions& in, MachineConfig* config, HostFiles* files,
                         std::string* error) {
  // Everything is gathered in c and f and copied out at the very end, so a refused command line
  // leaves *config and *files as they were.
  MachineConfig c;
  HostFiles f;

  std::vector<std::string> disks = {in.disk.empty() ? fs::current_path().string() : in.disk};
  disks.insert(disks.end(), in.more_disks.begin(), in.more_disks.end());
  OpenedDisk opened;
  if (!OpenDisks(disks, &opened, error)) return false;
  f.disk_notes = opened.notes;
  f.disk_name = opened.name;
  f.disk_holds = opened.holds;
  f.disk_numbers = opened.numbers;
  char disk_letter = 'A';
  if (!ParseLetter(in.disk_drive, &disk_letter)) {
    *error = "--disk-drive " + in.disk_drive + " is not a drive letter";
    return false;
  }

  f.prefix = in.prefix.empty() ? DefaultPrefix() : in.prefix;
  if (f.prefix.empty()) {
    *error = "no prefix: set --prefix, XDG_DATA_HOME or HOME";
    return false;
  }
  f.prefix = Absolute(f.prefix);
  f.drive_c = (fs::path(f.prefix) / kPrefixDriveC).string();
  // A drive_c that is a link is resolved once, here: the run writes, the
  // journal keeps and a dry run copies what it leads to, whatever the link
  // is made to point at meanwhile.
  std::error_code link_ec;
  if (fs::is_symlink(f.drive_c, link_ec)) {
    std::string target = RealDirectory(f.drive_c);
    if (target.empty()) {
      *error = "the prefix's drive_c " + f.drive_c + " is a link to no directory";
      return false;
    }
    f.drive_c = target;
  }

  // C: first, then the disk, then the mappings given: later ones win.
  c.drives.push_back({'C', f.drive_c, std::nullopt});
  // The disk is only read, in every form: a directory is write-protected
  // as an image is (a script that writes to its disk maps it with --drive).
  if (opened.disk) {
    c.drives.push_back({disk_letter, "", std::nullopt, opened.disk});
  } else {
    c.drives.push_back({disk_letter, Absolute(opened.host_dir), std::nullopt, nullptr, true});
  }
  bool c_is_image = false;
  for (const std::string& text : in.drives) {
    DriveSpec d;
    if (!ParseDriveSpec(text, &d, error)) return false;
    std::error_code file_ec;
    // A regular file is an image. Anything else must be a directory, so a path that does not exist
    // falls to the branch below and is refused there.
    if (!d.host_dir.empty() && !IsDirectory(d.host_dir) && fs::is_regular_file(d.host_dir, file_ec)) {
      std::string drive = "drive " + std::string(1, d.letter) + ": ";
      if (!OpenImageDrive(&d, &f, error)) {
        *error = drive + *error;
        return false;
      }
      // Follows the last C: mapping given: C=IMAGE and then C=DIR leaves it false.
      if (d.letter == 'C') c_is_image = true;
    } else if (!d.host_dir.empty()) {
      if (d.letter == 'C') c_is_image = false;
      if (!IsDirectory(d.host_dir)) {
        *error = "drive " + std::string(1, d.letter) + ": " + d.host_dir + " is not a directory";
        return false;
      }
      // By what it resolves to, as drive_c above.
      std::string real = RealDirectory(d.host_dir);
      d.host_dir = real.empty() ? Absolute(d.host_dir) : real;
    }
    c.drives.push_back(d);
  }
  // A C: of the user's own leaves the prefix alone.
  std::string real_c = RealDirectory(f.drive_c);
  // Naming the prefix's own drive_c with --drive, as stored or with its links resolved, does not
  // count as another C:. Images are passed over here for their empty host_dir, which is why
  // c_is_image is looked at separately.
  for (const DriveSpec& d : c.drives) {
    if (d.letter == 'C' && d.host_dir != f.drive_c && d.host_dir != real_c && !d.host_dir.empty())
      f.drive_c.clear();
  }
  if (c_is_image) f.drive_c.clear();
  // The prefix's C: was pushed first, so the first entry is the one to drop. From here on an empty
  // drive_c means that the prefix is not used: the checks below and the making of drive_c are
  // skipped.
  if (f.drive_c.empty()) c.drives.erase(c.drives.begin());
  std::error_code exists_ec;
  if (!f.drive_c.empty() && fs::exists(f.prefix, exists_ec) && !IsDirectory(f.prefix)) {
    *error = "the prefix " + f.prefix + " is a file, not a directory";
    return false;
  }
  if (!f.drive_c.empty() && !CanMakeDirectory(f.drive_c)) {
    *error = "the prefix " + f.prefix + " cannot be made";
    return false;
  }
  // The machine starts in the root of the disk, which is also the program's directory;
  // FindInstallScript searches both.
  c.start_drive = disk_letter;
  c.start_dir = "\\";
  c.program_dir = std::string(1, disk_letter) + ":\\";

  // Upper case first, then trailing backslashes off down to the bare root: "c:\windows\" becomes
  // "C:\WINDOWS" and "C:\" stays. The validity test must come before the uses of windir[0] below.
  std::string windir = in.windir;
  for (char& ch : windir) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  while (windir.size() > 3 && windir.back() == '\\') windir.pop_back();
  if (!ValidDosDirectory(windir)) {
    *error = "--windir " + in.windir + " is not a DOS directory such as C:\\WINDOWS";
    return false;
  }
  // The disk is write-protected: on C: or the Windows directory's drive
  // nothing could be installed.
  if (disk_letter == 'C' || disk_letter == windir[0]) {
    std::string letter(1, disk_letter);
    *error = "--disk-drive " + letter + ": the disk cannot be drive " + letter + ": (" +
             (disk_letter == 'C' ? "where the installation goes" : "the Windows directory's drive") +
             "); give it another letter";
    return false;
  }
  bool windir_mapped = false;
  // Tested after the prefix's C: may have been dropped, so that just the drives the machine will
  // really have count.
  for (const DriveSpec& d : c.drives) windir_mapped |= d.letter == windir[0];
  if (!windir_mapped) {
    *error = "--windir " + in.windir + ": drive " + windir.substr(0, 2) +
             " is not mapped (map it with --drive " + windir.substr(0, 1) + "=DIR)";
    return false;
  }
  c.windows_dir = windir;
  // Set only for a Windows directory on the prefix's own C:. Anywhere else it stays empty, and
  // MakeHostFiles makes no Windows directory.
  if (windir[0] == 'C' && !f.drive_c.empty()) f.windows_dir = HostDirOnC(f.drive_c, windir);
  c.win_major = 3;
  // Windows 3.1 gives its minor version as 10, not 1.
  c.win_minor = in.winver == "3.1" ? 10 : 0;

  const bool terminals = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (in.ui.empty()) {
    c.ui = SdlDisplayAvailable() ? "sdl" : terminals ? "text" : "headless";
  } else {
    c.ui = in.ui;
    if (c.ui == "sdl" && !SdlDisplayAvailable()) {
      *error = "--ui sdl: no display is there (DISPLAY is not set or cannot be opened)";
      return false;
    }
  }
  // Tested against the display really chosen: --plain without --ui passes where text is picked by
  // itself, and fails where a window is.
  if (in.plain && c.ui != "text") {
    *error = "--plain goes with --ui text";
    return false;
  }
  if (c.ui == "text") {
    const char* term = std::getenv("TERM");
    bool dumb = !term || !*term || std::string(term) == "dumb";
    // Full-screen text needs a terminal on both ends. Output into a pipe falls back to plain by
    // itself, but input from a pipe with a terminal for output is refused below unless plain is
    // asked for.
    c.text_plain = in.plain || dumb || !isatty(STDOUT_FILENO);
    if (!c.text_plain && !isatty(STDIN_FILENO)) {
      *error = "--ui text: stdin is not a terminal (--plain reads the answers from it line by line)";
      return false;
    }
  }

  if (!in.answers.empty()) {
    std::error_code ec;
    // Refuses something that exists but is not a readable file, such as a directory. A missing
    // file is left to AnswersLoad, whose message is shown.
    if (fs::exists(in.answers, ec) &&
        (!fs::is_regular_file(in.answers, ec) || access(in.answers.c_str(), R_OK) != 0)) {
      *error = "answers file " + in.answers + " is not a readable file";
      return false;
    }
    std::string message;
    bool ok = AnswersLoad(in.answers, &message);
    // The load was a trial, to refuse a bad file before the run; what it read is dropped and just
    // the path goes into the configuration.
    AnswersReset();
    if (!ok) {
      *error = "answers file " + message;
      return false;
    }
    c.answers_file = Absolute(in.answers);
  }
  if (!in.save_answers.empty()) {
    fs::path file = fs::absolute(in.save_answers);
    // The directory must exist already: unlike those for the log or the screenshots, it is not
    // made.
    if (IsDirectory(file.string()) || !IsDirectory(file.parent_path().string()) ||
        access(file.parent_path().c_str(), W_OK) != 0) {
      *error = "--save-answers " + in.save_answers + " cannot be written";
      return false;
    }
    c.save_answers_file = file.string();
  }
  // Checks the form alone; the split names and values are dropped, so a bad --set is refused
  // before the run starts.
  for (const std::string& text : in.sets) {
    std::string name, value;
    if (!ParseSetOption(text, &name, &value, error)) return false;
  }
  if (!in.screenshots.empty()) {
    if (!CanMakeDirectory(in.screenshots)) {
      *error = "--screenshots " + in.screenshots + " cannot be made";
      return false;
    }
    c.screenshot_dir = Absolute(in.screenshots);
    f.screenshot_dir = c.screenshot_dir;
  }
  if (!in.log.empty()) {
    fs::path log = Absolute(in.log);
    fs::path dir = log.parent_path();
    // The log's directory is made with the prefix when it lies in it.
    bool made_with_prefix = !IsDirectory(dir.string()) && WithinDirectory(dir, f.prefix) &&
                            !fs::exists(dir, exists_ec) && CanMakeDirectory(dir.string());
    // The log needs a writable directory, with one exception: with the prefix /p and no /p/logs
    // yet, --log /p/logs/run is accepted and /p/logs noted for MakeHostFiles. A missing directory
    // outside the prefix is refused.
    if (IsDirectory(log.string()) ||
        (!made_with_prefix && (!IsDirectory(dir.string()) || access(dir.c_str(), W_OK) != 0))) {
      *error = "--log " + in.log + " cannot be written";
      return false;
    }
    if (made_with_prefix) f.log_dir = dir.string();
    c.log_file = log.string();
  }
  std::string size_error;
  if (!ParseByteSize(in.log_limit, &c.log_limit_bytes, &size_error) || c.log_limit_bytes < kMinLogLimit) {
    *error = "--log-limit " + in.log_limit + " must be a size of at least 1K, with an optional K, M or G";
    return false;
  }
  if (!ParseScreen(in.screen, &c.screen_width, &c.screen_height)) {
    *error = "--screen " + in.screen + " must be WxH, from 320x200 to 4096x4096";
    return false;
  }
  c.scale = in.scale;
  c.monochrome = in.mono;
  c.exec_launcher = in.exec;
  c.dos_path = in.dos_path;
  // UTC needs no zone file. Other names must be regular files below the zone directory; a leading
  // slash or ".." is refused because the name is joined to that directory as it stands.
  if (in.tz != "UTC" && (in.tz.find("..") != std::string::npos || in.tz.empty() || in.tz[0] == '/' ||
                         !fs::is_regular_file(kZoneInfoDir + in.tz))) {
    *error = "--tz " + in.tz + " is not a known time zone";
    return false;
  }
  c.time_zone = in.tz;
  c.timeout_ms = in.timeout_seconds * 1000u;
  c.programs = {ProgramManagerProgram(in.progman == "on")};

  *config = c;
  *files = f;
  return true;
}

// Splits at the first '=', so "A=B=C" is the name A with the value "B=C". Without '=' the name
// comes out empty and meets the same error. An empty value is allowed; *name and *value are set on
// success alone.
bool ParseSetOption(const std::string& text, std::string* name, std::string* value, std::string* error) {
  size_t eq = text.find('=');
  auto has_control = [](const std::string& s) {
    // The bytes are read as unsigned, or those above 0x7F could be negative and be taken for
    // control characters.
    for (unsigned char ch : s)
      if (ch < 0x20 || ch == 0x7F) return true;
    return false;
  };
  std::string n = eq == std::string::npos ? "" : text.substr(0, eq);
  std::string v = eq == std::string::npos ? "" : text.substr(eq + 1);
  if (n.empty() || n.size() > kMaxSetName || v.size() > kMaxSetValue || has_control(text)) {
    *error = "--set " + text + " must be NAME=VALUE (a name of at most " + std::to_string(kMaxSetName) +
             " characters, a value of at most " + std::to_string(kMaxSetValue) + ")";
    return false;
  }
  *name = n;
  *value = v;
  return true;
}

// Makes what CheckInstallOptions found could be made. An empty path means that the item is not
// wanted. On failure, the directories made so far are left in place.
bool MakeHostFiles(const HostFiles& files, std::string* error) {
  std::error_code ec;
  // The Windows directory is laid out just when drive_c is new: an installation that exists is not
  // given files it may have lost.
  if (!files.drive_c.empty() && !fs::exists(files.drive_c, ec)) {
    fs::create_directories(files.drive_c, ec);
    if (ec) {
      *error = "cannot make " + files.drive_c + ": " + ec.message();
      return false;
    }
    if (!files.windows_dir.empty()) {
      fs::path win = files.windows_dir;
      fs::create_directories(win / "SYSTEM", ec);
      if (ec || !MakeEmptyFile(win / "WIN.INI") || !MakeEmptyFile(win / "SYSTEM.INI")) {
        *error = "cannot make the Windows directory " + win.string();
        return false;
      }
    }
  }
  if (!files.log_dir.empty()) {
    // Creating a directory that is there already is no error, so ec alone decides, not the return
    // value.
    fs::create_directories(files.log_dir, ec);
    if (ec) {
      *error = "cannot make " + files.log_dir + ": " + ec.message();
      return false;
    }
  }
  if (!files.screenshot_dir.empty()) {
    fs::create_directories(files.screenshot_dir, ec);
    if (ec) {
      *error = "cannot make " + files.screenshot_dir + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// A machine exit code of 1 is its success. 0 also needs every answer used and nothing failed: exit
// code 1 with two unused answers gives 1. An error or the watchdog gives 2 whatever the exit code.
int HostExitStatus(const MachineResult& result, bool failed) {
  if (!result.error.empty() || result.watchdog) return 2;
  return result.exit_code == 1 && result.unused_answers == 0 && !failed ? 0 : 1;
}

const char* HostEndingWord(HostEnding ending) {
  switch (ending) {
    case HostEnding::kFinished:
      return "finished";
    case HostEnding::kStartupFailed:
      return "start-up failed";
    case HostEnding::kSectionError:
      return "section error";
    case HostEnding::kQuit:
      return "quit";
    case HostEnding::kExit:
      return "exit";
    case HostEnding::kStopped:
      return "stopped";
    case HostEnding::kEnded:
      return "ended early";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, a compiler can
  // warn when a new ending has no word here.
  return "ended";
}

// A stop or the watchdog outweighs the exit code, and exit code 1 outweighs what the installer
// reported. An installer that says finished while the exit code is another becomes "ended early",
// so a run without success is not called finished.
HostEnding RunHostEnding(const MachineResult& result, HostEnding installer) {
  if (result.stop_signal || result.watchdog) return HostEnding::kStopped;
  if (result.exit_code == 1) return HostEnding::kFinished;
  return installer == HostEnding::kFinished ? HostEnding::kEnded : installer;
}

// Names just the outputs that were asked for, and prints nothing when there are none.
void PrintRunSummary(const MachineConfig& config) {
  if (!config.log_file.empty())
    std::printf("Transcript: %s\n", terminal_text::For(stdout, config.log_file).c_str());
  if (!config.screenshot_dir.empty())
    std::printf("Screenshots: %s\n", terminal_text::For(stdout, config.screenshot_dir).c_str());
}
