#include "host/report_command.h"

#include <fcntl.h>
#include <png.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/report_html.h"
#include "host/report_model.h"
#include "host/report_text.h"
#include "host/run_summary.h"
#include "host/terminal_text.h"
#include "platform/blockdev/file_io.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "programs/progman/progman.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "infsetup report";
constexpr uintmax_t kMaxPictureBytes = 16u << 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, terminal_text::For(stderr, message).c_str());
  return 2;
}

std::string Shown(const std::string& text) { return terminal_text::For(stdout, text); }

// The next line of `in` without its line feed; false at the end.
bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool ReadLine(FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

// The transcript's events; false and a message when it cannot be read or
// holds none. Lines that are not events are left out, and said so.
bool ReadTranscript(const std::string& path, RunReportBuilder* builder, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = path + " is a directory, not a transcript";
    return false;
  }
  bool not_regular = false;
  int fd = dos::OpenRegularFile(path.c_str(), 0, &not_regular);
  if (not_regular) {
    *error = path + " is not a regular file, not a transcript";
    return false;
  }
  if (fd < 0) {
    *error = "cannot read " + path;
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> in(fdopen(fd, "rb"), &std::fclose);
  if (!in) {
    close(fd);
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  size_t number = 0, events = 0, bad = 0, first_bad = 0;
  while (ReadLine(in.get(), &line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object() || !event.contains("event")) {
      if (bad++ == 0) first_bad = number;
      continue;
    }
    ++events;
    builder->Add(event);
  }
  if (std::ferror(in.get())) {
    *error = "cannot read " + path;
    return false;
  }
  if (events == 0) {
    *error = path + " is not a transcript" +
             (number ? " (line " + std::to_string(first_bad) + " is not an event)"
                     : std::string(" (it is empty)"));
    return false;
  }
  if (bad > 0)
    std::fprintf(stderr, "%s: %zu line(s) of %s are not events and were left out (the first: line %zu)\n",
                 kProgram, bad, terminal_text::For(stderr, path).c_str(), first_bad);
  return true;
}

// A picture named by the transcript: a regular file (not a link, not a
// FIFO) of a sensible size that holds a PNG, of which only the PNG itself
// (up to its IEND chunk) is taken.
bool ReadPicture(const fs::path& path, std::string* bytes) {
  bool not_regular = false;
  struct stat st {};
  int fd = dos::OpenRegularFile(path.c_str(), O_NOFOLLOW, &not_regular, &st);
  if (fd < 0) return false;
  if (st.st_size < 8 || static_cast<uintmax_t>(st.st_size) > kMaxPictureBytes) {
    close(fd);
    return false;
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(done);
  size_t length = PngLength(data);
  if (length == 0) return false;
  data.resize(length);
  *bytes = std::move(data);
  return true;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
         name.find('\0') == std::string::npos;
}

// The directory the run saved its screenshots in, as its screenshot events
// name it: each names its picture as DIR/FILE, all the same DIR. A
// transcript whose events name pictures anywhere else names none.
fs::path RunShotsDir(const RunReport& report) {
  fs::path dir;
  for (const ReportScreen& s : report.screens) {
    if (s.shot_path.empty()) continue;
    fs::path p = s.shot_path;
    if (!PlainName(s.shot_file) || !p.is_absolute() || s.shot_path.find('\0') != std::string::npos ||
        p.filename() != s.shot_file || (!dir.empty() && p.parent_path() != dir))
      return {};
    dir = p.parent_path();
  }
  return dir;
}

// Where a screenshot is looked for: in the directory given to the report,
// in the run's screenshot directory, beside the transcript; always by its
// own name in that directory, and only a PNG picture's name.
void FindPictures(RunReport* report, const std::string& shots_dir, const fs::path& transcript_dir) {
  fs::path run_dir = RunShotsDir(*report);
  for (ReportScreen& s : report->screens) {
    const std::string& name = s.shot_file;
    if (!PlainName(name) || name.size() < 4 || !EqualsNoCase(name.substr(name.size() - 4), ".png")) continue;
    std::vector<fs::path> candidates;
    if (!shots_dir.empty()) candidates.push_back(fs::path(shots_dir) / name);
    if (!run_dir.empty()) candidates.push_back(run_dir / name);
    candidates.push_back(transcript_dir / name);
    for (const fs::path& p : candidates)
      if (ReadPicture(p, &s.shot_png)) break;
  }
}

std::string IconPng(const IconImage& icon) {
  std::vector<uint8_t> rgba(static_cast<size_t>(icon.width) * icon.height * 4);
  for (size_t i = 0; i < rgba.size() / 4; i++) {
    uint32_t c = i < icon.color.size() ? icon.color[i] : 0;
    bool clear = i < icon.and_mask.size() && icon.and_mask[i];
    rgba[i * 4 + 0] = static_cast<uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(c);
    rgba[i * 4 + 3] = clear ? 0 : 255;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.width);
  image.height = static_cast<png_uint_32>(icon.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  std::string out;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), icon.width * 4, nullptr) &&
      size > 0) {
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), icon.width * 4, nullptr))
      out.clear();
    out.resize(out.empty() ? 0 : size);
  }
  png_image_free(&image);
  return out;
}

