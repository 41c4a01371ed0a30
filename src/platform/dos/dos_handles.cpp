// File handles: open, create, read, write, seek and close, with the dates
// and attributes a handle sets when it closes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_journal.h"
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

namespace {

bool SameFile(const OpenHandle& a, const OpenHandle& b) { return a.dev == b.dev && a.ino == b.ino; }

}  // namespace

void StartContentHash(OpenHandle& h) {
  if (h.unnamed ? !JournalOn(h.drive) : !JournalWatches(h.drive, h.host_path)) return;
  h.hash = std::make_shared<ContentHash>();
  h.hashed = 0;
}

namespace {

int HostWriteError() { return errno == ENOSPC ? DOS_EDISKFULL : DOS_EWRITE; }

// Writes n bytes at the offset, and then `more` bytes of q after them; the
// count the host took of both goes to *put.
int WriteAt(int fd, const uint8_t* p, uint32_t n, uint64_t at, uint32_t* put, const uint8_t* q = nullptr,
            uint32_t more = 0) {
  uint32_t total = 0;
  int rc = DOS_OK;
  while (total < n + more) {
    struct iovec io[2];
    int parts = 0;
    if (total < n) io[parts++] = {const_cast<uint8_t*>(p + total), n - total};
    if (more > 0) {
      uint32_t skip = total > n ? total - n : 0;
      io[parts++] = {const_cast<uint8_t*>(q + skip), more - skip};
    }
    ssize_t w = parts == 1 ? pwrite(fd, io[0].iov_base, io[0].iov_len, static_cast<off_t>(at + total))
                           : pwritev(fd, io, parts, static_cast<off_t>(at + total));
    if (w < 0) {
      if (errno == EINTR) continue;
      rc = HostWriteError();
      break;
    }
    if (w == 0) {
      rc = DOS_EWRITE;
      break;
    }
    total += static_cast<uint32_t>(w);
  }
  *put = total;
  return rc;
}

void DropBlock(OpenHandle& h) {
  h.block_len = 0;
  h.block_ends_file = false;
  h.cached.reset();
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

uint8_t* BlockOf(OpenHandle& h);

// Fills a cacheable handle's block at `start` (a multiple of the block
// size) from the read cache, or from the host and into the cache. False
// when the host refused the read.
bool FillCachedBlock(OpenHandle& h, uint64_t start) {
  DosState& s = S();
  if (!h.cache_key_known) {
    // The version of the file the descriptor reads, not the one the path
    // named when it was looked up.
    struct stat st {};
    if (fstat(h.fd, &st) != 0) return false;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    h.cache_key = st;
    h.cache_key_known = true;
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kReadCacheBytes ||
        now.tv_sec - st.st_ctim.tv_sec <= s.read_cache_settle) {
      h.cacheable = false;
    }
  }
  ++s.read_cache_clock;
  if (!h.cacheable) {
    // Not to be kept: the handle's own block, as for any other file.
    h.cached.reset();
    ssize_t n;
    do {
      n = pread(h.fd, BlockOf(h), kHandleBlock, static_cast<off_t>(start));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    h.block_start = start;
    h.block_len = static_cast<uint32_t>(n);
    h.block_ends_file = static_cast<uint32_t>(n) < kHandleBlock;
    return true;
  }
  {
    for (CachedBlock& b : s.read_cache) {
      if (b.start != start || !SameVersion(b.key, h.cache_key)) continue;
      b.last_use = s.read_cache_clock;
      h.cached = b.data;
      h.block_start = start;
      h.block_len = b.len;
      h.block_ends_file = b.ends_file;
      return true;
    }
  }
  std::shared_ptr<uint8_t[]> data = std::make_shared_for_overwrite<uint8_t[]>(kHandleBlock);
  ssize_t n;
  do {
    n = pread(h.fd, data.get(), kHandleBlock, static_cast<off_t>(start));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  h.cached = data;
  h.block_start = start;
  h.block_len = static_cast<uint32_t>(n);
  h.block_ends_file = static_cast<uint32_t>(n) < kHandleBlock;
  // The least recently used blocks give way.
  uint64_t held = s.read_cache.size() * static_cast<uint64_t>(kHandleBlock);
  while (!s.read_cache.empty() && held + kHandleBlock > kReadCacheBytes) {
    auto oldest = s.read_cache.begin();
    for (auto i = s.read_cache.begin(); i != s.read_cache.end(); ++i) {
      if (i->last_use < oldest->last_use) oldest = i;
    }
    s.read_cache.erase(oldest);
    held -= kHandleBlock;
  }
  CachedBlock b;
  b.key = h.cache_key;
  b.start = start;
  b.len = h.block_len;
  b.ends_file = h.block_ends_file;
  b.data = std::move(data);
  b.last_use = s.read_cache_clock;
  s.read_cache.push_back(std::move(b));
  return true;
}

// The handle's block, taken from those of closed handles when one is left.
uint8_t* BlockOf(OpenHandle& h) {
  if (!h.block) {
    std::vector<std::unique_ptr<uint8_t[]>>& spare = S().spare_blocks;
    if (spare.empty()) {
      h.block = std::make_unique_for_overwrite<uint8_t[]>(kHandleBlock);
    } else {
      h.block = std::move(spare.back());
      spare.pop_back();
    }
  }
  return h.block.get();
}

// Empties a closed handle's slot; its block is kept for a later handle.
void FreeHandle(OpenHandle& h) {
  std::vector<std::unique_ptr<uint8_t[]>>& spare = S().spare_blocks;
  if (h.block && spare.size() < kSpareBlocks) spare.push_back(std::move(h.block));
  h = OpenHandle{};
}

// Hands the handle's gathered bytes to the host, and after them, in the
// same call, `more` bytes of q that continue them (the host's count of
// those goes to *more_put). A refusal is kept: it fails the handle's later
// writes and its close.
int FlushBlock(OpenHandle& h, const uint8_t* q = nullptr, uint32_t more = 0, uint32_t* more_put = nullptr) {
  if (more_put) *more_put = 0;
  if (!h.dirty) return h.flush_error;
  h.dirty = false;
  --S().dirty_handles;
  uint32_t put = 0;
  int rc = WriteAt(h.fd, h.block.get(), h.block_len, h.block_start, &put, q, more);
  uint32_t lost = put < h.block_len ? h.block_len - put : 0;
  if (more_put) *more_put = put - (h.block_len - lost);
  uint64_t gathered_end = h.block_start + h.block_len;
  DropBlock(h);
  if (rc != DOS_OK) {
    // The drive's use grew with the file up to the end of the gathered
    // bytes; what the host did not take of that growth is given back.
    struct stat st {};
    uint64_t held = fstat(h.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : h.block_start + put;
    if (gathered_end > held) AdjustUsed(h.drive, -static_cast<int64_t>(gathered_end - held));
    h.bytes_written -= std::min<uint64_t>(h.bytes_written, lost);
    h.hash.reset();  // the file holds less than the handle hashed
    if (h.flush_error == DOS_OK) h.flush_error = rc;
    h.write_error = h.flush_error;
  }
  return h.flush_error;
}

// Before a read of h's file: the gathered writes of its handles reach the host.
void FlushFileOf(const OpenHandle& h) {
  if (S().dirty_handles == 0) return;
  for (OpenHandle& o : S().handles) {
    if (o.used && o.dirty && SameFile(o, h)) FlushBlock(o);
  }
}

// Before a write through h: the other handles of its file write first, and
// what they read of it is old.
void SettleOthers(const OpenHandle& h) {
  for (OpenHandle& o : S().handles) {
    if (!o.used || &o == &h || !SameFile(o, h)) continue;
    FlushBlock(o);
    DropBlock(o);
    o.hash.reset();
  }
}

// The file's size as the handle sees it: the host's, and its own gathered bytes.
uint64_t PendingEnd(const OpenHandle& h) { return h.dirty ? h.block_start + h.block_len : 0; }

// The end of the block-sized stretch of the file that holds `pos`.
uint64_t StretchEnd(uint64_t pos) { return pos - pos % kHandleBlock + kHandleBlock; }

// Starts gathering at the handle's position.
void StartGathering(OpenHandle& h) {
  BlockOf(h);
  h.block_start = h.pos;
  h.block_len = 0;
  h.dirty = true;
  ++S().dirty_handles;
}

// Takes n bytes written at the handle's position. A run of writes reaches
// the host as a disk cache hands it on: in whole, aligned block-sized
// stretches of the file. Bytes that stay within the stretch of the bytes
// gathered, and continue or overlap them, are gathered; a write that
// continues them past that stretch goes to the host with them in one call,
// up to the last whole stretch it reaches, and its rest is gathered. Any
// other write hands the gathered bytes on first; then the handle's first
// write, when it is larger than a stream's buffer (a small file's copy in
// one transfer), and every write after a refusal (so that each has the
// host's own answer) go straight to the host, and so does any write up to
// the last stretch boundary it reaches.
int Put(OpenHandle& h, const uint8_t* p, uint32_t n, bool first_write, uint32_t* put) {
  *put = 0;
  uint64_t whole_end = h.pos + n - (h.pos + n) % kHandleBlock;  // the last stretch boundary reached
  bool continues = h.dirty && h.pos >= h.block_start && h.pos <= h.block_start + h.block_len;
  if (continues && h.pos + n <= StretchEnd(h.block_start)) {
    uint32_t at = static_cast<uint32_t>(h.pos - h.block_start);
    std::memcpy(h.block.get() + at, p, n);
    h.block_len = std::max(h.block_len, at + n);
    h.pos += n;
    *put = n;
    return DOS_OK;
  }
  // The bytes that go to the host now (with the gathered ones, or after
  // them); the rest is gathered.
  uint32_t direct = 0;
  int rc = DOS_OK;
  if (continues && h.pos == h.block_start + h.block_len) {
    rc = FlushBlock(h, p, static_cast<uint32_t>(whole_end - h.pos), &direct);
    h.pos += direct;
    *put = direct;
    if (rc != DOS_OK) return rc;
  } else {
    rc = FlushBlock(h);
    if (rc != DOS_OK) return rc;
    DropBlock(h);
    if ((first_write && n > kStreamWrite) || h.write_error != DOS_OK) {
      direct = n;
    } else if (whole_end > h.pos) {
      direct = static_cast<uint32_t>(whole_end - h.pos);
    }
    if (direct > 0) {
      rc = WriteAt(h.fd, p, direct, h.pos, put);
      h.pos += *put;
      if (rc != DOS_OK) return rc;
    }
  }
  if (direct == n) return DOS_OK;
  StartGathering(h);
  std::memcpy(h.block.get(), p + direct, n - direct);
  h.block_len = n - direct;
  h.pos += h.block_len;
  *put = n;
  return DOS_OK;
}

}  // namespace

void FlushPendingWrites() {
  if (S().dirty_handles == 0) return;
  for (OpenHandle& h : S().handles) {
    if (h.used && h.dirty) FlushBlock(h);
  }
}

void ForgetHandleBlocks(const struct stat& st) {
  for (OpenHandle& h : S().handles) {
    if (h.used && h.dev == st.st_dev && h.ino == st.st_ino) {
      DropBlock(h);
      h.hash.reset();
    }
  }
  ForgetCachedBlocks(st.st_dev, st.st_ino);
}

void ForgetCachedBlocks(dev_t dev, ino_t ino) {
  std::vector<CachedBlock>& cache = S().read_cache;
  std::erase_if(cache, [&](const CachedBlock& b) { return b.key.st_dev == dev && b.key.st_ino == ino; });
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

int AttachFile(const Parsed& p, int mode, std::unique_ptr<DriveFile> file, bool created, int* handle) {
  HostDirFile* host = HostDirFile::Of(file.get());
  if (!host) return NewBackendHandle(p, mode, std::move(file), handle);
  JournalEntryHandedOver(p.drive, p.comps);
  Resolved r;
  r.drive = p.drive;
  r.comps = p.comps;
  r.host = host->host();
  r.exists = true;
  int fd = host->TakeDescriptor();
  struct stat st {};
  fstat(fd, &st);
  int rc = NewHandle(fd, mode, r, st, handle);
  if (rc != DOS_OK) return rc;
  OpenHandle* h = HandleOf(*handle);
  if (created) {
    // A new file holds no kept attribute or date: one that would read as
    // the default (archive only) need not be written.
    h->make_readonly = host->make_readonly();
    h->archived = true;
    h->date_recorded = !host->fresh();
    StartContentHash(*h);
  } else if (mode == DOS_OPEN_READ && S_ISREG(st.st_mode) &&
             static_cast<uint64_t>(st.st_size) > kHandleBlock &&
             static_cast<uint64_t>(st.st_size) <= kReadCacheBytes) {
    // A file read in more than one block may be read again: its blocks may
    // be kept (settled by FillCachedBlock).
    h->cacheable = true;
  }
  return DOS_OK;
}

int CreateResolved(const Resolved& r, uint8_t attr, int* fd_out, struct stat* st, bool* fresh_out) {
  int fd = -1;
  bool fresh = false;
  if (!r.exists) {
    fd = OpenResolved(r, O_RDWR | O_CREAT | O_EXCL, 0666);
    fresh = fd >= 0;
  }
  if (fd < 0) fd = OpenResolved(r, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  if (!fresh && r.exists && S_ISREG(r.st.st_mode)) AdjustUsed(r.drive, -static_cast<int64_t>(r.st.st_size));
  *st = {};
  uint8_t bits = static_cast<uint8_t>((attr & kKeptBits) | DOS_ATTR_ARCHIVE);
  if (fstat(fd, st) == 0) {
    ForgetKept(*st);
    ForgetHandleBlocks(*st);
    if (!fresh || bits != DOS_ATTR_ARCHIVE) StoreAttrib(r.host, *st, bits, fd);
  }
  *fd_out = fd;
  *fresh_out = fresh;
  return DOS_OK;
}

}  // namespace dos

using namespace dos;

// --- Handles ----------------------------------------------------------------------------------

int DosOpen(const char* path, int mode, int* handle) {
  if (int fault = DosFaultCheck(DosFault::kOpen)) return fault;
  if (!handle) return DOS_EINVALFUNC;
  if (mode != DOS_OPEN_READ && mode != DOS_OPEN_WRITE && mode != DOS_OPEN_READWRITE) return DOS_EINVALFUNC;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  if (rc != DOS_OK) return rc;
  DriveEntry e;
  rc = b->Lookup(p.comps, &e);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep) return DOS_ENOENT;
  if (p.comps.empty() || e.is_dir()) return DOS_EACCES;
  if (mode != DOS_OPEN_READ && (e.attrib & DOS_ATTR_READONLY)) return DOS_EACCES;
  // A write-protected disk opens no file to be written.
  bool changes = mode != DOS_OPEN_READ;
  if (changes && b->WriteProtected()) return DOS_EWRITEPROTECT;
  std::unique_ptr<DriveFile> file;
  rc = b->Open(p.comps, mode, &file);
  if (rc != DOS_OK) return rc;
  rc = AttachFile(p, mode, std::move(file), false, handle);
  if (rc == DOS_OK && changes) HandleOf(*handle)->journaled = true;
  return rc;
}

int DosCreate(const char* path, uint8_t attr, int* handle) {
  if (int fault = DosFaultCheck(DosFault::kOpen)) return fault;
  if (!handle) return DOS_EINVALFUNC;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  DriveEntry e;
  bool exists = false;
  if (rc == DOS_OK) rc = LookupOn(b, p, &e, &exists);
  if (rc == DOS_OK && (p.trailing_sep || p.comps.empty())) rc = DOS_ENOENT;
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  if (rc == DOS_OK && exists && (e.is_dir() || (e.attrib & DOS_ATTR_READONLY))) rc = DOS_EACCES;
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  std::unique_ptr<DriveFile> file;
  if (rc == DOS_OK) rc = b->Create(p.comps, attr, &file);
  if (rc == DOS_OK) rc = AttachFile(p, DOS_OPEN_READWRITE, std::move(file), true, handle);
  if (rc == DOS_OK) HandleOf(*handle)->journaled = true;
  FileEvent("create", EventPath(path, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK), rc);
  return rc;
}

int DosClose(int handle) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->file) return BackendClose(*h);
  int flushed = FlushBlock(*h);
  if (h->wrote && !h->archived) MarkArchive(h->host_path, h->fd);
  if (h->date_set && h->wrote_after_date) ApplyDate(h->host_path, h->date, h->time, h->fd, &h->date_recorded);
  if (h->make_readonly) {
    struct stat st;
    if (fstat(h->fd, &st) == 0) fchmod(h->fd, st.st_mode & 07555);
  }
  // The file's state after is taken while the handle still has it open.
  JournalAfterClose(*h);
  int rc = close(h->fd) == 0 ? DosFaultCheck(DosFault::kClose) : DOS_EWRITE;
  if (flushed != DOS_OK) rc = flushed;
  if (h->wrote && !S().quiet) {
    TranscriptRecord("file")
        .Add("op", "write")
        .Add("path", h->dos_path)
        .Add("bytes", h->bytes_written)
        .Add("result", h->write_error)
        .Write();
  }
  FreeHandle(*h);
  return rc;
}

int DosRead(int handle, void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  if (int fault = DosFaultCheck(DosFault::kRead)) return fault;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_WRITE) return DOS_EACCES;
  if (h->file) return BackendRead(*h, buf, count, done);
  FlushFileOf(*h);
  uint32_t total = 0;
  uint8_t* p = static_cast<uint8_t*>(buf);
  int rc = DOS_OK;
  while (total < count) {
    uint64_t end = h->block_start + h->block_len;
    if (h->pos >= h->block_start && h->pos < end) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - h->pos, count - total));
      const uint8_t* bytes = h->cached ? h->cached.get() : h->block.get();
      std::memcpy(p + total, bytes + (h->pos - h->block_start), n);
      h->pos += n;
      total += n;
      continue;
    }
    if (h->pos == end && h->block_ends_file) break;
    // A large read goes to the caller's buffer; a small one fills the block.
    uint32_t want = count - total;
    bool direct = want >= kDirectTransfer;
    if (!direct && h->cacheable) {
      uint64_t start = h->pos - h->pos % kHandleBlock;
      if (!FillCachedBlock(*h, start)) {
        rc = DOS_EREAD;
        break;
      }
      if (h->pos >= h->block_start + h->block_len) break;  // at or past the end
      continue;
    }
    h->cached.reset();
    uint8_t* into = direct ? p + total : BlockOf(*h);
    uint32_t ask = direct ? want : kHandleBlock;
    ssize_t n = pread(h->fd, into, ask, static_cast<off_t>(h->pos));
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = DOS_EREAD;
      break;
    }
    if (direct) {
      h->pos += static_cast<uint64_t>(n);
      total += static_cast<uint32_t>(n);
      if (static_cast<uint32_t>(n) < ask) {
        // The read reached the end of the file: the block, empty, stands there.
        h->block_start = h->pos;
        h->block_len = 0;
        h->block_ends_file = true;
        break;
      }
      continue;
    }
    h->block_start = h->pos;
    h->block_len = static_cast<uint32_t>(n);
    h->block_ends_file = static_cast<uint32_t>(n) < ask;
    if (n == 0) break;
  }
  if (done) *done = total;
  return rc;
}

