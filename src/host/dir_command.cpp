#include "host/dir_command.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/disk_open.h"
#include "host/terminal_text.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"

namespace {

using command_line::Grouped;

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr uint8_t kListed = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;

int Fail(const std::string& message) {
  std::fprintf(stderr, "infsetup dir: %s\n", terminal_text::For(stderr, message).c_str());
  return kExitUsage;
}

bool IsDosPath(const std::string& s) {
  return !s.empty() &&
         (s[0] == '\\' || (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':'));
}

std::string DateText(uint16_t date, uint16_t time) {
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  int hour = time >> 11, minute = (time >> 5) & 63;
  char ampm = hour < 12 ? 'a' : 'p';
  int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d %2d:%02d%c", month, day, year % 100, h12, minute, ampm);
  return buf;
}

std::string AttribText(uint8_t a) {
  std::string out;
  out += (a & DOS_ATTR_READONLY) ? 'R' : '-';
  out += (a & DOS_ATTR_HIDDEN) ? 'H' : '-';
  out += (a & DOS_ATTR_SYSTEM) ? 'S' : '-';
  out += (a & DOS_ATTR_ARCHIVE) ? 'A' : '-';
  return out;
}

// "README.TXT" as DOS lists it: "README   TXT".
std::string ListedName(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(12 - name.size(), ' ');
  size_t dot = name.find('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + " " + ext;
}

}  // namespace

int DirCommandMain(int argc, char** argv) {
  CLI::App app(
      "Lists what the installer sees on a disk: names, sizes, dates, attributes, the volume label "
      "and the free space.",
      "infsetup dir");
  std::vector<std::string> args;
  app.add_option("args", args, "DISK... [PATH]")->required()->type_name("DISK... [PATH]");
  if (std::optional<int> exit = command_line::Parse(app, argc, argv, Fail)) return *exit;
  std::string path = "\\";
  if (args.size() > 1 && IsDosPath(args.back())) {
    path = args.back();
    args.pop_back();
  }
  OpenedDisk opened;
  std::string error;
  if (!OpenDisks(args, &opened, &error)) return Fail(error);
  for (const std::string& note : opened.notes)
    std::fprintf(stderr, "infsetup dir: %s\n", terminal_text::For(stderr, note).c_str());

  DosReset();
  int rc = opened.disk ? DosMapDriveBackend('A', opened.disk) : DosMapDrive('A', opened.host_dir);
  if (rc != DOS_OK) return Fail("the disk cannot be mapped");
  DosSetDrive(1);
  if (path.size() >= 2 && path[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(path[0])) != 'A') return Fail("the disk is drive A:");
    path = path.substr(2);
    if (path.empty()) path = "\\";
  }

  // A directory lists its entries; anything else is a pattern.
  std::string pattern = path;
  uint8_t attr = 0;
  bool is_root = path.find_first_not_of("\\/") == std::string::npos;
  if (is_root || (DosGetAttributes(path.c_str(), &attr) == DOS_OK && (attr & DOS_ATTR_DIRECTORY))) {
    pattern = path;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += "*.*";
  }
  std::optional<std::string> full = DosFullPath(pattern.c_str());
  std::string shown = full ? *full : pattern;
  if (!is_root && pattern.size() > 4 && pattern.compare(pattern.size() - 4, 4, "\\*.*") == 0) {
    shown = shown.substr(0, shown.size() - 4);
  } else if (is_root) {
    shown = "A:\\";
  }

  DosFindData label;
  if (DosFindFirst("A:\\*.*", DOS_ATTR_VOLUME, &label) == DOS_OK && (label.attrib & DOS_ATTR_VOLUME)) {
    std::string name = label.name;
    if (name.size() > 8 && name[8] == '.') name.erase(8, 1);
    std::printf(" Volume in drive A is %s\n", terminal_text::For(stdout, name).c_str());
  } else {
    std::printf(" Volume in drive A has no label\n");
  }
  std::printf(" Directory of %s\n\n", terminal_text::For(stdout, shown).c_str());

  DosFindData fd;
  rc = DosFindFirst(pattern.c_str(), kListed, &fd);
  if (rc == DOS_EREAD) {
    std::printf("Read fault reading drive A\n");
    DosReset();
    return kExitNotFound;
  }
  if (rc != DOS_OK) {
    std::printf("File not found\n");
    DosReset();
    return kExitNotFound;
  }
  uint64_t files = 0, dirs = 0, bytes = 0;
  do {
    std::string line = ListedName(fd.name);
    char size[32];
    if (fd.attrib & DOS_ATTR_DIRECTORY) {
      std::snprintf(size, sizeof size, "%-14s", "   <DIR>");
      ++dirs;
    } else {
      std::snprintf(size, sizeof size, "%14s", Grouped(fd.size).c_str());
      ++files;
      bytes += fd.size;
    }
    std::printf("%s %s %s  %s\n", terminal_text::For(stdout, line).c_str(), size,
                DateText(fd.wr_date, fd.wr_time).c_str(), AttribText(fd.attrib).c_str());
  } while (DosFindNext(&fd) == DOS_OK);
  DosDiskFree df;
  uint64_t free_bytes = 0;
  if (DosGetFreeSpace(1, &df) == DOS_OK)
    free_bytes = uint64_t{df.avail_clusters} * df.sectors_per_cluster * df.bytes_per_sector;
  std::printf("%9s file(s) %14s bytes\n", Grouped(files).c_str(), Grouped(bytes).c_str());
  std::printf("%9s dir(s)  %14s bytes free\n", Grouped(dirs).c_str(), Grouped(free_bytes).c_str());
  DosReset();
  return kExitOk;
}
