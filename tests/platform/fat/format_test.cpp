// Empty floppy volumes of each standard size: the figures DOS gives each
// size, opened and written through the volume, then read by dosfstools and
// mtools as a clean disk with its label, serial, dates and attributes.
#include "platform/fat/format.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "image_util.h"
#include "platform/blockdev/disk_bytes.h"
#include "platform/fat/volume.h"

namespace {

using fat_test::Quote;
using fat_test::Sh;

// The shell's && chain exits 0 only when all four commands are found, so one absent tool is enough
// to skip the test.
bool HaveFloppyTools() {
  int status = 0;
  Sh("command -v mdir && command -v mattrib && command -v mlabel && command -v fsck.fat", &status);
  return status == 0;
}

// The file is closed even when the write failed, and the write's error is then returned ahead of
// the close's.
int WriteFile(dos::FatVolume& vol, const dos::DosComponents& path, const std::string& data) {
  std::unique_ptr<dos::DriveFile> f;
  int rc = vol.Create(path, 0, &f);
  if (rc != DOS_OK) return rc;
  uint32_t put = 0;
  rc = f->WriteAt(0, data.data(), static_cast<uint32_t>(data.size()), &put);
  int closed = f->Close();
  return rc != DOS_OK ? rc : closed;
}

// Each size goes from a blank device in memory through the raw boot sector and FATs to the opened
// volume, and last to a host file that the outside tools read.
TEST(FloppyFormatTest, EachSizeIsLaidOutAsDosFormatsItAndReadsClean) {
  if (!HaveFloppyTools()) GTEST_SKIP() << "mtools or dosfstools missing";
  struct Case {
    const char* name;
    uint32_t sectors;
    uint8_t media;
    uint32_t per_cluster, root_entries, fat_sectors, per_track;
  } cases[] = {
      {"360K", 720, 0xFD, 2, 112, 2, 9},    {"720K", 1440, 0xF9, 2, 112, 3, 9},
      {"1.2M", 2400, 0xF9, 1, 224, 7, 15},  {"1.44M", 2880, 0xF0, 1, 224, 9, 18},
      {"2.88M", 5760, 0xF0, 2, 240, 9, 36},
  };
  // A size added to FloppyFormats() without a row here fails the test at once.
  ASSERT_EQ(dos::FloppyFormats().size(), std::size(cases));
  std::string img = std::string(testing::TempDir()) + "/format_test.img";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dos::FloppyFormat* f = dos::FloppyFormatNamed(c.name);
    ASSERT_NE(f, nullptr);
    // The filler is not zero, so zeros in the FATs and root directory have to come from the format
    // itself.
    auto device = std::make_shared<dos::MemorySectorDevice>(std::vector<uint8_t>(c.sectors * 512, 0xF6));
    // Date and time are packed as DOS does: 13 years after 1980, month 4, day 5 is 1993-04-05, and
    // 6, 7, 4 is 06:07:08, as seconds count in twos.
    dos::VolumeStamp stamp{"SETUP DISK", 0x1234ABCD, (13 << 9) | (4 << 5) | 5, (6 << 11) | (7 << 5) | 4};
    ASSERT_EQ(dos::FormatFloppy(*device, *f, stamp), DOS_OK);

    const uint8_t* boot = device->bytes().data();
    dos::Bpb p = dos::ReadBpb(boot);
    EXPECT_EQ(p.bytes_per_sector, 512u);
    EXPECT_EQ(p.total_sectors, c.sectors);
    EXPECT_EQ(p.media, c.media);
    EXPECT_EQ(p.sectors_per_cluster, c.per_cluster);
    EXPECT_EQ(p.root_entries, c.root_entries);
    EXPECT_EQ(p.fat_sectors, c.fat_sectors);
    EXPECT_EQ(p.sectors_per_track, c.per_track);
    EXPECT_EQ(p.heads, 2u);
    EXPECT_EQ(p.reserved, 1u);
    EXPECT_EQ(p.fats, 2u);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    // Both FATs begin with the media byte.
    for (uint32_t copy = 0; copy < 2; ++copy) {
      // The copies follow the one reserved sector back to back: on a 1.44M disk they start at
      // sectors 1 and 10.
      const uint8_t* fat = boot + (1 + copy * c.fat_sectors) * 512;
      EXPECT_EQ(fat[0], c.media);
      // Two 12-bit entries share three bytes: F0 FF FF is 0xFF0 for entry 0 and 0xFFF for entry 1.
      EXPECT_EQ(fat[1], 0xFF);
      EXPECT_EQ(fat[2], 0xFF);
    }

    std::string error;
    std::shared_ptr<dos::FatVolume> vol = dos::OpenFatVolume(device, true, &error);
    ASSERT_TRUE(vol) << error;
    std::optional<dos::DriveEntry> label = vol->VolumeLabel();
    ASSERT_TRUE(label);
    // The label fills an 11-byte name field, read back here as 8 plus 3 characters with a dot
    // between.
    EXPECT_EQ(label->name, "SETUP DI.SK");
    DosDiskFree free{};
    vol->FreeSpace(&free);
    // The label takes a root directory entry but no cluster, so a new disk is wholly free.
    EXPECT_EQ(free.avail_clusters, free.total_clusters);

    // A tree written through the volume: a directory, files of a few
    // clusters, dates and attributes set.
    ASSERT_EQ(vol->MakeDir({"SUB"}), DOS_OK);
    ASSERT_EQ(WriteFile(*vol, {"INSTALL.INF"}, "[dos]\r\n"), DOS_OK);
    // 5000 bytes need 10 clusters of 512 bytes or 5 of 1024, so the file's FAT chain has several
    // links on every size.
    ASSERT_EQ(WriteFile(*vol, {"SUB", "BIG.BIN"}, std::string(5000, 'x')), DOS_OK);
    ASSERT_EQ(vol->SetAttributes({"SUB", "BIG.BIN"}, DOS_ATTR_READONLY | DOS_ATTR_HIDDEN), DOS_OK);
    ASSERT_EQ(vol->SetDateTime({"INSTALL.INF"}, (13 << 9) | (4 << 5) | 5, (6 << 11) | (7 << 5)), DOS_OK);
    // The volume is still open here, so its changes must already have reached the device's bytes.
    fat_test::WriteBytes(img, device->bytes());

    int status = 0;
    // With -n fsck.fat only reports and repairs nothing, and its exit status is nonzero if it
    // finds errors.
    std::string fsck = Sh("fsck.fat -n " + Quote(img), &status);
    EXPECT_EQ(status, 0) << fsck;
    EXPECT_EQ(Sh("mlabel -s -i " + Quote(img) + " ::"), " Volume label is SETUP DISK \n");
    EXPECT_NE(Sh("minfo -i " + Quote(img) + " ::").find("serial number: 1234ABCD"), std::string::npos);
    fat_test::Listing listed = fat_test::MdirListing(img);
    EXPECT_EQ(listed["INSTALL.INF"], (fat_test::Listed{7, "1993-04-05 06:07"}));
    EXPECT_EQ(listed["SUB\\BIG.BIN"].size, 5000);
    EXPECT_EQ(listed["SUB"].size, -1);
    // No A is shown, so the attributes set above must have replaced the whole set.
    EXPECT_EQ(Sh("mattrib -i " + Quote(img) + " ::/SUB/BIG.BIN"), "      HR     ::/SUB/BIG.BIN\n");
    EXPECT_EQ(Sh("mtype -i " + Quote(img) + " ::/SUB/BIG.BIN"), std::string(5000, 'x'));
  }
}

