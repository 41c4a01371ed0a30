// The demo disk installed with the machine failing under it: one run for
// each allocation the installer makes and one for each file operation of
// each kind, each run refusing the next one in turn. A run may fail, but as
// the installer reports failures: it ends (no crash, no sanitizer report,
// no watchdog), it leaves no file cut short, and it reports success only
// when every file is there and complete. A failure the installer goes on
// after counts as the host counts it with --strict (the summary's figures).
//
// Under the sanitizers the runs are sampled (every k-th operation, k set by
// INFSETUP_FAULT_STRIDE, default 1 in other builds); INFSETUP_FAULT_STRIDE=1
// runs them all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/run_summary.h"
#include "platform/dos/dos_faults.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/resources/resource.h"
#include "programs/progman/progman.h"
#include "resources/installer_resources.h"
#include "shell/installer.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;  // path under drive_c -> bytes

struct DemoRun {
  int status = -1;
  bool watchdog = false;
  std::string error;
  Files before;  // drive C: as the host made it
  Files after;
  int allocations = 0;  // counted while the installer ran
  int operations[kDosFaultKinds] = {};
  bool taken = false;     // the fault asked for came
  bool reported = false;  // a failure the run went on after was told (the summary counts one)
  std::vector<nlohmann::json> boxes;
};

Files ReadTree(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// What a run arms before the installer starts, and whether it came.
struct Fault {
  std::function<void()> arm;
  std::function<bool()> taken;
};

DemoRun RunDemo(const Fault& fault) {
  static int counter = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("infsetup_faults_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  InstallOptions options;
  options.prefix = (dir / "prefix").string();
  options.ui = "headless";
  options.log = (dir / "log.jsonl").string();
  options.disk = std::string(INFSETUP_SOURCE_DIR) + "/examples/demo";
  options.timeout_seconds = 120;
  MachineConfig config;
  HostFiles files;
  DemoRun run;
  if (!CheckInstallOptions(options, &config, &files, &run.error) || !MakeHostFiles(files, &run.error)) {
    fs::remove_all(dir);
    return run;
  }
  run.before = ReadTree(files.drive_c);
  RunWatcher::Settings quiet;
  quiet.quiet = true;
  RunWatcher watcher(quiet);
  watcher.Start();
  MachineResult result =
      RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
        RegisterModuleResources(instance, &kInstallerResources);
        FailAllocationNumber(0);
        DosResetFaults();
        fault.arm();
        int code = static_cast<int>(InstallerMain(instance, previous, cmdline, show));
        run.allocations = Kernel().allocations;
        for (int k = 0; k < kDosFaultKinds; ++k)
          run.operations[k] = DosOperationCount(static_cast<DosFault>(k));
        run.taken = fault.taken();
        ResetAllocationFailures();
        DosResetFaults();
        return code;
      });
  watcher.Stop();
  RunTally tally = watcher.Tally();
  run.reported = tally.files_failed > 0 || tally.commands_refused > 0 || tally.not_found > 0;
  run.status = HostExitStatus(result, run.reported);
  run.watchdog = result.watchdog;
  run.error = result.error;
  run.after = ReadTree(files.drive_c);
  std::ifstream log(dir / "log.jsonl");
  for (std::string line; std::getline(log, line);) {
    if (line.empty()) continue;
    nlohmann::json e = nlohmann::json::parse(line);
    if (e.value("event", "") == "messagebox") run.boxes.push_back(e);
  }
  fs::remove_all(dir);
  return run;
}

bool IsProfile(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".INI" || ext == ".BAK";
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.insert(l);
  return lines;
}

