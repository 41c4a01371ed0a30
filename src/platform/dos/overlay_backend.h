// A copy-on-write drive over any back-end: the disk below is read and
// never written. Its entries show through until they change; what the
// drive's users make, change, rename or delete lives in the overlay (a
// deleted entry of the disk below is hidden by a mark in its place), file
// contents copied up at their first change and kept in memory up to
// kDriveOverlayMemoryBytes in all, beyond that in unnamed temporary files.
// Listings merge both in DOS name order; the free space is the disk's
// below less the clusters the overlay's files take (directories made in
// the overlay take none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_backend.h"

namespace dos {

// The file contents an overlay keeps in memory, in all, before it writes
// further ones to temporary files.
constexpr size_t kDriveOverlayMemoryBytes = size_t{8} << 20;

// One difference between an overlay's disk and the disk below it, by path.
struct OverlayChange {
  enum class Kind { kCreated, kReplaced, kDeleted };
  Kind kind = Kind::kCreated;
  DosComponents path;
  bool is_dir = false;
  uint64_t size = 0;      // created or replaced: the file's size now
  uint64_t old_size = 0;  // replaced or deleted: its size below
};

class OverlayBackend : public DriveBackend, public std::enable_shared_from_this<OverlayBackend> {
 public:
  static std::shared_ptr<OverlayBackend> Over(std::shared_ptr<DriveBackend> lower);
  ~OverlayBackend() override;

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

  // Every path whose entry differs from the one below (or that is only on
  // one side), in DOS name order, a directory before what it holds: the
  // files and directories created, those replaced (content, size, date or
  // attributes changed) and those deleted. Entries an unchanged directory
  // holds below are not visited.
  std::vector<OverlayChange> Changes();
  // The bytes of file contents held in memory now.
  size_t MemoryBytes() const { return in_memory_; }

  struct Node;
  class Content;

 private:
  friend class OverlayFile;
  explicit OverlayBackend(std::shared_ptr<DriveBackend> lower) : lower_(std::move(lower)) {}

  // Where a path leads: an entry of the overlay's (`node`), or the path of
  // the disk below that answers for it (`below`).
  struct Place {
    std::shared_ptr<Node> node;
    std::optional<DosComponents> below;
  };
  int Find(const DosComponents& path, Place* out) const;
  // The entry a path leads to, with its node made when it is below.
  int NodeOf(const DosComponents& path, std::shared_ptr<Node>* out);
  // Puts a node in the overlay at its path (it has changed).
  void Keep(const std::shared_ptr<Node>& node);
  // Takes the entry at a path out of the overlay, leaving a mark where the
  // disk below would show one.
  void Hide(const DosComponents& path);
  // DOS_OK when a path names nothing yet, DOS_EACCES when it does, or why
  // it cannot be looked up.
  int Vacant(const DosComponents& path);
  // The overlay's entries below `from` go below `to`.
  void MoveKeys(const DosComponents& from, const DosComponents& to);
  // Brings the first `keep` bytes of a file of the disk below into the
  // overlay, which keeps the file from then on.
  int CopyUp(const std::shared_ptr<Node>& node, uint64_t keep);
  // Clusters the disk below has free, and its cluster size.
  int LowerFree(uint64_t* avail, uint64_t* cluster);
  // The size a file may grow to in the free clusters.
  uint64_t Room(const Node& node);
  void Count(Node& node);
  void Uncount(Node& node);
  void Diff(const DosComponents& dir, bool plain_below, std::vector<OverlayChange>* out);
  void Gone(const DosComponents& path, const DriveEntry& e, std::vector<OverlayChange>* out);
  void Made(const DosComponents& path, const DriveEntry& e, std::vector<OverlayChange>* out);

  std::shared_ptr<DriveBackend> lower_;
  // By path ("APP\SETUP.INF"): an entry of the overlay, or null where one
  // of the disk below is deleted.
  std::map<std::string, std::shared_ptr<Node>> upper_;
  // Files of the disk below open but not changed, shared by their handles.
  std::map<std::string, std::weak_ptr<Node>> open_;
  std::optional<DosDiskFree> lower_free_;
  uint64_t used_clusters_ = 0;
  size_t in_memory_ = 0;
};

}  // namespace dos
