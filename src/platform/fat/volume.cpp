// FAT12/FAT16 volumes read and written on a sector device (see volume.h).
#include "platform/fat/volume.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/blockdev/disk_bytes.h"
#include "platform/fat/bpb.h"
#include "platform/fat/directory.h"
#include "platform/fat/names.h"
#include "platform/fat/table.h"

namespace dos {

namespace {

// The largest sector a FAT volume has.
constexpr uint32_t kMaxSectorBytes = 4096;
// A subdirectory holds at most this many entries, as on DOS.
constexpr uint32_t kMaxDirEntries = 65536;

// The eleven name bytes of an entry for a normalized 8.3 name.
void NameBytes(const std::string& name, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::memcpy(out, base.data(), std::min<size_t>(base.size(), 8));
  std::memcpy(out + 8, ext.data(), std::min<size_t>(ext.size(), 3));
  if (out[0] == 0xE5) out[0] = 0x05;
}

// The checksum of a short name that its long-name entries carry.
uint8_t NameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

// The present moment in UTC as an entry packs it, until the DOS layer sets
// its own clock (which keeps the machine's time zone).
void UtcNow(uint16_t* date, uint16_t* time) { PackDosDateTime(std::time(nullptr), date, time); }

FatClock g_clock = &UtcNow;

void Now(uint16_t* date, uint16_t* time) { g_clock(date, time); }

// The dates of an entry being made: written, created and last read all at
// once, as DOS does (a listing that shows the creation date shows this one
// too, not 1980's zero).
void StampNewEntry(uint8_t* e, uint16_t date, uint16_t time) {
  e[13] = 0;  // the creation time's hundredths
  Put16(e + 14, time);
  Put16(e + 16, date);
  Put16(e + 18, date);
  Put16(e + 22, time);
  Put16(e + 24, date);
}

}  // namespace

void SetFatClock(FatClock clock) { g_clock = clock ? clock : &UtcNow; }

struct FatVolume::Node {
  uint64_t pos = 0;  // byte position of the entry on the device
  uint8_t name[11] = {};
  uint8_t attrib = 0;
  uint16_t date = 0, time = 0;
  uint32_t first = 0;
  uint32_t size = 0;
  bool chain_loaded = false;
  int chain_rc = DOS_OK;
  std::vector<uint32_t> chain;
  bool dirty = false;  // the entry is to be written
  bool gone = false;   // deleted or replaced while open
};

struct FatVolume::Dir {
  uint32_t first = 0;  // first cluster; 0 for the root
  std::vector<uint64_t> sectors;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> chain;  // a subdirectory's clusters
  uint32_t sector_bytes = kSectorBytes;
  uint32_t slots() const { return static_cast<uint32_t>(bytes.size() / kDirEntryBytes); }
  uint8_t* slot(uint32_t i) { return bytes.data() + uint64_t{i} * kDirEntryBytes; }
  const uint8_t* slot(uint32_t i) const { return bytes.data() + uint64_t{i} * kDirEntryBytes; }
  uint64_t pos(uint32_t i) const {
    uint32_t per_sector = sector_bytes / kDirEntryBytes;
    return sectors[i / per_sector] * sector_bytes + (i % per_sector) * kDirEntryBytes;
  }
};

struct FatVolume::Place {
  Dir dir;                // the directory that holds (or is to hold) the entry
  bool found = false;     // the last component exists
  uint32_t index = 0;     // its slot
  uint32_t lfn_from = 0;  // the first slot of its long-name entries (== index: none)
};

// An open file: its reads and writes go through the volume to the node
// that all handles of the file share.
class FatFile final : public DriveFile {
 public:
  FatFile(std::shared_ptr<FatVolume> vol, std::shared_ptr<FatVolume::Node> node)
      : vol_(std::move(vol)), node_(std::move(node)) {}
  ~FatFile() override {
    if (vol_) Close();
  }
  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override {
    return vol_->ReadFile(*node_, pos, buf, count, done);
  }
  int WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) override {
    if (done) *done = 0;
    if (!vol_->writable_) return DOS_EWRITEPROTECT;
    wrote_ = true;
    date_set_ = false;
    uint32_t put = 0;
    int rc = vol_->WriteFile(*node_, pos, buf, count, &put);
    if (done) *done = put;
    return rc;
  }
  int Truncate(uint64_t size) override {
    if (!vol_->writable_) return DOS_EWRITEPROTECT;
    wrote_ = true;
    date_set_ = false;
    return vol_->TruncateFile(*node_, size);
  }
  uint64_t Size() const override { return node_->size; }
  void GetDateTime(uint16_t* date, uint16_t* time) const override {
    *date = node_->date;
    *time = node_->time;
  }
  int SetDateTime(uint16_t date, uint16_t time) override {
    if (!vol_->writable_) return DOS_EWRITEPROTECT;
    node_->date = date;
    node_->time = time;
    node_->dirty = true;
    date_set_ = true;
    return DOS_OK;
  }
  int Close() override {
    if (!vol_) return DOS_OK;
    // DOS stamps a file written through a handle when the handle is closed,
    // unless the date was set after the last write.
    if (wrote_ && !date_set_) Now(&node_->date, &node_->time);
    if (wrote_) {
      node_->attrib |= DOS_ATTR_ARCHIVE;
      node_->dirty = true;
    }
    int rc = node_->dirty ? vol_->StoreNode(*node_) : DOS_OK;
    vol_.reset();
    return rc;
  }

 private:
  std::shared_ptr<FatVolume> vol_;
  std::shared_ptr<FatVolume::Node> node_;
  bool wrote_ = false;
  bool date_set_ = false;
};

// --- Opening ---------------------------------------------------------------------

