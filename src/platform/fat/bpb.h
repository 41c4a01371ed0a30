// The BIOS parameter block of a FAT boot sector: its figures as they stand
// and the checks every reader of a FAT volume makes of them first.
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
};

// The BPB of the 512-byte boot sector at `boot`, unchecked.
Bpb ReadBpb(const uint8_t* boot);

// Whether each figure that lays out any FAT volume is possible on its own:
// a sector of 128 to 4096 bytes and a cluster of sectors, each a power of
// two, reserved sectors, one to four FATs and a media byte DOS knows. The
// counts of sectors are the reader's to check.
bool BpbFiguresPossible(const Bpb& p);

}  // namespace dos
