// What the machine costs: dispatching posted messages, repainting a full
// 640 x 480 screen, and starting the host program to its first screen
// against starting `true`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/user/user.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr UINT kBenchMessage = WM_USER + 100;
constexpr const char* kClass = "BenchWindow";

LRESULT BenchWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kBenchMessage) return 0;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{0, 0, 640, 480};
    FillRect(dc, &r, GetStockObject(WHITE_BRUSH));
    TextOut(dc, 10, 10, "The quick brown fox jumps over the lazy dog", 43);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

MachineConfig HeadlessConfig(const fs::path& root) {
  fs::create_directories(root / "c");
  MachineConfig config;
  config.drives = {{'C', (root / "c").string(), std::nullopt}, {'A', (root / "c").string(), std::nullopt}};
  config.ui = "headless";
  return config;
}

// Runs `body` inside the machine's first task, with a maximised window.
template <typename Body>
void InMachine(benchmark::State& state, Body body) {
  fs::path root = fs::temp_directory_path() / ("infsetup_bench_" + std::to_string(getpid()));
  MachineResult r =
      RunMachine(HeadlessConfig(root), [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
        WNDCLASS wc{};
        wc.lpfnWndProc = BenchWndProc;
        wc.hInstance = instance;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = kClass;
        RegisterClass(&wc);
        HWND hwnd = CreateWindow(kClass, "Bench", WS_OVERLAPPED | WS_CAPTION, 0, 0, 640, 480, 0, 0, instance,
                                 nullptr);
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        UpdateWindow(hwnd);
        body(hwnd);
        DestroyWindow(hwnd);
        return 1;
      });
  fs::remove_all(root);
  if (!r.error.empty()) state.SkipWithError(r.error.c_str());
}

void BM_PostedMessageDispatch(benchmark::State& state) {
  InMachine(state, [&](HWND hwnd) {
    MSG msg;
    for (auto _ : state) {
      PostMessage(hwnd, kBenchMessage, 0, 0);
      GetMessage(&msg, 0, 0, 0);
      DispatchMessage(&msg);
    }
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostedMessageDispatch);

void BM_FullScreenRepaint(benchmark::State& state) {
  InMachine(state, [&](HWND hwnd) {
    for (auto _ : state) {
      InvalidateRect(hwnd, nullptr, TRUE);
      UpdateWindow(hwnd);
    }
  });
}
BENCHMARK(BM_FullScreenRepaint);

// Real seconds from spawning `argv` to its end.
double RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(end - start).count();
}

// Starts a program of the host headless to its first screen (a dialog the
// answers file cancels at once, or the installer's error box for a disk
// without a script, closed by the default answer), against `true`.
void StartupAgainstTrue(benchmark::State& state, const std::vector<std::string>& command) {
  double host = 0;
  double truth = 0;
  for (auto _ : state) {
    double seconds = RunProcess(command);
    host += seconds;
    state.SetIterationTime(seconds);
    truth += RunProcess({"/bin/true"});
  }
  state.counters["ratio_to_true"] = truth > 0 ? host / truth : 0;
}

fs::path BenchDir() {
  fs::path dir = fs::temp_directory_path() / ("infsetup_startup_" + std::to_string(getpid()));
  fs::create_directories(dir / "disk");
  std::ofstream(dir / "answers.txt") << "click Cancel\n";
  return dir;
}

void BM_DemoStartup(benchmark::State& state) {
  fs::path dir = BenchDir();
  fs::path demo = fs::path(INFSETUP_BINARY).parent_path() / "tools" / "machine-demo" / "machine-demo";
  if (!fs::exists(demo)) {
    state.SkipWithError("machine-demo is not built");
    return;
  }
  StartupAgainstTrue(
      state, {demo.string(), "--ui", "headless", "--timeout", "30", "--prefix", (dir / "prefix").string(),
              "--answers", (dir / "answers.txt").string(), (dir / "disk").string()});
  fs::remove_all(dir);
}
BENCHMARK(BM_DemoStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_InstallerStartup(benchmark::State& state) {
  fs::path dir = BenchDir();
  StartupAgainstTrue(state, {INFSETUP_BINARY, "--ui", "headless", "--timeout", "30", "--prefix",
                             (dir / "prefix").string(), (dir / "disk").string()});
  fs::remove_all(dir);
}
BENCHMARK(BM_InstallerStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