namespace {

FatVolume::Layout LayoutOf(const Bpb& p, const FatLayout& f, uint64_t clusters) {
  FatVolume::Layout l;
  l.sector_bytes = p.bytes_per_sector;
  l.sectors_per_cluster = p.sectors_per_cluster;
  l.fat_start = static_cast<uint32_t>(f.fat_start);
  l.fat_sectors = p.fat_sectors;
  l.fats = p.fats;
  l.root_entries = p.root_entries;
  l.root_start = static_cast<uint32_t>(f.root_start);
  l.root_sectors = static_cast<uint32_t>(f.root_sectors);
  l.data_start = static_cast<uint32_t>(f.data_start);
  l.clusters = static_cast<uint32_t>(clusters);
  l.fat16 = f.fat16;
  return l;
}

}  // namespace

std::shared_ptr<FatVolume> OpenFatVolume(std::shared_ptr<SectorDevice> device, bool writable,
                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<FatVolume> {
    if (error) *error = why;
    return nullptr;
  };
  if (!device || device->SectorCount() == 0) return fail("an empty disk");
  std::vector<uint8_t> b(device->SectorBytes());
  if (device->Read(0, 1, b.data()) != DOS_OK) return fail("the boot sector cannot be read");
  Bpb p = ReadBpb(b.data());
  if (!BpbFiguresPossible(p)) return fail("not a FAT file system");
  if (p.fat_sectors == 0 && p.fat32_sectors != 0) return fail("FAT32");
  if (p.bytes_per_sector != device->SectorBytes())
    return fail("sector size " + std::to_string(p.bytes_per_sector) + " not supported");
  if (p.fat_sectors == 0 || p.total_sectors == 0) return fail("not a FAT file system");
  if (p.root_entries == 0) return fail("no root directory");
  if (p.total_sectors > device->SectorCount()) {
    return fail("the file system's " + std::to_string(p.total_sectors) + " sectors do not fit the disk's " +
                std::to_string(device->SectorCount()));
  }
  FatLayout f = LayOutFat(p);
  if (f.NoDataArea(p.total_sectors) || f.clusters == 0)
    return fail("no room for data after the FAT and the root directory");
  if (f.TooManyClusters()) return fail("FAT32");
  if (!f.FatHoldsClusters())
    return fail("a FAT too small for its " + std::to_string(f.clusters) + " clusters");
  std::shared_ptr<FatVolume> vol(new FatVolume(std::move(device), writable, LayoutOf(p, f, f.clusters)));
  if (vol->LoadFat() != DOS_OK) return fail("the FAT cannot be read");
  return vol;
}

std::shared_ptr<FatVolume> OpenFatVolumeAsImage(std::shared_ptr<SectorDevice> device, const Bpb& p) {
  FatLayout f = LayOutFat(p);
  uint64_t clusters = f.clusters;
  bool sound = p.root_entries != 0 && clusters != 0 && !f.TooManyClusters() && f.FatHoldsClusters();
  if (!sound) {
    // As many clusters as the FAT numbers, for the free space it shows.
    clusters = std::min<uint64_t>(clusters, f.fat_entries >= 2 ? f.fat_entries - 2 : 0);
    clusters = std::min<uint64_t>(clusters, kFat32MinClusters - 1);
  }
  std::shared_ptr<FatVolume> vol(new FatVolume(std::move(device), false, LayoutOf(p, f, clusters)));
  vol->sound_ = sound;
  vol->LoadFat();
  return vol;
}

FatVolume::FatVolume(std::shared_ptr<SectorDevice> device, bool writable, const Layout& layout)
    : device_(std::move(device)), writable_(writable), layout_(layout), sector_(layout.sector_bytes) {}

int FatVolume::LoadFat() {
  uint64_t bytes =
      layout_.fat16 ? (uint64_t{layout_.clusters} + 2) * 2 : (uint64_t{layout_.clusters} + 2) * 3 / 2 + 1;
  uint32_t sectors =
      static_cast<uint32_t>(std::min<uint64_t>((bytes + sector_ - 1) / sector_, layout_.fat_sectors));
  fat_.assign(uint64_t{sectors} * sector_, 0);
  seen_.assign(uint64_t{layout_.clusters} + 2, 0);
  free_ = 0;
  lowest_free_ = layout_.clusters + 2;
  // A read-only image cut short inside its FAT has the entries it holds.
  uint64_t there =
      device_->SectorCount() > layout_.fat_start ? device_->SectorCount() - layout_.fat_start : 0;
  uint32_t read = writable_ ? sectors : static_cast<uint32_t>(std::min<uint64_t>(sectors, there));
  int rc = read ? device_->Read(layout_.fat_start, read, fat_.data()) : DOS_OK;
  if (rc != DOS_OK) return rc;
  uint64_t fat_at = uint64_t{layout_.fat_start} * sector_;
  fat_held_ = std::min<uint64_t>(uint64_t{read} * sector_,
                                 device_->ByteCount() > fat_at ? device_->ByteCount() - fat_at : 0);
  dirty_mark_.assign(sectors, false);
  if (!sound_) return DOS_OK;
  for (uint32_t c = layout_.clusters + 1; c >= 2; --c) {
    if (Entry(c) == 0) {
      ++free_;
      lowest_free_ = c;
    }
  }
  return DOS_OK;
}

// --- The FAT ---------------------------------------------------------------------

uint32_t FatVolume::Next(uint32_t c) const { return GetFatEntry(fat_.data(), layout_.fat16, c); }

std::optional<uint32_t> FatVolume::Entry(uint32_t c) const {
  return FatEntryIn(std::span<const uint8_t>(fat_.data(), fat_held_), layout_.fat16, c);
}

void FatVolume::SetNext(uint32_t c, uint32_t value) {
  uint32_t old = Next(c);
  if (old == 0 && value != 0) --free_;
  if (old != 0 && value == 0) {
    ++free_;
    lowest_free_ = std::min(lowest_free_, c);
  }
  SetFatEntry(fat_.data(), layout_.fat16, c, value);
  uint64_t off = FatEntryOffset(layout_.fat16, c);
  // An entry of FAT12 may lie across two sectors.
  for (uint64_t s : {off / sector_, (off + 1) / sector_}) {
    if (s < dirty_mark_.size() && !dirty_mark_[s]) {
      dirty_mark_[s] = true;
      dirty_.push_back(static_cast<uint32_t>(s));
    }
  }
}

