// A host directory as a drive back-end: the entries of the directory
// mapped on a drive, by their DOS names (the names cache), with the
// attributes and dates the host cannot hold kept beside them (extended
// attributes, or by file identity), and every path checked to stay inside
// the directory (a link is followed only to a place inside it).
//
// The back-end answers for the drive's host root as the machine's state
// holds it, so the DOS services and the back-end see one drive: its used
// bytes, its kept attributes, its names cache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_backend.h"

namespace dos {

struct Resolved;

// An open file of a host directory. Reads and writes name their offset;
// the archive bit is set at the first write, a date set is put on the file
// again at the close when a write came after it, and a file made
// read-only loses its write permission at the close. A DOS handle takes
// its descriptor over (TakeDescriptor) and runs it with its own blocks.
class HostDirFile : public DriveFile {
 public:
  // `created`: made or truncated by the create that opened it; `fresh`: it
  // held no file before.
  HostDirFile(int drive, int fd, std::string host, bool make_readonly, bool created, bool fresh);
  ~HostDirFile() override;
  // The file as a host directory's, or null for a file of another back-end.
  static HostDirFile* Of(DriveFile* file);

  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override;
  int WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) override;
  int Truncate(uint64_t size) override;
  uint64_t Size() const override;
  void GetDateTime(uint16_t* date, uint16_t* time) const override;
  int SetDateTime(uint16_t date, uint16_t time) override;
  int Close() override;

  const std::string& host() const { return host_; }
  // Made by the create that opened it (it held no file before).
  bool fresh() const { return fresh_; }
  bool make_readonly() const { return make_readonly_; }
  // The descriptor, which the caller closes from now on.
  int TakeDescriptor();

 private:
  void Wrote();

  int drive_;
  int fd_;
  std::string host_;
  bool make_readonly_;
  bool fresh_;
  bool archived_;
  bool date_set_ = false;
  bool wrote_after_date_ = false;
  uint16_t date_ = 0;
  uint16_t time_ = 0;
};

class HostDirBackend : public DriveBackend {
 public:
  // The back-end of the host directory mapped on drive `drive` (0 = A).
  explicit HostDirBackend(int drive) : drive_(drive) {}
  int drive() const { return drive_; }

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
  bool WriteProtected() const override;

  // The host path of an entry (existing or to be made), for the journal.
  std::optional<std::string> HostPathOf(const DosComponents& path);

 private:
  int Resolve(const DosComponents& path, Resolved* r) const;
  int drive_;
};

}  // namespace dos
