// Reading an archive disk (zip, 7-Zip, ISO 9660, tar, compressed or not)
// into its members. The reading is a module of its own (infsetup-archive.so,
// with the archive library and what it pulls in), loaded only when a disk
// is an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_disks.h"

struct ArchiveRead {
  std::vector<dos::ArchiveFile> files;  // directories and regular files, as stored
  std::vector<std::string> refused;     // members that are neither, by printable name
  std::string why;                      // what is wrong with the archive, when it is known
};

// A name with its control bytes shown as '?'.
inline std::string PrintableName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

// The module's entry point: reads the members of the archive `bytes` (of
// `size` bytes), their contents up to `max_bytes` in all. False when it is
// no archive, a damaged one, or one that holds more.
extern "C" bool InfsetupReadArchive(const uint8_t* bytes, size_t size, uint64_t max_bytes, ArchiveRead* out);
using ReadArchiveFn = bool (*)(const uint8_t*, size_t, uint64_t, ArchiveRead*);
