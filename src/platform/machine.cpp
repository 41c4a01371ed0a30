#include "platform/machine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/answers/answers.h"
#include "platform/answers/answers_record.h"
#include "platform/controls/controls.h"
#include "platform/display/clock.h"
#include "platform/display/display.h"
#include "platform/display/screen_text.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/host_dir_backend.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resource.h"
#include "platform/runtime/runtime.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

namespace {

constexpr const char* kWindowTitle = "infsetup";
constexpr uint64_t kMaxDriveBytes = uint64_t{1} << 40;  // 1 TB: far above what DOS can report

// Brings every service to its clean state, in the reverse order of the
// set-up: before a run (whatever an earlier run in this process left) and
// after it.
void ResetServices(const MachineConfig& config) {
  UserReset();
  for (const MachineProgram& program : config.programs)
    if (program.reset) program.reset();
  ControlsReset();
  GdiReset();
  AnswersReset();
  RtReset();
  KernelReset();
  AtomsReset();
  ResourcesReset();
  DosReset();
}

// A run that goes on writing once the transcript is full, in a loop that
// never waits (which EndRun cannot stop), is stopped this long after the
// note, with the exit event the file still takes.
constexpr uint32_t kFullTranscriptGraceMs = 2000;

struct FullTranscript {
  int listener = 0;
  bool seen = false;
  bool exited = false;  // the run's own exit event came: nothing to stop
  uint32_t since = 0;   // real milliseconds
};
FullTranscript full_transcript;

void StopRunPastTheTranscriptLimit(const nlohmann::json& event) {
  if (TranscriptEventName(event) == "exit") full_transcript.exited = true;
  if (!TranscriptFull() || full_transcript.exited) return;
  uint32_t now = ClockRealElapsed();
  if (!full_transcript.seen) {
    full_transcript.seen = true;
    full_transcript.since = now;
    return;
  }
  if (now - full_transcript.since < kFullTranscriptGraceMs) return;
  TranscriptEvent({{"event", "exit"}, {"code", 0}});
  TranscriptClose();
  std::fprintf(stderr, "%s: the transcript reached its limit and the run was stopped\n",
               program_invocation_short_name);
  std::_Exit(2);
}

void TearDown(const MachineConfig& config) {
  if (full_transcript.listener) TranscriptRemoveListener(full_transcript.listener);
  full_transcript = FullTranscript{};
  ResetServices(config);
  AnswersRecordReset();
  SetCurrentDisplay(nullptr);
  SetTextScreenSource(nullptr);
  TranscriptClose();
}

std::string DriveName(char letter) { return std::string(1, letter) + ":"; }

// Maps the drives in order; an entry without a directory keeps the mapping
// an earlier one made (its write protection, the back-end serving it) and
// only sets the capacity. A directory served by another back-end gets it
// once the last mapping of its letter is made.
bool MapDrives(const MachineConfig& config, std::string* error) {
  std::map<char, std::string> mapped;
  std::map<char, bool> is_protected;
  std::map<char, decltype(DriveSpec::served_by)> served_by;
  for (const DriveSpec& d : config.drives) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d.letter)));
    if (letter < 'A' || letter > 'Z') {
      *error = std::string("invalid drive letter ") + d.letter;
      return false;
    }
    if (d.backend) {
      if (DosMapDriveBackend(letter, d.backend) != DOS_OK) {
        *error = "cannot map drive " + DriveName(letter);
        return false;
      }
      mapped[letter] = "";
      served_by.erase(letter);
      continue;
    }
    std::string dir = d.host_dir;
    bool write_protected = d.write_protected;
    if (!dir.empty()) served_by[letter] = d.served_by;
    if (dir.empty()) {
      auto it = mapped.find(letter);
      if (it == mapped.end()) {
        *error = "drive " + DriveName(letter) + " has no directory to give a size to";
        return false;
      }
      dir = it->second;
      write_protected = is_protected[letter];
    }
    if (DosMapDrive(letter, dir, d.capacity) != DOS_OK ||
        (write_protected && DosWriteProtectDrive(letter) != DOS_OK)) {
      *error = "cannot map drive " + DriveName(letter) + " to " + dir;
      return false;
    }
    mapped[letter] = dir;
    is_protected[letter] = write_protected;
  }
  for (const auto& [letter, make] : served_by) {
    std::shared_ptr<dos::DriveBackend> backend =
        make ? make(std::make_shared<dos::HostDirBackend>(letter - 'A')) : nullptr;
    if (make && (!backend || DosServeHostDriveBy(letter, backend) != DOS_OK)) {
      *error = "cannot serve drive " + DriveName(letter) + " by its back-end";
      return false;
    }
  }
  return true;
}

}  // namespace

void SetStandardMachineHooks() {
  MachineHooks hooks;
  hooks.on_idle = &AnswersOnIdle;
  hooks.on_poll = &AnswersOnPoll;
  hooks.register_controls = &RegisterStandardControls;
  hooks.set_task_starter = &SetBuiltinTaskStarter;
  hooks.on_input = &AnswersRecordInput;
  hooks.on_dialog_command = &AnswersRecordDialogCommand;
  hooks.on_mouse_down = &AnswersRecordMouseDown;
  SetMachineHooks(hooks);
}

