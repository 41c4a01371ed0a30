#include "host/lzh_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/lzh_create.h"
#include "host/terminal_text.h"
#include "lzh/archive_reader.h"
#include "platform/dos/dos.h"
#include "platform/fat/names.h"
#include "platform/machine.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMemberFailed = 1;
constexpr int kExitUsage = 2;
constexpr char kArchiveDrive = 'A';  // the archive's directory
constexpr char kTargetDrive = 'C';   // the extraction directory
constexpr char kLinkName[] = "ARCHIVE.LZH";
constexpr int kProgressWidth = 30;

// Everything one run of the command works with.
struct CommandState {
  std::string archive;      // as the user named it
  std::string dos_archive;  // its DOS path on the archive drive
  std::string temp_dir;     // host directory made for an archive with a non-DOS name
  bool quiet = false;
  bool progress = false;     // a progress bar on stderr
  uint64_t total_bytes = 0;  // original bytes to process
  uint64_t done_bytes = 0;
  int last_permille = -1;
  std::string member;               // the member being processed, for messages
  std::string output;               // DOS path of the member being written, while it is
  std::vector<std::string> wanted;  // members named on the command line
  std::vector<bool> found;
  int failures = 0;
  int processed = 0;
  bool extracting = false;
  uint64_t sum_original = 0;
  uint64_t sum_packed = 0;
};

CommandState g_cmd;

void Message(const std::string& text) {
  if (g_cmd.progress) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "infsetup lzh: %s\n", terminal_text::For(stderr, text).c_str());
}

void MemberMessage(const std::string& text) { Message(g_cmd.archive + ": " + g_cmd.member + ": " + text); }

void DrawProgress() {
  if (!g_cmd.progress || g_cmd.total_bytes == 0) return;
  int permille = static_cast<int>(g_cmd.done_bytes * 1000 / g_cmd.total_bytes);
  if (permille == g_cmd.last_permille) return;
  g_cmd.last_permille = permille;
  int filled = permille * kProgressWidth / 1000;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%% %s", filled, "##############################",
               kProgressWidth - filled, "", permille / 10, terminal_text::For(stderr, g_cmd.member).c_str());
  std::fflush(stderr);
}

void EndProgress() {
  if (g_cmd.progress && g_cmd.last_permille >= 0) std::fputs("\r\033[K", stderr);
}

void Cleanup();

// A stop signal (SIGTERM, SIGINT, SIGHUP) is answered between members and
// between the decoder's buffers: the progress line is cleared, the member
// being written and the temporary directory are removed, and the command
// ends with status 2.
void StopIfSignalled() {
  int signo = MachineStopSignalReceived();
  if (!signo) return;
  EndProgress();
  // The member being written is a replacement not yet put in place: its
  // temporary goes, and a file it was to replace stays as it was.
  DosDiscardAllReplacements();
  Cleanup();
  std::fflush(stdout);
  std::fprintf(stderr, "infsetup lzh: stopped by signal %s\n", MachineSignalName(signo).c_str());
  std::_Exit(kExitUsage);
}

void OnProgress(uint32_t bytes) {
  g_cmd.done_bytes += bytes;
  DrawProgress();
  StopIfSignalled();
}

// The reader's error box: the member's result tells the user what happened.
void OnArchiveError(int16_t) {}

std::string MemberName(const LzhMemberInfo& m) {
  std::string name(m.name, strnlen(m.name, static_cast<size_t>(m.name_length)));
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// What went wrong with a member, in words.
std::string Failure(const LzhMemberInfo& m, int code) {
  bool known = std::memcmp(m.method, "-lh0-", 5) == 0 || std::memcmp(m.method, "-lh1-", 5) == 0;
  if (code == LZH_E_HEADER && m.level != 0) return "unsupported header level " + std::to_string(m.level);
  if (code == LZH_E_HEADER && !known) return std::string("unsupported method ") + std::string(m.method, 5);
  if (code == LZH_E_CREATE) return "cannot create the output file";
  return LzhResultText(code);
}

std::string DateText(uint16_t date, uint16_t time) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return buf;
}

