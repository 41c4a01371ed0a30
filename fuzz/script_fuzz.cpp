// libFuzzer target for the script store. The input is the disk's
// INSTALL.INF on a headless machine (the store's reports are message boxes,
// answered by the machine's default answer): it is loaded through the DOS
// layer, every section and label it names is looked up, and each of its
// lines is taken apart into fields, keys, dotted references and expanded
// variables. A missing label and an undefined variable end the run; the
// target clears the flag afterwards to go on with the next line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "resources/installer_resources.h"
#include "run/run_state.h"
#include "script/script.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;
constexpr int kMaxLines = 64;  // lines looked at per input
constexpr int kMaxFields = 6;

void Clear() { Installer.AbortFlag = 0; }

// The text between '[' and ']' of a header line, and its label after "]:".
void HeaderNames(LineRef line, std::string* section, std::string* label) {
  section->clear();
  label->clear();
  if (*line != '[') return;
  const char* close = std::strchr(line, ']');
  if (!close) return;
  section->assign(line + 1, static_cast<size_t>(close - line - 1));
  if (close[1] == ':') label->assign(close + 2);
}

void TakeApart(LineRef line) {
  char buf[kLineBufferSize];
  for (int16_t n = 0; n < kMaxFields; ++n) {
    if (!GetField(line, n, buf, sizeof buf)) break;
    if (std::strlen(buf) >= sizeof buf) abort();
    char out[kLineBufferSize];
    ResolveDottedRef(out, sizeof out, buf);
    ResolveDottedRef(buf, sizeof buf, buf);  // in place
    Clear();
  }
  CopyFarString(line, buf, sizeof buf);
  HasFieldSeparator(buf);
  ExpandVariables(buf, sizeof buf);
  if (std::strlen(buf) >= sizeof buf) abort();
  Clear();
  char small[8];
  CopyFarString(line, small, sizeof small);
  ExpandVariables(small, sizeof small);
  Clear();
  // The line as a key: its value in the section that holds it.
  const char* eq = std::strchr(line, '=');
  if (eq && eq > line) {
    std::string key(line, static_cast<size_t>(eq - line));
    GetKeyValue(FirstScriptLine(), key.c_str(), buf, sizeof buf);
  }
}

int Run(HINSTANCE instance) {
  ResetScriptLayer();
  Installer.instance = instance;
  if (!OpenScript("A:\\INSTALL.INF") || !AllocateDataTable(1)) return 0;
  std::strcpy(Variables.WinDirValue, "C:\\WINDOWS");
  std::strcpy(Variables.DiskDriveValue, "A:");
  // Variables named after the keys of the script, valued as they are.
  int lines = 0;
  for (LineRef line = FirstScriptLine(); line && *line != kScriptEndMark && lines < kMaxLines;
       line = NextLine(line), ++lines) {
    const char* eq = std::strchr(line, '=');
    if (eq && eq > line && *line != '[') {
      AddDataEntry(std::string(line, static_cast<size_t>(eq - line)).c_str());
      SetLastDataValue(eq + 1);
    }
  }
  if (LineRef first = FindSection(nullptr, "")) CountLines(first);
  lines = 0;
  for (LineRef line = FirstScriptLine(); line && *line != kScriptEndMark && lines < kMaxLines;
       line = SkipToNextLine(line), ++lines) {
    std::string section, label;
    HeaderNames(line, &section, &label);
    if (!section.empty()) FindSection(nullptr, section.c_str());
    if (!label.empty()) FindLabelLine(nullptr, label.c_str());
    Clear();
    TakeApart(line);
  }
  FindLabelLine(nullptr, "no such label");
  Clear();
  FreeDataTable();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a tmpfs: a rename over a file on a disk
  // waits for its blocks.
  std::string tmpl =
      (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/script-fuzz-XXXXXX");
  if (!mkdtemp(tmpl.data())) abort();
  g_root = tmpl;
  fs::create_directories(fs::path(g_root) / "disk");
  fs::create_directories(fs::path(g_root) / "c" / "WINDOWS");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(fs::path(g_root) / "disk" / "INSTALL.INF", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  MachineConfig config;
  config.drives = {{'A', (fs::path(g_root) / "disk").string()}, {'C', (fs::path(g_root) / "c").string()}};
  config.start_drive = 'A';
  config.program_dir = "A:\\";
  config.max_default_answers = 100000;
  config.timeout_ms = 60000;
  MachineResult result = RunMachine(config, [](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    RegisterModuleResources(instance, &kInstallerResources);
    return Run(instance);
  });
  if (!result.error.empty() || result.watchdog) abort();
  return 0;
}
