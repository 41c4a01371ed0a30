// Loading install.inf into the script store at the largest size that loads
// (kMaxScriptSize): one long comment, and short lines of keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "script/script.h"

namespace fs = std::filesystem;

namespace {

// Writes a script of exactly kMaxScriptSize bytes made of `unit` repeated
// after a first section header, padded with a comment.
fs::path WriteScript(const std::string& name, const std::string& unit) {
  fs::path dir = fs::temp_directory_path() / ("script_load_bench_" + std::to_string(getpid()) + "_" + name);
  fs::create_directories(dir);
  std::string text = "[dos]\r\n";
  while (text.size() + unit.size() <= kMaxScriptSize - 1) text += unit;
  text += ';';
  text.resize(kMaxScriptSize, 'x');
  std::ofstream(dir / "INSTALL.INF", std::ios::binary) << text;
  return dir;
}

void LoadScript(benchmark::State& state, const std::string& name, const std::string& unit) {
  fs::path dir = WriteScript(name, unit);
  for (auto _ : state) {
    ResetScriptLayer();
    KernelReset();
    DosReset();
    DosMapDrive('A', dir.string());
    char* image = OpenScript("A:\\INSTALL.INF");
    if (!image) state.SkipWithError("the script did not load");
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxScriptSize);
  KernelReset();
  DosReset();
  fs::remove_all(dir);
}

void BM_LoadLongComment(benchmark::State& state) { LoadScript(state, "comment", ";"); }
BENCHMARK(BM_LoadLongComment)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadShortLines(benchmark::State& state) { LoadScript(state, "lines", "key = \"a value\"\r\n"); }
BENCHMARK(BM_LoadShortLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
