// Whole reads and writes of host files (see file_io.h).
#include "platform/blockdev/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace dos {

bool PreadUpTo(int fd, void* buf, size_t count, uint64_t at, size_t* done) {
  auto* p = static_cast<uint8_t*>(buf);
  *done = 0;
  while (*done < count) {
    ssize_t n = pread(fd, p + *done, count - *done, static_cast<off_t>(at + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool PwriteUpTo(int fd, const void* buf, size_t count, uint64_t at, size_t* done) {
  const auto* p = static_cast<const uint8_t*>(buf);
  *done = 0;
  while (*done < count) {
    ssize_t n = pwrite(fd, p + *done, count - *done, static_cast<off_t>(at + *done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadPieces(int fd, size_t piece,
                const std::function<bool(const uint8_t* data, size_t n, uint64_t at)>& take) {
  std::unique_ptr<uint8_t[]> buf = std::make_unique_for_overwrite<uint8_t[]>(piece);
  for (uint64_t at = 0;;) {
    ssize_t n = pread(fd, buf.get(), piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(buf.get(), static_cast<size_t>(n), at)) return false;
    at += static_cast<uint64_t>(n);
  }
}

bool PreadAll(int fd, void* buf, size_t count, uint64_t at) {
  size_t done = 0;
  return PreadUpTo(fd, buf, count, at, &done) && done == count;
}

bool PwriteAll(int fd, const void* buf, size_t count, uint64_t at) {
  size_t done = 0;
  return PwriteUpTo(fd, buf, count, at, &done);
}

bool WriteAll(int fd, const void* buf, size_t count) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int OpenRegularFile(const char* path, int flags, bool* not_regular, struct stat* st) {
  *not_regular = false;
  // O_NONBLOCK: without it a FIFO's open waits for a writer for ever.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return -1;
  struct stat own {};
  if (!st) st = &own;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    *not_regular = true;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void Crc32::Add(const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc_ = table[(crc_ ^ p[i]) & 0xFF] ^ (crc_ >> 8);
}

}  // namespace dos
