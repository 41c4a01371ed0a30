// What file dates cost in a zone with summer time: reading the dates of a
// directory's files (host time to DOS date), setting a file's date (DOS
// date to host time), and setting the zone itself, which reads its rules.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr char kZone[] = "Europe/Berlin";

// Drive C: over a fresh directory of kFiles files, in kZone.
class Drive {
 public:
  Drive() {
    char tmpl[] = "/tmp/dos-dates-bench.XXXXXX";
    root_ = mkdtemp(tmpl);
    for (int i = 0; i < kFiles; ++i) std::ofstream(root_ / ("F" + std::to_string(i) + ".TXT")) << i;
    DosReset();
    DosMapDrive('C', root_.string());
    DosSetTimeZone(kZone);
  }
  ~Drive() {
    DosReset();
    fs::remove_all(root_);
  }

 private:
  fs::path root_;
};

void BM_FindDatesInZone(benchmark::State& state) {
  Drive drive;
  for (auto _ : state) {
    DosFindData fd;
    int n = 0;
    for (int rc = DosFindFirst("C:\\*.*", DOS_ATTR_NORMAL, &fd); rc == DOS_OK; rc = DosFindNext(&fd)) {
      benchmark::DoNotOptimize(fd.wr_date);
      ++n;
    }
    if (n != kFiles) state.SkipWithError("the directory lost files");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FindDatesInZone);

void BM_SetDateInZone(benchmark::State& state) {
  Drive drive;
  uint16_t day = 1;
  for (auto _ : state) {
    uint16_t date = static_cast<uint16_t>((41 << 9) | (3 << 5) | day);  // March 2021
    if (DosSetFileDateTimeByPath("C:\\F0.TXT", date, (2 << 11) | (30 << 5)) != DOS_OK)
      state.SkipWithError("the date was not set");
    day = static_cast<uint16_t>(day % 28 + 1);
  }
}
BENCHMARK(BM_SetDateInZone);

void BM_SetTimeZone(benchmark::State& state) {
  for (auto _ : state) DosSetTimeZone(kZone);
  DosReset();
}
BENCHMARK(BM_SetTimeZone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
