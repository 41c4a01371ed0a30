// A dry run: the installation runs as usual on private views of the
// writable drives, each a copy-on-write overlay over the drive, and what it
// would have done is told as a plan.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/report_model.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/overlay_backend.h"
#include "platform/machine.h"

// The drives of one dry run. Each writable host directory is served
// through a copy-on-write overlay over it: reads fall through to the
// directory, every change stays in the overlay, and nothing is copied.
// A prefix not made yet starts as a fresh prefix in a new temporary
// directory, removed with everything in it when the views are destroyed.
class DryRunViews {
 public:
  DryRunViews() = default;
  DryRunViews(const DryRunViews&) = delete;
  DryRunViews& operator=(const DryRunViews&) = delete;
  ~DryRunViews() { Remove(); }

  // Sets the drives of `config` to be served through their overlays once
  // mapped (and points a fresh prefix's drives and the prefix's files of
  // `files` at the temporary directory). Makes nothing outside a new
  // temporary directory, and that only for a fresh prefix. False and a
  // one-line message when the drives cannot be viewed.
  bool Make(MachineConfig* config, HostFiles* files, std::string* error);
  void Remove();

  struct Drive {
    char letter = 'C';
    // The user's host directory (what the drive resolves to), or empty for
    // a prefix not made yet.
    std::string original;
    // The host directory the drive is mapped on: the original, or for a
    // fresh prefix its place in the temporary directory.
    std::string view;
    // The drive's overlay once the run has mapped it (a writable drive of
    // the user's), else null.
    std::shared_ptr<dos::OverlayBackend> overlay;
  };
  const std::vector<Drive>& drives() const { return drives_; }
  // The temporary directory (empty unless the prefix is fresh).
  const std::string& directory() const { return temp_; }
  // The prefix a real run would make first (empty when it is there).
  const std::string& fresh_prefix() const { return fresh_prefix_; }

 private:
  Drive& Record(const Drive& drive);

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
// the run left it (on the changes kept apart). `before` may be null: the
// drive held nothing.
struct PlanImageDrive {
  char letter = 'C';
  std::shared_ptr<dos::DriveBackend> before;
  std::shared_ptr<dos::DriveBackend> after;
};

// The files of `report` as they stand at the end of the run: each looked up
// in its drive's overlay (after the run) and in the user's directory
// beneath it, in a fresh prefix's temporary directory, or on an image
// drive in its volume after and before the run. The DOS services are reset
// before and after.
std::vector<PlannedFile> PlanFiles(const RunReport& report, const DryRunViews& views,
                                   const std::vector<PlanImageDrive>& image_drives = {});

// Writes the plan on stdout, DOS paths throughout, with the summary line last.
void PrintDryRunPlan(const RunReport& report, const std::vector<PlannedFile>& files, const DryRunViews& views,
                     const std::string& summary);