// The Windows directory of the run: where its WIN.INI or PROGMAN.INI was
// changed or written.
std::string WindowsDirectory(const RunReport& report) {
  std::vector<std::string> paths;
  for (const ReportIniFile& f : report.ini_files) paths.push_back(f.path);
  for (const ReportFile& f : report.files) paths.push_back(f.path);
  for (const char* name : {"\\WIN.INI", "\\PROGMAN.INI"})
    for (const std::string& path : paths) {
      std::string upper = ReportUpper(path);
      if (upper.size() > strlen(name) && upper.ends_with(name))
        return path.substr(0, path.size() - strlen(name));
    }
  return "C:\\WINDOWS";
}

// The items' icons, from the group files Program Manager keeps in the
// prefix's Windows directory.
void FindIcons(RunReport* report, const fs::path& prefix) {
  if (report->groups.empty() || prefix.empty()) return;
  std::error_code ec;
  fs::path drive_c = prefix / kPrefixDriveC;
  if (!fs::is_directory(drive_c, ec)) return;
  DosReset();
  KernelReset();
  if (DosMapDrive('C', drive_c.string()) == DOS_OK) {
    MachineConfig config;
    config.windows_dir = WindowsDirectory(*report);
    KernelConfigure(config);
    std::vector<std::string> problems;
    std::vector<ProgmanGroup> groups = LoadProgmanGroups(&problems);
    for (ReportGroup& g : report->groups) {
      auto found = std::find_if(groups.begin(), groups.end(), [&](const ProgmanGroup& p) {
        return ReportUpper(p.name) == ReportUpper(g.name);
      });
      if (found == groups.end()) continue;
      std::vector<bool> used(found->items.size());
      for (ReportItem& item : g.items)
        for (size_t i = 0; i < found->items.size(); i++) {
          if (used[i] || ReportUpper(found->items[i].caption) != ReportUpper(item.caption)) continue;
          used[i] = true;
          item.icon_png = IconPng(found->items[i].icon);
          break;
        }
    }
  }
  KernelReset();
  DosReset();
}

// Whether the page can be written there: checked before anything is read
// or printed.
bool CanWritePage(const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = "--html " + path + " is a directory";
    return false;
  }
  fs::path parent = fs::absolute(path, ec).parent_path();
  if (ec || !fs::is_directory(parent, ec) || ::access(parent.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write " + path + ": " + parent.string() + " is not a directory that can be written";
    return false;
  }
  return true;
}

// Writes beside the file and swaps it in once it is complete.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
  std::error_code ec;
  if (!CanWritePage(path, error)) return false;
  fs::path target(path);
  fs::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      *error = "cannot write " + path;
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