// A profile is complete when it ends at the end of a line and each of its
// lines is one the file had before or has after a clean run (the edits in
// between add, change and erase whole lines).
// A run that failed may also have left an entry with the value of an
// earlier moment (Program Manager's Order= before its group was built): a
// whole line of a key the reference has is no cut.
bool CompleteProfile(const std::string& data, const std::string& reference, const std::string& before,
                     bool failed_run) {
  if (!data.empty() && data.back() != '\n') return false;
  std::set<std::string> known = Lines(reference);
  known.merge(Lines(before));
  std::set<std::string> keys;
  for (const std::string& l : known)
    if (size_t eq = l.find('='); eq != std::string::npos) keys.insert(l.substr(0, eq + 1));
  for (const std::string& l : Lines(data)) {
    if (known.count(l)) continue;
    size_t eq = l.find('=');
    if (failed_run && eq != std::string::npos && keys.count(l.substr(0, eq + 1))) continue;
    return false;
  }
  return true;
}

// How the run ended: it must end by itself, as the host ends a run.
std::vector<std::string> EndProblems(const DemoRun& run) {
  std::vector<std::string> out;
  if (!run.error.empty()) out.push_back("host error: " + run.error);
  if (run.watchdog) out.push_back("stopped by the watchdog");
  if (run.status < 0 || run.status > 2) out.push_back("exit status " + std::to_string(run.status));
  return out;
}

bool IsGroupFile(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".GRP";
}

// A group file is whole when it reads as one: its size and checksum hold.
// Program Manager writes it after every change, so a run that stops
// between two changes leaves one with fewer items than a clean run.
bool WholeGroupFile(const std::string& data) {
  std::vector<uint8_t> bytes(data.begin(), data.end());
  ProgmanGroup group;
  std::string why;
  return DecodeGroupFile(bytes, &group, &why);
}

// What the run left on C:, measured against the clean run.
std::vector<std::string> FileProblems(const DemoRun& run, const DemoRun& clean) {
  std::vector<std::string> out;
  // The disk's own files, by name: a run may stop after a copy and before
  // the file is changed further (a profile edited, the PIF patched), which
  // leaves the file as the disk has it.
  std::map<std::string, std::string> disk;
  std::map<std::string, std::string> profiles;
  for (const auto& [path, data] : ReadTree(std::string(INFSETUP_SOURCE_DIR) + "/examples/demo")) {
    disk[fs::path(path).filename().string()] = data;
    if (IsProfile(path)) profiles[fs::path(path).filename().string()] += data;
  }
  for (const auto& [path, data] : run.after) {
    auto ref = clean.after.find(path);
    auto old = run.before.find(path);
    bool as_before = old != run.before.end() && old->second == data;
    if (ref == clean.after.end()) {
      if (!as_before) out.push_back(path + ": a file no clean run leaves");
      continue;
    }
    if (data == ref->second || as_before) continue;
    if (run.status != 0) {
      auto copy = disk.find(fs::path(path).filename().string());
      if (copy != disk.end() && copy->second == data) continue;
      if (IsGroupFile(path) && WholeGroupFile(data)) continue;
    }
    if (IsProfile(path) &&
        CompleteProfile(data, ref->second + profiles[fs::path(path).filename().string()],
                        old != run.before.end() ? old->second : std::string(), run.status != 0))
      continue;
    out.push_back(path + ": " + std::to_string(data.size()) + " bytes, not the " +
                  std::to_string(ref->second.size()) + " of a complete copy");
  }
  if (run.status == 0) {
    for (const auto& [path, data] : clean.after) {
      auto got = run.after.find(path);
      if (got == run.after.end())
        out.push_back(path + ": missing after a run that reports success");
      else if (got->second != data)
        out.push_back(path + ": not as a clean run leaves it, after a run that reports success");
    }
  } else if (run.boxes.size() <= clean.boxes.size() && !run.reported) {
    out.push_back("failed (status " + std::to_string(run.status) +
                  ") without a message box or a failure told");
  }
  return out;
}

int Stride() {
  if (const char* s = std::getenv("INFSETUP_FAULT_STRIDE")) return std::max(1, std::atoi(s));
#if defined(__SANITIZE_ADDRESS__)
  return 7;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 7;
#endif
#endif
  return 1;
}