std::string AttributeText(uint8_t a) {
  std::string s = "------";
  if (a & DOS_ATTR_READONLY) s[0] = 'r';
  if (a & DOS_ATTR_HIDDEN) s[1] = 'h';
  if (a & DOS_ATTR_SYSTEM) s[2] = 's';
  if (a & DOS_ATTR_VOLUME) s[3] = 'v';
  if (a & DOS_ATTR_DIRECTORY) s[4] = 'd';
  if (a & DOS_ATTR_ARCHIVE) s[5] = 'a';
  return s;
}

std::string RatioText(uint64_t packed, uint64_t original) {
  if (original == 0) return "  --- ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.1f%%",
                100.0 * static_cast<double>(packed) / static_cast<double>(original));
  return buf;
}

bool ListMember(void*, const LzhMemberInfo& m) {
  if (!g_cmd.processed++) {
    std::printf("%-24s %10s %10s %6s %-5s %-19s %-6s %4s\n", "Name", "Original", "Packed", "Ratio", "Meth.",
                "Date and time", "Attr", "CRC");
    std::printf("%s\n",
                std::string(24 + 1 + 10 + 1 + 10 + 1 + 6 + 1 + 5 + 1 + 19 + 1 + 6 + 1 + 4, '-').c_str());
  }
  char crc[8] = "----";
  if (m.has_crc) std::snprintf(crc, sizeof crc, "%04X", m.crc);
  std::string method = terminal_text::For(stdout, std::string_view(m.method, strnlen(m.method, 5)));
  std::printf("%-24s %10u %10u %6s %-5s %-19s %-6s %4s\n", terminal_text::For(stdout, MemberName(m)).c_str(),
              m.original_size, m.packed_size, RatioText(m.packed_size, m.original_size).c_str(),
              method.c_str(), DateText(m.date, m.time).c_str(), AttributeText(m.attributes).c_str(), crc);
  g_cmd.sum_original += m.original_size;
  g_cmd.sum_packed += m.packed_size;
  return true;
}

// Sizes first, so the progress bar knows the whole.
bool SumMember(void*, const LzhMemberInfo& m) {
  g_cmd.total_bytes += m.original_size;
  return true;
}

bool Wanted(const LzhMemberInfo& m) {
  if (g_cmd.wanted.empty()) return true;
  std::string full = MemberName(m);
  int part_length = 0;
  const uint8_t* part = StoredNamePart(reinterpret_cast<const uint8_t*>(m.name), m.name_length, &part_length);
  std::string name_part(reinterpret_cast<const char*>(part),
                        strnlen(reinterpret_cast<const char*>(part), static_cast<size_t>(part_length)));
  bool any = false;
  for (size_t i = 0; i < g_cmd.wanted.size(); ++i) {
    std::string w = g_cmd.wanted[i];
    for (char& c : w) {
      if (c == '\\') c = '/';
    }
    if (strcasecmp(w.c_str(), full.c_str()) == 0 || strcasecmp(w.c_str(), name_part.c_str()) == 0) {
      g_cmd.found[i] = true;
      any = true;
    }
  }
  return any;
}

bool ProcessMember(void*, const LzhMemberInfo& m) {
  StopIfSignalled();
  if (!Wanted(m)) return true;
  g_cmd.member = MemberName(m);
  ++g_cmd.processed;
  DrawProgress();
  uint64_t before = g_cmd.done_bytes;
  int16_t r;
  if (g_cmd.extracting) {
    char path[LZH_MAX_PATH + 1];
    std::string dir(1, kTargetDrive);
    dir += ":\\";
    r = BuildMemberPath(dir.c_str(), m.header, path, sizeof path);
    if (r == LZH_OK) {
      g_cmd.output = path;
      r = ExtractVisitedMember(path);
      g_cmd.output.clear();
    }
  } else {
    r = TestVisitedMember();
  }
  g_cmd.done_bytes = before + m.original_size;
  if (r != LZH_OK) {
    ++g_cmd.failures;
    MemberMessage(Failure(m, r));
  } else if (!g_cmd.quiet && !g_cmd.progress) {
    std::printf("%s %s\n", g_cmd.extracting ? "extracted" : "ok       ",
                terminal_text::For(stdout, g_cmd.member).c_str());
  }
  return true;
}

