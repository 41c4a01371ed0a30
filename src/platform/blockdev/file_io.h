// Whole reads and writes of a host file, at a position or at its offset
// (the image files, their journals, the spill file of changed sectors),
// and the CRC-32 the image journals carry.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace dos {

// Reads up to count bytes at `at`, going on after a short read or a
// signal, into *done: fewer only at the end of the file; false at an error.
bool PreadUpTo(int fd, void* buf, size_t count, uint64_t at, size_t* done);

// Writes count bytes at `at` likewise, the count written into *done: false
// with errno set at an error (EIO where the system wrote nothing and told
// no error).
bool PwriteUpTo(int fd, const void* buf, size_t count, uint64_t at, size_t* done);

// Reads count bytes at `at`: false at an error or the end of the file.
bool PreadAll(int fd, void* buf, size_t count, uint64_t at);

// Writes count bytes at `at`: false with errno set at an error.
bool PwriteAll(int fd, const void* buf, size_t count, uint64_t at);

// Reads the whole file from its start a piece of up to `piece` bytes at a
// time, handing each to `take` with its position: false when a read fails
// or `take` does (nothing more is read then).
bool ReadPieces(int fd, size_t piece,
                const std::function<bool(const uint8_t* data, size_t n, uint64_t at)>& take);

// Writes count bytes at the file's offset likewise.
bool WriteAll(int fd, const void* buf, size_t count);

// Opens `path` for reading (O_RDONLY with `flags`, O_NOFOLLOW say) without
// ever waiting on a FIFO: the descriptor of a regular file, -1 otherwise.
// *not_regular tells a file that is there but is none (a FIFO, a device, a
// directory) from one that cannot be opened (errno says why). The file's
// status goes to *st when it is given.
int OpenRegularFile(const char* path, int flags, bool* not_regular, struct stat* st = nullptr);

// CRC-32 (the polynomial of zip and Ethernet).
class Crc32 {
 public:
  void Add(const uint8_t* p, size_t n);
  uint32_t Value() const { return ~crc_; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace dos
