// A host directory as a drive back-end (host_dir_backend.h).
#include "platform/dos/host_dir_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/blockdev/file_io.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/journaling_backend.h"

namespace dos {

namespace {

// Reads errno, so it must be called right after the failed write, before another call can change
// it.
int HostWriteError() { return errno == ENOSPC ? DOS_EDISKFULL : DOS_EWRITE; }

}  // namespace

// A file made by a create holds the archive bit already; one opened holds
// it as it is until it is written.
HostDirFile::HostDirFile(int drive, int fd, std::string host, bool make_readonly, bool created, bool fresh)
    : drive_(drive),
      fd_(fd),
      host_(std::move(host)),
      make_readonly_(make_readonly),
      fresh_(fresh),
      archived_(created) {}

// Closes the descriptor only; putting the date on again and taking the write permission away
// happen in Close alone.
HostDirFile::~HostDirFile() {
  if (fd_ >= 0) close(fd_);
}

// A journaled file is unwrapped one layer first, so callers reach the host file whether or not the
// run is journaled. The result still belongs to the file passed in.
HostDirFile* HostDirFile::Of(DriveFile* file) {
  if (auto* journaled = dynamic_cast<JournalingFile*>(file)) file = journaled->inner();
  return dynamic_cast<HostDirFile*>(file);
}

int HostDirFile::TakeDescriptor() {
  int fd = fd_;
  // With -1 here neither Close nor the destructor closes the descriptor a second time. Close then
  // returns at once, so its date and read-only steps are left to the taker.
  fd_ = -1;
  return fd;
}

int HostDirFile::ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) {
  size_t got = 0;
  bool read = PreadUpTo(fd_, buf, count, pos, &got);
  if (done) *done = static_cast<uint32_t>(got);
  return read ? DOS_OK : DOS_EREAD;
}

int HostDirFile::WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (int protect = WriteAllowed(drive_)) return protect;
  uint64_t size = Size();
  uint32_t allowed = count;
  Drive& d = S().drives[drive_];
  if (d.capacity) {
    // The used bytes are counted only when a drive has a capacity and the count is absent or
    // stale, as later changes just adjust it.
    if (!d.used || UsedStale(d)) CountUsed(d);
    // Only bytes past the present end take room: at size 100, writing 30 at offset 90 overwrites
    // 10 and grows the file by 20.
    uint64_t grow = pos + count > size ? pos + count - size : 0;
    // The used bytes may already exceed the capacity, and an unsigned subtraction would then wrap
    // to a huge free space.
    uint64_t avail = *d.used >= *d.capacity ? 0 : *d.capacity - *d.used;
    if (grow > avail) allowed = static_cast<uint32_t>(count - (grow - avail));
  }
  size_t put = 0;
  int rc = PwriteUpTo(fd_, buf, allowed, pos, &put) ? DOS_OK : HostWriteError();
  auto total = static_cast<uint32_t>(put);
  // A write that was cut short without a host error is a full disk to the caller, who still gets
  // the count that went in.
  if (rc == DOS_OK && total < count) rc = DOS_EDISKFULL;
  if (pos + total > size) AdjustUsed(drive_, static_cast<int64_t>(pos + total - size));
  if (total > 0) Wrote();
  if (done) *done = total;
  return rc;
}

int HostDirFile::Truncate(uint64_t size) {
  if (int protect = WriteAllowed(drive_)) return protect;
  uint64_t before = Size();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DOS_EWRITE;
  // The difference is signed: cutting 1000 bytes to 200 gives 800 back.
  AdjustUsed(drive_, static_cast<int64_t>(size) - static_cast<int64_t>(before));
  Wrote();
  return DOS_OK;
}