bool ParseByteSize(const std::string& text, uint64_t* out, std::string* error) {
  if (text.empty()) {
    *error = "empty size";
    return false;
  }
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kMaxDriveBytes) {
      *error = "size " + text + " is too large";
      return false;
    }
  }
  if (i == 0) {
    *error = "size " + text + " is not a number";
    return false;
  }
  uint64_t unit = 1;
  if (i < text.size()) {
    char s = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (i + 1 != text.size() || (s != 'K' && s != 'M' && s != 'G')) {
      *error = "size " + text + " must be a number with an optional K, M or G";
      return false;
    }
    unit = s == 'K' ? uint64_t{1} << 10 : s == 'M' ? uint64_t{1} << 20 : uint64_t{1} << 30;
  }
  if (value > kMaxDriveBytes / unit) {
    *error = "size " + text + " is too large";
    return false;
  }
  *out = value * unit;
  return true;
}

bool ParseDriveSpec(const std::string& text, DriveSpec* out, std::string* error) {
  if (text.size() < 2 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    *error = "drive mapping \"" + text + "\" must be X=DIR[,size=N]";
    return false;
  }
  DriveSpec drive;
  drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  std::string rest = text.substr(2);
  // The size is the last option; a directory may itself contain commas.
  size_t comma = rest.rfind(",size=");
  std::string dir = comma == std::string::npos ? rest : rest.substr(0, comma);
  if (comma != std::string::npos) {
    uint64_t bytes = 0;
    std::string message;
    if (!ParseByteSize(rest.substr(comma + 6), &bytes, &message)) {
      *error = "drive mapping \"" + text + "\": " + message;
      return false;
    }
    drive.capacity = bytes;
  }
  if (dir.empty() && !drive.capacity) {
    *error = "drive mapping \"" + text + "\" gives neither a directory nor a size";
    return false;
  }
  drive.host_dir = dir;
  *out = drive;
  return true;
}

void MachineStopSignal(int signo) { UserStopSignal(signo); }

int MachineStopSignalReceived() { return UserStoppedBySignal(); }

std::string MachineSignalName(int signo) { return SignalName(signo); }

MachineResult RunMachine(const MachineConfig& config, TaskMain main) {
  MachineResult result;
  ResetServices(config);
  SetStandardMachineHooks();
  if (!TranscriptOpen(config.log_file)) {
    result.error = "cannot write the transcript " + config.log_file;
    TearDown(config);
    return result;
  }
  TranscriptSetLimit(config.log_limit_bytes);
  full_transcript = FullTranscript{};
  full_transcript.listener = TranscriptAddListener(StopRunPastTheTranscriptLimit);
  const bool headless = config.ui == "headless";
  ClockReset(headless);

  if (!MapDrives(config, &result.error)) {
    TearDown(config);
    return result;
  }
  if (DosSetDrive(config.start_drive - 'A' + 1) != DOS_OK ||
      DosChangeDir(config.start_dir.c_str()) != DOS_OK) {
    result.error =
        "cannot make " + DriveName(config.start_drive) + config.start_dir + " the current directory";
    TearDown(config);
    return result;
  }
  DosSetTimeZone(config.time_zone);
  KernelConfigure(config);
  InitScreen(config.screen_width, config.screen_height, config.monochrome);

  std::unique_ptr<Display> display;
  if (headless) {
    display = CreateHeadlessDisplay();
  } else if (config.ui == "text") {
    SetTextScreenSource(DescribeScreen);
    display = CreateTextDisplay(config.text_plain);
  } else {
    display = CreateSdlDisplay(config.screen_width, config.screen_height, config.scale, kWindowTitle);
  }
  if (!display) {
    result.error = headless              ? "cannot start the headless display"
                   : config.ui == "text" ? "cannot take the terminal for the text display"
                                         : "cannot open the SDL window";
    TearDown(config);
    return result;
  }
  SetCurrentDisplay(display.get());
  UserConfigure(config);

  std::string message;
  if (!AnswersLoad(config.answers_file, &message)) {
    result.error = message;
    TearDown(config);
    return result;
  }
  if (!config.save_answers_file.empty() && !AnswersRecordStart(config.save_answers_file, &message)) {
    result.error = message;
    TearDown(config);
    return result;
  }

  // Programs of our own (Program Manager): built-in programs, started
  // before the first task's own code when the config asks for it.
  for (const MachineProgram& program : config.programs) RegisterBuiltinProgram(program.name, program.main);
  TaskMain first = [&config, &main](HINSTANCE instance, HINSTANCE previous, const char* cmdline,
                                    int16_t show) {
    for (const MachineProgram& program : config.programs)
      if (program.start) MachineWinExec(program.name.c_str(), SW_SHOWNORMAL);
    return main(instance, previous, cmdline, show);
  };
  result.exit_code = RunFirstTask(first, &result.watchdog);
  result.log_full = TranscriptFull();
  result.stop_signal = UserStoppedBySignal();
  if (result.stop_signal) {
    // The answers not used are not reported: the run was cut short.
    TranscriptNote("stopped by signal " + SignalName(result.stop_signal));
    TranscriptEvent({{"event", "exit"}, {"code", result.exit_code}});
    AnswersRecordFinish(&result.record_error);
    TearDown(config);
    return result;
  }
  TranscriptEvent({{"event", "exit"}, {"code", result.exit_code}});
  for (const std::string& unused : AnswersUnused()) {
    TranscriptNote("unused answer: " + unused);
    ++result.unused_answers;
    result.unused_answer_lines.push_back(unused);
  }
  AnswersRecordFinish(&result.record_error);
  TearDown(config);
  return result;
}
