// FAT12 and FAT16 disk images read whole: where the volume lies (the boot
// sector's BPB, a DOS 1.x floppy's size and media byte, or a hard disk's
// partition table), the read-only volume there, and its directories read
// into a tree, a file's bytes through the volume when they are asked for.
#include <algorithm>
#include <cstring>

#include "platform/blockdev/disk_bytes.h"
#include "platform/blockdev/partition_table.h"
#include "platform/blockdev/sector_device.h"
#include "platform/dos/dos_disks.h"
#include "platform/fat/bpb.h"
#include "platform/fat/directory.h"
#include "platform/fat/names.h"
#include "platform/fat/volume.h"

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

// A file's bytes through its cluster chain on the volume, walked at its
// first read.
class ChainSource : public FileSource {
 public:
  ChainSource(std::shared_ptr<FatVolume> vol, uint32_t first, uint32_t size)
      : vol_(std::move(vol)), first_(first), size_(size) {}

  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const override {
    *done = 0;
    uint32_t cluster_bytes = vol_->ClusterBytes();
    if (!walked_) {
      walked_ = true;
      uint64_t need = (uint64_t{size_} + cluster_bytes - 1) / cluster_bytes;
      if (need) vol_->Chain(first_, need, &chain_);
    }
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (*done < count) {
      uint64_t at = pos + *done;
      uint64_t index = at / cluster_bytes;
      if (index >= chain_.size()) {
        damage_ = "its cluster chain from cluster " + std::to_string(first_) +
                  (chain_.empty() ? std::string(" is no chain")
                                  : " breaks after cluster " + std::to_string(chain_.back())) +
                  " (it loops, leaves the disk or ends before the file does)";
        return DOS_EREAD;
      }
      uint32_t in = static_cast<uint32_t>(at % cluster_bytes);
      uint32_t n = std::min(count - *done, cluster_bytes - in);
      if (vol_->ReadCluster(chain_[index], in, out + *done, n) != DOS_OK) {  // past the end of a cut image
        damage_ =
            "cluster " + std::to_string(chain_[index]) + " lies past the end of the image (it is cut short)";
        return DOS_EREAD;
      }
      *done += n;
    }
    return DOS_OK;
  }
  std::string Damage() const override { return damage_; }

 private:
  std::shared_ptr<FatVolume> vol_;
  uint32_t first_;
  uint32_t size_;
  mutable std::string damage_;
  mutable bool walked_ = false;
  mutable std::vector<uint32_t> chain_;
};

// The volume's directories read whole into a tree, a file's bytes left to
// its first read.
class Reader {
 public:
  explicit Reader(std::shared_ptr<FatVolume> vol) : vol_(std::move(vol)) {}

  void ReadRoot(DiskInfo* info) {
    info->root = std::make_shared<DiskNode>();
    info->root->entry.attrib = DOS_ATTR_DIRECTORY;
    if (!vol_->sound()) {
      info->root->unreadable = true;
      info->root->damage = "the boot sector's figures do not fit together";
      return;
    }
    std::vector<uint8_t> root;
    if (vol_->ReadRoot(&root) != DOS_OK) {
      info->root->unreadable = true;
      info->root->damage = "the root directory lies past the end of the image (it is cut short)";
      return;
    }
    std::vector<uint32_t> path;
    ReadEntries(root.data(), vol_->layout().root_entries, *info->root, path, 0);
    info->label = vol_->VolumeLabel();
  }

 private:
  // Reads `count` entries at `p` into `dir`; returns false at the end mark.
  bool ReadEntries(const uint8_t* p, uint32_t count, DiskNode& dir, std::vector<uint32_t>& path,
                   size_t depth) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = p + uint64_t{i} * kDirEntryBytes;
      if (e[0] == 0x00) return false;
      if (e[0] == 0xE5) continue;  // deleted
      uint8_t attrib = e[11];
      if (IsLongNameEntry(e) || (attrib & DOS_ATTR_VOLUME)) continue;
      std::optional<std::string> name = dosnames::EntryName(e);
      if (!name || *name == "." || *name == ".." || dir.children.count(*name)) continue;
      uint32_t first = Get16(e + 26);
      auto node = std::make_shared<DiskNode>();
      node->entry = FatVolume::EntryFields(e);
      if (attrib & DOS_ATTR_DIRECTORY) {
        ReadDirectory(first, *node, path, depth + 1);
      } else if (node->entry.size > 0) {
        node->source = std::make_shared<ChainSource>(vol_, first, node->entry.size);
      }
      dir.children[*name] = std::move(node);
    }
    return true;
  }

  void ReadDirectory(uint32_t first, DiskNode& dir, std::vector<uint32_t>& path, size_t depth) {
    std::vector<uint32_t> chain;
    uint32_t cluster_bytes = vol_->ClusterBytes();
    uint32_t per_cluster = cluster_bytes / kDirEntryBytes;
    if (depth > kMaxDepth || std::find(path.begin(), path.end(), first) != path.end() ||
        vol_->Chain(first, 0, &chain) != DOS_OK || chain.size() * per_cluster > budget_) {
      dir.unreadable = true;
      dir.damage = "the directory's cluster chain from cluster " + std::to_string(first) +
                   " loops, leaves the disk or ends early";
      return;
    }
    budget_ -= chain.size() * per_cluster;
    path.push_back(first);
    std::vector<uint8_t> bytes(cluster_bytes);
    for (uint32_t c : chain) {
      if (vol_->ReadCluster(c, 0, bytes.data(), cluster_bytes) != DOS_OK) {
        dir.unreadable = true;
        dir.damage = "the directory's cluster " + std::to_string(c) +
                     " lies past the end of the image (it is cut short)";
        break;
      }
      if (!ReadEntries(bytes.data(), per_cluster, dir, path, depth)) break;
    }
    path.pop_back();
  }

  std::shared_ptr<FatVolume> vol_;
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

std::shared_ptr<FatVolume> OpenFatImage(ImageBytes bytes, std::string* error) {
  uint64_t start = 0;
  Bpb bpb;
  std::string why;
  if (!bytes || !Locate(*bytes, &start, &bpb, &why)) {
    if (error) *error = why.empty() ? "not a FAT disk image" : why;
    return nullptr;
  }
  return OpenFatVolumeAsImage(std::make_shared<BytesSectorDevice>(bytes, start, bpb.bytes_per_sector), bpb);
}

std::shared_ptr<TreeDisk> ReadFatImage(ImageBytes bytes, std::string* error) {
  std::shared_ptr<FatVolume> vol = OpenFatImage(std::move(bytes), error);
  if (!vol) return nullptr;
  DiskInfo info;
  vol->FreeSpace(&info.free);
  Reader(vol).ReadRoot(&info);
  return std::make_shared<TreeDisk>(std::move(info));
}

}  // namespace dos
