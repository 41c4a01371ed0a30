// The partition table in a PC hard disk's first sector: four entries from
// byte 0x1BE, the sector ended by the boot signature 55 AA.
#pragma once

#include <cstdint>

#include "platform/blockdev/disk_bytes.h"

namespace dos {

constexpr int kPartitionEntries = 4;

struct PartitionEntry {
  uint8_t status = 0;  // 0x80 the active partition, 0x00 another; anything else is damage
  uint8_t type = 0;    // 0 an unused entry
  uint32_t first = 0;  // its first sector
  uint32_t sectors = 0;
};

// Whether the 512-byte sector at `s` ends with the boot signature.
inline bool HasBootSignature(const uint8_t* s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Entry i (0 to 3) of the table in the 512-byte sector at `s`.
inline PartitionEntry PartitionAt(const uint8_t* s, int i) {
  const uint8_t* e = s + 0x1BE + 16 * i;
  return {e[0], e[4], Get32(e + 8), Get32(e + 12)};
}

// The types DOS gave FAT12 and FAT16 partitions (small, large, LBA), and
// those of FAT32.
constexpr bool IsFat16PartitionType(uint8_t t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0E; }
constexpr bool IsFat32PartitionType(uint8_t t) { return t == 0x0B || t == 0x0C; }

}  // namespace dos