uint64_t HostDirFile::Size() const {
  struct stat st {};
  return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void HostDirFile::GetDateTime(uint16_t* date, uint16_t* time) const {
  // A date set through this file wins over the host's, which writes made since may have moved.
  if (date_set_) {
    *date = date_;
    *time = time_;
    return;
  }
  struct stat st {};
  fstat(fd_, &st);
  DateOf(host_, st, date, time, fd_);
}

int HostDirFile::SetDateTime(uint16_t date, uint16_t time) {
  if (int protect = WriteAllowed(drive_)) return protect;
  date_set_ = true;
  // The date goes on the file now; only a write after this point makes Close apply it again.
  wrote_after_date_ = false;
  date_ = date;
  time_ = time;
  return ApplyDate(host_, date, time, fd_);
}

int HostDirFile::Close() {
  if (fd_ < 0) return DOS_OK;
  int rc = DOS_OK;
  // This needs the open descriptor, so it comes before the close.
  if (date_set_ && wrote_after_date_) rc = ApplyDate(host_, date_, time_, fd_);
  if (make_readonly_) {
    struct stat st {};
    // The mask drops the three write bits and keeps the rest: 0644 becomes 0444.
    if (fstat(fd_, &st) == 0) fchmod(fd_, st.st_mode & 07555);
  }
  // An earlier error from the date is kept over one from the close. The descriptor is given up
  // either way, so a second Close does nothing.
  if (close(fd_) != 0 && rc == DOS_OK) rc = DOS_EWRITE;
  fd_ = -1;
  return rc;
}

void HostDirFile::Wrote() {
  if (date_set_) wrote_after_date_ = true;
  // The archive bit is marked once per open file. A created file starts with this flag set and
  // skips it.
  if (!archived_) {
    MarkArchive(host_, fd_);
    archived_ = true;
  }
}

int HostDirBackend::Resolve(const DosComponents& path, Resolved* r) const {
  Parsed p;
  p.drive = drive_;
  p.comps = path;
  p.whole = true;
  // The namespace must be named, as the member function of the same name hides the free one.
  return dos::Resolve(p, r);
}

int HostDirBackend::Lookup(const DosComponents& path, DriveEntry* out) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (!r.exists) return DOS_ENOENT;
  // An open of the file that follows at once need not look it up again.
  KeepFoundFile(r);
  *out = HostEntryOf(path.empty() ? std::string() : path.back(), r.host, r.st);
  return DOS_OK;
}

int HostDirBackend::List(const DosComponents& dir, std::vector<DriveEntry>* out) {
  Resolved r;
  int rc = Resolve(dir, &r);
  if (rc != DOS_OK) return rc;
  if (!r.is_dir()) return DOS_ENOPATH;
  out->clear();
  // Eleven question marks, eight for the name and three for the extension, match any DOS name, and
  // the mask has every attribute bit set.
  ListHostDir(drive_, r, "???????????", 0xFF, out);
  return DOS_OK;
}

int HostDirBackend::Open(const DosComponents& path, int mode, std::unique_ptr<DriveFile>* out) {
  Parsed p;
  p.drive = drive_;
  p.comps = path;
  p.whole = true;
  Resolved r;
  // A file a lookup has just found is not looked up again.
  if (!TakeFoundFile(p, &r))
    if (int rc = dos::Resolve(p, &r)) return rc;
  if (!r.exists) return DOS_ENOENT;
  if (r.is_dir()) return DOS_EACCES;
  // The read-only bit and the drive's write protection stop only modes that write, so reading
  // still works on both.
  if (mode != DOS_OPEN_READ && (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY)) return DOS_EACCES;
  if (mode != DOS_OPEN_READ)
    if (int protect = WriteAllowed(drive_)) return protect;
  int flags = mode == DOS_OPEN_READ ? O_RDONLY : mode == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
  int fd = OpenResolved(r, flags);
  // Whatever the host's reason, a failed open is told as access denied.
  if (fd < 0) return DOS_EACCES;
  *out = std::make_unique<HostDirFile>(drive_, fd, r.host, false, false, false);
  return DOS_OK;
}

int HostDirBackend::Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (r.is_root()) return DOS_ENOENT;
  if (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) return DOS_EACCES;
  if (r.exists && (r.is_dir() || (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY))) return DOS_EACCES;
  // All refusals come before CreateResolved, so a read-only file or protected drive is turned down
  // before an old file's content is touched.
  if (int protect = WriteAllowed(drive_)) return protect;
  int fd = -1;
  bool fresh = false;
  struct stat st {};
  if (int made = CreateResolved(r, attr, &fd, &st, &fresh)) return made;
  *out = std::make_unique<HostDirFile>(drive_, fd, r.host, (attr & DOS_ATTR_READONLY) != 0, true, fresh);
  return DOS_OK;
}

int HostDirBackend::Delete(const DosComponents& path) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (!r.exists) return DOS_ENOENT;
  if (r.is_dir() || r.is_root()) return DOS_EACCES;
  if (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY) return DOS_EACCES;
  if (int protect = WriteAllowed(drive_)) return protect;
  return DeleteResolved(r);
}

int HostDirBackend::MakeDir(const DosComponents& path) {
  Resolved r;
  int rc = Resolve(path, &r);
  // The new directory itself may be missing, which is no error here, so a DOS_ENOENT from
  // resolving is told as a missing path.
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (r.exists || r.is_root()) return DOS_EACCES;
  if (int protect = WriteAllowed(drive_)) return protect;
  return mkdir(r.host.c_str(), 0777) == 0 ? DOS_OK : errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
}

