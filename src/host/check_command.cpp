#include "host/check_command.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "check/check.h"
#include "host/disk_open.h"
#include "host/terminal_text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "infsetup check";
constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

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

const char* SeverityName(Severity s) { return s == Severity::Error ? "error" : "warning"; }

}  // namespace

int CheckCommandMain(int argc, char** argv) {
  std::vector<std::string> targets;
  bool json = false;
  bool werror = false;
  std::string disk_drive = "A";
  std::string windir = "C:\\WINDOWS";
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return terminal_text::ExitShown(app, e) == 0 ? kExitClean : kExitUsage;
  }
  if (disk_drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(disk_drive[0])))
    return Fail("--disk-drive " + disk_drive + " is not a drive letter");

  CheckSetup setup;
  std::error_code ec;
  const std::string& target = targets.front();
  // An image, an archive or a set is a disk whose INSTALL.INF is read
  // through the drive; any other single file is the script itself.
  OpenedDisk opened;
  std::string open_error;
  bool a_disk = targets.size() > 1 || (!fs::is_directory(target, ec) && fs::is_regular_file(target, ec) &&
                                       OpenDisks(targets, &opened, &open_error));
  if (targets.size() > 1 && !OpenDisks(targets, &opened, &open_error)) return Fail(open_error);
  if (a_disk) {
    for (const std::string& note : opened.notes) Fail(note);
    setup.disk_backend = opened.disk;
    setup.script_path = target + "(INSTALL.INF)";
  } else if (fs::is_directory(target, ec)) {
    setup.disk_dir = target;
    setup.script_path = ScriptOf(target);
    if (setup.script_path.empty()) return Fail("the disk " + target + " has no install.inf");
  } else if (fs::is_regular_file(target, ec)) {
    setup.script_path = target;
    fs::path parent = fs::path(target).parent_path();
    setup.disk_dir = parent.empty() ? "." : parent.string();
  } else {
    return Fail(target + " is neither a disk directory nor a script");
  }
  setup.disk_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(disk_drive[0])));
  for (char& c : windir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (windir.size() > 3 && windir.back() == '\\') windir.pop_back();
  setup.windows_dir = windir;

  CheckReport report = CheckScript(setup);
  if (!report.loaded) return Fail(report.error);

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