// The operations whose failure a run tries: the allocations, then the file
// operations of each kind.
struct Kind {
  const char* name;
  int count;  // in the clean run
  std::function<Fault(int)> fault_for;
};

std::vector<Kind> Kinds(const DemoRun& clean) {
  std::vector<Kind> kinds;
  kinds.push_back(
      Kind{"allocation", clean.allocations, [](int n) {
             return Fault{[n] { FailAllocationNumber(n); }, [] { return Kernel().fail_number == 0; }};
           }});
  const struct {
    const char* name;
    DosFault kind;
  } file_kinds[] = {
      {"open", DosFault::kOpen},   {"read", DosFault::kRead}, {"write", DosFault::kWrite},
      {"close", DosFault::kClose}, {"date", DosFault::kDate}, {"attributes", DosFault::kAttributes},
  };
  for (const auto& k : file_kinds) {
    DosFault kind = k.kind;
    kinds.push_back(
        Kind{k.name, clean.operations[static_cast<int>(kind)], [kind](int n) {
               return Fault{[kind, n] { DosFailOperation(kind, n); }, [kind] { return DosFaultTaken(kind); }};
             }});
  }
  return kinds;
}

struct Tried {
  std::string what;  // "read #3"
  DemoRun run;
};

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clean_ = new DemoRun(RunDemo(Fault{[] {}, [] { return false; }}));
  }

  // One run for each operation (every Stride()-th) with that one failing;
  // made on first use, for the tests below.
  static const std::vector<Tried>& Runs() {
    if (tried_) return *tried_;
    tried_ = new std::vector<Tried>;
    int stride = Stride();
    for (const Kind& k : Kinds(*clean_)) {
      int runs = 0, taken = 0;
      for (int n = 1; n <= k.count; n += stride) {
        tried_->push_back(Tried{std::string(k.name) + " #" + std::to_string(n), RunDemo(k.fault_for(n))});
        ++runs;
        if (tried_->back().run.taken) ++taken;
      }
      std::cout << k.name << ": " << k.count << " in a clean run, " << runs << " runs, " << taken
                << " with the fault taken" << std::endl;
    }
    return *tried_;
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete tried_;
    clean_ = nullptr;
    tried_ = nullptr;
  }

  static DemoRun* clean_;
  static std::vector<Tried>* tried_;
};
DemoRun* FaultInjection::clean_ = nullptr;
std::vector<Tried>* FaultInjection::tried_ = nullptr;

TEST_F(FaultInjection, TheCleanRunInstallsTheDemo) {
  const DemoRun& clean = *clean_;
  EXPECT_EQ(clean.error, "");
  EXPECT_EQ(clean.status, 0);
  EXPECT_TRUE(clean.after.count("DEMO/DEMO.TXT"));
  EXPECT_TRUE(clean.after.count("WINDOWS/HIMEM.SYS"));
  for (const Kind& k : Kinds(clean)) EXPECT_GT(k.count, 0) << k.name;
}

// Every run ends by itself with a status of the host's (a crash or a
// sanitizer report ends the test program), and each fault asked for came.
TEST_F(FaultInjection, EveryRunEnds) {
  ASSERT_FALSE(Runs().empty());
  std::vector<std::string> found;
  for (const Tried& t : Runs()) {
    if (!t.run.taken) found.push_back(t.what + ": the fault never came");
    for (const std::string& p : EndProblems(t.run)) found.push_back(t.what + " refused: " + p);
  }
  for (const std::string& f : found) ADD_FAILURE() << f;
  EXPECT_EQ(found.size(), 0u);
}

// No file is left cut short, and a run that reports success leaves every
// file complete.
TEST_F(FaultInjection, NoFileIsLostOrCut) {
  std::vector<std::string> found;
  for (const Tried& t : Runs())
    for (const std::string& p : FileProblems(t.run, *clean_)) found.push_back(t.what + " refused: " + p);
  for (const std::string& f : found) ADD_FAILURE() << f;
  EXPECT_EQ(found.size(), 0u);
}

}  // namespace
