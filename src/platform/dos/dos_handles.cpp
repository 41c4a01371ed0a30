// File handles: open, create, read, write, seek and close, with the dates
// and attributes a handle sets when it closes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_state.h"
#include "platform/transcript/transcript.h"

namespace dos {

namespace {

constexpr int kFirstHandle = 5;  // 0-4 are DOS's standard devices

}  // namespace

OpenHandle* HandleOf(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kMaxHandles || !S().handles[i].used) return nullptr;
  return &S().handles[i];
}

int NewHandle(int fd, int mode, const Resolved& r, const struct stat& st, int* handle) {
  for (int i = 0; i < kMaxHandles; ++i) {
    OpenHandle& h = S().handles[i];
    if (h.used) continue;
    h = OpenHandle{};
    h.used = true;
    h.fd = fd;
    h.mode = mode;
    h.dos_path = EventName(FullDosPath(r.drive, r.comps));
    h.host_path = r.host;
    h.drive = r.drive;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    *handle = i + kFirstHandle;
    return DOS_OK;
  }
  close(fd);
  return DOS_EMFILE;
}

// After a change by path to the kept attribute or date of a file: its open
// handles know no longer what it holds.
void ForgetHandleKnowledge(const struct stat& st) {
  for (OpenHandle& h : S().handles) {
    if (!h.used || h.dev != st.st_dev || h.ino != st.st_ino) continue;
    h.archived = false;
    h.date_recorded = true;
  }
}

}  // namespace dos

using namespace dos;

// --- Handles ----------------------------------------------------------------------------------

int DosOpen(const char* path, int mode, int* handle) {
  if (!handle) return DOS_EINVALFUNC;
  if (mode != DOS_OPEN_READ && mode != DOS_OPEN_WRITE && mode != DOS_OPEN_READWRITE) return DOS_EINVALFUNC;
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep || !r.exists) return DOS_ENOENT;
  if (r.is_dir()) return DOS_EACCES;
  if (mode != DOS_OPEN_READ && (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY)) return DOS_EACCES;
  int flags = mode == DOS_OPEN_READ ? O_RDONLY : mode == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
  int fd = OpenResolved(r, flags);
  if (fd < 0) return DOS_EACCES;
  return NewHandle(fd, mode, r, r.st, handle);
}

