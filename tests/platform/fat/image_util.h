// FAT images for tests, made with dosfstools and mtools, and mtools' own
// listing of them (mdir) as the oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos_disks.h"

namespace fat_test {

// Runs a shell command with mtools' checks of the geometry off and dates
// in UTC; its standard output.
inline std::string Sh(const std::string& cmd, int* status = nullptr) {
  // (mkfs.fat is in /usr/sbin, which a user's PATH may lack.)
  std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 TZ=UTC0 " + cmd + " 2>/dev/null";
  FILE* p = popen(full.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline void MustSh(const std::string& cmd) {
  int status = 0;
  Sh(cmd, &status);
  ASSERT_EQ(status, 0) << cmd;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::shared_ptr<dos::TreeDisk> Read(const std::string& path, std::string* error = nullptr) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(ReadBytes(path));
  std::string why;
  auto disk = dos::ReadFatImage(bytes, &why);
  if (error) *error = why;
  return disk;
}

// One entry as mdir lists it: the DOS path from the root, the size (-1 for
// a directory) and the date and time to the minute ("2026-12-21 16:06").
struct Listed {
  int64_t size = 0;
  std::string stamp;
  bool operator==(const Listed& o) const { return size == o.size && stamp == o.stamp; }
};
using Listing = std::map<std::string, Listed>;

// mdir -/ -a of an image (or "img@@offset"): every entry below the root.
inline Listing MdirListing(const std::string& image) {
  Listing out;
  std::istringstream in(Sh("mdir -/ -a -i " + Quote(image) + " ::"));
  std::string line, dir;
  while (std::getline(in, line)) {
    if (line.rfind("Directory for ::/", 0) == 0) {
      dir = line.substr(17);
      if (!dir.empty() && dir.back() == '/') dir.pop_back();
      continue;
    }
    if (line.size() < 40 || line[8] != ' ' || line[12] != ' ') continue;
    std::string base = line.substr(0, 8), ext = line.substr(9, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    if (base.empty() || base == "." || base == "..") continue;
    std::istringstream fields(line.substr(13));
    std::string size, date, time;
    fields >> size >> date >> time;
    if (time.size() == 4) time = "0" + time;  // mdir pads hours below 10 with a space
    if (date.size() != 10 || time.size() != 5) continue;
    std::string name = ext.empty() ? base : base + "." + ext;
    std::string path = dir.empty() ? name : dir + "\\" + name;
    for (char& c : path)
      if (c == '/') c = '\\';
    out[path] = {size == "<DIR>" ? -1 : std::stoll(size), date + " " + time};
  }
  return out;
}

inline std::string Stamp(uint16_t date, uint16_t time) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                time >> 11, (time >> 5) & 63);
  return buf;
}

// "bytes free" of mdir's listing, its digit groups joined.
inline int64_t MdirFree(const std::string& image) {
  std::string out = Sh("mdir -i " + Quote(image) + " ::");
  size_t at = out.find(" bytes free");
  if (at == std::string::npos) return -1;
  size_t start = out.rfind('\n', at);
  std::string digits;
  for (size_t i = start + 1; i < at; ++i)
    if (out[i] >= '0' && out[i] <= '9') digits += out[i];
  return digits.empty() ? -1 : std::stoll(digits);
}

}  // namespace fat_test
