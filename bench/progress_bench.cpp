// What the progress window costs for each file a [dos] copy writes: the
// file's name on its line (SetProgressText) and the bar advanced by one
// (AdvanceProgress), painted at once on the headless machine, as the copy
// of a directory of 2,000 files does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "resources/installer_resources.h"
#include "run/run_state.h"
#include "ui/display.h"
#include "ui/progress_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;

void BM_ProgressPerFile(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("infsetup_progress_bench_" + std::to_string(getpid()));
  fs::create_directories(root / "c");
  MachineConfig config;
  config.drives = {{'C', (root / "c").string(), std::nullopt}, {'A', (root / "c").string(), std::nullopt}};
  config.ui = "headless";
  MachineResult r = RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char*, int16_t) {
    RegisterModuleResources(instance, &kInstallerResources);
    ResetUiLayer();
    Installer.instance = instance;
    if (!RegisterStaticTextClass(previous, instance) || !RegisterProgressBarClass(previous, instance))
      return 0;
    if (!OpenProgressWindow(0, 0)) return 0;
    SetProgressRange(kFiles);
    SetProgressText(kProgressLine1, "Install is copying files to:");
    SetProgressText(kProgressLine2, "          C:\\MANY");
    int file = 0;
    char line[64];
    for (auto _ : state) {
      if (file == kFiles) {
        file = 0;
        SetProgressPosition(0);
      }
      ++file;
      std::snprintf(line, sizeof line, "          Copying:   F%05d.DAT", file);
      SetProgressText(kProgressLine4, line);
      AdvanceProgress(1);
    }
    CloseProgressWindow();
    return 1;
  });
  fs::remove_all(root);
  if (!r.error.empty()) state.SkipWithError(r.error.c_str());
}
BENCHMARK(BM_ProgressPerFile);

}  // namespace

BENCHMARK_MAIN();
