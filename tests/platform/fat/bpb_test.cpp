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

}  // namespace