int DosWrite(int handle, const void* buf, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->mode == DOS_OPEN_READ) return DOS_EACCES;
  if (h->file) return BackendWrite(*h, buf, count, done);
  if (h->flush_error != DOS_OK) return h->flush_error;
  bool first_write = !h->wrote;
  h->wrote = true;
  h->wrote_after_date = true;
  SettleOthers(*h);
  if (!S().read_cache.empty()) ForgetCachedBlocks(h->dev, h->ino);
  Drive& d = S().drives[h->drive];
  if (count == 0) {
    // A write of no bytes sets the file's length to the position.
    if (FlushBlock(*h) != DOS_OK) return h->flush_error;
    DropBlock(*h);
    if (h->pos != h->hashed) h->hash.reset();
    struct stat before {};
    bool sized = fstat(h->fd, &before) == 0;
    if (ftruncate(h->fd, static_cast<off_t>(h->pos)) != 0) return DOS_EWRITE;
    if (sized) AdjustUsed(h->drive, static_cast<int64_t>(h->pos) - static_cast<int64_t>(before.st_size));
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
    pos = h->pos;
    size = std::max(static_cast<uint64_t>(st.st_size), PendingEnd(*h));
    uint64_t end = pos + count;
    uint64_t grow = end > size ? end - size : 0;
    // The file a replacement is written for frees its room when it goes.
    uint64_t limit = *d.capacity + h->credit;
    auto avail = [&] { return *d.used >= limit ? 0 : limit - *d.used; };
    if (grow > avail() && (d.used_changed || first_write || UsedStale(d))) CountUsed(d);
    if (grow > avail()) allowed = static_cast<uint32_t>(count - (grow - avail()));
  }
  allowed = DosFaultWriteLimit(allowed);
  uint32_t total = 0;
  uint64_t at = h->pos;
  int rc = allowed > 0 ? Put(*h, static_cast<const uint8_t*>(buf), allowed, first_write, &total) : DOS_OK;
  if (rc == DOS_OK && total < count) rc = DOS_EDISKFULL;
  if (h->hash) {
    // Bytes that continue the file from its hashed end extend the hash.
    if (rc == DOS_OK && at == h->hashed) {
      h->hash->Update(buf, total);
      h->hashed += total;
    } else {
      h->hash.reset();
    }
  }
  if (d.capacity && pos + total > size) AdjustUsed(h->drive, static_cast<int64_t>(pos + total - size));
  h->bytes_written += total;
  if (rc != DOS_OK) h->write_error = rc;
  if (done) *done = total;
  return rc;
}

