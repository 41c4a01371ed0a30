// What a DISK argument may be: a host directory, a FAT disk image, an
// archive of a disk's files or of disk images; several of them are one set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_disks.h"

struct OpenedDisk {
  // A single host directory: mapped as it is.
  std::string host_dir;
  // Anything else: one read-only disk (a set merged).
  std::shared_ptr<dos::TreeDisk> disk;
  // Lines for stderr: names taken from an earlier disk of the set, archive
  // members refused.
  std::vector<std::string> notes;
  // What the DISK arguments were taken as, for messages: the one disk's
  // place ("widget.zip:WIDGET") or the set's.
  std::string name;
  // When no disk holds INSTALL.INF in its root: what their roots hold, and
  // where a script lies deeper, in one phrase.
  std::string holds;
  // The disks' numbers, when every disk of the set has one in its name.
  std::vector<int> numbers;
};

// The number a folder's or a file's name gives its disk: "DISK1", "Disk 2",
// "disk_03", "4", "Disk 1 of 3", "widget-disk2"; none for other names.
std::optional<int> DiskNumber(const std::string& name);

// The number of the disk that seems to be missing from a set of these
// numbers: the first one left out from 1 on, else the one after the last;
// 0 for no numbers.
int MissingDiskNumber(const std::vector<int>& numbers);

// Opens the DISK arguments, in order. A file named INSTALL.INF stands for
// its directory. A directory or an archive whose root holds no INSTALL.INF
// and only one folder is that folder (as one of several DISKs only when
// the folder's name is no DOS name or numbers a disk); one whose folders
// all number disks is a set of them in the order of their numbers. A set's
// disk that holds INSTALL.INF first leads; the others follow in their
// order. A lone directory is mapped as it is; directories in a set are
// read into trees as the other disks are. False and a one-line message for
// a DISK that is none of the kinds above.
bool OpenDisks(const std::vector<std::string>& args, OpenedDisk* out, std::string* error);
