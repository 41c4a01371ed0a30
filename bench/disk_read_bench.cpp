// Reading every file of a full 2.88M floppy image: opening the image from
// its file, and each file found and read through the DOS services, against
// mtools' mcopy -s of the same image into a directory (its own process, as
// a user runs it). The target: at most twice mcopy's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDirs = 4;
constexpr int kFilesPerDir = 55;
constexpr int kFileBytes = 11776;

// The image, made once: four directories of 55 files of 11.5 KB.
class Image {
 public:
  Image() {
    char tmpl[] = "/tmp/disk-read-bench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string src = (dir_ / "src").string();
    std::string block(kFileBytes, '\0');
    for (int i = 0; i < kFileBytes; ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (int d = 1; d <= kDirs; ++d) {
      fs::create_directories(src + "/DIR" + std::to_string(d));
      for (int f = 1; f <= kFilesPerDir; ++f) {
        std::string data = block;
        data.replace(0, 8, std::to_string(10000000 + d * 1000 + f));
        std::ofstream(src + "/DIR" + std::to_string(d) + "/F" + std::to_string(f) + ".DAT") << data;
      }
    }
    path_ = (dir_ / "big.img").string();
    std::string cmd = "cd '" + src + "' && PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C '" + path_ +
                      "' 2880 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + path_ + "' ./* ::/";
    ok_ = std::system(cmd.c_str()) == 0;
  }
  ~Image() { fs::remove_all(dir_); }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string path_;
  bool ok_ = false;
};

Image& TheImage() {
  static Image image;
  return image;
}

uint64_t ReadTree(const std::string& dir) {
  uint64_t bytes = 0;
  DosFindData fd;
  std::vector<std::string> subdirs;
  static char buf[32768];
  for (int rc = DosFindFirst((dir + "\\*.*").c_str(), DOS_ATTR_DIRECTORY, &fd); rc == DOS_OK;
       rc = DosFindNext(&fd)) {
    std::string name = fd.name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "\\" + name;
    if (fd.attrib & DOS_ATTR_DIRECTORY) {
      subdirs.push_back(path);
      continue;
    }
    int h = 0;
    if (DosOpen(path.c_str(), DOS_OPEN_READ, &h) != DOS_OK) continue;
    uint32_t got = 0;
    while (DosRead(h, buf, sizeof buf, &got) == DOS_OK && got > 0) bytes += got;
    DosClose(h);
  }
  for (const std::string& s : subdirs) bytes += ReadTree(s);
  return bytes;
}

void BM_ReadEveryFileOfTheImage(benchmark::State& state) {
  Image& image = TheImage();
  if (!image.ok()) return state.SkipWithError("mkfs.fat or mcopy failed");
  for (auto _ : state) {
    // Read whole, as the host program reads a disk image.
    auto data = std::make_shared<std::vector<uint8_t>>(fs::file_size(image.path()));
    std::FILE* f = std::fopen(image.path().c_str(), "rb");
    size_t got = f ? std::fread(data->data(), 1, data->size(), f) : 0;
    if (f) std::fclose(f);
    if (got != data->size()) return state.SkipWithError("the image cannot be read");
    std::shared_ptr<const std::vector<uint8_t>> bytes = data;
    std::string error;
    DosReset();
    DosMapDriveBackend('A', dos::ReadFatImage(bytes, &error));
    uint64_t read = ReadTree("A:");
    if (read != uint64_t{kDirs} * kFilesPerDir * kFileBytes) state.SkipWithError("files are missing");
    DosReset();
  }
}
BENCHMARK(BM_ReadEveryFileOfTheImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_McopyOfTheImage(benchmark::State& state) {
  Image& image = TheImage();
  if (!image.ok()) return state.SkipWithError("mkfs.fat or mcopy failed");
  std::string out = (image.dir() / "out").string();
  std::string cmd = "MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + image.path() + "' '::/*' '" + out + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("mcopy failed");
  }
}
BENCHMARK(BM_McopyOfTheImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
