// The journal's wrapper of a drive's back-end: every change it passes on is
// told to the run's journal first (the entry's state before, with the old
// content of a file it rewrites or deletes) and then what it left, as
// dos_journal.h records them for the drive's kind. A change whose record
// cannot be written is not passed on: it fails with DOS_EWRITE. Reads pass
// through untouched.
//
// The DOS services ask a drive through its wrapper while a journal is
// open; a host file's handle, which runs its descriptor itself, takes the
// journaling of its file over from the wrapper's file.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/dos/dos_backend.h"

namespace dos {

class JournalingBackend : public DriveBackend {
 public:
  // The wrapper of `inner`, the back-end that serves drive `drive` (0 = A).
  JournalingBackend(int drive, DriveBackend* inner) : drive_(drive), inner_(inner) {}
  DriveBackend* inner() const { return inner_; }

  int Lookup(const DosComponents& path, DriveEntry* out) override { return inner_->Lookup(path, out); }
  int List(const DosComponents& dir, std::vector<DriveEntry>* out) override { return inner_->List(dir, out); }
  int Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) override;
  int Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) override;
  int Delete(const DosComponents& path) override;
  int MakeDir(const DosComponents& path) override;
  int RemoveDir(const DosComponents& path) override;
  int Rename(const DosComponents& from, const DosComponents& to) override;
  int Replace(const DosComponents& temp, const DosComponents& target) override;
  int SetAttributes(const DosComponents& path, uint8_t attr) override;
  int SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) override;
  int FreeSpace(DosDiskFree* out) override { return inner_->FreeSpace(out); }
  std::optional<DriveEntry> VolumeLabel() override { return inner_->VolumeLabel(); }
  bool WriteProtected() const override { return inner_->WriteProtected(); }

 private:
  int drive_;
  DriveBackend* inner_;
};

// A file a journaling wrapper opened: one opened to change it has its
// state before journaled already; one opened to read it has it journaled
// when its date is set through it. Either one's state after is journaled
// when it closes.
class JournalingFile : public DriveFile {
 public:
  JournalingFile(int drive, DosComponents path, std::unique_ptr<DriveFile> inner, bool watched)
      : drive_(drive), path_(std::move(path)), inner_(std::move(inner)), watched_(watched) {}
  DriveFile* inner() const { return inner_.get(); }

  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override {
    return inner_->ReadAt(pos, buf, count, done);
  }
  int WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) override {
    return inner_->WriteAt(pos, buf, count, done);
  }
  int Truncate(uint64_t size) override { return inner_->Truncate(size); }
  uint64_t Size() const override { return inner_->Size(); }
  void GetDateTime(uint16_t* date, uint16_t* time) const override { inner_->GetDateTime(date, time); }
  int SetDateTime(uint16_t date, uint16_t time) override;
  int Close() override;

 private:
  int drive_;
  DosComponents path_;
  std::unique_ptr<DriveFile> inner_;
  bool watched_;  // its state before is journaled
};

}  // namespace dos
