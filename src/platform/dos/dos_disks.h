// Read-only disks that are not host directories: FAT12/FAT16 disk images,
// the files of an archive, and a set of several disks seen as one. Each is
// read once into a tree of its entries (the bytes of a file are read when
// they are asked for) and answers as a write-protected drive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_backend.h"

namespace dos {

// Where the bytes of a file on a read-only disk come from.
class FileSource {
 public:
  virtual ~FileSource() = default;
  // Reads up to `count` bytes at `pos` of a file of `size` bytes; a part
  // that cannot be read (a damaged cluster chain) fails with DOS_EREAD
  // after the bytes before it.
  virtual int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const = 0;
  // After a read that failed: what is wrong where ("its cluster chain from
  // cluster 12 loops, leaves the disk or ends early"); empty when nothing
  // is known.
  virtual std::string Damage() const { return ""; }
};

struct DiskNode {
  DriveEntry entry;
  // A directory that cannot be read: its listing and every path through it
  // fail with DOS_EREAD.
  bool unreadable = false;
  std::string damage;                                         // what makes it unreadable, in words
  std::map<std::string, std::shared_ptr<DiskNode>> children;  // by DOS name
  std::shared_ptr<const FileSource> source;                   // a file's bytes
};

struct DiskInfo {
  std::shared_ptr<DiskNode> root;
  std::optional<DriveEntry> label;
  DosDiskFree free{};
};

class TreeDisk : public ReadOnlyBackend {
 public:
  explicit TreeDisk(DiskInfo info);
  const DiskInfo& info() const { return info_; }

  int Lookup(const DosComponents& path, DriveEntry* out) override;
  int List(const DosComponents& dir, std::vector<DriveEntry>* out) override;
  int Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) override;
  int FreeSpace(DosDiskFree* out) override;
  std::optional<DriveEntry> VolumeLabel() override;
  // The first part of the disk the run could not read, in words (the
  // path from the root, then why); empty while every read succeeded.
  std::string FirstReadFault() const { return *first_fault_; }

 private:
  int Find(const DosComponents& path, const DiskNode** out) const;
  // Keeps the first fault: the path (its first `depth` components) and why.
  void Fault(const DosComponents& path, size_t depth, const std::string& why) const;
  DiskInfo info_;
  // Shared with the disk's open files, which keep theirs after a read.
  std::shared_ptr<std::string> first_fault_ = std::make_shared<std::string>();
};

using ImageBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Whether the bytes look like a FAT disk image at all (a boot sector with a
// FAT BPB, a DOS 1.x floppy by its size and media byte, or a hard disk's
// partition table leading to one).
bool LooksLikeFatImage(const std::vector<uint8_t>& bytes);
// Reads the directories of a FAT12/FAT16 image's read-only volume (a
// floppy, or the first FAT partition of a hard disk) into a tree, a file's
// bytes read through the volume when they are asked for. Damage inside it (chains that loop, leave the disk or end early,
// impossible figures, directories that run past their clusters) makes the
// parts it touches unreadable. Null and a one-line reason when the bytes are
// not a FAT12/FAT16 image.
std::shared_ptr<TreeDisk> ReadFatImage(ImageBytes bytes, std::string* error);

// One archive member as a disk sees it.
struct ArchiveFile {
  std::string path;  // '/'-separated, as stored
  bool is_dir = false;
  std::vector<uint8_t> data;
  int64_t mtime = 0;  // seconds since 1970, UTC
};

// A disk of an archive's files: names that are not DOS names are left out
// (listed in `skipped`). Dates are the members' in UTC.
std::shared_ptr<TreeDisk> DiskOfFiles(std::vector<ArchiveFile> files, std::vector<std::string>* skipped);

// A disk of a host directory's files, as one disk of a set: its tree read
// now, a file's bytes when they are asked for (from the file the listing
// saw, never through a link). Links, devices and names that are not DOS
// names are left out (listed in `skipped`, '/'-separated from the
// directory). Attributes and dates are those the directory shows as a
// drive.
std::shared_ptr<TreeDisk> DiskOfDirectory(const std::string& host_dir, std::vector<std::string>* skipped);

// The free space of a full disk that holds `bytes`.
DosDiskFree FullDiskFree(uint64_t bytes);

// One disk of a set of disks: their trees merged, the first disk's entries
// before the later ones'. A file (or a file and a directory) present on two
// disks is taken from the earlier one, its DOS path added to `duplicates`.
// The label and the free space are the first disk's.
std::shared_ptr<TreeDisk> MergeDisks(const std::vector<std::shared_ptr<TreeDisk>>& disks,
                                     std::vector<std::string>* duplicates);

// Whether the disk's root holds the named file.
bool DiskHoldsFile(const TreeDisk& disk, const std::string& dos_name);

}  // namespace dos
