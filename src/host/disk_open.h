// What a DISK argument may be: a host directory, a FAT disk image, an
// archive of a disk's files or of disk images; several of them are one set.
#pragma once

#include <memory>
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
};

// Opens the DISK arguments, in order. A set's disk that holds INSTALL.INF
// first leads; the others follow in their order. False and a one-line
// message for a DISK that is none of the kinds above, or a directory in a
// set.
bool OpenDisks(const std::vector<std::string>& args, OpenedDisk* out, std::string* error);
