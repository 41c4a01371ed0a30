// A FAT12 or FAT16 volume on a sector device, read and written as DOS does:
// 8.3 names as stored (long-name entries are passed over when reading and
// removed together with their short entry), deleted entries reused, new
// directories with "." and "..", subdirectories grown a zeroed cluster at a
// time, the root directory of its fixed size, files kept in one run of
// clusters where the free space allows it, and every copy of the FAT
// written alike.
//
// The device is the whole truth: nothing but the FAT is held in memory, and
// every change reaches the device before the call that made it returns
// (a file's directory entry when the file is closed, as DOS writes it).
// Every figure of the volume is checked before use; a damaged cluster
// chain fails the file or directory it belongs to with DOS_EREAD.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/blockdev/sector_device.h"
#include "platform/dos/dos_backend.h"
#include "platform/fat/table.h"

namespace dos {

class FatVolume;

// The present date and time as DOS packs them, for the entries volumes
// write. The DOS layer sets its own (the machine's time zone); until then
// (and for null) the time in UTC.
using FatClock = void (*)(uint16_t* date, uint16_t* time);
void SetFatClock(FatClock clock);
struct Bpb;

// Opens the FAT12/FAT16 volume whose boot sector is the device's sector 0.
// Null and a one-line reason when it is none ("FAT32", "not a FAT file
// system", "sector size 1024 not supported", ...). A volume opened
// read-only answers every change with DOS_EWRITEPROTECT.
std::shared_ptr<FatVolume> OpenFatVolume(std::shared_ptr<SectorDevice> device, bool writable,
                                         std::string* error);
// Opens, read only, the volume of a disk image that `bpb` lays out (its
// boot sector's figures, or a DOS 1.x floppy's), on a device of its sectors.
// What the volume cannot have is read as far as it goes: an image cut short
// fails the reads past its end, and figures that do not fit together (no
// root directory, no data, more clusters than FAT16 numbers, a FAT too small
// for its clusters) leave the root unreadable and no cluster free.
std::shared_ptr<FatVolume> OpenFatVolumeAsImage(std::shared_ptr<SectorDevice> device, const Bpb& bpb);
// The volume of a disk image read whole, opened so: a floppy (a DOS 1.x one
// by its size and media byte), or the first FAT12/FAT16 partition of a hard
// disk. Null and a one-line reason when the bytes hold none.
std::shared_ptr<FatVolume> OpenFatImage(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                        std::string* error);

class FatVolume : public DriveBackend, public std::enable_shared_from_this<FatVolume> {
 public:
  // The volume's layout in sectors of the device.
  struct Layout {
    uint32_t sector_bytes = kSectorBytes;
    uint32_t sectors_per_cluster = 0;
    uint32_t fat_start = 0;  // first sector of the first FAT
    uint32_t fat_sectors = 0;
    uint32_t fats = 0;
    uint32_t root_start = 0;
    uint32_t root_sectors = 0;
    uint32_t root_entries = 0;
    uint32_t data_start = 0;
    uint32_t clusters = 0;  // data clusters: numbers 2 .. clusters + 1
    bool fat16 = false;
  };

  const Layout& layout() const { return layout_; }
  bool writable() const { return writable_; }
  // Whether the figures fit together (always, unless opened as an image).
  bool sound() const { return sound_; }
  uint32_t ClusterBytes() const { return layout_.sectors_per_cluster * sector_; }

  // For a reader that walks the volume itself: the clusters of the chain
  // from `first` (`need` of them, 0: up to its end mark; DOS_EREAD with
  // those walked before the damage when it loops, leaves the disk or ends
  // early), the root directory's entries, and `n` bytes at `offset` inside
  // a cluster. DOS_EREAD where the device does not hold all their bytes.
  int Chain(uint32_t first, uint64_t need, std::vector<uint32_t>* out) { return Walk(first, need, out); }
  int ReadRoot(std::vector<uint8_t>* entries);
  int ReadCluster(uint32_t cluster, uint32_t offset, void* buf, uint32_t n);
  // A directory entry's name, attributes, dates and size as they stand.
  static DriveEntry EntryFields(const uint8_t* e);

