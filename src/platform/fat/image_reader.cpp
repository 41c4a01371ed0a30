// FAT12 and FAT16 disk images, read as DOS reads a disk: the boot sector's
// BPB (or, on a DOS 1.x floppy without one, the size and the media byte),
// the FAT, the root directory and the directories below it. Every figure
// and every cluster number comes from the image and is checked before use.
#include <algorithm>
#include <cstring>
#include <span>

#include "platform/blockdev/disk_bytes.h"
#include "platform/blockdev/partition_table.h"
#include "platform/dos/dos_disks.h"
#include "platform/dos/dos_names.h"
#include "platform/fat/bpb.h"
#include "platform/fat/directory.h"
#include "platform/fat/table.h"

namespace dos {

namespace {

constexpr size_t kMaxDepth = 64;  // deeper than any DOS path reaches
constexpr uint64_t kMaxMbrImage = uint64_t{4} << 30;

// A BPB at `at` whose figures are each possible on their own. A BPB
// without a FAT16 size is FAT32's, not read here.
bool ParseBpb(const std::vector<uint8_t>& img, uint64_t at, Bpb* out) {
  if (at + 512 > img.size()) return false;
  Bpb p = ReadBpb(img.data() + at);
  if (!BpbFiguresPossible(p) || p.total_sectors == 0 || p.fat_sectors == 0) return false;
  *out = p;
  return true;
}

// DOS 1.x floppies carry no BPB: their size and the media byte at the
// start of the FAT tell the geometry.
bool Dos1Geometry(const std::vector<uint8_t>& img, Bpb* out) {
  struct Known {
    size_t size;
    uint8_t media;
    uint32_t spc, root, fat_sectors;
  };
  static constexpr Known kKnown[] = {{163840, 0xFE, 1, 64, 1},
                                     {184320, 0xFC, 1, 64, 2},
                                     {327680, 0xFF, 2, 112, 1},
                                     {368640, 0xFD, 2, 112, 2}};
  for (const Known& k : kKnown) {
    if (img.size() != k.size || img[512] != k.media || img[513] != 0xFF || img[514] != 0xFF) continue;
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = k.spc;
    out->reserved = 1;
    out->fats = 2;
    out->root_entries = k.root;
    out->total_sectors = k.size / 512;
    out->fat_sectors = k.fat_sectors;
    out->media = k.media;
    return true;
  }
  return false;
}

bool HasSignature(const std::vector<uint8_t>& img, uint64_t at) {
  return at + 512 <= img.size() && HasBootSignature(img.data() + at);
}

// Where the volume starts and its BPB: the image's own boot sector, a DOS
// 1.x floppy, or the first FAT12/FAT16 partition of a partition table.
bool Locate(const std::vector<uint8_t>& img, uint64_t* start, Bpb* bpb, std::string* why) {
  if (img.size() < 512) {
    *why = "too small for a disk image";
    return false;
  }
  if (ParseBpb(img, 0, bpb)) {
    *start = 0;
    return true;
  }
  if (Dos1Geometry(img, bpb)) {
    *start = 0;
    return true;
  }
  if (HasSignature(img, 0)) {
    for (int i = 0; i < kPartitionEntries; ++i) {
      PartitionEntry e = PartitionAt(img.data(), i);
      if (!IsFat16PartitionType(e.type)) continue;
      uint64_t at = uint64_t{e.first} * 512;
      if (at == 0 || at >= kMaxMbrImage) continue;
      if (ParseBpb(img, at, bpb)) {
        *start = at;
        return true;
      }
    }
    if (IsFat32PartitionType(PartitionAt(img.data(), 0).type)) {
      *why = "a FAT32 disk, not a FAT12 or FAT16 one";
      return false;
    }
  }
  if (img.size() >= 512 && Get16(img.data() + 22) == 0 && Get32(img.data() + 36) != 0 &&
      std::memcmp(img.data() + 82, "FAT32", 5) == 0) {
    *why = "a FAT32 disk, not a FAT12 or FAT16 one";
    return false;
  }
  *why = "not a FAT disk image";
  return false;
}

// The volume as its BPB lays it out.
struct Volume {
  ImageBytes image;
  uint64_t start = 0;  // byte offset of the volume in the image
  uint32_t sector = 0;
  uint32_t cluster_bytes = 0;
  uint64_t fat_at = 0;  // byte offsets from the image's start
  uint64_t fat_bytes = 0;
  uint64_t root_at = 0;
  uint32_t root_entries = 0;
  uint64_t data_at = 0;
  uint32_t clusters = 0;  // data clusters: numbers 2 .. clusters + 1
  bool fat16 = false;
  bool sound = true;  // the figures fit together

