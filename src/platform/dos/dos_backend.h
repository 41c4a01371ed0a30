// Drive back-ends: the disks a drive letter may stand for besides a host
// directory (a FAT disk image, an archive's files, a set of disks).
//
// The DOS services parse and check every path and keep handles, searches and
// the current directories themselves; a back-end only answers for the
// entries of its disk, by their normalized DOS components from the root
// ({"APP", "README.TXT"}). Every result is a DOS error code. A back-end that
// writes (a writable image, a copy-on-write overlay over another back-end
// for a dry run) implements the changing calls; a read-only one derives
// from ReadOnlyBackend, which answers each of them with the write-protect
// error, as DOS does for a write-protected floppy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace dos {

using DosComponents = std::vector<std::string>;

// One directory entry as DOS shows it.
struct DriveEntry {
  std::string name;  // 8.3 name, as stored
  uint8_t attrib = 0;
  uint16_t date = 0;  // DOS packed date
  uint16_t time = 0;  // DOS packed time
  uint32_t size = 0;
  bool is_dir() const { return (attrib & DOS_ATTR_DIRECTORY) != 0; }
};

// An open file of a back-end. Positions are the caller's: every read and
// write names its offset.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  virtual int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) = 0;
  virtual int WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) = 0;
  // Sets the file's length (a write of no bytes at a position).
  virtual int Truncate(uint64_t size) = 0;
  virtual uint64_t Size() const = 0;
  virtual void GetDateTime(uint16_t* date, uint16_t* time) const = 0;
  virtual int SetDateTime(uint16_t date, uint16_t time) = 0;
  // Completes what the file wrote; the file is not used after it.
  virtual int Close() = 0;
};

class DriveBackend {
 public:
  virtual ~DriveBackend() = default;
  // The entry a path names; the root answers as a directory with no name.
  // DOS_ENOENT for a missing last component, DOS_ENOPATH for a missing
  // directory on the way, DOS_EREAD for a directory that cannot be read.
  virtual int Lookup(const DosComponents& path, DriveEntry* out) = 0;
  // A directory's entries in DOS name order, without "." and ".." and
  // without the volume label.
  virtual int List(const DosComponents& dir, std::vector<DriveEntry>* out) = 0;
  virtual int Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) = 0;
  // Makes or truncates the file, open for reading and writing.
  virtual int Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) = 0;
  virtual int Delete(const DosComponents& path) = 0;
  virtual int MakeDir(const DosComponents& path) = 0;
  virtual int RemoveDir(const DosComponents& path) = 0;
  virtual int Rename(const DosComponents& from, const DosComponents& to) = 0;
  // Puts the complete file `temp` in the place of `target` in one step.
  virtual int Replace(const DosComponents& temp, const DosComponents& target) = 0;
  virtual int SetAttributes(const DosComponents& path, uint8_t attr) = 0;
  virtual int SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) = 0;
  virtual int FreeSpace(DosDiskFree* out) = 0;
  // The volume label in the root, when the disk has one.
  virtual std::optional<DriveEntry> VolumeLabel() = 0;
  // Whether every change fails with DOS_EWRITEPROTECT (asked by the DOS
  // services before they journal a change, as they check a path).
  virtual bool WriteProtected() const { return false; }
};

// A disk that cannot be written: every change fails with DOS_EWRITEPROTECT.
class ReadOnlyBackend : public DriveBackend {
 public:
  bool WriteProtected() const override { return true; }
  int Create(const DosComponents&, uint8_t, std::unique_ptr<DriveFile>*) override {
    return DOS_EWRITEPROTECT;
  }
  int Delete(const DosComponents&) override { return DOS_EWRITEPROTECT; }
  int MakeDir(const DosComponents&) override { return DOS_EWRITEPROTECT; }
  int RemoveDir(const DosComponents&) override { return DOS_EWRITEPROTECT; }
  int Rename(const DosComponents&, const DosComponents&) override { return DOS_EWRITEPROTECT; }
  int Replace(const DosComponents&, const DosComponents&) override { return DOS_EWRITEPROTECT; }
  int SetAttributes(const DosComponents&, uint8_t) override { return DOS_EWRITEPROTECT; }
  int SetDateTime(const DosComponents&, uint16_t, uint16_t) override { return DOS_EWRITEPROTECT; }
};

// A file of a read-only disk: writes fail with DOS_EWRITEPROTECT.
class ReadOnlyFile : public DriveFile {
 public:
  int WriteAt(uint64_t, const void*, uint32_t, uint32_t* done) override {
    if (done) *done = 0;
    return DOS_EWRITEPROTECT;
  }
  int Truncate(uint64_t) override { return DOS_EWRITEPROTECT; }
  int SetDateTime(uint16_t, uint16_t) override { return DOS_EWRITEPROTECT; }
  int Close() override { return DOS_OK; }
};

}  // namespace dos

namespace dos {

// Whether the back-end holds a file (not a directory) at a DOS path from its
// root ("\WINDOWS\INSTALL.INF", "INSTALL.INF"; a drive letter is ignored),
// for the host's checks before a run. An invalid path holds nothing.
bool BackendHoldsFile(DriveBackend& backend, const std::string& dos_path);

}  // namespace dos

// Maps a drive letter to a back-end. The drive starts at its root.
int DosMapDriveBackend(char letter, std::shared_ptr<dos::DriveBackend> backend);

// Serves a drive mapped on a host directory by a back-end (a HostDirBackend
// of the drive, or a wrapper over one): the DOS services then ask it for
// every path of the drive, and the directory stays mapped beneath it.
// DOS_EINVALDRIVE unless the drive is a host directory.
int DosServeHostDriveBy(char letter, std::shared_ptr<dos::DriveBackend> backend);