TEST(FloppyFormatTest, RefusesWhatNoFloppyHolds) {
  // The lookup ignores case but needs the whole name.
  const dos::FloppyFormat* f = dos::FloppyFormatNamed("1.44m");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::FloppyFormatNamed("1.4M"), nullptr);
  EXPECT_EQ(dos::FloppyFormatNamed("1440"), nullptr);
  struct Label {
    const char* label;
    bool valid;
  } labels[] = {
      {"DEMO", true},          {"SETUP DISK1", true}, {"DISK#1", true}, {"", false},
      {"SETUP DISK12", false}, {" DEMO", false},      {"demo", false},  {"DISK.1", false},
      {"A*B", false},          {"A\tB", false},       {"A/B", false},
  };
  // Eleven characters are the limit: "SETUP DISK1" just fits and "SETUP DISK12" is one over.
  for (const Label& l : labels) EXPECT_EQ(dos::ValidVolumeLabel(l.label), l.valid) << l.label;
  dos::MemorySectorDevice device(std::vector<uint8_t>(2880 * 512, 0));
  EXPECT_EQ(dos::FormatFloppy(device, *f, {"demo", 0, 0, 0}), DOS_EINVALNAME);
  dos::MemorySectorDevice small(std::vector<uint8_t>(2879 * 512, 0));
  // The device is one sector short of 2880, and the size must be refused before the first write,
  // not when a write runs off the end.
  EXPECT_EQ(dos::FormatFloppy(small, *f, {}), DOS_EWRITE);
  EXPECT_EQ(small.bytes(), std::vector<uint8_t>(2879 * 512, 0));  // nothing written
}

}  // namespace
