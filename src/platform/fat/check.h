// A FAT12/FAT16 volume checked as a disk checker does, without writing:
// every FAT copy equal, every chain inside the disk and ending where its
// file's size says, no cluster in two chains, no cluster in use that no
// chain reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/blockdev/sector_device.h"

namespace dos {

struct FatCheckReport {
  bool readable = false;  // a FAT12/FAT16 volume whose sectors could be read
  std::string fat;        // "FAT12" or "FAT16"
  uint64_t files = 0;
  uint64_t directories = 0;  // below the root
  uint64_t free_bytes = 0;
  uint64_t lost_clusters = 0;
  // One line for each fault found (a file by its DOS path), in the order
  // found; empty for a clean volume.
  std::vector<std::string> problems;
  // Those of them through which a write could destroy what the volume
  // holds: FAT copies that disagree (which one is right is not known), a
  // chain that leaves the disk, loops, crosses another or runs into a free
  // or bad cluster (its clusters may be handed out again). Lost clusters
  // and sizes that differ from their chains are not among them.
  std::vector<std::string> hazards;
};

FatCheckReport CheckFatVolume(SectorDevice& device);

}  // namespace dos