  // The FAT entry of cluster n, or nullopt when it lies outside the FAT or
  // the image.
  std::optional<uint32_t> Next(uint32_t n) const {
    const std::vector<uint8_t>& img = *image;
    if (fat_at >= img.size()) return std::nullopt;
    uint64_t there = std::min<uint64_t>(fat_bytes, img.size() - fat_at);
    return FatEntryIn(std::span<const uint8_t>(img.data() + fat_at, there), fat16, n);
  }
  uint64_t ClusterAt(uint32_t c) const { return data_at + uint64_t{c - 2} * cluster_bytes; }

  // The clusters of a chain from `first`: `need` of them for a file (0: a
  // directory, up to its end mark). False when the chain comes back to a
  // cluster of its own, leaves the disk or ends early.
  bool Chain(uint32_t first, uint64_t need, std::vector<uint32_t>* out) const {
    std::vector<bool> seen(uint64_t{clusters} + 2);
    auto revisit = [&seen](uint32_t c) {
      if (seen[c]) return true;
      seen[c] = true;
      return false;
    };
    return WalkFatChain(
        fat16, clusters, first, need, [this](uint32_t c) { return Next(c); }, revisit, out);
  }
};

// A file's bytes through its cluster chain, walked at its first read.
class ChainSource : public FileSource {
 public:
  ChainSource(std::shared_ptr<const Volume> vol, uint32_t first, uint32_t size)
      : vol_(std::move(vol)), first_(first), size_(size) {}

  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const override {
    *done = 0;
    if (!walked_) {
      walked_ = true;
      uint64_t need = (uint64_t{size_} + vol_->cluster_bytes - 1) / vol_->cluster_bytes;
      if (need) chain_ok_ = vol_->Chain(first_, need, &chain_);
    }
    const std::vector<uint8_t>& img = *vol_->image;
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (*done < count) {
      uint64_t at = pos + *done;
      uint64_t index = at / vol_->cluster_bytes;
      if (index >= chain_.size()) {
        damage_ = "its cluster chain from cluster " + std::to_string(first_) +
                  (chain_.empty() ? std::string(" is no chain")
                                  : " breaks after cluster " + std::to_string(chain_.back())) +
                  " (it loops, leaves the disk or ends before the file does)";
        return DOS_EREAD;
      }
      uint32_t in = static_cast<uint32_t>(at % vol_->cluster_bytes);
      uint32_t n = std::min(count - *done, vol_->cluster_bytes - in);
      uint64_t from = vol_->ClusterAt(chain_[index]) + in;
      if (from + n > img.size()) {  // past the end of a cut image
        damage_ =
            "cluster " + std::to_string(chain_[index]) + " lies past the end of the image (it is cut short)";
        return DOS_EREAD;
      }
      std::memcpy(out + *done, img.data() + from, n);
      *done += n;
    }
    return DOS_OK;
  }
  std::string Damage() const override { return damage_; }

 private:
  std::shared_ptr<const Volume> vol_;
  uint32_t first_;
  uint32_t size_;
  mutable std::string damage_;
  mutable bool walked_ = false;
  mutable bool chain_ok_ = true;
  mutable std::vector<uint32_t> chain_;
};

class Reader {
 public:
  explicit Reader(std::shared_ptr<const Volume> vol) : vol_(std::move(vol)) {}

  void ReadRoot(DiskInfo* info) {
    info->root = std::make_shared<DiskNode>();
    info->root->entry.attrib = DOS_ATTR_DIRECTORY;
    if (!vol_->sound) {
      info->root->unreadable = true;
      info->root->damage = "the boot sector's figures do not fit together";
      return;
    }
    uint64_t bytes = uint64_t{vol_->root_entries} * kDirEntryBytes;
    if (vol_->root_at + bytes > vol_->image->size()) {
      info->root->unreadable = true;
      info->root->damage = "the root directory lies past the end of the image (it is cut short)";
      return;
    }
    std::vector<uint32_t> path;
    ReadEntries(vol_->image->data() + vol_->root_at, vol_->root_entries, *info->root, path, 0, &info->label);
  }

 private:
  // Reads `count` entries at `p` into `dir`; returns false at the end mark.
  bool ReadEntries(const uint8_t* p, uint32_t count, DiskNode& dir, std::vector<uint32_t>& path, size_t depth,
                   std::optional<DriveEntry>* label) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = p + uint64_t{i} * kDirEntryBytes;
      if (e[0] == 0x00) return false;
      if (e[0] == 0xE5) continue;  // deleted
      uint8_t attrib = e[11];
      if (IsLongNameEntry(e)) continue;
      DriveEntry entry;
      entry.time = Get16(e + 22);
      entry.date = Get16(e + 24);
      if (attrib & DOS_ATTR_VOLUME) {
        if (label && !*label) {
          entry.name = LabelName(e);
          entry.attrib = DOS_ATTR_VOLUME;
          *label = entry;
        }
        continue;
      }
      std::optional<std::string> name = dosnames::EntryName(e);
      if (!name || *name == "." || *name == ".." || dir.children.count(*name)) continue;
      entry.name = *name;
      entry.attrib = attrib & 0x37;
      uint32_t first = Get16(e + 26);
      auto node = std::make_shared<DiskNode>();
      if (attrib & DOS_ATTR_DIRECTORY) {
        entry.size = 0;
        node->entry = entry;
        ReadDirectory(first, *node, path, depth + 1);
      } else {
        entry.size = Get32(e + 28);
        node->entry = entry;
        if (entry.size > 0) node->source = std::make_shared<ChainSource>(vol_, first, entry.size);
      }
      dir.children[entry.name] = std::move(node);
    }
    return true;
  }

