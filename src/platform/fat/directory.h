// The 32-byte entries of a FAT directory: a long-name part told from a
// short entry, the name of the volume label, which keeps the spaces inside
// its eleven bytes, and dates as entries pack them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace dos {

constexpr uint32_t kDirEntryBytes = 32;

// A time in seconds since 1970, read as UTC, as an entry packs it: 1980 to
// 2107, a time before or after held at the first or the last moment.
inline void PackDosDateTime(int64_t seconds, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80) {
    *date = (1 << 5) | 1;  // 1-1-1980
    *time = 0;
    return;
  }
  if (tm.tm_year > 207) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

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