void PrintText(const RunReport& r, const std::string& transcript) {
  std::printf("Run of %s\n", Shown(transcript).c_str());
  std::printf("How it ended: %s\n", Shown(r.Ending()).c_str());
  std::printf("Figures: %s\n", Shown(SummaryFigures(r.tally)).c_str());

  std::printf("\nScreens (%zu):\n", r.screens.size());
  int number = 0;
  for (const ReportScreen& s : r.screens) {
    std::string head = s.kind == "message box" ? "message box: " + s.caption : s.caption;
    std::printf("  %2d. %s", ++number, Shown(head.empty() ? "(no caption)" : head).c_str());
    if (!s.shot_file.empty()) std::printf("  [%s]", Shown(s.shot_file).c_str());
    std::printf("\n");
    for (const std::string& t : s.texts) std::printf("        %s\n", Shown(t).c_str());
    if (!s.answer.empty()) std::printf("        answered: %s\n", Shown(s.answer).c_str());
  }

  if (!r.answers.empty()) {
    std::printf("\nAnswers given (%zu):\n", r.answers.size());
    for (const ReportAnswer& a : r.answers) std::printf("  line %d: %s\n", a.line, Shown(a.action).c_str());
  }

  std::printf("\nFiles (%zu written, %zu failed):\n", r.FilesWritten(), r.FilesFailed());
  std::vector<FileLine> lines;
  for (const ReportFile& f : r.files) {
    std::string what;
    if (f.size) what = std::to_string(*f.size) + " bytes";
    if (f.rewrites)
      what += (what.empty() ? "" : ", ") + (f.rewrites == 1
                                                ? std::string("rewritten once")
                                                : "rewritten " + std::to_string(f.rewrites) + " times");
    if (!f.size && f.created) what = "created";
    if (f.deleted) what += (what.empty() ? "" : ", ") + std::string("deleted");
    lines.push_back({f.path, what, f.failures});
  }
  PrintFileLines(stdout, lines);

  if (!r.failures.empty()) {
    std::printf("\nFailures (%zu):\n", r.failures.size());
    for (const ReportFailure& f : r.failures) std::printf("  %s\n", Shown(f.text).c_str());
  }
  if (!r.not_found.empty()) {
    std::printf("\nNot found (%zu):\n", r.not_found.size());
    for (const std::string& path : r.not_found) std::printf("  %s\n", Shown(MissingLine(path)).c_str());
  }

  PrintReportChanges(stdout, r);

  PrintPrograms(stdout, r.programs, false);
  if (!r.notes.empty()) {
    std::printf("\nNotes:\n");
    for (const std::string& n : r.notes) std::printf("  %s\n", Shown(n).c_str());
  }
  if (!r.other_events.empty()) {
    std::printf("\nOther events:\n");
    for (const auto& [kind, count] : r.other_events) std::printf("  %s: %d\n", Shown(kind).c_str(), count);
  }
}

}  // namespace

int ReportCommandMain(int argc, char** argv) {
  std::string transcript, html, shots_dir, prefix;
  CLI::App app("Tells what a run did, from its transcript (--log).", kProgram);
  app.add_option("TRANSCRIPT", transcript, "The transcript of the run")->required()->type_name("FILE");
  app.add_option("--html", html, "Also write the account as one self-contained HTML page")->type_name("FILE");
  app.add_option("--screenshots", shots_dir,
                 "Look for the run's screenshots here first (default: where the run saved them, then beside "
                 "the transcript)")
      ->type_name("DIR");
  app.add_option("--prefix", prefix,
                 "The installation prefix, for the items' icons (default: the transcript's directory when it "
                 "holds drive_c)")
      ->type_name("DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return terminal_text::ExitShown(app, e);
    return Fail(std::string(e.what()) + " (see infsetup report --help)");
  }
  std::string error;
  if (!html.empty() && !CanWritePage(html, &error)) return Fail(error);
  RunReportBuilder builder;
  if (!ReadTranscript(transcript, &builder, &error)) return Fail(error);
  RunReport report = builder.Finish();
  PrintText(report, transcript);
  if (html.empty()) return 0;
  fs::path transcript_dir = fs::absolute(transcript).parent_path();
  FindPictures(&report, shots_dir, transcript_dir);
  std::error_code ec;
  fs::path icons_prefix = !prefix.empty()                                        ? fs::path(prefix)
                          : fs::is_directory(transcript_dir / kPrefixDriveC, ec) ? transcript_dir
                                                                                 : fs::path();
  FindIcons(&report, icons_prefix);
  if (!WriteWhole(html, ReportHtml(report, fs::path(transcript).filename().string()), &error))
    return Fail(error);
  return 0;
}
