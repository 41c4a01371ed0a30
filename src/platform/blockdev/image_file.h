// A hard-disk image file as a drive's disk: the raw images PC emulators
// keep (a partition table, or a bare FAT volume) and fixed VHD files (the
// same with a 512-byte footer, kept as it is). The file is locked for as
// long as it is open; writes are kept apart in an overlay and reach the
// file only in one journaled commit, so that a run cut short at any moment
// leaves either the old image or the new one:
//
//   1. the journal IMAGE.infsetup-journal is made beside the image (new,
//      never through a link) and receives a header (the image's size and
//      identity, and the run whose commit it is), every changed sector
//      with its offset and checksums of its old and new content, and a
//      closing record with a checksum of it all; it is synced, and so is
//      its directory;
//   2. the sectors are written into the image, which is synced;
//   3. the journal is removed and the directory synced.
//
// Opening the image again (or `infsetup fsck`) finds a journal left by a
// cut commit: a complete one is played again, finishing the commit, when
// every sector it tells of holds its old content or its new one (else the
// image was changed or restored since, and both are left as they are); an
// incomplete one is removed, the image not having been touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/blockdev/sector_device.h"
#include "platform/blockdev/sector_overlay.h"

namespace dos {

// What an image file holds, found from its bytes.
struct ImageLayout {
  std::string container;  // "a raw image", "a fixed VHD"
  uint64_t file_bytes = 0;
  uint64_t data_bytes = 0;     // the disk's bytes: without a VHD's footer
  int partition = 0;           // 1 to 4; 0 for a bare volume
  uint64_t volume_offset = 0;  // byte offset of the volume's boot sector
  uint64_t volume_sectors = 0;
  std::string fat;  // "FAT12" or "FAT16"
};

// Finds the FAT12/FAT16 volume in the image file `fd` of `size` bytes. False and a one-line reason (naming
// what was found, with a hint to convert other containers) when there is none.
bool DetectImageLayout(int fd, uint64_t size, ImageLayout* out, std::string* why);

// The journal of an image: IMAGE.infsetup-journal beside it.
std::string ImageJournalPath(const std::string& image_path);

// Reads and writes a window of an image file in sectors.
class FileWindowDevice : public SectorDevice {
 public:
  FileWindowDevice(int fd, uint64_t offset, uint64_t sectors) : fd_(fd), offset_(offset), sectors_(sectors) {}
  uint64_t SectorCount() const override { return sectors_; }
  int Read(uint64_t first, uint32_t count, void* buf) override;
  int Write(uint64_t first, uint32_t count, const void* buf) override;

 private:
  int fd_;
  uint64_t offset_;
  uint64_t sectors_;
};

// The run a commit finished at an image's opening belonged to.
struct RecoveredCommit {
  std::string run_dir;  // empty: none, or a commit that named no run
  char drive = 0;       // the run's letter for the image
};

class HardDiskImage {
 public:
  // Opens the image at `path` for reading and writing (a regular file, not
  // through a link) and locks it; finishes or undoes a commit a previous
  // run left cut (`note` then says which, else it is left empty); finds the
  // volume. Null and a one-line message when the file cannot be used.
  static std::unique_ptr<HardDiskImage> Open(const std::string& path, std::string* error, std::string* note,
                                             uint64_t memory_bytes = kOverlayMemoryBytes);
  ~HardDiskImage();
  HardDiskImage(const HardDiskImage&) = delete;
  HardDiskImage& operator=(const HardDiskImage&) = delete;

  const std::string& path() const { return path_; }
  const ImageLayout& layout() const { return layout_; }
  // The volume's sectors as the run sees them: the image and its changes.
  std::shared_ptr<SectorOverlay> device() const { return overlay_; }
  // The volume's sectors as the image holds them, without the changes (for
  // reading only).
  std::shared_ptr<SectorDevice> committed() const { return window_; }
  // Writes the changes into the image in one journaled commit (nothing to
  // do without changes). False and a one-line message when it fails; the
  // image then holds the old content or, when the journal was complete, is
  // finished at its next opening. `written` is called once the image holds
  // the changes and before their journal is removed: what it records of
  // the commit is there whenever the journal is gone.
  bool Commit(std::string* error, const std::function<void()>& written = {});
  // The run whose changes the next commits are: its journal's directory
  // and its letter for the image, kept in the commit's journal so that a
  // commit finished at a later opening can be told to that run.
  void NameRun(std::string run_dir, char drive) {
    run_dir_ = std::move(run_dir);
    run_drive_ = drive;
  }
  // The commit this opening finished from a journal left beside the image.
  const RecoveredCommit& recovered() const { return recovered_; }
  // Throws the changes away.
  void Discard() { overlay_->Clear(); }

 private:
  HardDiskImage() = default;
  std::string path_;
  int fd_ = -1;
  uint64_t identity_ = 0;
  std::string run_dir_;
  char run_drive_ = 0;
  RecoveredCommit recovered_;
  ImageLayout layout_;
  std::shared_ptr<SectorDevice> window_;
  std::shared_ptr<SectorOverlay> overlay_;
};

}  // namespace dos

// Kill points of an image's commit (below): each step of a
// commit that a crash could cut (a journal write, a sync, a write of the
// image's sectors, the journal's removal) passes a numbered point.
// DosKillAtCommitPoint(n) makes the n-th point passed from this call on
// kill the process with SIGKILL, as a power cut or `kill -9` there would;
// 0 turns it off. Without a call, INFSETUP_KILL_AT_COMMIT_POINT=N in the
// environment sets it (for tests of the host program).
void DosKillAtCommitPoint(int n);
// Points passed since DosKillAtCommitPoint (or the start).
int DosCommitPointCount();
// Passes a point: kills the process when it is the one asked for.
void DosCommitPoint();
