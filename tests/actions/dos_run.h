// Whole installer runs for the [dos] tests: the disk A: gets extra files,
// C: may start with files and have a capacity, a listener sees every
// transcript event while the installer runs, and the files of C: are read
// back before the scratch directory goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "../support/installer_run.h"
#include "platform/transcript/transcript.h"

struct DosSetup {
  std::string script;
  std::string answers;
  std::map<std::string, std::string> disk;  // A: files by path ("APP/A.TXT")
  std::map<std::string, std::string> c;     // C: files there before the run
  std::optional<uint64_t> c_capacity;
  std::map<std::string, std::string> outside;           // files beside the drives, outside every one
  std::map<std::string, std::string> c_links;           // C: links by path, to a name of `outside`
  std::function<void(const nlohmann::json&)> on_event;  // runs inside the installer
};

struct DosRun : MachineRun {
  std::map<std::string, std::string> c;        // every file of C: after the run, by path
  std::set<std::string> c_dirs;                // every directory of C:
  std::set<std::string> c_links;               // every symbolic link of C: (not in c)
  std::map<std::string, std::string> outside;  // the files beside the drives after the run

  bool Has(const std::string& path) const { return c.count(path) != 0; }
  std::string File(const std::string& path) const {
    auto it = c.find(path);
    return it == c.end() ? "<missing>" : it->second;
  }
  // The texts written into one line of the progress window (template 400),
  // in order.
  std::vector<std::string> Lines(int control) const {
    std::set<int> windows;
    for (const auto& e : Of("show"))
      if (e.value("template", 0) == 400) windows.insert(e.value("window", 0));
    std::vector<std::string> out;
    for (const auto& e : Of("text"))
      if (windows.count(e.value("window", 0)) && e.value("control", 0) == control)
        out.push_back(e.value("text", ""));
    return out;
  }
  // The paths of the file events of one kind that succeeded, in order.
  std::vector<std::string> FileOps(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& e : Of("file"))
      if (e.value("op", "") == op && e.value("result", -1) == 0) out.push_back(e.value("path", ""));
    return out;
  }
  std::vector<std::string> Notes() const {
    std::vector<std::string> out;
    for (const auto& e : Of("note")) out.push_back(e.value("text", ""));
    return out;
  }
  // The failures the run went on after: "COMMAND PATH: TEXT".
  std::vector<std::string> Failures() const {
    std::vector<std::string> out;
    for (const auto& e : Of("failure"))
      out.push_back(e.value("command", "") + " " + e.value("path", "") + ": " + e.value("text", ""));
    return out;
  }
  // The sources not on the disk: "COMMAND PATH".
  std::vector<std::string> Missing() const {
    std::vector<std::string> out;
    for (const auto& e : Of("missing")) out.push_back(e.value("command", "") + " " + e.value("path", ""));
    return out;
  }
};

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline DosRun RunDos(const DosSetup& setup) {
  namespace fs = std::filesystem;
  fs::path dir = ScratchDirectory();
  WriteHostFile(dir / "disk" / "INSTALL.INF", setup.script);
  for (const auto& [path, data] : setup.disk) WriteHostFile(dir / "disk" / path, data);
  for (const auto& [path, data] : setup.c) WriteHostFile(dir / "c" / path, data);
  for (const auto& [path, data] : setup.outside) WriteHostFile(dir / "outside" / path, data);
  for (const auto& [path, target] : setup.c_links) {
    fs::create_directories((dir / "c" / path).parent_path());
    fs::create_symlink(dir / "outside" / target, dir / "c" / path);
  }

  MachineConfig config = ScratchMachineConfig(dir, setup.answers, setup.c_capacity);
  MachineResult result =
      RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
        RegisterModuleResources(instance, &kInstallerResources);
        int listener = setup.on_event ? TranscriptAddListener(setup.on_event) : 0;
        int code = InstallerMain(instance, previous, cmdline, show);
        if (listener) TranscriptRemoveListener(listener);
        return code;
      });

  DosRun run;
  ReadMachineRun(dir, result, &run);
  for (const auto& entry : fs::recursive_directory_iterator(dir / "c")) {
    std::string rel = fs::relative(entry.path(), dir / "c").generic_string();
    if (entry.is_symlink())
      run.c_links.insert(entry.path().lexically_relative(dir / "c").generic_string());
    else if (entry.is_directory())
      run.c_dirs.insert(rel);
    else
      run.c[rel] = ReadHostFile(entry.path());
  }
  if (fs::exists(dir / "outside")) {
    for (const auto& entry : fs::recursive_directory_iterator(dir / "outside"))
      if (entry.is_regular_file())
        run.outside[fs::relative(entry.path(), dir / "outside").generic_string()] =
            ReadHostFile(entry.path());
  }
  fs::remove_all(dir);
  return run;
}
