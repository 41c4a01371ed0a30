// Writing to drive C: as a FAT16 volume in memory against a host directory:
// the demo's whole install (examples/demo, every default taken) on the
// headless machine, and a copy of 220 files of 11.5 KB through the DOS
// services. The target: the volume at most 1.5 times the directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/fat/volume.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "programs/progman/progman.h"
#include "resources/installer_resources.h"
#include "shell/installer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 220;
constexpr int kFileBytes = 11776;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scratch tree, made once: the demo disk, the files to copy, an empty
// FAT16 image of 32M with C:\WINDOWS\WIN.INI on it.
class Setup {
 public:
  Setup() {
    char tmpl[] = "/tmp/fat-volume-bench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::copy(fs::path(INFSETUP_SOURCE_DIR) / "examples" / "demo", dir_ / "demo", fs::copy_options::recursive);
    fs::create_directories(dir_ / "files");
    std::string block(kFileBytes, '\0');
    for (int i = 0; i < kFileBytes; ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (int f = 0; f < kFiles; ++f)
      std::ofstream(dir_ / "files" / ("F" + std::to_string(f) + ".DAT")) << block;
    fs::create_directories(dir_ / "win");
    std::ofstream(dir_ / "win" / "WIN.INI") << "[windows]\r\nload=\r\n";
    std::string img = (dir_ / "c.img").string();
    std::string cmd = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 mkfs.fat -C -F 16 '" + img +
                      "' 32768 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i '" + img +
                      "' ::/WINDOWS ::/WINDOWS/SYSTEM && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" +
                      (dir_ / "win" / "WIN.INI").string() + "' ::/WINDOWS/";
    ok_ = std::system(cmd.c_str()) == 0;
    if (ok_) image_ = ReadAll(img);
  }
  ~Setup() { fs::remove_all(dir_); }
  bool ok() const { return ok_; }
  const fs::path& dir() const { return dir_; }
  // A fresh volume on a copy of the image.
  std::shared_ptr<dos::FatVolume> Volume() const {
    return dos::OpenFatVolume(std::make_shared<dos::MemorySectorDevice>(image_), true, nullptr);
  }
  // A fresh host directory for C: with C:\WINDOWS\WIN.INI.
  std::string HostC() const {
    fs::path c = dir_ / "c";
    fs::remove_all(c);
    fs::create_directories(c / "WINDOWS" / "SYSTEM");
    fs::copy_file(dir_ / "win" / "WIN.INI", c / "WINDOWS" / "WIN.INI");
    return c.string();
  }

 private:
  fs::path dir_;
  std::vector<uint8_t> image_;
  bool ok_ = false;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void InstallDemo(benchmark::State& state, bool image) {
  Setup& s = TheSetup();
  if (!s.ok()) return state.SkipWithError("mkfs.fat or mtools failed");
  for (auto _ : state) {
    state.PauseTiming();
    MachineConfig config;
    DriveSpec c{.letter = 'C', .host_dir = s.HostC()};
    if (image) {
      c.host_dir.clear();
      c.backend = s.Volume();
    }
    config.drives = {{'A', (s.dir() / "demo").string()}, c};
    config.start_drive = 'A';
    config.program_dir = "A:\\";
    config.windows_dir = "C:\\WINDOWS";
    config.programs = {ProgramManagerProgram(false)};
    state.ResumeTiming();
    MachineResult r =
        RunMachine(config, [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
          RegisterModuleResources(instance, &kInstallerResources);
          return InstallerMain(instance, previous, cmdline, show);
        });
    if (!r.error.empty() || r.watchdog) state.SkipWithError(("the install failed: " + r.error).c_str());
    dos::DriveEntry e;
    bool installed = image ? c.backend->Lookup({"DEMO", "DEMO.TXT"}, &e) == DOS_OK
                           : fs::exists(fs::path(c.host_dir) / "DEMO" / "DEMO.TXT");
    if (!installed) state.SkipWithError("the demo did not reach C:\\DEMO");
  }
}

void BM_DemoInstallIntoDirectory(benchmark::State& state) { InstallDemo(state, false); }
void BM_DemoInstallIntoImage(benchmark::State& state) { InstallDemo(state, true); }
BENCHMARK(BM_DemoInstallIntoDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoInstallIntoImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void CopyFiles(benchmark::State& state, bool image) {
  Setup& s = TheSetup();
  if (!s.ok()) return state.SkipWithError("mkfs.fat or mtools failed");
  static char buf[32768];
  for (auto _ : state) {
    state.PauseTiming();
    DosReset();
    DosMapDrive('A', (s.dir() / "files").string());
    if (image)
      DosMapDriveBackend('C', s.Volume());
    else
      DosMapDrive('C', s.HostC());
    state.ResumeTiming();
    DosMakeDir("C:\\APP");
    uint64_t copied = 0;
    for (int f = 0; f < kFiles; ++f) {
      std::string name = "F" + std::to_string(f) + ".DAT";
      int in = 0, out = 0;
      if (DosOpen(("A:\\" + name).c_str(), DOS_OPEN_READ, &in) != DOS_OK) continue;
      if (DosCreate(("C:\\APP\\" + name).c_str(), 0, &out) == DOS_OK) {
        uint32_t got = 0, put = 0;
        while (DosRead(in, buf, sizeof buf, &got) == DOS_OK && got > 0 &&
               DosWrite(out, buf, got, &put) == DOS_OK)
          copied += put;
        DosClose(out);
      }
      DosClose(in);
    }
    if (copied != uint64_t{kFiles} * kFileBytes) state.SkipWithError("files are missing");
  }
  DosReset();
}

void BM_CopyFilesIntoDirectory(benchmark::State& state) { CopyFiles(state, false); }
void BM_CopyFilesIntoImage(benchmark::State& state) { CopyFiles(state, true); }
BENCHMARK(BM_CopyFilesIntoDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFilesIntoImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
