// Builds level-0 LZH archives byte by byte for the tests, with the fields
// a test wants to damage under its control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lh1_encoder.h"
#include "lzh/crc16.h"
#include "platform/dos/dos.h"

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One member of an archive a test builds.
struct Member {
  std::string name;
  Bytes data;                    // the original bytes
  std::string method = "-lh0-";  // -lh1- members are coded as literals
  uint8_t attr = DOS_ATTR_ARCHIVE;
  uint16_t time = (10 << 11) | (30 << 5) | 12;  // 10:30:24
  uint16_t date = (12 << 9) | (6 << 5) | 15;    // 1992-06-15
  uint8_t level = 0;
  bool with_crc = true;
  std::optional<Bytes> packed;  // replaces the coded data
  std::optional<uint32_t> original_size;
  std::optional<uint16_t> crc;
};

inline Bytes Packed(const Member& m) {
  if (m.packed) return *m.packed;
  if (m.method != "-lh1-") return m.data;
  Lh1TestEncoder enc;
  for (uint8_t b : m.data) enc.Literal(b);
  return enc.Finish();
}

inline void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes Header(const Member& m, uint32_t packed_size) {
  Bytes h = {0, 0};
  h.insert(h.end(), m.method.begin(), m.method.end());
  Put32(h, packed_size);
  Put32(h, m.original_size.value_or(static_cast<uint32_t>(m.data.size())));
  h.push_back(static_cast<uint8_t>(m.time));
  h.push_back(static_cast<uint8_t>(m.time >> 8));
  h.push_back(static_cast<uint8_t>(m.date));
  h.push_back(static_cast<uint8_t>(m.date >> 8));
  h.push_back(m.attr);
  h.push_back(m.level);
  h.push_back(static_cast<uint8_t>(m.name.size()));
  h.insert(h.end(), m.name.begin(), m.name.end());
  if (m.with_crc) {
    uint16_t crc = m.crc.value_or(Crc16Update(0, m.data.data(), m.data.size()));
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
  }
  h[0] = static_cast<uint8_t>(h.size() - 2);
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  return h;
}

inline Bytes Archive(const std::vector<Member>& members, bool end_mark = true) {
  Bytes out;
  for (const Member& m : members) {
    Bytes packed = Packed(m);
    Bytes h = Header(m, static_cast<uint32_t>(packed.size()));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), packed.begin(), packed.end());
  }
  if (end_mark) out.push_back(0);
  return out;
}

inline Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 7));
  return b;
}