  int Lookup(const DosComponents& path, DriveEntry* out) override;
  int List(const DosComponents& dir, std::vector<DriveEntry>* out) override;
  int Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) override;
  int Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) override;
  int Delete(const DosComponents& path) override;
  int MakeDir(const DosComponents& path) override;
  int RemoveDir(const DosComponents& path) override;
  int Rename(const DosComponents& from, const DosComponents& to) override;
  int Replace(const DosComponents& temp, const DosComponents& target) override;
  int SetAttributes(const DosComponents& path, uint8_t attr) override;
  int SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) override;
  int FreeSpace(DosDiskFree* out) override;
  std::optional<DriveEntry> VolumeLabel() override;
  bool WriteProtected() const override { return !writable_; }

  // The state of one file with a directory entry, shared by its handles.
  struct Node;
  // A directory read whole: its sectors and their bytes.
  struct Dir;
  // Where a path leads: its directory and the entry's slot there.
  struct Place;

 private:
  friend std::shared_ptr<FatVolume> OpenFatVolume(std::shared_ptr<SectorDevice>, bool, std::string*);
  friend std::shared_ptr<FatVolume> OpenFatVolumeAsImage(std::shared_ptr<SectorDevice>, const Bpb&);
  friend class FatFile;

  FatVolume(std::shared_ptr<SectorDevice> device, bool writable, const Layout& layout);
  int LoadFat();

  // The FAT.
  uint32_t Next(uint32_t cluster) const;
  std::optional<uint32_t> Entry(uint32_t cluster) const;  // nullopt where the FAT held has none
  void SetNext(uint32_t cluster, uint32_t value);
  uint32_t EndMark() const { return FatEndMark(layout_.fat16); }
  bool InRange(uint32_t c) const { return c >= 2 && uint64_t{c} < uint64_t{layout_.clusters} + 2; }
  uint64_t SectorOf(uint32_t cluster) const {
    return layout_.data_start + uint64_t{cluster - 2} * layout_.sectors_per_cluster;
  }
  int FlushFat();
  // The clusters of the chain from `first`: `need` of them (0: up to its end
  // mark). DOS_EREAD when it loops, leaves the disk or ends early.
  int Walk(uint32_t first, uint64_t need, std::vector<uint32_t>* out);
  // Takes up to `count` free clusters for the end of `chain` (linked and
  // ended in the FAT): after its last cluster when it has one, else the
  // first run of free clusters long enough for all of them.
  uint32_t Allocate(std::vector<uint32_t>* chain, uint32_t count);
  void FreeClusters(const std::vector<uint32_t>& clusters, size_t from);
  int FreeChain(uint32_t first);

  // Sectors of file data through a chain.
  int ChainIo(const std::vector<uint32_t>& chain, uint64_t pos, uint8_t* buf, uint32_t n, bool write);
  int ZeroCluster(uint32_t cluster);

  // Directories.
  int LoadDir(uint32_t first, Dir* out);
  int WriteSlots(const Dir& dir, uint32_t from, uint32_t to);
  int Resolve(const DosComponents& path, Place* out);
  int ResolveToChange(const DosComponents& path, Place* out);
  int FreeSlot(Dir* dir, uint32_t* index);
  int AddEntry(Dir* dir, const uint8_t entry[32], uint64_t* pos);
  int RemoveEntry(Dir* dir, uint32_t index, uint32_t lfn_from);
  DriveEntry EntryOf(const uint8_t* e, uint64_t pos) const;

  // Open files.
  std::shared_ptr<Node> NodeAt(uint64_t pos, const uint8_t* entry);
  std::shared_ptr<Node> OpenNode(uint64_t pos) const;
  int LoadChain(Node& n);
  int ReadFile(Node& n, uint64_t pos, void* buf, uint32_t count, uint32_t* done);
  int WriteFile(Node& n, uint64_t pos, const void* buf, uint32_t count, uint32_t* done);
  int TruncateFile(Node& n, uint64_t size);
  int StoreNode(Node& n);

  std::shared_ptr<SectorDevice> device_;
  bool writable_;
  Layout layout_;
  uint32_t sector_;
  bool sound_ = true;
  std::vector<uint8_t> fat_;  // the first FAT's sectors that cover the clusters
  uint64_t fat_held_ = 0;     // its bytes the device gave
  std::vector<uint32_t> dirty_;
  std::vector<bool> dirty_mark_;
  uint32_t free_ = 0;
  uint32_t lowest_free_ = 2;    // no free cluster below it
  std::vector<uint32_t> seen_;  // chain walks' marks, by generation
  uint32_t generation_ = 0;
  std::map<uint64_t, std::weak_ptr<Node>> open_;  // by the byte position of the entry
};

}  // namespace dos
