// KERNEL system services: configuration, directories, version, programs
// (WinExec and built-in programs), procedure instances and text helpers.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/dos_journal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

extern char** environ;

namespace {

constexpr UINT kExecStarted = 33;
constexpr UINT kExecNotFound = 2;
constexpr WORD kDosVersion = 0x0500;  // DOS 5.0 in the high word of GetVersion

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// "PROGMAN", "progman.exe" and "C:\WINDOWS\PROGMAN.EXE" all name PROGMAN.
std::string ProgramKey(const std::string& program) {
  size_t cut = program.find_last_of("\\/:");
  std::string name = Upper(cut == std::string::npos ? program : program.substr(cut + 1));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0) name.resize(name.size() - 4);
  return name;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

UINT CopyOut(const std::string& text, LPSTR buf, UINT size) {
  if (buf && size > 0) std::snprintf(buf, size, "%s", text.c_str());
  return static_cast<UINT>(text.size());
}

// `launcher`, `why`: the --exec launcher that could not be started, and why.
void ExecEvent(const char* command, UINT result, const std::string& launcher = "",
               const std::string& why = "") {
  nlohmann::json e = {{"event", "exec"}, {"command", command ? command : ""}, {"result", result}};
  if (Kernel().machine_start) e["machine"] = true;
  if (!launcher.empty()) {
    e["launcher"] = launcher;
    e["launcher_error"] = why;
  }
  TranscriptEvent(std::move(e));
  // A program started is no change the journal can take back; it is listed.
  if (result > 32 && DosJournalActive())
    DosJournalAppend({{journal::fields::kType, journal::types::kProgram},
                      {journal::fields::kCommand, command ? command : ""}});
}

// Starts the launcher detached; a thread of its own waits for it, so no
// child is left behind as a zombie.
// 0 when started, else the error number.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace

KernelState& Kernel() {
  static KernelState state;
  return state;
}

void KernelConfigure(const MachineConfig& config) {
  KernelState& k = Kernel();
  k.windows_dir = Upper(config.windows_dir.empty() ? std::string("C:\\WINDOWS") : config.windows_dir);
  while (k.windows_dir.size() > 3 && (k.windows_dir.back() == '\\' || k.windows_dir.back() == '/')) {
    k.windows_dir.pop_back();
  }
  k.program_dir = Upper(config.program_dir);
  k.dos_path = Upper(config.dos_path);
  k.exec_launcher = config.exec_launcher;
  k.win_major = config.win_major;
  k.win_minor = config.win_minor;
}

void KernelReset() {
  KernelState& k = Kernel();
  KernelMemoryReset();
  k.windows_dir = "C:\\WINDOWS";
  k.program_dir = "A:\\";
  k.dos_path.clear();
  k.exec_launcher.clear();
  k.win_major = 3;
  k.win_minor = 0;
  k.builtins.clear();
  k.starter = nullptr;
  k.fail_next_proc_instance = false;
  for (int h = 0; h < 256; ++h) DosClose(h);
}

UINT GetWindowsDirectory(LPSTR buf, UINT size) { return CopyOut(Kernel().windows_dir, buf, size); }

UINT GetSystemDirectory(LPSTR buf, UINT size) {
  const std::string& w = Kernel().windows_dir;
  return CopyOut(w + (w.back() == '\\' ? "SYSTEM" : "\\SYSTEM"), buf, size);
}

DWORD GetVersion() {
  const KernelState& k = Kernel();
  return static_cast<DWORD>(k.win_major) | (static_cast<DWORD>(k.win_minor) << 8) |
         (static_cast<DWORD>(kDosVersion) << 16);
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileString(section, key, value, "WIN.INI");
}

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size) {
  return GetPrivateProfileString(section, key, def, buf, size, "WIN.INI");
}

UINT WinExec(LPCSTR command_line, UINT show) {
  if (!command_line) return kExecNotFound;
  std::string line = command_line;
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) {
    ExecEvent(command_line, kExecNotFound);
    return kExecNotFound;
  }
  size_t end = line.find_first_of(" \t", start);
  std::string program = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string args;
  if (end != std::string::npos) {
    size_t a = line.find_first_not_of(" \t", end);
    if (a != std::string::npos) args = line.substr(a);
  }
  size_t name_at = program.find_last_of("\\/:");
  std::string name = name_at == std::string::npos ? program : program.substr(name_at + 1);
  if (name.find('.') == std::string::npos) program += ".EXE";

  KernelState& k = Kernel();
  auto builtin = k.builtins.find(ProgramKey(program));
  if (builtin != k.builtins.end()) {
    UINT result = k.starter ? k.starter(builtin->second, args, static_cast<int16_t>(show)) : 0;
    ExecEvent(command_line, result);
    return result;
  }
  std::optional<std::string> found = KernelFindFile(program.c_str());
  UINT result = kExecNotFound;
  if (found) {
    result = kExecStarted;
    if (!k.exec_launcher.empty()) {
      std::optional<std::string> host = DosHostPath(found->c_str());
      std::vector<std::string> argv = SplitBlanks(k.exec_launcher);
      argv.push_back(host ? *host : *found);
      for (const std::string& a : SplitBlanks(args)) argv.push_back(a);
      if (int error = Spawn(argv); error != 0) {
        ExecEvent(command_line, kExecNotFound, argv[0], std::strerror(error));
        return kExecNotFound;
      }
    }
  }
  ExecEvent(command_line, result);
  return result;
}

UINT MachineWinExec(LPCSTR command_line, UINT show) {
  Kernel().machine_start = true;
  UINT result = WinExec(command_line, show);
  Kernel().machine_start = false;
  return result;
}

void RegisterBuiltinProgram(const std::string& name, BuiltinProgram entry) {
  Kernel().builtins[ProgramKey(name)] = std::move(entry);
}

void SetBuiltinTaskStarter(BuiltinTaskStarter starter) { Kernel().starter = std::move(starter); }

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE /*instance*/) {
  if (Kernel().fail_next_proc_instance) {
    Kernel().fail_next_proc_instance = false;
    return nullptr;
  }
  return proc;
}

void FailNextProcInstance() { Kernel().fail_next_proc_instance = true; }

void FreeProcInstance(FARPROC /*proc*/) {}

HANDLE LockSegment(UINT segment) { return static_cast<HANDLE>(segment); }

void UnlockSegment(UINT /*segment*/) {}

int16_t lstrcmpi(LPCSTR a, LPCSTR b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    char ca[2] = {*a, 0}, cb[2] = {*b, 0};
    AnsiUpper(ca);
    AnsiUpper(cb);
    unsigned char ua = static_cast<unsigned char>(ca[0]), ub = static_cast<unsigned char>(cb[0]);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (!ua) return 0;
  }
}

int16_t lstrlen(LPCSTR s) { return s ? static_cast<int16_t>(std::strlen(s)) : 0; }

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  if (!dst) return nullptr;
  std::strcpy(dst, src ? src : "");
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  if (!dst) return nullptr;
  std::strcat(dst, src ? src : "");
  return dst;
}
