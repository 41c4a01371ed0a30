#include "host/dry_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/report_text.h"
#include "host/terminal_text.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_dir_backend.h"

namespace fs = std::filesystem;

namespace {

// How much of a file the plan compares at a time.
constexpr uint32_t kCompareChunk = 1 << 20;

std::string Shown(const std::string& text) { return terminal_text::For(stdout, text); }

// What the file system resolves a directory to (a drive that is a link is
// viewed by its target), or the directory itself when it is not there.
std::string RealOf(const std::string& dir) {
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  return ec ? fs::path(dir).lexically_normal().string() : real.string();
}

bool Below(const std::string& path, const std::string& dir) {
  return path == dir || path.rfind(dir == "/" ? dir : dir + "/", 0) == 0;
}

}  // namespace

DryRunViews::Drive& DryRunViews::Record(const Drive& drive) {
  for (Drive& d : drives_)
    if (d.letter == drive.letter) return d = drive;
  return drives_.emplace_back(drive);
}

bool DryRunViews::Make(MachineConfig* config, HostFiles* files, std::string* error) {
  // The prefix's C: before the first run starts as the fresh prefix would
  // (made below it by MakeHostFiles), in a directory of its own: there is
  // nothing of the user's to show through.
  std::error_code ec;
  std::string fresh_c;
  if (!files->drive_c.empty() && !fs::exists(files->drive_c, ec)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/infsetup-dry-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      *error = "cannot make the dry run's directory " + base + ": " + std::strerror(errno);
      return false;
    }
    temp_ = name.data();
    fresh_c = RealOf(files->drive_c);
    fresh_prefix_ = files->prefix;
  }
  const std::string fresh_view = temp_ + "/c";
  for (DriveSpec& d : config->drives) {
    if (d.backend || d.host_dir.empty()) continue;
    std::string original = RealOf(d.host_dir);
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d.letter)));
    if (!fresh_c.empty() && Below(original, fresh_c)) {
      d.host_dir = fresh_view + original.substr(fresh_c.size());
      Record({letter, "", d.host_dir, nullptr});
      continue;
    }
    // A write-protected drive (the disk) takes no write: it is seen as it
    // is. Every other one is served through an overlay of its own once
    // mapped, so that a write through one drive is not seen through
    // another that maps the same directory.
    d.host_dir = original;
    Record({letter, original, original, nullptr});
    d.served_by = nullptr;
    if (d.write_protected) continue;
    d.served_by = [this,
                   letter](std::shared_ptr<dos::DriveBackend> own) -> std::shared_ptr<dos::DriveBackend> {
      std::shared_ptr<dos::OverlayBackend> overlay = dos::OverlayBackend::Over(std::move(own));
      for (Drive& v : drives_)
        if (v.letter == letter) v.overlay = overlay;
      return overlay;
    };
  }
  if (!fresh_c.empty()) {
    if (files->windows_dir.rfind(files->drive_c, 0) == 0)
      files->windows_dir = fresh_view + files->windows_dir.substr(files->drive_c.size());
    files->drive_c = fresh_view;
  }
  return true;
}

void DryRunViews::Remove() {
  drives_.clear();
  if (temp_.empty()) return;
  std::error_code ec;
  // A directory the run made read-only cannot be emptied until it may be written.
  for (auto it = fs::recursive_directory_iterator(temp_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  fs::remove_all(temp_, ec);
  temp_.clear();
}

namespace {

// The components of a full DOS path ("C:\APP\A.TXT"), upper case.
std::optional<dos::DosComponents> PartsOf(const std::string& dos_path) {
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
  return parts;
}

// The entry of the file (not a directory) a path names on a drive.
std::optional<dos::DriveEntry> FileOn(dos::DriveBackend* drive, const dos::DosComponents& parts) {
  dos::DriveEntry entry;
  if (!drive || drive->Lookup(parts, &entry) != DOS_OK || entry.is_dir()) return std::nullopt;
  return entry;
}

// Whether the file at a path holds the same bytes on both drives, read a
// piece at a time. A file that cannot be read holds none.
bool SameBytes(dos::DriveBackend& a, dos::DriveBackend& b, const dos::DosComponents& parts) {
  std::unique_ptr<dos::DriveFile> fa, fb;
  bool open_a = a.Open(parts, DOS_OPEN_READ, &fa) == DOS_OK;
  bool open_b = b.Open(parts, DOS_OPEN_READ, &fb) == DOS_OK;
  bool same = open_a == open_b;
  if (open_a && open_b) {
    std::string ba(kCompareChunk, '\0'), bb(kCompareChunk, '\0');
    for (uint64_t at = 0; same;) {
      uint32_t na = 0, nb = 0;
      if (fa->ReadAt(at, ba.data(), kCompareChunk, &na) != DOS_OK) na = 0;
      if (fb->ReadAt(at, bb.data(), kCompareChunk, &nb) != DOS_OK) nb = 0;
      same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
      if (na == 0) break;
      at += na;
    }
  }
  if (fa) fa->Close();
  if (fb) fb->Close();
  return same;
}

// A file of the report on a drive, planned from the drive before and after
// the run.
PlannedFile PlanOn(const ReportFile& f, const PlanImageDrive& drive) {
  PlannedFile p{.path = f.path, .failures = f.failures};
  std::optional<dos::DosComponents> parts = PartsOf(f.path);
  if (!parts) return p;
  std::optional<dos::DriveEntry> now = FileOn(drive.after.get(), *parts);
  std::optional<dos::DriveEntry> was = FileOn(drive.before.get(), *parts);
  if (now && !was) {
    p.change = PlannedFile::Change::kCreated;
  } else if (now && was) {
    bool changed = f.written() || now->size != was->size || now->date != was->date ||
                   now->time != was->time || !SameBytes(*drive.after, *drive.before, *parts);
    if (changed) p.change = PlannedFile::Change::kReplaced;
  } else if (was) {
    p.change = PlannedFile::Change::kDeleted;
  }
  if (now) p.size = now->size;
  return p;
}

}  // namespace

std::vector<PlannedFile> PlanFiles(const RunReport& report, const DryRunViews& views,
                                   const std::vector<PlanImageDrive>& image_drives) {
  // Each host drive as the two disks it is before and after the run: an
  // overlaid drive over its directory, mapped again for it, and a fresh
  // prefix's over nothing. A write-protected drive changed nothing.
  std::vector<PlanImageDrive> drives = image_drives;
  DosReset();
  for (const DryRunViews::Drive& d : views.drives()) {
    std::error_code ec;
    const std::string& dir = d.overlay ? d.original : d.view;
    if ((!d.overlay && !d.original.empty()) || !fs::is_directory(dir, ec) ||
        DosMapDrive(d.letter, dir) != DOS_OK)
      continue;
    auto own = std::make_shared<dos::HostDirBackend>(d.letter - 'A');
    if (d.overlay)
      drives.push_back({d.letter, own, d.overlay});
    else
      drives.push_back({d.letter, nullptr, own});
  }
  std::vector<PlannedFile> planned;
  for (const ReportFile& f : report.files) {
    auto drive = std::find_if(drives.begin(), drives.end(), [&f](const PlanImageDrive& d) {
      return !f.path.empty() && std::toupper(static_cast<unsigned char>(f.path[0])) == d.letter;
    });
    PlannedFile p =
        drive != drives.end() ? PlanOn(f, *drive) : PlannedFile{.path = f.path, .failures = f.failures};
    if (p.change != PlannedFile::Change::kNone || !p.failures.empty()) planned.push_back(p);
  }
  DosUnmapAll();
  DosReset();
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