// Writes the changed sectors of the FAT into every copy of it, in runs.
int FatVolume::FlushFat() {
  if (dirty_.empty()) return DOS_OK;
  std::sort(dirty_.begin(), dirty_.end());
  int result = DOS_OK;
  for (size_t i = 0; i < dirty_.size();) {
    size_t j = i + 1;
    while (j < dirty_.size() && dirty_[j] == dirty_[j - 1] + 1) ++j;
    uint32_t first = dirty_[i];
    uint32_t count = static_cast<uint32_t>(j - i);
    for (uint32_t copy = 0; copy < layout_.fats; ++copy) {
      int rc = device_->Write(uint64_t{layout_.fat_start} + uint64_t{copy} * layout_.fat_sectors + first,
                              count, fat_.data() + uint64_t{first} * sector_);
      if (rc != DOS_OK) result = rc;
    }
    i = j;
  }
  for (uint32_t s : dirty_) dirty_mark_[s] = false;
  dirty_.clear();
  return result;
}

int FatVolume::Walk(uint32_t first, uint64_t need, std::vector<uint32_t>* out) {
  out->clear();
  if (need > layout_.clusters) return DOS_EREAD;
  if (++generation_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    generation_ = 1;
  }
  auto next = [this](uint32_t c) { return Entry(c); };
  auto revisit = [this](uint32_t c) {
    if (seen_[c] == generation_) return true;
    seen_[c] = generation_;
    return false;
  };
  return WalkFatChain(layout_.fat16, layout_.clusters, first, need, next, revisit, out) ? DOS_OK : DOS_EREAD;
}

uint32_t FatVolume::Allocate(std::vector<uint32_t>* chain, uint32_t count) {
  count = std::min(count, free_);
  if (count == 0) return 0;
  uint32_t end = layout_.clusters + 2;
  std::vector<uint32_t> got;
  got.reserve(count);
  if (!chain->empty()) {
    // Next fit: on from the file's last cluster, around to the start.
    uint32_t c = chain->back();
    for (uint32_t step = 0; step < layout_.clusters && got.size() < count; ++step) {
      c = c + 1 >= end ? 2 : c + 1;
      if (Next(c) == 0) got.push_back(c);
    }
  } else {
    // First fit: the first run of free clusters that holds them all.
    uint32_t run_start = 0, run = 0;
    for (uint32_t c = lowest_free_; c < end; ++c) {
      if (Next(c) != 0) {
        run = 0;
        continue;
      }
      if (run++ == 0) run_start = c;
      if (run == count) break;
    }
    if (run == count) {
      for (uint32_t i = 0; i < count; ++i) got.push_back(run_start + i);
    } else {
      for (uint32_t c = lowest_free_; c < end && got.size() < count; ++c)
        if (Next(c) == 0) got.push_back(c);
    }
  }
  for (size_t i = 0; i < got.size(); ++i) SetNext(got[i], i + 1 < got.size() ? got[i + 1] : EndMark());
  if (!chain->empty() && !got.empty()) SetNext(chain->back(), got.front());
  while (lowest_free_ < end && Next(lowest_free_) != 0) ++lowest_free_;
  chain->insert(chain->end(), got.begin(), got.end());
  return static_cast<uint32_t>(got.size());
}

void FatVolume::FreeClusters(const std::vector<uint32_t>& clusters, size_t from) {
  for (size_t i = from; i < clusters.size(); ++i)
    if (Next(clusters[i]) != 0) SetNext(clusters[i], 0);
}

// Frees the chain from `first` up to its end mark, or as far as it is sound.
int FatVolume::FreeChain(uint32_t first) {
  if (!InRange(first)) return DOS_OK;
  std::vector<uint32_t> chain;
  Walk(first, 0, &chain);
  // A damaged chain is freed as far as it goes before the damage.
  FreeClusters(chain, 0);
  return FlushFat();
}

// --- File data --------------------------------------------------------------------

int FatVolume::ChainIo(const std::vector<uint32_t>& chain, uint64_t pos, uint8_t* buf, uint32_t n,
                       bool write) {
  const uint32_t spc = layout_.sectors_per_cluster;
  int fault = write ? DOS_EWRITE : DOS_EREAD;
  auto device_sector = [&](uint64_t file_sector, uint64_t* out) {
    uint64_t index = file_sector / spc;
    if (index >= chain.size()) return false;
    *out = SectorOf(chain[index]) + file_sector % spc;
    return true;
  };
  while (n > 0) {
    uint64_t fsec = pos / sector_;
    uint32_t in = static_cast<uint32_t>(pos % sector_);
    uint64_t dev = 0;
    if (!device_sector(fsec, &dev)) return fault;
    if (in != 0 || n < sector_) {
      uint32_t k = std::min(n, sector_ - in);
      uint8_t tmp[kMaxSectorBytes];
      if (device_->Read(dev, 1, tmp) != DOS_OK) return DOS_EREAD;
      if (write) {
        std::memcpy(tmp + in, buf, k);
        if (device_->Write(dev, 1, tmp) != DOS_OK) return DOS_EWRITE;
      } else {
        std::memcpy(buf, tmp + in, k);
      }
      buf += k;
      pos += k;
      n -= k;
      continue;
    }
    // Whole sectors, as many at once as lie one after the other.
    uint32_t count = 1;
    uint64_t next = 0;
    while (uint64_t{count + 1} * sector_ <= n && count < 4096 && device_sector(fsec + count, &next) &&
           next == dev + count)
      ++count;
    int rc = write ? device_->Write(dev, count, buf) : device_->Read(dev, count, buf);
    if (rc != DOS_OK) return fault;
    buf += uint64_t{count} * sector_;
    pos += uint64_t{count} * sector_;
    n -= count * sector_;
  }
  return DOS_OK;
}

