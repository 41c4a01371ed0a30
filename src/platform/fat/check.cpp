// The checks of a FAT12/FAT16 volume (see check.h). Every figure
// and cluster number comes from the disk and is checked before use; every
// walk is bounded by the number of clusters.
#include "platform/fat/check.h"

#include <cstring>

#include "platform/blockdev/disk_bytes.h"
#include "platform/fat/bpb.h"
#include "platform/fat/directory.h"
#include "platform/fat/table.h"

namespace dos {

namespace {

// Bounds the recursion between CheckEntries and CheckDirectory; the root is depth 0.
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxProblems = 100;

class Checker {
 public:
  Checker(SectorDevice& device, FatCheckReport* report) : dev_(device), report_(*report) {}

  // The steps depend on their order: the geometry sizes the FAT buffers, the FATs give the chains,
  // and the walk from the root marks used_, which the search for lost clusters then reads.
  // `readable` is set only once the boot sector and the first FAT have been read and accepted.
  void Run() {
    if (!ReadGeometry() || !ReadFats()) return;
    report_.readable = true;
    CheckRoot();
    uint64_t free_clusters = 0;
    for (uint32_t c = 2; c < clusters_ + 2; ++c) {
      uint32_t v = fat_[c];
      if (v == 0) {
        ++free_clusters;
      } else if (v != bad_ && !used_[c]) {
        ++report_.lost_clusters;
      }
    }
    if (report_.lost_clusters)
      Problem(std::to_string(report_.lost_clusters) + " lost cluster(s): in use but in no file's chain");
    report_.free_bytes = free_clusters * cluster_bytes_;
  }

 private:
  // A hazard goes into both lists. Each has its own limit, so a hazard found after `problems` is
  // full is still recorded.
  void Problem(const std::string& text, bool hazard = false) {
    if (report_.problems.size() < kMaxProblems) report_.problems.push_back(text);
    if (hazard && report_.hazards.size() < kMaxProblems) report_.hazards.push_back(text);
  }

  bool ReadGeometry() {
    uint8_t b[kSectorBytes];
    if (dev_.SectorCount() == 0 || dev_.Read(0, 1, b) != DOS_OK) {
      Problem("the boot sector cannot be read");
      return false;
    }
    Bpb p = ReadBpb(b);
    uint32_t bps = p.bytes_per_sector;
    spc_ = p.sectors_per_cluster;
    fats_ = p.fats;
    root_entries_ = p.root_entries;
    uint64_t total = p.total_sectors;
    fat_sectors_ = p.fat_sectors;
    // Sectors must match the device's own size, since sector numbers go straight to dev_.Read.
    // With the total held to the device's count, the areas laid out below stay on the disk. Zero
    // FAT sectors or root entries, as on FAT32, are refused.
    if (bps != kSectorBytes || spc_ == 0 || (spc_ & (spc_ - 1)) != 0 || p.reserved == 0 || fats_ == 0 ||
        fats_ > 4 || fat_sectors_ == 0 || root_entries_ == 0 || total == 0 || total > dev_.SectorCount()) {
      Problem("the boot sector holds no FAT12 or FAT16 figures this disk can have");
      return false;
    }
    FatLayout l = LayOutFat(p);
    fat_start_ = l.fat_start;
    root_start_ = l.root_start;
    root_sectors_ = l.root_sectors;
    data_start_ = l.data_start;
    if (l.NoDataArea(total)) {
      Problem("the boot sector leaves no room for data");
      return false;
    }
    if (l.TooManyClusters()) {
      Problem("the boot sector counts more clusters than FAT16 holds");
      return false;
    }
    // The narrowing loses nothing, as counts too large for FAT16 have just been refused.
    clusters_ = static_cast<uint32_t>(l.clusters);
    fat16_ = l.fat16;
    report_.fat = fat16_ ? "FAT16" : "FAT12";
    bad_ = FatBadMark(fat16_);
    cluster_bytes_ = spc_ * kSectorBytes;
    // ReadFats decodes entries up to clusters_ + 1 from one FAT's buffer, and this check keeps it
    // from reading past the end.
    if (!l.FatHoldsClusters()) {
      Problem("the FAT is too small for the disk's clusters");
      return false;
    }
    return true;
  }

  bool ReadFats() {
    std::vector<uint8_t> first(size_t{fat_sectors_} * kSectorBytes);
    std::vector<uint8_t> other(first.size());
    if (dev_.Read(fat_start_, fat_sectors_, first.data()) != DOS_OK) {
      Problem("the FAT cannot be read", true);
      return false;
    }
    // The other copies are only compared. An unreadable or differing one is told, but the check
    // goes on with the first.
    for (uint32_t i = 1; i < fats_; ++i) {
      if (dev_.Read(fat_start_ + uint64_t{i} * fat_sectors_, fat_sectors_, other.data()) != DOS_OK) {
        Problem("FAT copy " + std::to_string(i + 1) + " cannot be read", true);
      } else if (other != first) {
        Problem("FAT copy " + std::to_string(i + 1) + " differs from the first", true);
      }
    }
    fat_.assign(clusters_ + 2, 0);
    for (uint32_t c = 0; c < clusters_ + 2; ++c) fat_[c] = GetFatEntry(first.data(), fat16_, c);
    used_.assign(clusters_ + 2, false);
    return true;
  }