// Makes the archive readable through drive A: its own directory when its
// name is a DOS name, else a link (or, across file systems, a copy) under
// a DOS name in a directory of our own.
bool MapArchive() {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(g_cmd.archive, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) {
    Message(g_cmd.archive + ": cannot open the archive");
    return false;
  }
  std::optional<std::string> dos_name = dosnames::HostToDos(real.filename().string());
  if (dos_name && DosMapDrive(kArchiveDrive, real.parent_path().string()) == DOS_OK) {
    std::string path = std::string(1, kArchiveDrive) + ":\\" + *dos_name;
    std::optional<std::string> host = DosHostPath(path.c_str());
    if (host && std::filesystem::equivalent(*host, real, ec)) {
      g_cmd.dos_archive = path;
      return true;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/infsetup-lzh-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    Message(g_cmd.archive + ": cannot open the archive (no temporary directory)");
    return false;
  }
  g_cmd.temp_dir = buf.data();
  std::filesystem::path link = std::filesystem::path(g_cmd.temp_dir) / kLinkName;
  std::filesystem::create_hard_link(real, link, ec);
  if (ec) std::filesystem::copy_file(real, link, ec);
  if (ec || DosMapDrive(kArchiveDrive, g_cmd.temp_dir) != DOS_OK) {
    Message(g_cmd.archive + ": cannot open the archive");
    return false;
  }
  g_cmd.dos_archive = std::string(1, kArchiveDrive) + ":\\" + kLinkName;
  return true;
}

void Cleanup() {
  DosUnmapAll();
  if (!g_cmd.temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_cmd.temp_dir, ec);
  }
}

// Whether the file begins as an archive of level-0 headers does: a header
// size, a checksum and a method such as "-lh1-".
bool StartsLikeAnArchive() {
  std::FILE* f = std::fopen(g_cmd.archive.c_str(), "rb");
  if (!f) return false;
  unsigned char head[7] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && head[0] != 0 && head[2] == '-' && head[3] == 'l' && head[6] == '-';
}

int WalkFailed(int32_t r) {
  if (r == LZH_E_OPEN) {
    Message(g_cmd.archive + ": cannot open the archive");
    return kExitUsage;
  }
  if (g_cmd.processed == 0 && !StartsLikeAnArchive()) {
    Message(g_cmd.archive + ": not an LZH archive");
    return kExitMemberFailed;
  }
  Message(g_cmd.archive + ": damaged archive after member " + std::to_string(g_cmd.processed) + ": " +
          LzhResultText(r));
  return kExitMemberFailed;
}

int RunList() {
  int32_t r = WalkArchiveMembers(g_cmd.dos_archive.c_str(), ListMember, nullptr);
  if (r == LZH_E_OPEN) return WalkFailed(r);
  if (g_cmd.processed > 0) {
    std::printf("%s\n", std::string(24 + 1 + 10 + 1 + 10 + 1 + 6, '-').c_str());
    std::string total =
        "Total " + std::to_string(g_cmd.processed) + (g_cmd.processed == 1 ? " file" : " files");
    std::printf("%-24s %10llu %10llu %6s\n", total.c_str(),
                static_cast<unsigned long long>(g_cmd.sum_original),
                static_cast<unsigned long long>(g_cmd.sum_packed),
                RatioText(g_cmd.sum_packed, g_cmd.sum_original).c_str());
  } else if (r >= 0) {
    std::printf("(no members)\n");
  }
  return r < 0 ? WalkFailed(r) : kExitOk;
}

