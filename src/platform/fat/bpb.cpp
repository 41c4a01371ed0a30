// The BIOS parameter block of a FAT boot sector (see bpb.h).
#include "platform/fat/bpb.h"

#include "platform/blockdev/disk_bytes.h"
#include "platform/fat/directory.h"
#include "platform/fat/table.h"

namespace dos {

namespace {

// v & (v - 1) clears the lowest set bit, so a power of two leaves 0 (512 & 511). Zero would pass
// that test too and is refused first.
bool PowerOfTwo(uint32_t v) { return v && (v & (v - 1)) == 0; }

}  // namespace

Bpb ReadBpb(const uint8_t* b) {
  Bpb p;
  p.bytes_per_sector = Get16(b + 11);
  p.sectors_per_cluster = b[13];
  p.reserved = Get16(b + 14);
  p.fats = b[16];
  p.root_entries = Get16(b + 17);
  p.total_sectors = Get16(b + 19);
  p.media = b[21];
  p.fat_sectors = Get16(b + 22);
  if (p.total_sectors == 0) p.total_sectors = Get32(b + 32);
  p.sectors_per_track = Get16(b + 24);
  p.heads = Get16(b + 26);
  p.hidden_sectors = Get32(b + 28);
  // On FAT12 and FAT16 these bytes hold other fields, so the figure counts only where fat_sectors
  // is 0.
  p.fat32_sectors = Get32(b + 36);
  return p;
}

void WriteBpb(const Bpb& p, uint8_t* b) {
  Put16(b + 11, p.bytes_per_sector);
  b[13] = static_cast<uint8_t>(p.sectors_per_cluster);
  Put16(b + 14, p.reserved);
  b[16] = static_cast<uint8_t>(p.fats);
  Put16(b + 17, p.root_entries);
  // Just one of the two counts is filled: 65535 sectors go in the 16-bit field, while 65536 leave
  // it 0, which sends ReadBpb to the 32-bit one.
  bool small = p.total_sectors <= 0xFFFF;
  Put16(b + 19, small ? static_cast<uint32_t>(p.total_sectors) : 0);
  b[21] = p.media;
  Put16(b + 22, p.fat_sectors);
  Put16(b + 24, p.sectors_per_track);
  Put16(b + 26, p.heads);
  Put32(b + 28, p.hidden_sectors);
  Put32(b + 32, small ? 0 : static_cast<uint32_t>(p.total_sectors));
}

bool BpbFiguresPossible(const Bpb& p) {
  return PowerOfTwo(p.bytes_per_sector) && p.bytes_per_sector >= 128 && p.bytes_per_sector <= 4096 &&
         PowerOfTwo(p.sectors_per_cluster) && p.reserved != 0 && p.fats != 0 && p.fats <= 4 &&
         (p.media == 0xF0 || p.media >= 0xF8);
}

bool FatLayout::TooManyClusters() const { return clusters >= kFat32MinClusters; }

FatLayout LayOutFat(const Bpb& p) {
  FatLayout l;
  // Both are divisors below.
  if (p.bytes_per_sector == 0 || p.sectors_per_cluster == 0) return l;
  l.fat_start = p.reserved;
  l.root_start = l.fat_start + uint64_t{p.fats} * p.fat_sectors;
  // Rounded up to whole sectors: 100 entries of 32 bytes are 3200 bytes, or 7 sectors of 512.
  l.root_sectors = (uint64_t{p.root_entries} * kDirEntryBytes + p.bytes_per_sector - 1) / p.bytes_per_sector;
  l.data_start = l.root_start + l.root_sectors;
  // The test comes first because the subtraction is unsigned and would wrap. A last, partial
  // cluster is dropped by the division.
  if (!l.NoDataArea(p.total_sectors)) l.clusters = (p.total_sectors - l.data_start) / p.sectors_per_cluster;
  l.fat16 = l.clusters >= kFat16MinClusters;
  l.fat_entries = FatEntriesIn(l.fat16, uint64_t{p.fat_sectors} * p.bytes_per_sector);
  return l;
}

}  // namespace dos