int HostDirBackend::RemoveDir(const DosComponents& path) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (r.is_root()) return DOS_EACCES;
  if (!r.is_dir()) return DOS_ENOPATH;
  if (int protect = WriteAllowed(drive_)) return protect;
  // The host refuses a directory that still has entries, which becomes access denied.
  if (rmdir(r.host.c_str()) != 0) return DOS_EACCES;
  // Done only once the directory is gone: attributes may be kept by file identity, and the host
  // can give that identity to a new entry.
  ForgetKept(r.st);
  return DOS_OK;
}

int HostDirBackend::Rename(const DosComponents& from, const DosComponents& to) {
  Resolved rf, rt;
  int rc = Resolve(from, &rf);
  if (rc != DOS_OK) return rc;
  if (!rf.exists || rf.is_root()) return DOS_ENOENT;
  rc = Resolve(to, &rt);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  // The host's rename would silently replace an existing file, so this check is what keeps the
  // target. Replace is the call that overwrites.
  if (rt.exists || rt.is_root()) return DOS_EACCES;
  if (int protect = WriteAllowed(drive_)) return protect;
  return rename(rf.host.c_str(), rt.host.c_str()) == 0 ? DOS_OK : DOS_EACCES;
}

int HostDirBackend::Replace(const DosComponents& temp, const DosComponents& target) {
  Resolved rs, rt;
  int rc = Resolve(temp, &rs);
  if (rc != DOS_OK) return rc;
  if (!rs.exists || rs.is_dir()) return DOS_ENOENT;
  rc = Resolve(target, &rt);
  if (rc != DOS_OK) return rc;
  if (rt.is_root() || rt.is_dir()) return DOS_EACCES;
  if (rt.exists && (AttributesOf(rt.host, rt.st) & DOS_ATTR_READONLY)) return DOS_EACCES;
  if (int protect = WriteAllowed(drive_)) return protect;
  if (rename(rs.host.c_str(), rt.host.c_str()) != 0) return DOS_EACCES;
  // The state in rt was taken before the rename and so describes the file just replaced. What was
  // kept for it is dropped, and its size leaves the used bytes: a 500-byte file over a 300-byte
  // one takes off 300, as the 500 were on the drive already.
  if (rt.exists) {
    ForgetKept(rt.st);
    ForgetHandleBlocks(rt.st);
    if (S_ISREG(rt.st.st_mode) && !rt.link) AdjustUsed(drive_, -static_cast<int64_t>(rt.st.st_size));
  }
  return DOS_OK;
}

int HostDirBackend::SetAttributes(const DosComponents& path, uint8_t attr) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (r.is_root()) return DOS_ENOPATH;
  if (!r.exists) return DOS_ENOENT;
  if (attr & DOS_ATTR_VOLUME) return DOS_EACCES;
  // The directory bit is accepted on a directory, where it changes nothing, but cannot turn a file
  // into one.
  if ((attr & DOS_ATTR_DIRECTORY) && !r.is_dir()) return DOS_EACCES;
  if (int protect = WriteAllowed(drive_)) return protect;
  return SetAttributesResolved(r, attr);
}

int HostDirBackend::SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) {
  Resolved r;
  int rc = Resolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (!r.exists || r.is_root()) return DOS_ENOENT;
  if (int protect = WriteAllowed(drive_)) return protect;
  return SetDateResolved(r, date, time);
}

int HostDirBackend::FreeSpace(DosDiskFree* out) { return HostFreeSpace(S().drives[drive_], out); }

std::optional<DriveEntry> HostDirBackend::VolumeLabel() {
  Resolved r;
  // The empty path is the drive's root; the label takes its date from that directory.
  if (Resolve({}, &r) != DOS_OK || !r.exists) return std::nullopt;
  DriveEntry label;
  label.name = HostVolumeLabel(drive_);
  label.attrib = DOS_ATTR_VOLUME;
  DateOf(r.host, r.st, &label.date, &label.time);
  return label;
}

bool HostDirBackend::WriteProtected() const { return WriteAllowed(drive_) != DOS_OK; }

std::optional<std::string> HostDirBackend::HostPathOf(const DosComponents& path) {
  Resolved r;
  // Existence is not asked for, so an entry about to be made gets its host path too.
  if (Resolve(path, &r) != DOS_OK) return std::nullopt;
  return r.host;
}

}  // namespace dos
