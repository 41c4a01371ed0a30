// The BIOS parameter block of a FAT boot sector: its figures as they stand
// (read, and written for a new volume), the checks every reader of a FAT
// volume makes of them first, and where they put the volume's FATs, root
// directory and clusters.
#pragma once

#include <cstdint>

namespace dos {

struct Bpb {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved = 0;
  uint32_t fats = 0;
  uint32_t root_entries = 0;
  uint64_t total_sectors = 0;  // the 16-bit count, or the 32-bit one where that is 0
  uint32_t fat_sectors = 0;    // 0 on FAT32, which gives its own size...
  uint32_t fat32_sectors = 0;  // ...here
  uint8_t media = 0;
  uint32_t sectors_per_track = 0;  // the disk's geometry, for the BIOS
  uint32_t heads = 0;
  uint32_t hidden_sectors = 0;  // sectors before the volume on its disk
};

// The BPB of the 512-byte boot sector at `boot`, unchecked.
Bpb ReadBpb(const uint8_t* boot);
// Writes the BPB's figures into the boot sector at `boot` (bytes 11 to 35;
// a size past 65535 sectors in the 32-bit count), as ReadBpb reads them.
// FAT32's own FAT size is not written.
void WriteBpb(const Bpb& p, uint8_t* boot);

// Whether each figure that lays out any FAT volume is possible on its own:
// a sector of 128 to 4096 bytes and a cluster of sectors, each a power of
// two, reserved sectors, one to four FATs and a media byte DOS knows. The
// counts of sectors are the reader's to check.
bool BpbFiguresPossible(const Bpb& p);

// A FAT12/FAT16 volume as its BPB lays it out, in sectors from the boot
// sector. Each reader decides which of its faults it refuses.
struct FatLayout {
  uint64_t fat_start = 0;   // the first FAT; the others follow it
  uint64_t root_start = 0;  // the root directory...
  uint64_t root_sectors = 0;
  uint64_t data_start = 0;  // ...and cluster 2 after it
  // Whole clusters between the data's start and the volume's end, numbered
  // 2 .. clusters + 1; 0 when the FATs and the root directory leave no room.
  uint64_t clusters = 0;
  bool fat16 = false;        // the clusters' count makes the entries FAT16's
  uint64_t fat_entries = 0;  // how many entries one FAT has room for

  // Whether the FATs and the root directory leave the volume no sector.
  bool NoDataArea(uint64_t total_sectors) const { return data_start >= total_sectors; }
  // Whether more clusters are counted than FAT16 numbers.
  bool TooManyClusters() const;
  // Whether one FAT has an entry for every cluster (and the two before).
  bool FatHoldsClusters() const { return fat_entries >= clusters + 2; }
};

// The layout of a BPB whose sector and cluster sizes are not 0 (an
// all-zero layout otherwise).
FatLayout LayOutFat(const Bpb& p);

}  // namespace dos