int FatVolume::ReadCluster(uint32_t cluster, uint32_t offset, void* buf, uint32_t n) {
  if (SectorOf(cluster) * sector_ + offset + n > device_->ByteCount()) return DOS_EREAD;
  return ChainIo({cluster}, offset, static_cast<uint8_t*>(buf), n, false);
}

int FatVolume::ZeroCluster(uint32_t cluster) {
  std::vector<uint8_t> zeros(ClusterBytes(), 0);
  return device_->Write(SectorOf(cluster), layout_.sectors_per_cluster, zeros.data());
}

// --- Directories ------------------------------------------------------------------

int FatVolume::LoadDir(uint32_t first, Dir* out) {
  if (!sound_) return DOS_EREAD;
  out->first = first;
  out->sector_bytes = sector_;
  out->sectors.clear();
  out->chain.clear();
  if (first == 0) {
    for (uint32_t i = 0; i < layout_.root_sectors; ++i) out->sectors.push_back(layout_.root_start + i);
  } else {
    int rc = Walk(first, 0, &out->chain);
    if (rc != DOS_OK) return DOS_EREAD;
    if (uint64_t{out->chain.size()} * ClusterBytes() / kDirEntryBytes > kMaxDirEntries) return DOS_EREAD;
    for (uint32_t c : out->chain)
      for (uint32_t s = 0; s < layout_.sectors_per_cluster; ++s) out->sectors.push_back(SectorOf(c) + s);
  }
  out->bytes.assign(out->sectors.size() * sector_, 0);
  // Reads the sectors in runs.
  for (size_t i = 0; i < out->sectors.size();) {
    size_t j = i + 1;
    while (j < out->sectors.size() && out->sectors[j] == out->sectors[j - 1] + 1) ++j;
    if (device_->Read(out->sectors[i], static_cast<uint32_t>(j - i), out->bytes.data() + i * sector_) !=
        DOS_OK)
      return DOS_EREAD;
    i = j;
  }
  // The root directory may end inside its last sector.
  if (first == 0) out->bytes.resize(uint64_t{layout_.root_entries} * kDirEntryBytes);
  return DOS_OK;
}

int FatVolume::ReadRoot(std::vector<uint8_t>* entries) {
  if (uint64_t{layout_.root_start} * sector_ + uint64_t{layout_.root_entries} * kDirEntryBytes >
      device_->ByteCount())
    return DOS_EREAD;
  Dir root;
  int rc = LoadDir(0, &root);
  if (rc == DOS_OK) *entries = std::move(root.bytes);
  return rc;
}

int FatVolume::WriteSlots(const Dir& dir, uint32_t from, uint32_t to) {
  uint32_t first = from / (sector_ / kDirEntryBytes), last = to / (sector_ / kDirEntryBytes);
  std::vector<uint8_t> sector(sector_);
  for (uint32_t s = first; s <= last; ++s) {
    size_t at = uint64_t{s} * sector_;
    size_t n = std::min<size_t>(sector_, dir.bytes.size() - at);
    if (n < sector_) {
      // The last sector of a root directory that ends inside it.
      if (device_->Read(dir.sectors[s], 1, sector.data()) != DOS_OK) return DOS_EWRITE;
    }
    std::memcpy(sector.data(), dir.bytes.data() + at, n);
    if (device_->Write(dir.sectors[s], 1, sector.data()) != DOS_OK) return DOS_EWRITE;
  }
  return DOS_OK;
}

