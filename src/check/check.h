// The script checker: reads a disk's install.inf with the installer's own
// loader and navigation, follows its sections as the section loop would,
// and reports what would go wrong or differ from what the author meant,
// each finding at the line of the file it is about. Nothing is run and
// nothing on the disk changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dos {
class DriveBackend;
}

enum class Severity { Warning, Error };

struct Finding {
  int line = 0;  // line of the script file, 1 = first
  Severity severity = Severity::Warning;
  std::string code;  // a short name of the kind of finding, e.g. "missing-label"
  std::string message;
};

struct CheckSetup {
  std::string disk_dir;     // host directory of the distribution disk
  std::string script_path;  // host path of the script (inside disk_dir); with a disk_backend only its name
  // A disk of another kind (an image, an archive, a set), in the place of
  // disk_dir: the script is its INSTALL.INF, read through the drive.
  std::shared_ptr<dos::DriveBackend> disk_backend;
  // With a disk_backend, a script found elsewhere (the Windows directory),
  // by its host path; empty: the disk's INSTALL.INF.
  std::string script_file;
  char disk_drive = 'A';  // the drive the disk is on, current when the installer starts
  std::string windows_dir = "C:\\WINDOWS";
};

struct CheckReport {
  bool loaded = false;
  std::string error;              // why the script could not be read, when !loaded
  int headers = 0;                // lines that begin with '[', up to where the script ends
  std::vector<Finding> findings;  // in line order
  int errors = 0;
  int warnings = 0;
};

CheckReport CheckScript(const CheckSetup& setup);
