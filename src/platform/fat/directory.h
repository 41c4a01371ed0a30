// The 32-byte entries of a FAT directory: a long-name part told from a
// short entry, and the name of the volume label, which keeps the spaces
// inside its eleven bytes.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

constexpr uint32_t kDirEntryBytes = 32;

// A part of a long name: every attribute but the archive and directory ones.
inline bool IsLongNameEntry(const uint8_t* e) { return (e[11] & 0x3F) == 0x0F; }

// The label's name: its eight bytes as they stand, then a dot and the last
// three without their trailing spaces, or only the eight trimmed when the
// last three are spaces.
inline std::string LabelName(const uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8);
  std::string ext(reinterpret_cast<const char*>(e + 8), 3);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (ext.empty()) {
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
  }
  return base + "." + ext;
}

}  // namespace dos
