#include "host/fsck_command.h"

#include <cstdio>
#include <string>

#include "host/command_line.h"
#include "host/options.h"
#include "host/terminal_text.h"
#include "platform/blockdev/image_file.h"
#include "platform/fat/check.h"

namespace {

using command_line::Grouped;

constexpr int kExitClean = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;

void Say(const std::string& message) {
  std::fprintf(stderr, "infsetup fsck: %s\n", terminal_text::For(stderr, message).c_str());
}

int Fail(const std::string& message) {
  Say(message);
  return kExitUsage;
}

}  // namespace

int FsckCommandMain(int argc, char** argv) {
  CLI::App app(
      "Finishes or undoes an interrupted commit into a hard-disk image, then checks its FAT volume "
      "without writing.",
      "infsetup fsck");
  std::string path;
  app.add_option("image", path, "The image")->required()->type_name("IMAGE");
  if (std::optional<int> exit = command_line::Parse(app, argc, argv, Fail)) return *exit;
  std::string error, note;
  std::unique_ptr<dos::HardDiskImage> image = dos::HardDiskImage::Open(path, &error, &note);
  if (!note.empty()) Say(note);
  if (!image) return Fail(error);
  std::string told = RecordRecoveredCommit(image->recovered());
  if (!told.empty()) Say(told);
  dos::FatCheckReport report = dos::CheckFatVolume(*image->device());
  std::string shown = terminal_text::For(stdout, path);
  for (const std::string& problem : report.problems)
    std::printf("%s\n", terminal_text::For(stdout, problem).c_str());
  const dos::ImageLayout& layout = image->layout();
  std::string where = layout.partition ? "partition " + std::to_string(layout.partition) : "the volume";
  if (!report.readable || !report.problems.empty()) {
    std::printf("%s: damaged (%s, %s): %zu fault(s)\n", shown.c_str(), where.c_str(),
                report.fat.empty() ? "FAT" : report.fat.c_str(), report.problems.size());
    return kExitDamaged;
  }
  std::printf("%s: clean (%s, %s): %s file(s), %s dir(s), %s bytes free\n", shown.c_str(), where.c_str(),
              report.fat.c_str(), Grouped(report.files).c_str(), Grouped(report.directories).c_str(),
              Grouped(report.free_bytes).c_str());
  return kExitClean;
}
