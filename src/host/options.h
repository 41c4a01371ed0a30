// The install command's options: parsing, checking and the files the host
// makes before the machine runs. Shared by the host program and the
// machine demo.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/blockdev/image_file.h"
#include "platform/fat/volume.h"
#include "platform/machine.h"

// The options as given on the command line.
struct InstallOptions {
  std::string prefix;               // empty: the default prefix
  std::vector<std::string> drives;  // "X=DIR[,size=N]"
  std::string disk_drive = "A";
  std::string windir = "C:\\WINDOWS";
  std::string winver = "3.0";
  std::string ui;      // empty: sdl when a display is there, text on a terminal, else headless
  bool plain = false;  // --plain: the text display as lines and questions
  std::string answers;
  std::string save_answers;       // record the person's answers here
  std::vector<std::string> sets;  // "NAME=VALUE": a [get data] field's value
  std::string screenshots;
  std::string log;
  std::string log_limit = "256M";  // the transcript's bound: a size with K, M or G
  std::string screen = "640x480";
  int scale = 1;
  bool mono = false;
  std::string exec;
  std::string dos_path;
  std::string tz = "UTC";
  unsigned timeout_seconds = 600;
  std::string progman = "on";
  bool quiet = false;                   // stderr: errors only
  bool strict = false;                  // failed file operations and refused commands fail the run
  bool dry_run = false;                 // run on throw-away views of the drives and tell the plan
  bool rollback_on_abort = false;       // a run that ends early is undone from its journal
  std::string disk;                     // empty: the current directory
  std::vector<std::string> more_disks;  // the other disks of a set
};

// What the host makes before the run, once every option has been checked.
// The folder of a prefix that is its drive C:.
inline constexpr const char* kPrefixDriveC = "drive_c";

struct HostFiles {
  std::string prefix;                   // host directory
  std::string drive_c;                  // prefix/drive_c
  std::string windows_dir;              // host path of the Windows directory on C:, or empty
  std::string screenshot_dir;           // made when missing
  std::string log_dir;                  // the log's directory in the prefix, made when missing
  std::vector<std::string> disk_notes;  // for stderr before the run
  std::string disk_name;                // what DISK was taken as, for messages
  std::string disk_holds;               // what the disk holds when it has no INSTALL.INF
  std::vector<int> disk_numbers;        // the numbers of a numbered set's disks
  // The hard-disk images mapped with --drive: locked, and their changes
  // kept apart until the host commits them at the run's end.
  struct ImageDrive {
    char letter = 'C';
    std::shared_ptr<dos::HardDiskImage> image;
    std::shared_ptr<dos::DriveBackend> volume;  // the run's, on the image's changes
  };
  std::vector<ImageDrive> images;
};

// The prefix of a command given none: $XDG_DATA_HOME/infsetup, else
// $HOME/.local/share/infsetup; empty when neither is set.
std::string DefaultPrefix();

// Opens the hard-disk image at `path` as a --drive mapping does: locked, a
// commit a previous run left cut finished or undone (`note` says which),
// its FAT volume writable through the image's overlay. False and a
// one-line message when it cannot be used.
// A commit that the opening finished is recorded in the journal of the run
// it belonged to (see RecordRecoveredCommit), and `note` says so.
bool OpenImageVolume(const std::string& path, std::unique_ptr<dos::HardDiskImage>* image,
                     std::shared_ptr<dos::FatVolume>* volume, std::string* note, std::string* error);

// A commit finished from the journal left beside an image is the commit
// of the run the journal names: its "committed" record, which the run did
// not live to write, goes into that run's journal, so that uninstall takes
// the run's changes on the image back. Only a run journal that tells of
// changes on that drive and of no commit there yet takes it. One line to
// tell (what was recorded, or why nothing could be); empty when the commit
// named no run or its run knew of it already.
std::string RecordRecoveredCommit(const dos::RecoveredCommit& commit);

// Parses the install command line (argv[0] is the program's name). Returns
// -1 to go on, or the exit status when parsing ends the program: 0 after
// --help or --version, 2 after a usage error (one line on stderr).
int ParseInstallCommandLine(int argc, char** argv, const std::string& program, const std::string& description,
                            InstallOptions* out);
// Checks every option and every file it names, and fills the machine's
// config. Makes and writes nothing (but for a hard-disk image a previous
// run left with an interrupted commit, which is finished or undone first). False and a one-line message on
// bad input.
bool CheckInstallOptions(const InstallOptions& in, MachineConfig* config, HostFiles* files,
                         std::string* error);
// One --set: "NAME=VALUE", NAME an entry name of at most 19 characters,
// VALUE at most 149, neither with control characters. False and a message
// otherwise.
bool ParseSetOption(const std::string& text, std::string* name, std::string* value, std::string* error);
// Whether the installer will find its INSTALL.INF where it looks (the disk,
// the Windows directory and its SYSTEM, the DOS PATH); checked before the
// prefix is made. False and a one-line message when it will not, naming
// the disk and what it holds.
bool FindInstallScript(const MachineConfig& config, const HostFiles& files, std::string* error);
// Makes the prefix on first use (drive_c with WINDOWS, WINDOWS\SYSTEM and
// empty WIN.INI and SYSTEM.INI) and the screenshot directory.
bool MakeHostFiles(const HostFiles& files, std::string* error);
// The host's exit status for a run: 0 when the program's own code is 1 and
// every answer was used, 2 for a host error or the watchdog, 1 otherwise.
// `failed` (a strict run with failed file operations, refused commands or
// sources not on the disk)
// makes a finished run 1 as well.
int HostExitStatus(const MachineResult& result, bool failed = false);
// Tells where the transcript and the screenshots are, when they were asked for.
void PrintRunSummary(const MachineConfig& config);
// The first word of the summary line: how the run ended.
// kEnded: the installer ended the run early without saying why.
enum class HostEnding { kFinished, kStartupFailed, kSectionError, kQuit, kExit, kStopped, kEnded };
const char* HostEndingWord(HostEnding ending);
// How a run ended: stopped by the host, finished only when the installer's
// own code is 1 (the script ran to its end), else as the installer says
// (`installer`), or kEnded when it says nothing.
HostEnding RunHostEnding(const MachineResult& result, HostEnding installer);
