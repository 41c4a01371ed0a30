// The entries of a FAT12 or FAT16 table as the disk holds them: FAT16 one
// little-endian word a cluster, FAT12 twelve bits a cluster, two entries in
// three bytes. Entry n of either lies in the two bytes from
// FatEntryOffset(n); a FAT12 entry shares one of them with its neighbour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/blockdev/disk_bytes.h"

namespace dos {

// A volume of fewer clusters than this has FAT12 entries...
constexpr uint64_t kFat16MinClusters = 4085;
// ...and one of this many or more is FAT32's.
constexpr uint64_t kFat32MinClusters = 65525;

constexpr uint64_t FatEntryOffset(bool fat16, uint32_t n) {
  return fat16 ? uint64_t{n} * 2 : uint64_t{n} + n / 2;
}

// How many entries a table of `bytes` bytes has room for.
constexpr uint64_t FatEntriesIn(bool fat16, uint64_t bytes) { return fat16 ? bytes / 2 : bytes * 2 / 3; }

// The mark that ends a chain as DOS writes it, the mark of a bad cluster,
// and whether an entry ends its chain (any of the end marks).
constexpr uint32_t FatEndMark(bool fat16) { return fat16 ? 0xFFFF : 0x0FFF; }
constexpr uint32_t FatBadMark(bool fat16) { return fat16 ? 0xFFF7 : 0x0FF7; }
constexpr bool FatChainEnds(bool fat16, uint32_t v) { return v >= (fat16 ? 0xFFF8u : 0x0FF8u); }

// Entry n of the table at `fat`, which holds the entry's two bytes.
inline uint32_t GetFatEntry(const uint8_t* fat, bool fat16, uint32_t n) {
  uint32_t v = Get16(fat + FatEntryOffset(fat16, n));
  if (fat16) return v;
  return (n & 1) ? (v >> 4) : (v & 0x0FFF);
}

// Entry n of `fat`, or nullopt when its bytes are not all in it.
inline std::optional<uint32_t> FatEntryIn(std::span<const uint8_t> fat, bool fat16, uint32_t n) {
  if (FatEntryOffset(fat16, n) + 2 > fat.size()) return std::nullopt;
  return GetFatEntry(fat.data(), fat16, n);
}

// Sets entry n of the table at `fat` to `value`, the other half of a
// shared FAT12 byte kept.
inline void SetFatEntry(uint8_t* fat, bool fat16, uint32_t n, uint32_t value) {
  uint8_t* p = fat + FatEntryOffset(fat16, n);
  if (fat16) {
    Put16(p, value);
  } else if (n & 1) {
    p[0] = static_cast<uint8_t>((p[0] & 0x0F) | ((value << 4) & 0xF0));
    p[1] = static_cast<uint8_t>(value >> 4);
  } else {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
  }
}

// Walks the chain from `first` on a volume of `clusters` data clusters
// (numbers 2 .. clusters + 1) into `out`: `need` clusters of it for a file,
// or all of it up to its end mark for a directory (need 0). `next(c)` gives
// entry c, or nullopt where it cannot be read; `revisit(c)` marks cluster c
// walked and answers whether it was already. False when the chain leaves
// the disk, comes back to a cluster of its own or ends early, and when a
// file needs more clusters than the disk has.
template <typename Next, typename Revisit>
bool WalkFatChain(bool fat16, uint32_t clusters, uint32_t first, uint64_t need, Next next, Revisit revisit,
                  std::vector<uint32_t>* out) {
  out->clear();
  if (need > clusters) return false;
  uint32_t c = first;
  while (true) {
    if (c < 2 || uint64_t{c} >= uint64_t{clusters} + 2 || revisit(c)) return false;
    out->push_back(c);
    if (need && out->size() == need) return true;
    std::optional<uint32_t> v = next(c);
    if (!v) return false;
    if (FatChainEnds(fat16, *v)) return need == 0;
    c = *v;
  }
}

}  // namespace dos
