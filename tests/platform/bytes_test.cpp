// The little-endian loads and stores of platform/bytes.h at and past the
// end of a buffer.
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The buffer is the first five bytes of `memory`; the sixth is a guard
// that no access may touch.
constexpr uint8_t kMemory[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x99};
constexpr size_t kSize = 5;

struct Case {
  size_t offset;
  int width;  // 2 or 4
  bool fits;
  uint32_t value;  // when it fits
};

constexpr Case kCases[] = {
    {0, 2, true, 0x2211},
    {3, 2, true, 0x5544},
    {4, 2, false, 0},  // one byte left
    {5, 2, false, 0},  // at the end
    {6, 2, false, 0},  // past it
    {0, 4, true, 0x44332211},
    {1, 4, true, 0x55443322},
    {2, 4, false, 0},
    {4, 4, false, 0},
    {SIZE_MAX, 2, false, 0},  // offsets that would wrap round
    {SIZE_MAX - 1, 2, false, 0},
    {SIZE_MAX - 2, 4, false, 0},
};

TEST(Bytes, LoadsAndStoresStayInsideTheBuffer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
    std::span<const uint8_t> in(kMemory, kSize);
    // Loads: the value when it fits; otherwise false, *out as it was and 0 from the At form.
    if (c.width == 2) {
      uint16_t v = 0xBEEF;
      EXPECT_EQ(LoadLE16(in, c.offset, &v), c.fits);
      EXPECT_EQ(v, c.fits ? c.value : 0xBEEFu);
      EXPECT_EQ(LE16At(in, c.offset), c.value);
    } else {
      uint32_t v = 0xDEADBEEF;
      EXPECT_EQ(LoadLE32(in, c.offset, &v), c.fits);
      EXPECT_EQ(v, c.fits ? c.value : 0xDEADBEEFu);
      EXPECT_EQ(LE32At(in, c.offset), c.value);
    }
    // Stores into a blank buffer: the bytes the load read, or nothing
    // written at all.
    std::vector<uint8_t> memory(sizeof kMemory, 0);
    std::span<uint8_t> out(memory.data(), kSize);
    uint32_t value = c.fits ? c.value : 0xA5A5A5A5;
    bool stored = c.width == 2 ? StoreLE16(out, c.offset, static_cast<uint16_t>(value))
                               : StoreLE32(out, c.offset, value);
    EXPECT_EQ(stored, c.fits);
    std::vector<uint8_t> expected(sizeof kMemory, 0);
    if (c.fits)
      for (int i = 0; i < c.width; ++i) expected[c.offset + i] = kMemory[c.offset + i];
    EXPECT_EQ(memory, expected);
  }
}

}  // namespace