  // Walks a chain from `start`, marking its clusters; the clusters in it,
  // or none when it is damaged (the fault told).
  std::vector<uint32_t> Chain(const std::string& path, uint32_t start) {
    // An empty result always means a fault already told, because a sound chain holds at least its
    // start.
    std::vector<uint32_t> out;
    uint32_t c = start;
    while (true) {
      // Must precede the lookups in used_ and fat_, which a number from the disk would otherwise
      // index out of range.
      if (c < 2 || c >= clusters_ + 2) {
        Problem(path + ": its chain leaves the disk (cluster " + std::to_string(c) + ")", true);
        return {};
      }
      // The marks are shared by all files and directories, so a second visit shows either a
      // cross-linked chain or a loop. They also bound the walk: each step marks a new cluster or
      // ends it.
      if (used_[c]) {
        Problem(path + ": cluster " + std::to_string(c) + " is in two chains, or its chain loops", true);
        return {};
      }
      used_[c] = true;
      out.push_back(c);
      uint32_t next = fat_[c];
      if (FatChainEnds(fat16_, next)) return out;
      if (next == 0 || next == bad_) {
        Problem(path + ": its chain runs into a " + std::string(next == 0 ? "free" : "bad") + " cluster",
                true);
        return {};
      }
      c = next;
    }
  }

  void CheckRoot() {
    std::vector<uint8_t> root(root_sectors_ * kSectorBytes);
    if (dev_.Read(root_start_, static_cast<uint32_t>(root_sectors_), root.data()) != DOS_OK) {
      Problem("the root directory cannot be read");
      return;
    }
    // The sectors read may hold more than the entries counted; the bytes past the last entry are
    // not part of the directory.
    root.resize(size_t{root_entries_} * kDirEntryBytes);
    CheckEntries("", root, 0);
  }

  // A subdirectory, read a cluster at a time: what a damaged FAT makes of
  // its chain costs no more memory than a cluster for each level.
  void CheckDirectory(const std::string& path, const std::vector<uint32_t>& chain, size_t depth) {
    std::vector<uint8_t> cluster(cluster_bytes_);
    for (uint32_t c : chain) {
      // Cluster 2 is the first of the data area: with 4 sectors to a cluster, cluster 5 starts 12
      // sectors after data_start_. Chain has already checked that each number is in range.
      if (dev_.Read(data_start_ + uint64_t{c - 2} * spc_, spc_, cluster.data()) != DOS_OK) {
        Problem(path + ": the directory cannot be read");
        return;
      }
      // The end mark closes the whole directory, so its later clusters are not parsed.
      if (!CheckEntries(path, cluster, depth)) return;
    }
  }

  // The entries in `bytes`; false at the end mark.
  bool CheckEntries(const std::string& dir, const std::vector<uint8_t>& bytes, size_t depth) {
    for (size_t at = 0; at + kDirEntryBytes <= bytes.size(); at += kDirEntryBytes) {
      const uint8_t* e = bytes.data() + at;
      if (e[0] == 0) return false;
      // Skips deleted entries, long-name parts and the volume label, none of which has a chain to
      // walk.
      if (e[0] == 0xE5 || IsLongNameEntry(e) || (e[11] & 0x08)) continue;
      // The entries "." and ".." point back at directories already walked, whose clusters would be
      // reported as being in two chains.
      if (e[0] == '.') continue;
      std::string name(reinterpret_cast<const char*>(e), 8);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      std::string ext(reinterpret_cast<const char*>(e) + 8, 3);
      while (!ext.empty() && ext.back() == ' ') ext.pop_back();
      // A name that really begins with E5 is stored with 05, as E5 marks a deleted entry; the byte
      // is put back for the report.
      if (name[0] == 0x05) name[0] = static_cast<char>(0xE5);
      std::string path = dir + "\\" + name + (ext.empty() ? "" : "." + ext);
      uint32_t start = Get16(e + 26);
      uint32_t size = Get32(e + 28);
      if (e[11] & 0x10) {
        ++report_.directories;
        if (start == 0) {
          Problem(path + ": a directory without clusters");
          continue;
        }
        std::vector<uint32_t> chain = Chain(path, start);
        // Chain has told the fault, and a damaged directory is not entered.
        if (chain.empty()) continue;
        // The directory's own clusters are marked by now; only what it holds goes unread.
        if (depth + 1 >= kMaxDepth) {
          Problem(path + ": directories nested too deep");
          continue;
        }
        CheckDirectory(path, chain, depth + 1);
        continue;
      }
      ++report_.files;
      // Clusters the size needs, rounded up: 5000 bytes in clusters of 2048 want 3. The sum is
      // made in 64 bits so that a size near 4 GB does not wrap.
      uint64_t want = (uint64_t{size} + cluster_bytes_ - 1) / cluster_bytes_;
      // An empty file properly has no start cluster, so only a size without one is a problem.
      if (start == 0) {
        if (size != 0) Problem(path + ": " + std::to_string(size) + " bytes but no clusters");
        continue;
      }
      std::vector<uint32_t> chain = Chain(path, start);
      if (chain.empty()) continue;
      // Both too long and too short a chain are told. A file of 0 bytes that has a chain is told
      // too, since it wants none.
      if (chain.size() != want)
        Problem(path + ": " + std::to_string(size) + " bytes in a chain of " + std::to_string(chain.size()) +
                " cluster(s)");
    }
    return true;
  }

  SectorDevice& dev_;
  FatCheckReport& report_;
  uint32_t spc_ = 0, fats_ = 0, root_entries_ = 0, fat_sectors_ = 0;
  uint64_t fat_start_ = 0, root_start_ = 0, root_sectors_ = 0, data_start_ = 0;
  uint32_t clusters_ = 0, bad_ = 0, cluster_bytes_ = 0;
  bool fat16_ = false;
  // Indexed by cluster number, like used_, so entries 0 and 1 stand for no cluster.
  std::vector<uint32_t> fat_;
  std::vector<bool> used_;
};

}  // namespace

FatCheckReport CheckFatVolume(SectorDevice& device) {
  FatCheckReport report;
  // The checker holds references to the device and the report, and lives only for this statement.
  Checker(device, &report).Run();
  return report;
}

}  // namespace dos
