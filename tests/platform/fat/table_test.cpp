// The entries of a FAT12 and a FAT16 table: each read where the disk keeps
// it, and a FAT12 entry written without touching the neighbour that shares
// its middle byte.
#include "platform/fat/table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FatTableTest, EntriesReadAndWrittenWhereTheDiskKeepsThem) {
  struct Case {
    const char* name;
    bool fat16;
    std::vector<uint8_t> bytes;  // entries 0 to 3 as a disk holds them
    uint32_t entries[4];
  } cases[] = {
      {"FAT12", false, {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00}, {0xFF0, 0xFFF, 0x003, 0x004}},
      {"FAT12, halves that differ",
       false,
       {0x21, 0x43, 0x65, 0xBA, 0xDC, 0xFE},
       {0x321, 0x654, 0xCBA, 0xFED}},
      {"FAT16", true, {0xF8, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x34, 0x12}, {0xFFF8, 0xFFFF, 0x0003, 0x1234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(dos::GetFatEntry(c.bytes.data(), c.fat16, n), c.entries[n]);
    // Written back one at a time into a zeroed table, an odd entry after
    // the even one before it and an even one after the odd one after it,
    // each keeps the half of the byte it shares: the same bytes come out.
    std::vector<uint8_t> built(c.bytes.size(), 0);
    for (uint32_t n : {0u, 1u, 3u, 2u}) dos::SetFatEntry(built.data(), c.fat16, n, c.entries[n]);
    EXPECT_EQ(built, c.bytes);
    // The last entry needs all its bytes; one byte short, it is not there.
    std::span<const uint8_t> all(c.bytes);
    EXPECT_EQ(dos::FatEntryIn(all, c.fat16, 3), c.entries[3]);
    EXPECT_EQ(dos::FatEntryIn(all.first(all.size() - 1), c.fat16, 3), std::nullopt);
  }
}

}  // namespace
