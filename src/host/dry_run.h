// A dry run: the installation runs as usual on private views of the
// writable drives, copies made in a temporary directory and removed at the
// end, and what it would have done is told as a plan.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/report_model.h"
#include "platform/dos/dos_backend.h"
#include "platform/machine.h"

// Copies the tree under `from` to `to` (which must not exist): files as
// reflinks where the file system can, else byte copies; links as links
// (an absolute link into `from` points into `to`); modes, modification
// times to the nanosecond and extended attributes kept. False and a
// one-line message on the first failure.
bool CopyHostTree(const std::string& from, const std::string& to, std::string* error);

// The views of one dry run. Removed with everything in them when destroyed.
class DryRunViews {
 public:
  DryRunViews() = default;
  DryRunViews(const DryRunViews&) = delete;
  DryRunViews& operator=(const DryRunViews&) = delete;
  ~DryRunViews() { Remove(); }

  // Makes the views and points the drives of `config` (and the prefix's
  // files of `files`) at them. Makes nothing outside a new temporary
  // directory. False and a one-line message when a view cannot be made.
  bool Make(MachineConfig* config, HostFiles* files, std::string* error);
  void Remove();

  struct Drive {
    char letter = 'C';
    std::string original;  // the user's host directory, or empty for a prefix not made yet
    std::string view;
  };
  const std::vector<Drive>& drives() const { return drives_; }
  const std::string& directory() const { return temp_; }
  // The prefix a real run would make first (empty when it is there).
  const std::string& fresh_prefix() const { return fresh_prefix_; }

 private:
  std::string temp_;
  std::vector<Drive> drives_;
  std::string fresh_prefix_;
};

// What a file the run touched would become.
struct PlannedFile {
  std::string path;  // DOS path
  enum class Change { kNone, kCreated, kReplaced, kDeleted } change = Change::kNone;
  uint64_t size = 0;  // created or replaced: its size at the end
  std::vector<std::string> failures;
};

// A drive on a hard-disk image: its volume as the image holds it and as
// the run left it (on the changes kept apart).
struct PlanImageDrive {
  char letter = 'C';
  std::shared_ptr<dos::DriveBackend> before;
  std::shared_ptr<dos::DriveBackend> after;
};

// The files of `report` as they stand at the end of the run: each looked up
// in the views (after the run) and in the user's drives, or on an image
// drive in its volume after and before the run.
std::vector<PlannedFile> PlanFiles(const RunReport& report, const DryRunViews& views,
                                   const std::vector<PlanImageDrive>& image_drives = {});

// Writes the plan on stdout, DOS paths throughout, with the summary line last.
void PrintDryRunPlan(const RunReport& report, const std::vector<PlannedFile>& files, const DryRunViews& views,
                     const std::string& summary);
