// The BIOS parameter block of a FAT boot sector: its figures read as they
// stand, and each figure that no FAT volume can have refused.
#include "platform/fat/bpb.h"

#include <array>
#include <cstring>

namespace {

// The boot sector of a 1.44M floppy as FORMAT wrote it.
std::array<uint8_t, 512> FloppyBoot() {
  std::array<uint8_t, 512> b{};
  const uint8_t bpb[] = {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00};
  std::memcpy(b.data() + 11, bpb, sizeof bpb);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

TEST(BpbTest, ReadsTheFiguresAsTheyStand) {
  std::array<uint8_t, 512> b = FloppyBoot();
  dos::Bpb p = dos::ReadBpb(b.data());
  EXPECT_EQ(p.bytes_per_sector, 512u);
  EXPECT_EQ(p.sectors_per_cluster, 1u);
  EXPECT_EQ(p.reserved, 1u);
  EXPECT_EQ(p.fats, 2u);
  EXPECT_EQ(p.root_entries, 224u);
  EXPECT_EQ(p.total_sectors, 2880u);
  EXPECT_EQ(p.media, 0xF0);
  EXPECT_EQ(p.fat_sectors, 9u);
  EXPECT_EQ(p.fat32_sectors, 0u);
  EXPECT_TRUE(dos::BpbFiguresPossible(p));
  // A volume of more than 65535 sectors gives its size in 32 bits; FAT32
  // gives the size of its FAT there.
  b[19] = b[20] = 0;
  const uint8_t big[] = {0x00, 0x00, 0x02, 0x00};
  std::memcpy(b.data() + 32, big, 4);
  b[22] = b[23] = 0;
  const uint8_t fat32[] = {0xF1, 0x03, 0x00, 0x00};
  std::memcpy(b.data() + 36, fat32, 4);
  p = dos::ReadBpb(b.data());
  EXPECT_EQ(p.total_sectors, 0x20000u);
  EXPECT_EQ(p.fat_sectors, 0u);
  EXPECT_EQ(p.fat32_sectors, 0x3F1u);
}

TEST(BpbTest, RefusesEachFigureNoFatVolumeHas) {
  struct Case {
    const char* name;
    size_t at;
    int width;  // bytes of the figure
    uint16_t value;
    bool possible;
  } cases[] = {
      {"sectors of 128 bytes", 11, 2, 128, true},
      {"sectors of 64 bytes", 11, 2, 64, false},
      {"sectors of 4096 bytes", 11, 2, 4096, true},
      {"sectors of 8192 bytes", 11, 2, 8192, false},
      {"sectors of 768 bytes", 11, 2, 768, false},
      {"sectors of no bytes", 11, 2, 0, false},
      {"clusters of 64 sectors", 13, 1, 64, true},
      {"clusters of 3 sectors", 13, 1, 3, false},
      {"clusters of no sectors", 13, 1, 0, false},
      {"no reserved sector", 14, 2, 0, false},
      {"no FAT", 16, 1, 0, false},
      {"four FATs", 16, 1, 4, true},
      {"five FATs", 16, 1, 5, false},
      {"a hard disk's media byte", 21, 1, 0xF8, true},
      {"a media byte DOS never wrote", 21, 1, 0xE5, false},
      {"no sectors (the reader checks them)", 19, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 512> b = FloppyBoot();
    b[c.at] = static_cast<uint8_t>(c.value);
    if (c.width == 2) b[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
    EXPECT_EQ(dos::BpbFiguresPossible(dos::ReadBpb(b.data())), c.possible);
  }
}

// Where the figures put the FATs, the root directory and the clusters, and
// which entries the clusters' count makes them: one layout for every reader.
TEST(BpbTest, LaysOutTheVolume) {
  struct Case {
    const char* name;
    uint32_t spc, reserved, fats, root_entries, fat_sectors;
    uint64_t total;
    uint64_t root_start, data_start, clusters;
    bool fat16, no_data, too_many, fat_holds;
  } cases[] = {
      {"a 1.44M floppy", 1, 1, 2, 224, 9, 2880, 19, 33, 2847, false, false, false, true},
      {"the last FAT12 count", 1, 1, 2, 512, 12, 1 + 24 + 32 + 4084, 25, 57, 4084, false, false, false, true},
      {"the first FAT16 count", 1, 1, 2, 512, 16, 1 + 32 + 32 + 4085, 33, 65, 4085, true, false, false, true},
      {"a FAT12 table that just holds its clusters", 1, 1, 2, 224, 3, 21 + 1022, 7, 21, 1022, false, false,
       false, true},
      {"a FAT12 table one entry short", 1, 1, 2, 224, 3, 21 + 1023, 7, 21, 1023, false, false, false, false},
      {"a FAT too small", 1, 1, 2, 224, 1, 2880, 3, 17, 2863, false, false, false, false},
      {"a partial cluster at the end", 4, 1, 2, 512, 20, 1 + 40 + 32 + 4 * 1000 + 3, 41, 73, 1000, false,
       false, false, true},
      {"no room for data", 1, 1, 2, 224, 9, 33, 19, 33, 0, false, true, false, true},
      {"more clusters than FAT16 numbers", 1, 1, 1, 512, 256, 1 + 256 + 32 + 65525, 257, 289, 65525, true,
       false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::Bpb p;
    p.bytes_per_sector = 512;
    p.sectors_per_cluster = c.spc;
    p.reserved = c.reserved;
    p.fats = c.fats;
    p.root_entries = c.root_entries;
    p.fat_sectors = c.fat_sectors;
    p.total_sectors = c.total;
    dos::FatLayout l = dos::LayOutFat(p);
    EXPECT_EQ(l.fat_start, c.reserved);
    EXPECT_EQ(l.root_start, c.root_start);
    EXPECT_EQ(l.data_start, c.data_start);
    EXPECT_EQ(l.clusters, c.clusters);
    EXPECT_EQ(l.fat16, c.fat16);
    EXPECT_EQ(l.NoDataArea(c.total), c.no_data);
    EXPECT_EQ(l.TooManyClusters(), c.too_many);
    EXPECT_EQ(l.FatHoldsClusters(), c.fat_holds);
  }
  // Figures that would divide by nothing lay out nothing.
  dos::Bpb none;
  none.total_sectors = 2880;
  EXPECT_EQ(dos::LayOutFat(none).clusters, 0u);
}

}  // namespace
