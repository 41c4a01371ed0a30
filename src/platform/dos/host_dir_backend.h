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
