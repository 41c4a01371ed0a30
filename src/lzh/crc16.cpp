#include "lzh/crc16.h"

#include <array>

namespace {

constexpr uint16_t kCrcPolynomial = 0xA001;

constexpr int kSlices = 16;

// Sixteen tables: table[0] is the classic byte table, table[n] advances a
// byte that is n positions further from the end, so sixteen bytes go in one
// step.
constexpr std::array<std::array<uint16_t, 256>, kSlices> MakeTables() {
  std::array<std::array<uint16_t, 256>, kSlices> t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t c = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1);
    t[0][b] = c;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (int n = 1; n < kSlices; ++n)
      t[n][b] = static_cast<uint16_t>((t[n - 1][b] >> 8) ^ t[0][t[n - 1][b] & 0xFF]);
  }
  return t;
}

constexpr auto kTables = MakeTables();

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size) {
  uint32_t c = crc;
  while (size >= kSlices) {
    c ^= static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8;
    c = (kTables[15][c & 0xFF] ^ kTables[14][(c >> 8) & 0xFF] ^ kTables[13][data[2]] ^ kTables[12][data[3]]) ^
        (kTables[11][data[4]] ^ kTables[10][data[5]] ^ kTables[9][data[6]] ^ kTables[8][data[7]]) ^
        (kTables[7][data[8]] ^ kTables[6][data[9]] ^ kTables[5][data[10]] ^ kTables[4][data[11]]) ^
        (kTables[3][data[12]] ^ kTables[2][data[13]] ^ kTables[1][data[14]] ^ kTables[0][data[15]]);
    data += kSlices;
    size -= kSlices;
  }
  while (size-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *data++) & 0xFF];
  return static_cast<uint16_t>(c);
}