int RunTestOrExtract() {
  if (g_cmd.progress) {
    int32_t r = WalkArchiveMembers(g_cmd.dos_archive.c_str(), SumMember, nullptr);
    if (r == LZH_E_OPEN) return WalkFailed(r);
  }
  SetArchiveProgressHook(OnProgress);
  int32_t r = WalkArchiveMembers(g_cmd.dos_archive.c_str(), ProcessMember, nullptr);
  EndProgress();
  SetArchiveProgressHook(nullptr);
  int status = g_cmd.failures > 0 ? kExitMemberFailed : kExitOk;
  if (r < 0) status = WalkFailed(r);
  for (size_t i = 0; i < g_cmd.wanted.size(); ++i) {
    if (!g_cmd.found[i]) {
      Message(g_cmd.archive + ": " + g_cmd.wanted[i] + ": no such member");
      status = std::max(status, kExitMemberFailed);
    }
  }
  if (status == kExitOk && !g_cmd.quiet && !g_cmd.extracting) {
    std::printf("%d member%s ok\n", g_cmd.processed, g_cmd.processed == 1 ? "" : "s");
  }
  return status;
}

}  // namespace

int LzhCommandMain(int argc, char** argv) {
  g_cmd = CommandState();
  CLI::App app{"List, test, extract and create LZH archives (level-0 headers, methods -lh0- and -lh1-)",
               "infsetup lzh"};
  app.require_subcommand(1);
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "No progress bar and no line per member; failures are still reported");
  std::string archive;
  std::string dir = ".";
  std::vector<std::string> members;

  CLI::App* list = app.add_subcommand("list", "One row per member, and a total row");
  list->alias("l");
  list->add_option("ARCHIVE", archive, "The archive")->required();
  list->add_flag("-q,--quiet", quiet, "Accepted for symmetry");
  CLI::App* test = app.add_subcommand("test", "Decode every member and check its CRC");
  test->alias("t");
  test->add_option("ARCHIVE", archive, "The archive")->required();
  test->add_flag("-q,--quiet", quiet, "Report failures only");
  CLI::App* extract =
      app.add_subcommand("extract", "Extract members under the file-name part of their names");
  extract->alias("x");
  extract->add_option("-d,--directory", dir, "Directory to extract into (made when missing)");
  extract->add_option("ARCHIVE", archive, "The archive")->required();
  extract->add_option("MEMBER", members, "Members to extract (stored name or its file-name part)");
  extract->add_flag("-q,--quiet", quiet, "Report failures only");
  CLI::App* create = app.add_subcommand(
      "create", "Write an archive of the files, all levels down for a directory (replaced whole when there)");
  create->alias("c");
  LzhCreateOptions create_options;
  std::string method = "lh1";
  create
      ->add_option("-m,--method", method,
                   "lh1: compress (a member that does not shrink is stored); lh0: store")
      ->check(CLI::IsMember({"lh0", "lh1"}));
  create->add_option("-C,--directory", create_options.directory,
                     "Take the files' names relative to this directory (default: the current one)");
  create->add_option("ARCHIVE", archive, "The archive to write")->required();
  create->add_option("FILE", create_options.files, "Files and directories, 8.3 DOS names")->required();
  create->add_flag("-q,--quiet", quiet, "No line per member; failures are still reported");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return terminal_text::ExitShown(app, e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return terminal_text::ExitShown(app, e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    // One line, as every message of the command.
    std::string what = e.what();
    for (char& c : what)
      if (c == '\n') c = ' ';
    Message(what + " (see infsetup lzh --help)");
    return kExitUsage;
  }

  if (create->parsed()) {
    create_options.archive = archive;
    create_options.compress = method == "lh1";
    create_options.quiet = quiet;
    return LzhCreate(create_options);
  }

  g_cmd.archive = archive;
  g_cmd.quiet = quiet;
  g_cmd.progress = !quiet && isatty(STDERR_FILENO);
  g_cmd.wanted = members;
  g_cmd.found.assign(members.size(), false);
  g_cmd.extracting = extract->parsed();

  DosReset();
  RtReset();
  ArchiveReaderReset();
  SetArchiveErrorHook(OnArchiveError);
  int status = kExitUsage;
  if (MapArchive()) {
    if (list->parsed()) {
      status = RunList();
    } else if (test->parsed()) {
      status = RunTestOrExtract();
    } else {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec || DosMapDrive(kTargetDrive, dir) != DOS_OK) {
        Message(dir + ": cannot use as the extraction directory");
      } else {
        status = RunTestOrExtract();
      }
    }
  }
  std::fflush(stdout);
  ArchiveReaderReset();
  Cleanup();
  return status;
}
