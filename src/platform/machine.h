// The machine: everything the host program sets up before the installer
// (or another Windows program of ours) runs as the machine's first task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16.h"

namespace dos {
class DriveBackend;
}

// A built-in program's entry point (WinMain's arguments but the previous
// instance), and what starts one as a task of its own: a value above 32
// when it started, else 0.
using BuiltinProgram = std::function<int(HINSTANCE instance, const char* args, int16_t show)>;
using BuiltinTaskStarter =
    std::function<UINT(const BuiltinProgram& entry, const std::string& args, int16_t show)>;

struct DriveSpec {
  char letter = 'C';
  std::string host_dir;              // empty: keep the mapping there is, only set the capacity
  std::optional<uint64_t> capacity;  // bytes
  // A disk of another kind than a host directory (an image, an archive, a
  // set of disks), in the place of host_dir.
  std::shared_ptr<dos::DriveBackend> backend;
  // A host directory that is only read: every change fails with DOS's
  // write-protect error (the distribution disk).
  bool write_protected = false;
  // Serves a host directory through another back-end made over the
  // directory's own (a copy-on-write overlay for a dry run): called once,
  // after every drive is mapped, with the back-end of the directory the
  // letter ends up on, which stays mapped beneath. An entry of the same
  // letter without a directory keeps it.
  std::function<std::shared_ptr<dos::DriveBackend>(std::shared_ptr<dos::DriveBackend> own)> served_by;
};

// A program of our own that runs on the machine beside the first task: a
// built-in program under `name` (WinExec finds it with or without .EXE),
// started through WinExec before the first task's own code when `start`
// is set. `reset` brings its state back to the start (before and after a
// run).
struct MachineProgram {
  std::string name;
  BuiltinProgram main;
  std::function<void()> reset;
  bool start = false;
};

struct MachineConfig {
  std::vector<DriveSpec> drives;     // mapped in order; later ones win
  char start_drive = 'A';            // current drive at start
  std::string start_dir = "\\";      // current directory of that drive
  std::string program_dir = "A:\\";  // directory of the program (for OpenFile)
  std::string windows_dir = "C:\\WINDOWS";
  uint8_t win_major = 3;
  uint8_t win_minor = 0;      // 10 for Windows 3.1
  std::string dos_path;       // the machine's PATH: "C:\DOS;C:\BIN"
  std::string exec_launcher;  // host command that starts other programs, e.g. "wine"
  std::string time_zone = "UTC";
  int screen_width = 640;
  int screen_height = 480;
  bool monochrome = false;
  std::string ui = "headless";  // "headless", "sdl" or "text"
  bool text_plain = false;      // text: lines and questions, no cursor addressing
  int scale = 1;
  std::string answers_file;       // host path
  std::string save_answers_file;  // host path: record the person's answers there; empty: none
  std::string screenshot_dir;     // host path; empty: none
  std::string log_file;           // host path; empty: none
  // The transcript's bound in bytes: the event that would pass it ends the
  // run (a note, the exit event); 0: none.
  uint64_t log_limit_bytes = uint64_t{256} << 20;
  uint32_t timeout_ms = 600000;  // watchdog, machine time and real time
  // After the watchdog (or a stop signal), how long a task that never calls
  // USER again has before the machine ends the process itself.
  uint32_t hard_stop_grace_ms = 5000;
  uint32_t max_default_answers = 1000;
  // Programs of our own that run on the machine (Program Manager).
  std::vector<MachineProgram> programs;
};

// What a run of the machine ended with.
struct MachineResult {
  int exit_code = 0;                             // the first task's own exit code
  bool watchdog = false;                         // ended by the watchdog
  bool log_full = false;                         // the transcript reached its bound (the watchdog ended it)
  int unused_answers = 0;                        // answers that never found their moment
  std::vector<std::string> unused_answer_lines;  // each "line N: ACTION"
  std::string error;                             // a host error that stopped the machine
  int stop_signal = 0;                           // the stop signal that ended the run, or 0
  std::string record_error;                      // the recorded answers could not be put in place
};

// The first task's entry point: WinMain's arguments.
using TaskMain =
    std::function<int(HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show)>;

// Sets the machine up from the config, runs `main` as its first task until it
// returns, writes {"event":"exit","code":N} and tears the machine down.
MachineResult RunMachine(const MachineConfig& config, TaskMain main);

// Asks the run to stop, from a handler of SIGTERM, SIGINT or SIGHUP (safe
// there): it ends as the watchdog ends it, with the note "stopped by signal
// SIGTERM" and the exit event as the transcript's last lines; a task that
// never calls USER again is ended after the hard-stop grace.
void MachineStopSignal(int signo);
// The stop signal that came, or 0.
int MachineStopSignalReceived();
// "SIGTERM", "SIGINT", "SIGHUP".
std::string MachineSignalName(int signo);

// The machine's own hooks into USER (the answers file on idle and on poll,
// the standard controls, the starter of built-in programs), as RunMachine
// sets them; for tests that run tasks without RunMachine.
void SetStandardMachineHooks();

// A byte count with an optional K, M or G suffix (powers of 1024): "2M".
bool ParseByteSize(const std::string& text, uint64_t* out, std::string* error);
// A drive mapping as the host program takes it: "X=DIR", "X=DIR,size=N" or
// "X=,size=N" (keep the mapping, only give it a capacity).
bool ParseDriveSpec(const std::string& text, DriveSpec* out, std::string* error);