int FatVolume::Resolve(const DosComponents& path, Place* out) {
  int rc = LoadDir(0, &out->dir);
  if (rc != DOS_OK) return rc;
  out->found = false;
  for (size_t k = 0; k < path.size(); ++k) {
    const Dir& d = out->dir;
    bool found = false;
    uint32_t index = 0, lfn_from = 0;
    for (uint32_t i = 0, lfn_run = 0; i < d.slots(); ++i) {
      const uint8_t* e = d.slot(i);
      if (e[0] == 0x00) break;
      if (e[0] == 0xE5) {
        lfn_run = i + 1;
        continue;
      }
      if (IsLongNameEntry(e)) continue;
      uint32_t run_from = lfn_run;
      lfn_run = i + 1;
      if (e[11] & DOS_ATTR_VOLUME) continue;
      std::optional<std::string> name = dosnames::EntryName(e);
      if (!name || *name != path[k]) continue;
      found = true;
      index = i;
      // Its long-name entries are those right before it that carry its checksum.
      uint8_t sum = NameChecksum(e);
      lfn_from = i;
      while (lfn_from > run_from && d.slot(lfn_from - 1)[13] == sum) --lfn_from;
      break;
    }
    if (k + 1 == path.size()) {
      out->found = found;
      out->index = index;
      out->lfn_from = lfn_from;
      return DOS_OK;
    }
    if (!found || !(d.slot(index)[11] & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
    uint32_t first = Get16(d.slot(index) + 26);
    if (first == 0) return DOS_EREAD;  // a subdirectory has clusters
    Dir next;
    rc = LoadDir(first, &next);
    if (rc != DOS_OK) return rc;
    out->dir = std::move(next);
  }
  return DOS_OK;
}

DriveEntry FatVolume::EntryFields(const uint8_t* e) {
  DriveEntry entry;
  entry.name = dosnames::EntryName(e).value_or("");
  entry.attrib = e[11] & 0x37;
  entry.time = Get16(e + 22);
  entry.date = Get16(e + 24);
  entry.size = (e[11] & DOS_ATTR_DIRECTORY) ? 0 : Get32(e + 28);
  return entry;
}

DriveEntry FatVolume::EntryOf(const uint8_t* e, uint64_t pos) const {
  DriveEntry entry = EntryFields(e);
  if (std::shared_ptr<Node> n = OpenNode(pos)) {
    entry.attrib = n->attrib & 0x37;
    entry.date = n->date;
    entry.time = n->time;
    entry.size = n->size;
  }
  return entry;
}

// A slot for a new entry: a deleted one, or the first past the end mark
// (the slot after it then becomes the end mark), or the first of a new
// cluster for a subdirectory. A full root directory, or a subdirectory
// that cannot grow, is DOS's "access denied" (5): DOS's create and make
// directory functions answer a full directory so.
int FatVolume::FreeSlot(Dir* dir, uint32_t* index) {
  for (uint32_t i = 0; i < dir->slots(); ++i) {
    uint8_t* e = dir->slot(i);
    if (e[0] == 0xE5) {
      *index = i;
      return DOS_OK;
    }
    if (e[0] == 0x00) {
      *index = i;
      if (i + 1 < dir->slots() && dir->slot(i + 1)[0] != 0x00)
        std::memset(dir->slot(i + 1), 0, kDirEntryBytes);
      return DOS_OK;
    }
  }
  if (dir->first == 0) return DOS_EACCES;
  if (uint64_t{dir->slots()} + ClusterBytes() / kDirEntryBytes > kMaxDirEntries) return DOS_EACCES;
  std::vector<uint32_t> chain = dir->chain;
  if (chain.empty() || Allocate(&chain, 1) != 1) return DOS_EACCES;
  uint32_t added = chain.back();
  int rc = ZeroCluster(added);
  if (rc == DOS_OK) rc = FlushFat();
  if (rc != DOS_OK) return rc;
  *index = dir->slots();
  dir->chain = chain;
  for (uint32_t s = 0; s < layout_.sectors_per_cluster; ++s) dir->sectors.push_back(SectorOf(added) + s);
  dir->bytes.resize(dir->bytes.size() + ClusterBytes(), 0);
  return DOS_OK;
}

int FatVolume::AddEntry(Dir* dir, const uint8_t entry[32], uint64_t* pos) {
  uint32_t index = 0;
  int rc = FreeSlot(dir, &index);
  if (rc != DOS_OK) return rc;
  std::memcpy(dir->slot(index), entry, kDirEntryBytes);
  if (pos) *pos = dir->pos(index);
  return WriteSlots(*dir, index, std::min(index + 1, dir->slots() - 1));
}

int FatVolume::RemoveEntry(Dir* dir, uint32_t index, uint32_t lfn_from) {
  for (uint32_t i = lfn_from; i <= index; ++i) dir->slot(i)[0] = 0xE5;
  return WriteSlots(*dir, lfn_from, index);
}

// --- Open files -------------------------------------------------------------------

std::shared_ptr<FatVolume::Node> FatVolume::OpenNode(uint64_t pos) const {
  auto it = open_.find(pos);
  return it == open_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<FatVolume::Node> FatVolume::NodeAt(uint64_t pos, const uint8_t* e) {
  if (std::shared_ptr<Node> n = OpenNode(pos)) return n;
  for (auto it = open_.begin(); it != open_.end();)
    it = it->second.expired() ? open_.erase(it) : std::next(it);
  auto n = std::make_shared<Node>();
  n->pos = pos;
  std::memcpy(n->name, e, 11);
  n->attrib = e[11];
  n->time = Get16(e + 22);
  n->date = Get16(e + 24);
  n->first = Get16(e + 26);
  n->size = Get32(e + 28);
  open_[pos] = n;
  return n;
}

int FatVolume::LoadChain(Node& n) {
  if (n.chain_loaded) return n.chain_rc;
  n.chain_loaded = true;
  uint64_t need = (uint64_t{n.size} + ClusterBytes() - 1) / ClusterBytes();
  n.chain.clear();
  if (need == 0) return n.chain_rc = DOS_OK;
  // A chain longer than the file's size keeps its tail: the file's writes
  // use it, and a truncation or a deletion frees it, instead of cutting it
  // off as lost clusters. A tail that does not reach its end mark soundly
  // is left as it is.
  if (Walk(n.first, 0, &n.chain) == DOS_OK && n.chain.size() >= need) return n.chain_rc = DOS_OK;
  n.chain_rc = Walk(n.first, need, &n.chain);
  if (n.chain_rc != DOS_OK) n.chain.clear();
  return n.chain_rc;
}

int FatVolume::ReadFile(Node& n, uint64_t pos, void* buf, uint32_t count, uint32_t* done) {
  *done = 0;
  if (pos >= n.size || count == 0) return DOS_OK;
  int rc = LoadChain(n);
  if (rc != DOS_OK) return rc;
  uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(count, n.size - pos));
  rc = ChainIo(n.chain, pos, static_cast<uint8_t*>(buf), k, false);
  if (rc == DOS_OK) *done = k;
  return rc;
}

// Writes as much as the free clusters hold; a short count tells a full disk.
int FatVolume::WriteFile(Node& n, uint64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  *done = 0;
  if (n.gone) return DOS_EACCES;
  int rc = LoadChain(n);
  if (rc != DOS_OK) return rc;
  constexpr uint64_t kMaxSize = 0xFFFFFFFF;
  if (pos >= kMaxSize) return DOS_OK;
  count = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxSize - pos));
  uint64_t end = pos + count;
  uint64_t need = (end + ClusterBytes() - 1) / ClusterBytes();
  if (need > n.chain.size()) Allocate(&n.chain, static_cast<uint32_t>(need - n.chain.size()));
  if (!n.chain.empty()) n.first = n.chain.front();
  uint64_t room = uint64_t{n.chain.size()} * ClusterBytes();
  if (room < end) count = room > pos ? static_cast<uint32_t>(room - pos) : 0;
  // A gap between the old end and the write reads as zeros.
  if (pos > n.size) {
    uint64_t gap_end = std::min(pos, room);
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(gap_end - n.size, 1 << 20)), 0);
    for (uint64_t at = n.size; rc == DOS_OK && at < gap_end;) {
      uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(zeros.size(), gap_end - at));
      rc = ChainIo(n.chain, at, zeros.data(), k, true);
      at += k;
    }
    if (rc == DOS_OK) n.size = static_cast<uint32_t>(gap_end);
  }
  if (rc == DOS_OK && count > 0) {
    rc = ChainIo(n.chain, pos, const_cast<uint8_t*>(static_cast<const uint8_t*>(buf)), count, true);
    if (rc == DOS_OK) {
      *done = count;
      n.size = static_cast<uint32_t>(std::max<uint64_t>(n.size, pos + count));
    }
  }
  n.dirty = true;
  int frc = FlushFat();
  return rc != DOS_OK ? rc : frc;
}