int DosCreate(const char* path, uint8_t attr, int* handle) {
  if (!handle) return DOS_EINVALFUNC;
  Parsed p;
  int rc = ParsePath(path, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK && (p.trailing_sep || r.is_root())) rc = DOS_ENOENT;
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  if (rc == DOS_OK && r.exists && (r.is_dir() || (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY))) {
    rc = DOS_EACCES;
  }
  int fd = -1;
  // A new file holds no kept attribute or date: one that would read as the
  // default (archive only) need not be written.
  bool fresh = false;
  if (rc == DOS_OK) {
    if (!r.exists) {
      fd = OpenResolved(r, O_RDWR | O_CREAT | O_EXCL, 0666);
      fresh = fd >= 0;
    }
    if (fd < 0) fd = OpenResolved(r, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  }
  if (rc == DOS_OK) {
    if (!fresh && r.exists && S_ISREG(r.st.st_mode)) AdjustUsed(r.drive, -static_cast<int64_t>(r.st.st_size));
    struct stat st {};
    uint8_t bits = static_cast<uint8_t>((attr & kKeptBits) | DOS_ATTR_ARCHIVE);
    if (fstat(fd, &st) == 0) {
      ForgetKept(st);
      if (!fresh || bits != DOS_ATTR_ARCHIVE) StoreAttrib(r.host, st, bits, fd);
    }
    rc = NewHandle(fd, DOS_OPEN_READWRITE, r, st, handle);
    if (rc == DOS_OK) {
      OpenHandle* h = HandleOf(*handle);
      h->make_readonly = (attr & DOS_ATTR_READONLY) != 0;
      h->archived = true;
      h->date_recorded = !fresh;
    }
  }
  FileEvent("create", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosClose(int handle) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->wrote && !h->archived) MarkArchive(h->host_path, h->fd);
  if (h->date_set && h->wrote_after_date) ApplyDate(h->host_path, h->date, h->time, h->fd, &h->date_recorded);
  if (h->make_readonly) {
    struct stat st;
    if (fstat(h->fd, &st) == 0) fchmod(h->fd, st.st_mode & 07555);
  }
  int rc = close(h->fd) == 0 ? DOS_OK : DOS_EWRITE;
  if (h->wrote) {
    TranscriptEvent({{"event", "file"},
                     {"op", "write"},
                     {"path", h->dos_path},
                     {"bytes", h->bytes_written},
                     {"result", h->write_error}});
  }
  *h = OpenHandle{};
  return rc;
}

int DosRead(int handle, void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_WRITE) return DOS_EACCES;
  uint32_t total = 0;
  char* p = static_cast<char*>(buf);
  while (total < count) {
    ssize_t n = read(h->fd, p + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return DOS_EREAD;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return DOS_OK;
}

int DosWrite(int handle, const void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_READ) return DOS_EACCES;
  bool first_write = !h->wrote;
  h->wrote = true;
  h->wrote_after_date = true;
  Drive& d = S().drives[h->drive];
  if (count == 0) {
    // A write of no bytes sets the file's length to the position.
    off_t pos = lseek(h->fd, 0, SEEK_CUR);
    struct stat before {};
    bool sized = fstat(h->fd, &before) == 0;
    if (ftruncate(h->fd, pos) != 0) return DOS_EWRITE;
    if (sized) AdjustUsed(h->drive, static_cast<int64_t>(pos) - static_cast<int64_t>(before.st_size));
    return DOS_OK;
  }
  uint32_t allowed = count;
  uint64_t pos = 0, size = 0;
  if (d.capacity) {
    // The drive's use is walked once and then follows every change made
    // through the machine. What the host changed behind its back is seen
    // at a writer's first write once the last walk is old, and before a
    // write is cut short (unless the count is fresh and this handle has met
    // the full disk before).
    if (!d.used || (first_write && UsedStale(d))) CountUsed(d);
    struct stat st;
    fstat(h->fd, &st);
    pos = static_cast<uint64_t>(std::max<off_t>(lseek(h->fd, 0, SEEK_CUR), 0));
    size = static_cast<uint64_t>(st.st_size);
    uint64_t end = pos + count;
    uint64_t grow = end > size ? end - size : 0;
    // The file a replacement is written for frees its room when it goes.
    uint64_t limit = *d.capacity + h->credit;
    auto avail = [&] { return *d.used >= limit ? 0 : limit - *d.used; };
    if (grow > avail() && (d.used_changed || first_write || UsedStale(d))) CountUsed(d);
    if (grow > avail()) allowed = static_cast<uint32_t>(count - (grow - avail()));
  }
  uint32_t total = 0;
  const char* p = static_cast<const char*>(buf);
  int rc = DOS_OK;
  while (total < allowed) {
    ssize_t n = write(h->fd, p + total, allowed - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EWRITE;
      break;
    }
    total += static_cast<uint32_t>(n);
  }
  if (rc == DOS_OK && total < count) rc = DOS_EDISKFULL;
  if (d.capacity && pos + total > size) AdjustUsed(h->drive, static_cast<int64_t>(pos + total - size));
  h->bytes_written += total;
  if (rc != DOS_OK) h->write_error = rc;
  if (done) *done = total;
  return rc;
}

int DosSeek(int handle, int32_t offset, int origin, uint32_t* new_pos) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return DOS_EINVALFUNC;
  off_t r = lseek(h->fd, offset, whence);
  if (r < 0) return DOS_EINVALFUNC;
  if (new_pos) *new_pos = static_cast<uint32_t>(r);
  return DOS_OK;
}

int DosGetFileDateTime(int handle, uint16_t* date, uint16_t* time) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  uint16_t d, t;
  if (h->date_set) {
    d = h->date;
    t = h->time;
  } else {
    struct stat st;
    if (fstat(h->fd, &st) != 0) return DOS_EACCES;
    DateOf(h->host_path, st, &d, &t, h->fd);
  }
  if (date) *date = d;
  if (time) *time = t;
  return DOS_OK;
}

int DosSetFileDateTime(int handle, uint16_t date, uint16_t time) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  int rc = ApplyDate(h->host_path, date, time, h->fd, &h->date_recorded);
  if (rc == DOS_OK) {
    h->date_set = true;
    h->wrote_after_date = false;
    h->date = date;
    h->time = time;
  }
  FileEvent("date", h->dos_path, rc);
  return rc;
}

std::string DosHandlePath(int handle) {
  OpenHandle* h = HandleOf(handle);
  return h ? h->dos_path : std::string();
}