  void ReadDirectory(uint32_t first, DiskNode& dir, std::vector<uint32_t>& path, size_t depth) {
    std::vector<uint32_t> chain;
    uint32_t per_cluster = vol_->cluster_bytes / kDirEntryBytes;
    if (depth > kMaxDepth || std::find(path.begin(), path.end(), first) != path.end() ||
        !vol_->Chain(first, 0, &chain) || chain.size() * per_cluster > budget_) {
      dir.unreadable = true;
      dir.damage = "the directory's cluster chain from cluster " + std::to_string(first) +
                   " loops, leaves the disk or ends early";
      return;
    }
    budget_ -= chain.size() * per_cluster;
    path.push_back(first);
    for (uint32_t c : chain) {
      uint64_t at = vol_->ClusterAt(c);
      if (at + vol_->cluster_bytes > vol_->image->size()) {
        dir.unreadable = true;
        dir.damage = "the directory's cluster " + std::to_string(c) +
                     " lies past the end of the image (it is cut short)";
        break;
      }
      if (!ReadEntries(vol_->image->data() + at, per_cluster, dir, path, depth, nullptr)) break;
    }
    path.pop_back();
  }

  std::shared_ptr<const Volume> vol_;
  // Directory entries the subdirectories may still hold: directories that
  // share clusters (a tree folded onto itself) cannot make the reading grow
  // past this, far more than any disk of its time held.
  uint64_t budget_ = uint64_t{1} << 18;
};

}  // namespace

bool LooksLikeFatImage(const std::vector<uint8_t>& bytes) {
  uint64_t start;
  Bpb bpb;
  std::string why;
  return Locate(bytes, &start, &bpb, &why);
}

std::shared_ptr<TreeDisk> ReadFatImage(ImageBytes bytes, std::string* error) {
  uint64_t start = 0;
  Bpb bpb;
  std::string why;
  if (!bytes || !Locate(*bytes, &start, &bpb, &why)) {
    if (error) *error = why.empty() ? "not a FAT disk image" : why;
    return nullptr;
  }
  auto vol = std::make_shared<Volume>();
  vol->image = bytes;
  vol->start = start;
  vol->sector = bpb.bytes_per_sector;
  vol->cluster_bytes = bpb.bytes_per_sector * bpb.sectors_per_cluster;
  FatLayout l = LayOutFat(bpb);
  vol->fat_at = start + l.fat_start * bpb.bytes_per_sector;
  vol->fat_bytes = uint64_t{bpb.fat_sectors} * bpb.bytes_per_sector;
  vol->root_at = start + l.root_start * bpb.bytes_per_sector;
  vol->root_entries = bpb.root_entries;
  vol->data_at = start + l.data_start * bpb.bytes_per_sector;
  uint64_t clusters = l.clusters;
  vol->fat16 = l.fat16;
  // Impossible figures: no root directory, no data, more clusters than
  // FAT16 numbers, or a FAT too small for the clusters it must describe.
  if (bpb.root_entries == 0 || clusters == 0 || l.TooManyClusters() || !l.FatHoldsClusters()) {
    vol->sound = false;
    clusters = std::min<uint64_t>(clusters, l.fat_entries >= 2 ? l.fat_entries - 2 : 0);
    clusters = std::min<uint64_t>(clusters, kFat32MinClusters - 1);
  }
  vol->clusters = static_cast<uint32_t>(clusters);

  DiskInfo info;
  info.free.bytes_per_sector = static_cast<uint16_t>(bpb.bytes_per_sector);
  info.free.sectors_per_cluster = static_cast<uint16_t>(bpb.sectors_per_cluster);
  info.free.total_clusters = static_cast<uint16_t>(vol->clusters);
  uint32_t avail = 0;
  if (vol->sound) {
    for (uint32_t c = 2; c < vol->clusters + 2; ++c) {
      std::optional<uint32_t> v = vol->Next(c);
      if (v && *v == 0) ++avail;
    }
  }
  info.free.avail_clusters = static_cast<uint16_t>(avail);
  Reader reader(vol);
  reader.ReadRoot(&info);
  return std::make_shared<TreeDisk>(std::move(info));
}

}  // namespace dos