int FatVolume::TruncateFile(Node& n, uint64_t size) {
  if (n.gone) return DOS_EACCES;
  int rc = LoadChain(n);
  if (rc != DOS_OK) return rc;
  if (size > 0xFFFFFFFF) return DOS_EDISKFULL;
  if (size > n.size) {
    uint64_t need = (size + ClusterBytes() - 1) / ClusterBytes();
    if (need > n.chain.size() && need - n.chain.size() > free_) return DOS_EDISKFULL;
    uint32_t put = 0;
    // Writing the zeros of the gap grows the file to `size`.
    return WriteFile(n, size, nullptr, 0, &put);
  }
  uint64_t keep = (size + ClusterBytes() - 1) / ClusterBytes();
  if (keep < n.chain.size()) {
    FreeClusters(n.chain, keep);
    n.chain.resize(keep);
    if (keep) SetNext(n.chain.back(), EndMark());
  }
  if (keep == 0) n.first = 0;
  n.size = static_cast<uint32_t>(size);
  n.dirty = true;
  return FlushFat();
}

// Writes the file's entry where it was, unless it has gone from there.
int FatVolume::StoreNode(Node& n) {
  n.dirty = false;
  if (n.gone) return DOS_OK;
  uint8_t sector[kMaxSectorBytes];
  uint64_t at = n.pos / sector_;
  uint32_t off = static_cast<uint32_t>(n.pos % sector_);
  if (device_->Read(at, 1, sector) != DOS_OK) return DOS_EWRITE;
  uint8_t* e = sector + off;
  if (std::memcmp(e, n.name, 11) != 0) return DOS_OK;
  e[11] = n.attrib;
  Put16(e + 22, n.time);
  Put16(e + 24, n.date);
  Put16(e + 26, n.size ? n.first : 0);
  Put32(e + 28, n.size);
  return device_->Write(at, 1, sector);
}

// --- The back-end -----------------------------------------------------------------

int FatVolume::Lookup(const DosComponents& path, DriveEntry* out) {
  if (path.empty()) {
    Dir root;
    int rc = LoadDir(0, &root);
    if (rc != DOS_OK) return rc;
    *out = DriveEntry{};
    out->attrib = DOS_ATTR_DIRECTORY;
    return DOS_OK;
  }
  Place p;
  int rc = Resolve(path, &p);
  if (rc != DOS_OK) return rc;
  if (!p.found) return DOS_ENOENT;
  *out = EntryOf(p.dir.slot(p.index), p.dir.pos(p.index));
  return DOS_OK;
}