int DosSeek(int handle, int32_t offset, int origin, uint32_t* new_pos) {
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (origin < 0 || origin > 2) return DOS_EINVALFUNC;
  if (h->file) return BackendSeek(*h, offset, origin, new_pos);
  // Served from the handle: only a seek from the end asks the host (its size).
  int64_t base = 0;
  if (origin == 1) base = static_cast<int64_t>(h->pos);
  if (origin == 2) {
    FlushFileOf(*h);
    struct stat st;
    if (fstat(h->fd, &st) != 0) return DOS_EINVALFUNC;
    base = st.st_size;
  }
  int64_t r = base + offset;
  if (r < 0) return DOS_EINVALFUNC;
  h->pos = static_cast<uint64_t>(r);
  if (new_pos) *new_pos = static_cast<uint32_t>(r);
  return DOS_OK;
}

int DosGetFileDateTime(int handle, uint16_t* date, uint16_t* time) {
  if (int fault = DosFaultCheck(DosFault::kDate)) return fault;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->file) return BackendGetFileDateTime(*h, date, time);
  FlushFileOf(*h);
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
  if (int fault = DosFaultCheck(DosFault::kDate)) return fault;
  OpenHandle* h = HandleOf(handle);
  if (!h) return DOS_EBADF;
  if (h->file) return BackendSetFileDateTime(*h, date, time);
  if (int protect = WriteAllowed(h->drive)) {
    FileEvent("date", h->dos_path, protect);
    return protect;
  }
  // Bytes written before the date reach the host before it.
  FlushFileOf(*h);
  if (!h->journaled) {
    if (int j = JournalBefore(h->drive, h->host_path, h->dos_path, false)) {
      FileEvent("date", h->dos_path, j);
      return j;
    }
    h->journaled = true;
  }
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

void DosSetReadCacheSettle(int seconds) { S().read_cache_settle = seconds; }

std::string DosHandlePath(int handle) {
  OpenHandle* h = HandleOf(handle);
  return h ? h->dos_path : std::string();
}
