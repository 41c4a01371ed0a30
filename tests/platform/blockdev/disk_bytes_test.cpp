// Little-endian figures as the PC lays them out on a disk.
#include "platform/blockdev/disk_bytes.h"

#include <algorithm>
#include <vector>

namespace {

TEST(DiskBytesTest, ReadsAndWritesLowByteFirst) {
  const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(dos::Get16(b), 0x0201u);
  EXPECT_EQ(dos::Get16(b + 6), 0x8807u);
  EXPECT_EQ(dos::Get32(b), 0x04030201u);
  EXPECT_EQ(dos::Get32(b + 4), 0x88070605u);
  EXPECT_EQ(dos::Get64(b), 0x8807060504030201u);
  uint8_t out[8] = {};
  dos::Put64(out, 0x8807060504030201u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(b, b + 8));
  uint8_t put[8];
  std::fill(put, put + 8, 0xEE);
  dos::Put16(put, 0x12345678u);  // only the low 16 bits, and only two bytes
  dos::Put32(put + 2, 0xA1B2C3D4u);
  const uint8_t want[8] = {0x78, 0x56, 0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<uint8_t>(put, put + 8), std::vector<uint8_t>(want, want + 8));
}

}  // namespace