int FatVolume::List(const DosComponents& dir, std::vector<DriveEntry>* out) {
  out->clear();
  Dir d;
  int rc = DOS_OK;
  if (dir.empty()) {
    rc = LoadDir(0, &d);
  } else {
    Place p;
    rc = Resolve(dir, &p);
    if (rc != DOS_OK) return rc;
    if (!p.found) return DOS_ENOPATH;
    const uint8_t* e = p.dir.slot(p.index);
    if (!(e[11] & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
    if (Get16(e + 26) == 0) return DOS_EREAD;
    rc = LoadDir(Get16(e + 26), &d);
  }
  if (rc != DOS_OK) return rc;
  std::map<std::string, DriveEntry> byname;
  for (uint32_t i = 0; i < d.slots(); ++i) {
    const uint8_t* e = d.slot(i);
    if (e[0] == 0x00) break;
    if (e[0] == 0xE5 || IsLongNameEntry(e) || (e[11] & DOS_ATTR_VOLUME)) continue;
    if (!dosnames::EntryName(e)) continue;
    DriveEntry entry = EntryOf(e, d.pos(i));
    byname.emplace(entry.name, entry);
  }
  for (auto& [name, entry] : byname) out->push_back(std::move(entry));
  return DOS_OK;
}

int FatVolume::Open(const DosComponents& path, int, std::unique_ptr<DriveFile>* out) {
  Place p;
  int rc = Resolve(path, &p);
  if (rc != DOS_OK) return rc;
  if (!p.found) return DOS_ENOENT;
  const uint8_t* e = p.dir.slot(p.index);
  if (e[11] & DOS_ATTR_DIRECTORY) return DOS_EACCES;
  *out = std::make_unique<FatFile>(shared_from_this(), NodeAt(p.dir.pos(p.index), e));
  return DOS_OK;
}

int FatVolume::Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (path.empty()) return DOS_EACCES;
  Place p;
  int rc = Resolve(path, &p);
  if (rc != DOS_OK) return rc;
  uint16_t date, time;
  Now(&date, &time);
  uint8_t attrib = static_cast<uint8_t>((attr & 0x27) | DOS_ATTR_ARCHIVE);
  if (p.found) {
    // The file is cut to nothing: its entry first, then its clusters.
    uint8_t* e = p.dir.slot(p.index);
    if (e[11] & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return DOS_EACCES;
    uint32_t first = Get16(e + 26);
    uint64_t pos = p.dir.pos(p.index);
    // A handle still open on it may have written clusters its entry does
    // not show yet.
    if (std::shared_ptr<Node> open = OpenNode(pos); open && !open->chain.empty()) first = open->chain.front();
    e[11] = attrib;
    Put16(e + 22, time);
    Put16(e + 24, date);
    Put16(e + 26, 0);
    Put32(e + 28, 0);
    rc = WriteSlots(p.dir, p.index, p.index);
    if (rc != DOS_OK) return rc;
    std::shared_ptr<Node> n = NodeAt(pos, e);
    n->attrib = attrib;
    n->date = date;
    n->time = time;
    n->first = 0;
    n->size = 0;
    n->chain.clear();
    n->chain_loaded = true;
    n->chain_rc = DOS_OK;
    FreeChain(first);
    *out = std::make_unique<FatFile>(shared_from_this(), n);
    return DOS_OK;
  }
  uint8_t e[32] = {};
  NameBytes(path.back(), e);
  e[11] = attrib;
  StampNewEntry(e, date, time);
  uint64_t pos = 0;
  rc = AddEntry(&p.dir, e, &pos);
  if (rc != DOS_OK) return rc;
  *out = std::make_unique<FatFile>(shared_from_this(), NodeAt(pos, e));
  return DOS_OK;
}

// The place of an existing entry that is to change: DOS_EWRITEPROTECT on a
// volume not written, DOS_EACCES for the root, DOS_ENOENT when it is not
// there.
int FatVolume::ResolveToChange(const DosComponents& path, Place* p) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (path.empty()) return DOS_EACCES;
  int rc = Resolve(path, p);
  if (rc != DOS_OK) return rc;
  return p->found ? DOS_OK : DOS_ENOENT;
}

int FatVolume::Delete(const DosComponents& path) {
  Place p;
  int rc = ResolveToChange(path, &p);
  if (rc != DOS_OK) return rc;
  const uint8_t* e = p.dir.slot(p.index);
  if (e[11] & DOS_ATTR_DIRECTORY) return DOS_EACCES;
  uint32_t first = Get16(e + 26);
  uint64_t pos = p.dir.pos(p.index);
  if (std::shared_ptr<Node> n = OpenNode(pos)) {
    n->gone = true;
    if (!n->chain.empty()) first = n->chain.front();
    // Its handles keep the node; the slot is free for a file of its own.
    open_.erase(pos);
  }
  rc = RemoveEntry(&p.dir, p.index, p.lfn_from);
  if (rc != DOS_OK) return rc;
  return FreeChain(first);
}

int FatVolume::MakeDir(const DosComponents& path) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (path.empty()) return DOS_EACCES;
  Place p;
  int rc = Resolve(path, &p);
  if (rc != DOS_OK) return rc;
  if (p.found) return DOS_EACCES;
  // DOS answers a disk without a free cluster for the new directory with
  // "access denied" too.
  std::vector<uint32_t> chain;
  if (Allocate(&chain, 1) != 1) return DOS_EACCES;
  uint32_t cluster = chain.front();
  uint16_t date, time;
  Now(&date, &time);
  std::vector<uint8_t> first(ClusterBytes(), 0);
  auto dot = [&](uint8_t* e, const char* name, uint32_t target) {
    std::memset(e, ' ', 11);
    std::memcpy(e, name, std::strlen(name));
    e[11] = DOS_ATTR_DIRECTORY;
    StampNewEntry(e, date, time);
    Put16(e + 26, target);
  };
  dot(first.data(), ".", cluster);
  dot(first.data() + kDirEntryBytes, "..", p.dir.first);
  rc = device_->Write(SectorOf(cluster), layout_.sectors_per_cluster, first.data());
  if (rc == DOS_OK) rc = FlushFat();
  uint8_t e[32] = {};
  NameBytes(path.back(), e);
  e[11] = DOS_ATTR_DIRECTORY;
  StampNewEntry(e, date, time);
  Put16(e + 26, cluster);
  if (rc == DOS_OK) rc = AddEntry(&p.dir, e, nullptr);
  if (rc != DOS_OK) {
    FreeClusters(chain, 0);
    FlushFat();
  }
  return rc;
}

int FatVolume::RemoveDir(const DosComponents& path) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (path.empty()) return DOS_EACCES;
  Place p;
  int rc = Resolve(path, &p);
  if (rc != DOS_OK) return rc;
  if (!p.found) return DOS_ENOPATH;
  const uint8_t* e = p.dir.slot(p.index);
  if (!(e[11] & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
  uint32_t first = Get16(e + 26);
  Dir d;
  if (first == 0 || LoadDir(first, &d) != DOS_OK) return DOS_EREAD;
  for (uint32_t i = 0; i < d.slots(); ++i) {
    const uint8_t* c = d.slot(i);
    if (c[0] == 0x00) break;
    if (c[0] == 0xE5 || IsLongNameEntry(c)) continue;
    if (c[0] == '.' && (c[1] == ' ' || (c[1] == '.' && c[2] == ' '))) continue;
    return DOS_EACCES;  // not empty
  }
  rc = RemoveEntry(&p.dir, p.index, p.lfn_from);
  if (rc != DOS_OK) return rc;
  FreeClusters(d.chain, 0);
  return FlushFat();
}

int FatVolume::Rename(const DosComponents& from, const DosComponents& to) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (from.empty() || to.empty()) return DOS_EACCES;
  // A directory cannot go inside itself.
  if (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin())) return DOS_EACCES;
  Place src;
  int rc = Resolve(from, &src);
  if (rc != DOS_OK) return rc;
  if (!src.found) return DOS_ENOENT;
  Place dst;
  rc = Resolve(to, &dst);
  if (rc != DOS_OK) return rc;
  if (dst.found) return DOS_EACCES;
  uint8_t e[32];
  std::memcpy(e, src.dir.slot(src.index), 32);
  uint64_t old_pos = src.dir.pos(src.index);
  NameBytes(to.back(), e);
  std::shared_ptr<Node> n = OpenNode(old_pos);
  if (src.dir.first == dst.dir.first) {
    // In the same directory: the name is rewritten in place, its long name
    // entries (which would no longer match it) removed with it.
    for (uint32_t i = src.lfn_from; i < src.index; ++i) src.dir.slot(i)[0] = 0xE5;
    std::memcpy(src.dir.slot(src.index), e, 11);
    rc = WriteSlots(src.dir, src.lfn_from, src.index);
    if (rc == DOS_OK && n) std::memcpy(n->name, e, 11);
    return rc;
  }
  uint64_t new_pos = 0;
  rc = AddEntry(&dst.dir, e, &new_pos);
  if (rc != DOS_OK) return rc;
  // The source's directory may share sectors with the target's only when it
  // is the same directory, handled above; it is read again all the same, as
  // the target's growth may have changed the FAT.
  Place again;
  rc = Resolve(from, &again);
  if (rc != DOS_OK || !again.found) return rc != DOS_OK ? rc : DOS_ENOENT;
  rc = RemoveEntry(&again.dir, again.index, again.lfn_from);
  if (rc != DOS_OK) return rc;
  if (n) {
    open_.erase(old_pos);
    n->pos = new_pos;
    std::memcpy(n->name, e, 11);
    open_[new_pos] = n;
  }
  if (e[11] & DOS_ATTR_DIRECTORY) {
    // A moved directory's ".." names its new parent.
    Dir moved;
    uint32_t first = Get16(e + 26);
    if (first != 0 && LoadDir(first, &moved) == DOS_OK && moved.slots() > 1 && moved.slot(1)[0] == '.' &&
        moved.slot(1)[1] == '.') {
      Put16(moved.slot(1) + 26, dst.dir.first);
      rc = WriteSlots(moved, 1, 1);
    }
  }
  return rc;
}

