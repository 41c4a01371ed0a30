#include "host/groups_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/terminal_text.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "programs/progman/progman.h"

namespace fs = std::filesystem;

namespace {

std::string Shown(const std::string& text) { return terminal_text::For(stdout, text); }

constexpr const char* kProgram = "infsetup groups";

void PrintGroup(const ProgmanGroup& g) {
  std::printf("%s  (%s, %zu item%s)\n", Shown(g.name).c_str(), Shown(g.file).c_str(), g.items.size(),
              g.items.size() == 1 ? "" : "s");
  size_t width = 0;
  for (const ProgmanItem& item : g.items) width = std::max(width, Shown(item.caption).size());
  for (const ProgmanItem& item : g.items) {
    std::printf("  %-*s  %s", static_cast<int>(width), Shown(item.caption).c_str(),
                Shown(item.command).c_str());
    if (!item.icon_path.empty())
      std::printf("  [icon %s,%d]", Shown(item.icon_path).c_str(), item.icon_index);
    // What Windows 3.1 keeps in the tags of the item's properties.
    if (const GroupTag* dir = FindItemTag(item, kTagWorkingDir)) {
      std::string text(dir->data.begin(), std::find(dir->data.begin(), dir->data.end(), 0));
      std::printf("  [in %s]", Shown(text).c_str());
    }
    if (const GroupTag* key = FindItemTag(item, kTagHotKey); key && key->data.size() >= 2)
      std::printf("  [key 0x%04X]", static_cast<unsigned>(key->data[0] | (key->data[1] << 8)));
    if (FindItemTag(item, kTagRunMinimized)) std::printf("  [minimized]");
    std::printf("\n");
  }
}

}  // namespace

int GroupsCommandMain(int argc, char** argv) {
  std::string prefix;
  std::string windir = "C:\\WINDOWS";
  CLI::App app("Lists the Program Manager groups of an installation and their items.", kProgram);
  app.add_option("--prefix", prefix, "Directory of the installation (DIR/drive_c is C:)");
  app.add_option("--windir", windir, "The Windows directory on the machine");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return terminal_text::ExitShown(app, e) == 0 ? 0 : 2;
  }
  if (prefix.empty()) prefix = DefaultPrefix();
  fs::path drive_c = fs::path(prefix) / kPrefixDriveC;
  std::error_code ec;
  if (prefix.empty() || !fs::is_directory(drive_c, ec)) {
    std::fprintf(stderr, "%s: no installation at %s (no drive_c there)\n", kProgram,
                 terminal_text::For(stderr, prefix).c_str());
    return 2;
  }
  DosReset();
  KernelReset();
  if (DosMapDrive('C', drive_c.string()) != DOS_OK) {
    std::fprintf(stderr, "%s: cannot read %s\n", kProgram,
                 terminal_text::For(stderr, drive_c.string()).c_str());
    return 2;
  }
  MachineConfig config;
  config.windows_dir = windir;
  KernelConfigure(config);
  std::vector<std::string> problems;
  std::vector<ProgmanGroup> groups = LoadProgmanGroups(&problems);
  std::string ini = windir + (windir.back() == '\\' ? "" : "\\") + "PROGMAN.INI";
  if (groups.empty() && problems.empty()) {
    std::printf("No Program Manager groups in %s (%s).\n", Shown(prefix).c_str(), Shown(ini).c_str());
  } else {
    std::printf("Program Manager groups in %s (%s):\n", Shown(prefix).c_str(), Shown(ini).c_str());
    for (const ProgmanGroup& g : groups) {
      std::printf("\n");
      PrintGroup(g);
    }
  }
  for (const std::string& p : problems)
    std::fprintf(stderr, "%s: group file not read: %s\n", kProgram, terminal_text::For(stderr, p).c_str());
  KernelReset();
  DosReset();
  return problems.empty() ? 0 : 1;
}
