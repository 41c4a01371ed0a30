/*
 * Wraps a back-end so that its reads are forwarded and its writing calls are never reached.
 * WriteProtected returns a disk that shares ownership of the one below, and each file opened
 * through that disk is wrapped in turn, so a caller never holds a bare handle of the lower disk.
 * Whatever the two classes don't forward is left to their read-only bases.
 */
#include "platform/dos/readonly_backend.h"

#include <utility>

namespace dos {

namespace {

class WriteProtectedFile final : public ReadOnlyFile {
 public:
  explicit WriteProtectedFile(std::unique_ptr<DriveFile> lower) : lower_(std::move(lower)) {}
  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override {
    return lower_->ReadAt(pos, buf, count, done);
  }
  uint64_t Size() const override { return lower_->Size(); }
  void GetDateTime(uint16_t* date, uint16_t* time) const override { lower_->GetDateTime(date, time); }
  int Close() override { return lower_->Close(); }

 private:
  // Owned by the wrapper alone, so the lower handle goes away with it.
  std::unique_ptr<DriveFile> lower_;
};

class WriteProtectedDisk final : public ReadOnlyBackend {
 public:
  explicit WriteProtectedDisk(std::shared_ptr<DriveBackend> lower) : lower_(std::move(lower)) {}
  int Lookup(const DosComponents& path, DriveEntry* out) override { return lower_->Lookup(path, out); }
  int List(const DosComponents& dir, std::vector<DriveEntry>* out) override { return lower_->List(dir, out); }
  // The file below is opened for reading whatever the mode: nothing that
  // goes through this disk can reach its writing calls.
  int Open(const DosComponents& path, int, std::unique_ptr<DriveFile>* out) override {
    std::unique_ptr<DriveFile> file;
    int rc = lower_->Open(path, DOS_OPEN_READ, &file);
    // Only a successful open is wrapped; otherwise `out` stays untouched and the lower disk's code
    // is passed on.
    if (rc == DOS_OK) *out = std::make_unique<WriteProtectedFile>(std::move(file));
    return rc;
  }
  int FreeSpace(DosDiskFree* out) override { return lower_->FreeSpace(out); }
  std::optional<DriveEntry> VolumeLabel() override { return lower_->VolumeLabel(); }

 private:
  std::shared_ptr<DriveBackend> lower_;
};

}  // namespace

std::shared_ptr<DriveBackend> WriteProtected(std::shared_ptr<DriveBackend> lower) {
  return std::make_shared<WriteProtectedDisk>(std::move(lower));
}

}  // namespace dos