int FatVolume::Replace(const DosComponents& temp, const DosComponents& target) {
  if (!writable_) return DOS_EWRITEPROTECT;
  if (temp.empty() || target.empty()) return DOS_EACCES;
  Place dst;
  int rc = Resolve(target, &dst);
  if (rc != DOS_OK) return rc;
  if (!dst.found) return Rename(temp, target);
  Place src;
  rc = Resolve(temp, &src);
  if (rc != DOS_OK) return rc;
  if (!src.found) return DOS_ENOENT;
  uint8_t* t = dst.dir.slot(dst.index);
  const uint8_t* s = src.dir.slot(src.index);
  if ((t[11] | s[11]) & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return DOS_EACCES;
  uint64_t target_pos = dst.dir.pos(dst.index);
  uint64_t temp_pos = src.dir.pos(src.index);
  if (target_pos == temp_pos) return DOS_OK;
  uint32_t old_first = Get16(t + 26);
  std::shared_ptr<Node> old_node = OpenNode(target_pos);
  if (old_node && !old_node->chain.empty()) old_first = old_node->chain.front();
  // The target's entry takes the temporary file's clusters, size, date and
  // attributes in one sector write; then the temporary entry goes, and the
  // old clusters last.
  std::memcpy(t + 11, s + 11, 21);
  rc = WriteSlots(dst.dir, dst.index, dst.index);
  if (rc != DOS_OK) return rc;
  if (old_node) old_node->gone = true;
  std::shared_ptr<Node> temp_node = OpenNode(temp_pos);
  if (temp_node) {
    open_.erase(temp_pos);
    temp_node->pos = target_pos;
    std::memcpy(temp_node->name, t, 11);
    open_[target_pos] = temp_node;
  } else {
    open_.erase(target_pos);
  }
  Place again;
  rc = Resolve(temp, &again);
  if (rc == DOS_OK && again.found) rc = RemoveEntry(&again.dir, again.index, again.lfn_from);
  if (rc != DOS_OK) return rc;
  return FreeChain(old_first);
}

int FatVolume::SetAttributes(const DosComponents& path, uint8_t attr) {
  Place p;
  int rc = ResolveToChange(path, &p);
  if (rc != DOS_OK) return rc;
  uint8_t* e = p.dir.slot(p.index);
  e[11] = static_cast<uint8_t>((attr & 0x27) | (e[11] & DOS_ATTR_DIRECTORY));
  if (std::shared_ptr<Node> n = OpenNode(p.dir.pos(p.index))) n->attrib = e[11];
  return WriteSlots(p.dir, p.index, p.index);
}

int FatVolume::SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) {
  Place p;
  int rc = ResolveToChange(path, &p);
  if (rc != DOS_OK) return rc;
  uint8_t* e = p.dir.slot(p.index);
  Put16(e + 22, time);
  Put16(e + 24, date);
  if (std::shared_ptr<Node> n = OpenNode(p.dir.pos(p.index))) {
    n->date = date;
    n->time = time;
  }
  return WriteSlots(p.dir, p.index, p.index);
}

int FatVolume::FreeSpace(DosDiskFree* out) {
  out->total_clusters = static_cast<uint16_t>(layout_.clusters);
  out->avail_clusters = static_cast<uint16_t>(free_);
  out->sectors_per_cluster = static_cast<uint16_t>(layout_.sectors_per_cluster);
  out->bytes_per_sector = static_cast<uint16_t>(sector_);
  return DOS_OK;
}

std::optional<DriveEntry> FatVolume::VolumeLabel() {
  Dir root;
  if (LoadDir(0, &root) != DOS_OK) return std::nullopt;
  for (uint32_t i = 0; i < root.slots(); ++i) {
    const uint8_t* e = root.slot(i);
    if (e[0] == 0x00) break;
    if (e[0] == 0xE5 || IsLongNameEntry(e) || !(e[11] & DOS_ATTR_VOLUME)) continue;
    DriveEntry label;
    label.name = LabelName(e);
    label.attrib = DOS_ATTR_VOLUME;
    label.time = Get16(e + 22);
    label.date = Get16(e + 24);
    return label;
  }
  return std::nullopt;
}

}  // namespace dos
