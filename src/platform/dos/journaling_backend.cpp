// The journal's wrapper of a drive's back-end (journaling_backend.h).
#include "platform/dos/journaling_backend.h"

#include "platform/dos/dos_state.h"

namespace dos {

namespace {

// Wraps an opened file so that its Close can journal the state after. before_taken tells whether
// the state before has been journaled already.
std::unique_ptr<DriveFile> Watched(int drive, const DosComponents& path, std::unique_ptr<DriveFile> file,
                                   bool before_taken = true) {
  return std::make_unique<JournalingFile>(drive, path, std::move(file), before_taken);
}

}  // namespace

int JournalingBackend::Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) {
  bool reads = mode == DOS_OPEN_READ;
  // Any mode but plain reading may change the file, so the state before is taken ahead of the
  // open. A nonzero result is returned at once and inner_ is not called.
  if (!reads)
    if (int j = JournalEntryBefore(drive_, path, true)) return j;
  std::unique_ptr<DriveFile> file;
  int rc = inner_->Open(path, mode, &file);
  if (rc != DOS_OK) return rc;
  *out = Watched(drive_, path, std::move(file), !reads);
  return DOS_OK;
}

int JournalingBackend::Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) {
  // Creating over an existing file empties it, so its old state has to be recorded first.
  if (int j = JournalEntryBefore(drive_, path, true)) return j;
  std::unique_ptr<DriveFile> file;
  int rc = inner_->Create(path, attr, &file);
  if (rc != DOS_OK) return rc;
  *out = Watched(drive_, path, std::move(file));
  return DOS_OK;
}

int JournalingBackend::Delete(const DosComponents& path) {
  if (int j = JournalEntryBefore(drive_, path, true)) return j;
  int rc = inner_->Delete(path);
  // Recorded even if the delete failed, so the journal tells what is really there.
  JournalEntryAfter(drive_, path);
  return rc;
}

int JournalingBackend::MakeDir(const DosComponents& path) {
  if (int j = JournalEntryBefore(drive_, path, false)) return j;
  int rc = inner_->MakeDir(path);
  JournalEntryAfter(drive_, path);
  return rc;
}

int JournalingBackend::RemoveDir(const DosComponents& path) {
  if (int j = JournalEntryBefore(drive_, path, false)) return j;
  int rc = inner_->RemoveDir(path);
  JournalEntryAfter(drive_, path);
  return rc;
}

int JournalingBackend::Rename(const DosComponents& from, const DosComponents& to) {
  if (int j = JournalEntryBefore(drive_, from, true)) return j;
  // Both names are recorded before anything moves; if either record fails, the rename does not
  // happen.
  if (int j = JournalEntryBefore(drive_, to, false)) return j;
  int rc = inner_->Rename(from, to);
  JournalEntriesAfter(drive_, from, to);
  return rc;
}

int JournalingBackend::Replace(const DosComponents& temp, const DosComponents& target) {
  // Only the target gets a state before, as its content is what the call overwrites; the state
  // after is recorded for both names.
  if (int j = JournalEntryBefore(drive_, target, true)) return j;
  int rc = inner_->Replace(temp, target);
  JournalEntriesAfter(drive_, temp, target);
  return rc;
}

int JournalingBackend::SetAttributes(const DosComponents& path, uint8_t attr) {
  if (int j = JournalEntryBefore(drive_, path, false)) return j;
  int rc = inner_->SetAttributes(path, attr);
  JournalEntryAfter(drive_, path);
  return rc;
}

int JournalingBackend::SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) {
  if (int j = JournalEntryBefore(drive_, path, false)) return j;
  int rc = inner_->SetDateTime(path, date, time);
  JournalEntryAfter(drive_, path);
  return rc;
}

int JournalingFile::SetDateTime(uint16_t date, uint16_t time) {
  // Reached for a file opened to read. watched_ then keeps a second call from recording again and
  // makes Close record the state after.
  if (!watched_) {
    if (int j = JournalEntryBefore(drive_, path_, false)) return j;
    watched_ = true;
  }
  return inner_->SetDateTime(date, time);
}

int JournalingFile::Close() {
  // Closing comes first because it may still change the entry, such as its date.
  int rc = inner_->Close();
  if (watched_) JournalEntryAfter(drive_, path_);
  return rc;
}

}  // namespace dos
