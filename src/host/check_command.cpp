#include "host/check_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/check.h"
#include "host/disk_open.h"
#include "host/options.h"
#include "host/terminal_text.h"
#include "platform/dos/dos_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "infsetup check";
constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;
// How much of a file is looked at to tell a binary file.
constexpr size_t kMaxScriptBytes = 65536;

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, terminal_text::For(stderr, message).c_str());
  return kExitUsage;
}

// The script of a disk directory: its install.inf, whatever the case of
// the name.
std::string ScriptOf(const fs::path& disk) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk, ec)) {
    std::string name = entry.path().filename().string();
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "install.inf" && entry.is_regular_file(ec)) return entry.path().string();
  }
  return "";
}

// The entry of `dir` named `name` whatever its case, or empty.
fs::path EntryOf(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    std::string entry_name = entry.path().filename().string();
    if (entry_name.size() == name.size() &&
        std::equal(entry_name.begin(), entry_name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return entry.path();
  }
  return {};
}

// Where the installer looks next when the disk has no script: the Windows
// directory and its SYSTEM directory, on the C: drive of the prefix. The
// host path of the install.inf found there, or empty.
std::string ScriptInWindows(const std::string& prefix, const std::string& windir) {
  if (prefix.empty() || windir.size() < 2 || windir[1] != ':' ||
      std::toupper(static_cast<unsigned char>(windir[0])) != 'C')
    return "";
  fs::path dir = fs::path(prefix) / kPrefixDriveC;
  std::error_code ec;
  std::string part;
  for (size_t i = 2; i <= windir.size(); ++i) {
    if (i < windir.size() && windir[i] != '\\') {
      part += windir[i];
      continue;
    }
    if (part == "..") return "";
    if (!part.empty() && part != ".") {
      dir = EntryOf(dir, part);
      if (dir.empty() || !fs::is_directory(dir, ec)) return "";
    }
    part.clear();
  }
  for (const fs::path& where : {dir, EntryOf(dir, "SYSTEM")}) {
    if (where.empty()) continue;
    fs::path script = EntryOf(where, "install.inf");
    if (!script.empty() && fs::is_regular_file(script, ec)) return script.string();
  }
  return "";
}

// Whether the file holds a NUL byte in what the installer would read of
// it: a binary file, which no script is.
bool Binary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(kMaxScriptBytes);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return std::find(bytes.begin(), bytes.begin() + in.gcount(), '\0') != bytes.begin() + in.gcount();
}

const char* SeverityName(Severity s) { return s == Severity::Error ? "error" : "warning"; }

}  // namespace

int CheckCommandMain(int argc, char** argv) {
  std::vector<std::string> targets;
  bool json = false;
  bool werror = false;
  std::string disk_drive = "A";
  std::string windir = "C:\\WINDOWS";
  std::string prefix = DefaultPrefix();
  CLI::App app(
      "Checks a disk's install.inf without running it: each finding as FILE:LINE: error|warning: message",
      kProgram);
  app.add_option("target", targets,
                 "The disk (a directory holding install.inf, a FAT disk image or an archive; several are one "
                 "set) or the script itself")
      ->required()
      ->type_name("DISK...|INF");
  app.add_flag("--json", json, "Print the findings as JSON");
  app.add_flag("--Werror", werror, "Count warnings as errors for the exit status");
  app.add_option("--disk-drive", disk_drive, "Drive letter of the distribution disk")->type_name("LETTER");
  app.add_option("--windir", windir, "The Windows directory the checks assume")->type_name("DOSPATH");
  app.add_option("--prefix", prefix,
                 "The installation's directory (DIR/drive_c is C:), where a script the disk lacks is looked "
                 "for in the Windows directory, as install does; default as install's")
      ->type_name("DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return terminal_text::ExitShown(app, e) == 0 ? kExitClean : kExitUsage;
  }
  if (disk_drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(disk_drive[0])))
    return Fail("--disk-drive " + disk_drive + " is not a drive letter");

  for (char& c : windir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (windir.size() > 3 && windir.back() == '\\') windir.pop_back();

  CheckSetup setup;
  std::error_code ec;
  const std::string& target = targets.front();
  // A directory, an image, an archive or a set is a disk, opened as install
  // opens it (a folder that wraps the disk, numbered disk folders); a
  // single file that is none of these is the script itself, as is a file
  // named install.inf, unless it is a binary file, which install refuses
  // as a disk and no script is.
  OpenedDisk opened;
  std::string open_error;
  bool a_disk = false;
  if (targets.size() > 1 || fs::is_directory(target, ec)) {
    if (!OpenDisks(targets, &opened, &open_error)) return Fail(open_error);
    a_disk = true;
  } else if (fs::is_regular_file(target, ec)) {
    std::string name = fs::path(target).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name != "install.inf") {
      a_disk = OpenDisks(targets, &opened, &open_error);
      if (!a_disk && Binary(target)) return Fail(open_error + ", nor an install.inf");
    }
  } else {
    return Fail(target + " is neither a disk directory nor a script");
  }
  // The script of a disk is its install.inf; when it has none, the
  // installer finds one in the Windows directory.
  std::string elsewhere;
  if (a_disk) {
    for (const std::string& note : opened.notes) Fail(note);
  }
  if (a_disk && opened.disk) {
    setup.disk_backend = opened.disk;
    setup.script_path = target + "(INSTALL.INF)";
    if (!dos::BackendHoldsFile(*opened.disk, "A:\\INSTALL.INF")) elsewhere = opened.name;
  } else if (a_disk) {
    setup.disk_dir = opened.host_dir;
    setup.script_path = ScriptOf(opened.host_dir);
    if (setup.script_path.empty()) elsewhere = opened.name;
  } else {
    setup.script_path = target;
    fs::path parent = fs::path(target).parent_path();
    setup.disk_dir = parent.empty() ? "." : parent.string();
  }
  if (!elsewhere.empty()) {
    std::string found = ScriptInWindows(prefix, windir);
    if (found.empty())
      return Fail("the disk " + elsewhere + " has no install.inf, nor has the Windows directory " + windir +
                  (prefix.empty() ? std::string() : " of " + prefix) +
                  (opened.holds.empty() ? std::string() : ": " + opened.holds));
    setup.script_path = found;
    if (setup.disk_backend) setup.script_file = found;
  }
  setup.disk_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(disk_drive[0])));
  setup.windows_dir = windir;

  CheckReport report = CheckScript(setup);
  if (!report.loaded) return Fail(report.error);
  // A single file that is no disk and no script is refused as install
  // refuses it, whatever its bytes.
  if (report.headers == 0)
    return Fail(open_error.empty()
                    ? setup.script_path + " is no install.inf: none of its lines is a section header"
                    : open_error + ", nor an install.inf: none of its lines is a section header");

  if (json) {
    nlohmann::json out;
    out["file"] = setup.script_path;
    out["errors"] = report.errors;
    out["warnings"] = report.warnings;
    out["findings"] = nlohmann::json::array();
    for (const Finding& f : report.findings)
      out["findings"].push_back({{"file", setup.script_path},
                                 {"line", f.line},
                                 {"severity", SeverityName(f.severity)},
                                 {"code", f.code},
                                 {"message", f.message}});
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    for (const Finding& f : report.findings) {
      std::string text = setup.script_path + ":" + std::to_string(f.line) + ": " + SeverityName(f.severity) +
                         ": " + f.message + " [" + f.code + "]";
      std::printf("%s\n", terminal_text::For(stdout, text).c_str());
    }
  }
  bool failing = report.errors > 0 || (werror && report.warnings > 0);
  return failing ? kExitFindings : kExitClean;
}
