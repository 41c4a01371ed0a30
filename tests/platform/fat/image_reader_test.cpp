// FAT12/FAT16 images as drive A:, against mtools' view of the same image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../dos_test_util.h"
#include "image_util.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"
#include "platform/fat/volume.h"

namespace {

using fat_test::MustSh;
using fat_test::Quote;
using fat_test::Sh;

class FatImageTest : public DosTest {
 protected:
  std::string Img(const std::string& name) const { return base_ + "/" + name; }

  // The file's bytes on the host, and put on the image (mcopy) as `dos`.
  void Copy(const std::string& image, const std::string& dos, const std::string& data) {
    std::string host = base_ + "/src.bin";
    Put(host, data);
    MustSh("mcopy -i " + Quote(image) + " " + Quote(host) + " " + Quote("::/" + dos));
  }

  bool Map(const std::string& image) {
    std::string error;
    auto disk = fat_test::Read(image, &error);
    EXPECT_TRUE(disk) << error;
    if (!disk) return false;
    return DosMapDriveBackend('A', disk) == DOS_OK;
  }

  // Every entry below A:\ as find first/next gives it, with its attributes.
  void Walk(const std::string& dir, fat_test::Listing* out,
            std::map<std::string, uint8_t>* attribs = nullptr) {
    DosFindData fd;
    std::string pattern = "A:\\" + dir + (dir.empty() ? "" : "\\") + "*.*";
    std::vector<std::pair<std::string, bool>> subdirs;
    for (int rc = DosFindFirst(pattern.c_str(), 0x16, &fd); rc == DOS_OK; rc = DosFindNext(&fd)) {
      std::string name = fd.name;
      if (name == "." || name == "..") continue;
      std::string path = dir.empty() ? name : dir + "\\" + name;
      bool is_dir = (fd.attrib & DOS_ATTR_DIRECTORY) != 0;
      (*out)[path] = {is_dir ? -1 : static_cast<int64_t>(fd.size), fat_test::Stamp(fd.wr_date, fd.wr_time)};
      if (attribs) (*attribs)[path] = fd.attrib;
      if (is_dir) subdirs.emplace_back(path, true);
    }
    for (const auto& [sub, unused] : subdirs) Walk(sub, out, attribs);
  }

  std::string DosGet(const std::string& path, int* rc_out = nullptr) {
    int h = 0;
    int rc = DosOpen(path.c_str(), DOS_OPEN_READ, &h);
    std::string data;
    if (rc == DOS_OK) {
      char buf[700];  // not a cluster's multiple: reads cross cluster ends
      uint32_t got = 0;
      while ((rc = DosRead(h, buf, sizeof buf, &got)) == DOS_OK && got > 0) data.append(buf, got);
      DosClose(h);
    }
    if (rc_out) *rc_out = rc;
    return data;
  }
};

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Every floppy geometry, a file in the root, a long name, a subdirectory
// two deep: what find first/next, the reads, the label and the free space
// show is what mtools shows.
TEST_F(FatImageTest, FloppyGeometriesReadAsMtoolsListsThem) {
  struct Geometry {
    const char* name;
    int kb;
    const char* args;
  };
  const Geometry geometries[] = {
      {"360K", 360, ""},
      {"720K", 720, ""},
      {"1.2M", 1200, ""},
      {"1.44M", 1440, ""},
      {"1.68M DMF", 1680, "-s 4 -r 16 -f 2 -M 0xF0"},
      {"2.88M", 2880, ""},
  };
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(g.name);
    DosReset();
    std::string img = Img("floppy.img");
    std::filesystem::remove(img);
    MustSh(std::string("mkfs.fat -C -n SETUPDISK ") + g.args + " " + Quote(img) + " " + std::to_string(g.kb));
    MustSh("mmd -i " + Quote(img) + " ::/SUB ::/SUB/DEEP");
    std::string readme = "read me\r\n";
    std::string big = Pattern(5000, 7);
    Copy(img, "README.TXT", readme);
    Copy(img, "SUB/DEEP/BIG.BIN", big);
    Copy(img, "A long file name.txt", "long");
    MustSh("mattrib -i " + Quote(img) + " +r +h ::/README.TXT");
    Copy(img, "GONE.TXT", "deleted");
    MustSh("mdel -i " + Quote(img) + " ::/GONE.TXT");  // a deleted entry stays in the directory

    ASSERT_TRUE(Map(img));
    fat_test::Listing ours;
    std::map<std::string, uint8_t> attribs;
    Walk("", &ours, &attribs);
    EXPECT_EQ(ours, fat_test::MdirListing(img));
    EXPECT_EQ(ours.count("GONE.TXT"), 0u);
    EXPECT_EQ(attribs["README.TXT"] & 0x27, DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE);
    EXPECT_TRUE(attribs["SUB"] & DOS_ATTR_DIRECTORY);
    EXPECT_EQ(DosGet("A:\\README.TXT"), readme);
    EXPECT_EQ(DosGet("A:\\SUB\\DEEP\\BIG.BIN"), big);
    // The long name's short form, as mtools made it.
    EXPECT_EQ(DosGet("A:\\ALONGF~1.TXT"), "long");

    DosFindData fd;
    ASSERT_EQ(DosFindFirst("A:\\*.*", DOS_ATTR_VOLUME, &fd), DOS_OK);
    EXPECT_STREQ(fd.name, "SETUPDIS.K");
    EXPECT_EQ(fd.attrib, DOS_ATTR_VOLUME);

    DosDiskFree f;
    ASSERT_EQ(DosGetFreeSpace(1, &f), DOS_OK);
    EXPECT_EQ(int64_t{f.avail_clusters} * f.sectors_per_cluster * f.bytes_per_sector,
              fat_test::MdirFree(img));
  }
}

// Sectors of other sizes than 512 bytes, and an image cut inside its data:
// the tree of the image and its read-only volume mapped as a drive of its
// own each read what mtools lists, as far as the image goes.
TEST_F(FatImageTest, SectorSizesAndCutImagesReadAlikeAsATreeAndAsAVolume) {
  struct Case {
    const char* name;
    const char* args;
    int kb;
    uint16_t sector;
    size_t cut;  // bytes kept, 0: all
  };
  const Case cases[] = {
      {"1024-byte sectors", "-S 1024 -F 12", 1440, 1024, 0},
      // (A root directory that fills its sectors: mtools drops a last part.)
      {"2048-byte sectors", "-S 2048 -F 12 -r 512", 2880, 2048, 0},
      {"4096-byte sectors", "-S 4096 -F 12 -r 512", 2880, 4096, 0},
      {"cut inside the data, off a sector's end", "-F 12", 1440, 512, 33 * 512 + 3 * 512 + 100},
  };
  std::string big = Pattern(5000, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = Img("sectors.img");
    std::filesystem::remove(img);
    MustSh(std::string("mkfs.fat -C -n SECTORS ") + c.args + " " + Quote(img) + " " + std::to_string(c.kb));
    Copy(img, "SMALL.TXT", "small");
    MustSh("mmd -i " + Quote(img) + " ::/SUB");
    Copy(img, "SUB/BIG.BIN", big);
    fat_test::Listing listed = fat_test::MdirListing(img);
    if (c.cut) {
      std::vector<uint8_t> bytes = fat_test::ReadBytes(img);
      bytes.resize(c.cut);
      fat_test::WriteBytes(img, bytes);
    }
    auto bytes = std::make_shared<const std::vector<uint8_t>>(fat_test::ReadBytes(img));
    std::string error;
    std::shared_ptr<dos::FatVolume> volume = dos::OpenFatImage(bytes, &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_FALSE(volume->writable());
    for (bool as_volume : {false, true}) {
      SCOPED_TRACE(as_volume ? "the volume" : "the tree");
      DosReset();
      if (as_volume) {
        ASSERT_EQ(DosMapDriveBackend('A', volume), DOS_OK);
      } else {
        ASSERT_TRUE(Map(img));
      }
      fat_test::Listing ours;
      Walk("", &ours);
      EXPECT_EQ(ours, listed);
      EXPECT_EQ(DosGet("A:\\SMALL.TXT"), "small");
      int rc = DOS_OK;
      std::string got = DosGet("A:\\SUB\\BIG.BIN", &rc);
      if (c.cut) {
        EXPECT_EQ(rc, DOS_EREAD);
      } else {
        EXPECT_EQ(got, big);
        EXPECT_EQ(rc, DOS_OK);
      }
      DosDiskFree f;
      ASSERT_EQ(DosGetFreeSpace(1, &f), DOS_OK);
      EXPECT_EQ(f.bytes_per_sector, c.sector);
      if (!c.cut) {
        EXPECT_EQ(int64_t{f.avail_clusters} * f.sectors_per_cluster * f.bytes_per_sector,
                  fat_test::MdirFree(img));
      }
    }
  }
}

// A hard disk's image with a partition table: its first FAT16 partition.
TEST_F(FatImageTest, HardDiskImageReadsItsFirstFatPartition) {
  std::string part = Img("part.img"), disk = Img("disk.img");
  MustSh("mkfs.fat -C -F 16 -s 1 -n HARDDISK " + Quote(part) + " 4400");
  std::string data = Pattern(70000, 3);
  Copy(part, "SETUP.EXE", data);
  MustSh("mmd -i " + Quote(part) + " ::/APP");
  Copy(part, "APP/APP.INI", "[app]\r\n");
  // One megabyte before the partition: the table in the first sector.
  std::vector<uint8_t> mbr(1 << 20, 0);
  std::vector<uint8_t> body = fat_test::ReadBytes(part);
  uint8_t* e = mbr.data() + 0x1BE;
  e[4] = 0x06;
  uint32_t lba = 2048, count = static_cast<uint32_t>(body.size() / 512);
  std::memcpy(e + 8, &lba, 4);
  std::memcpy(e + 12, &count, 4);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  mbr.insert(mbr.end(), body.begin(), body.end());
  fat_test::WriteBytes(disk, mbr);

  ASSERT_TRUE(Map(disk));
  fat_test::Listing ours;
  Walk("", &ours);
  EXPECT_EQ(ours, fat_test::MdirListing(part));
  EXPECT_EQ(DosGet("A:\\SETUP.EXE"), data);
  EXPECT_EQ(DosGet("A:\\APP\\APP.INI"), "[app]\r\n");
}

// A DOS 1.x floppy has no BPB: its size and media byte tell the geometry.
TEST_F(FatImageTest, Dos1FloppyWithoutBpbReadsBySizeAndMediaByte) {
  std::string img = Img("dos1.img");
  MustSh("mformat -i " + Quote(img) + " -C -f 160 ::");
  Copy(img, "COMMAND.COM", Pattern(3000, 1));
  std::vector<uint8_t> bytes = fat_test::ReadBytes(img);
  ASSERT_EQ(bytes.size(), 163840u);
  ASSERT_EQ(bytes[512], 0xFE);
  std::memset(bytes.data() + 11, 0, 51);  // no BPB, no signature
  bytes[510] = bytes[511] = 0;
  fat_test::WriteBytes(img, bytes);
  ASSERT_TRUE(Map(img));
  EXPECT_EQ(DosGet("A:\\COMMAND.COM"), Pattern(3000, 1));
}

// Paths as deep as DOS reaches, and a disk with no room left.
TEST_F(FatImageTest, DeepDirectoriesAndAFullDisk) {
  std::string img = Img("deep.img");
  MustSh("mkfs.fat -C " + Quote(img) + " 360");
  std::string dir;
  for (int i = 0; i < 12; ++i) {
    dir += (dir.empty() ? "" : "/") + std::string("LEVEL") + std::to_string(i);
    MustSh("mmd -i " + Quote(img) + " " + Quote("::/" + dir));
  }
  Copy(img, dir + "/LEAF.TXT", "leaf");
  int64_t room = fat_test::MdirFree(img);
  ASSERT_GT(room, 0);
  Copy(img, "FILL.BIN", Pattern(static_cast<size_t>(room), 9));
  ASSERT_EQ(fat_test::MdirFree(img), 0);

  ASSERT_TRUE(Map(img));
  std::string dos = "A:\\" + dir + "\\LEAF.TXT";
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_EQ(DosGet(dos), "leaf");
  EXPECT_EQ(DosGet("A:\\FILL.BIN"), Pattern(static_cast<size_t>(room), 9));
  DosDiskFree f;
  ASSERT_EQ(DosGetFreeSpace(1, &f), DOS_OK);
  EXPECT_EQ(f.avail_clusters, 0);
  EXPECT_GT(f.total_clusters, 0);
  fat_test::Listing ours;
  Walk("", &ours);
  EXPECT_EQ(ours, fat_test::MdirListing(img));
}

// Every change to the disk fails with the write-protect error, and the
// image stays as it was.
TEST_F(FatImageTest, TheDriveIsWriteProtected) {
  std::string img = Img("wp.img");
  MustSh("mkfs.fat -C " + Quote(img) + " 720");
  Copy(img, "FILE.TXT", "old");
  MustSh("mmd -i " + Quote(img) + " ::/DIR");
  std::vector<uint8_t> before = fat_test::ReadBytes(img);
  ASSERT_TRUE(Map(img));
  ASSERT_EQ(DosSetDrive(1), DOS_OK);

  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"create a new file",
       [] {
         int h;
         return DosCreate("A:\\NEW.TXT", 0, &h);
       }},
      {"create over a file",
       [] {
         int h;
         return DosCreate("A:\\FILE.TXT", 0, &h);
       }},
      {"replace a file",
       [] {
         char t[144];
         int h;
         return DosCreateReplacement("A:\\FILE.TXT", 0, t, 144, &h);
       }},
      {"delete", [] { return DosDeleteFile("A:\\FILE.TXT"); }},
      {"make a directory", [] { return DosMakeDir("A:\\NEWDIR"); }},
      {"remove a directory", [] { return DosRemoveDir("A:\\DIR"); }},
      {"rename", [] { return DosRename("A:\\FILE.TXT", "A:\\MOVED.TXT"); }},
      {"set attributes", [] { return DosSetAttributes("A:\\FILE.TXT", DOS_ATTR_READONLY); }},
      {"set a date", [] { return DosSetFileDateTimeByPath("A:\\FILE.TXT", 0x21, 0); }},
      {"write through a handle",
       [] {
         int h;
         if (int rc = DosOpen("A:\\FILE.TXT", DOS_OPEN_READWRITE, &h)) return rc;
         uint32_t done = 7;
         int rc = DosWrite(h, "new", 3, &done);
         DosClose(h);
         return done == 0 ? rc : -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), DOS_EWRITEPROTECT);
  }
  EXPECT_EQ(DosGet("A:\\FILE.TXT"), "old");
  EXPECT_EQ(fat_test::ReadBytes(img), before);
  EXPECT_FALSE(DosDriveIsHostDirectory('A'));
  EXPECT_FALSE(DosHostPath("A:\\FILE.TXT"));
}

// Damage: the read of what it touches fails with a read error; the rest of
// the disk reads as before.
TEST_F(FatImageTest, DamageFailsTheReadsItTouches) {
  // 1.44M: one 512-byte sector a cluster, the FAT at byte 512. BIG.BIN
  // takes clusters 2-4, SUB 5, SUB\X.TXT 6, OK.TXT 7.
  std::string img = Img("base.img");
  MustSh("mkfs.fat -C -F 12 " + Quote(img) + " 1440");
  std::string big = Pattern(1500, 5);
  Copy(img, "BIG.BIN", big);
  MustSh("mmd -i " + Quote(img) + " ::/SUB");
  Copy(img, "SUB/X.TXT", "x");
  Copy(img, "OK.TXT", "fine");
  const std::vector<uint8_t> base = fat_test::ReadBytes(img);
  auto set_fat = [](std::vector<uint8_t>& b, uint32_t n, uint32_t v) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
      uint8_t* fat = b.data() + 512 + copy * 9 * 512;
      uint32_t off = n + n / 2;
      uint16_t old = static_cast<uint16_t>(fat[off] | (fat[off + 1] << 8));
      uint16_t val = (n & 1) ? static_cast<uint16_t>((old & 0x000F) | (v << 4))
                             : static_cast<uint16_t>((old & 0xF000) | (v & 0x0FFF));
      fat[off] = static_cast<uint8_t>(val);
      fat[off + 1] = static_cast<uint8_t>(val >> 8);
    }
  };
  ASSERT_EQ(base[512 + 3], 0x03);  // cluster 2 leads to 3: the layout is as above

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* unreadable;  // a file that fails to read, or a directory that fails to list
    bool is_dir;
  };
  const Case cases[] = {
      {"a chain that loops", [&](auto& b) { set_fat(b, 3, 2); }, "A:\\BIG.BIN", false},
      {"a chain that leaves the disk", [&](auto& b) { set_fat(b, 3, 0xFF0); }, "A:\\BIG.BIN", false},
      {"a chain that ends early", [&](auto& b) { set_fat(b, 3, 0xFFF); }, "A:\\BIG.BIN", false},
      {"a chain into a free cluster", [&](auto& b) { set_fat(b, 2, 0); }, "A:\\BIG.BIN", false},
      {"a file larger than its chain",
       [&](auto& b) {
         // OK.TXT's size in its root entry (the fourth one, after the label-less root).
         for (size_t at = 19 * 512; at < 33 * 512; at += 32)
           if (std::memcmp(b.data() + at, "OK      TXT", 11) == 0) b[at + 29] = 0x10;
       },
       "A:\\OK.TXT", false},
      {"a directory that runs past its clusters", [&](auto& b) { set_fat(b, 5, 0); }, "A:\\SUB", true},
      {"a directory whose chain loops", [&](auto& b) { set_fat(b, 5, 5); }, "A:\\SUB", true},
      {"an image cut short", [&](auto& b) { b.resize(33 * 512 + 2 * 512); }, "A:\\BIG.BIN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosReset();
    std::vector<uint8_t> bytes = base;
    c.damage(bytes);
    fat_test::WriteBytes(img, bytes);
    ASSERT_TRUE(Map(img));
    int rc = DOS_OK;
    if (c.is_dir) {
      DosFindData fd;
      EXPECT_EQ(DosFindFirst((std::string(c.unreadable) + "\\*.*").c_str(), 0x16, &fd), DOS_EREAD);
      EXPECT_EQ(DosChangeDir((std::string(c.unreadable) + "\\X.TXT").c_str()), DOS_EREAD);
    } else {
      DosGet(c.unreadable, &rc);
      EXPECT_EQ(rc, DOS_EREAD);
    }
    if (std::string(c.unreadable) != "A:\\OK.TXT" && bytes.size() == base.size()) {
      EXPECT_EQ(DosGet("A:\\OK.TXT", &rc), "fine");
      EXPECT_EQ(rc, DOS_OK);
    }
  }
}

// Directories that share their clusters, each holding sixteen entries of
// the next: a tree of 16^18 paths on a few sectors. The reading stops at
// its bound and what lies past it cannot be read; the disk's other files can.
TEST_F(FatImageTest, DirectoriesFoldedOntoEachOtherAreReadToABound) {
  std::string img = Img("folded.img");
  MustSh("mkfs.fat -C -F 12 " + Quote(img) + " 1440");
  Copy(img, "OK.TXT", "fine");                 // cluster 2
  MustSh("mmd -i " + Quote(img) + " ::/TOP");  // cluster 3
  std::vector<uint8_t> b = fat_test::ReadBytes(img);
  constexpr uint32_t kFirst = 3, kLast = 21;
  for (uint32_t c = kFirst; c <= kLast; ++c) {
    for (uint32_t copy = 0; copy < 2; ++copy) {  // each cluster ends its chain
      uint8_t* fat = b.data() + 512 + copy * 9 * 512;
      uint32_t off = c + c / 2;
      uint16_t old = static_cast<uint16_t>(fat[off] | (fat[off + 1] << 8));
      uint16_t val = (c & 1) ? static_cast<uint16_t>((old & 0x000F) | (0xFFF << 4)) : (old & 0xF000) | 0xFFF;
      fat[off] = static_cast<uint8_t>(val);
      fat[off + 1] = static_cast<uint8_t>(val >> 8);
    }
    uint8_t* dir = b.data() + (33 + c - 2) * 512;
    std::memset(dir, 0, 512);
    for (int i = 0; i < 16 && c < kLast; ++i) {
      uint8_t* e = dir + i * 32;
      char name[12];
      std::snprintf(name, sizeof name, "D%-7d   ", i);
      std::memcpy(e, name, 11);
      e[11] = DOS_ATTR_DIRECTORY;
      e[26] = static_cast<uint8_t>(c + 1);
    }
  }
  fat_test::WriteBytes(img, b);
  ASSERT_TRUE(Map(img));
  EXPECT_EQ(DosGet("A:\\OK.TXT"), "fine");
  DosFindData fd;
  EXPECT_EQ(DosFindFirst("A:\\TOP\\D0\\D0\\*.*", DOS_ATTR_DIRECTORY, &fd), DOS_OK);
  // Deep along the last branch, past the bound.
  std::string deep = "A:\\TOP";
  for (uint32_t c = kFirst; c < kLast - 1; ++c) deep += "\\D15";
  EXPECT_EQ(DosFindFirst((deep + "\\*.*").c_str(), DOS_ATTR_DIRECTORY, &fd), DOS_EREAD);
}

// Figures no disk can have: the drive is there, its root cannot be read.
TEST_F(FatImageTest, ImpossibleBpbFiguresFailEveryRead) {
  std::string img = Img("bpb.img");
  MustSh("mkfs.fat -C " + Quote(img) + " 1440");
  Copy(img, "INSTALL.INF", "[dos]\r\n");
  const std::vector<uint8_t> base = fat_test::ReadBytes(img);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"no root directory entries", 17, 0},
      {"a FAT of one sector for 2,847 clusters", 22, 1},
      {"more reserved sectors than the disk has", 15, 0x30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosReset();
    std::vector<uint8_t> bytes = base;
    bytes[c.offset] = c.value;
    if (c.offset == 17) bytes[18] = 0;
    fat_test::WriteBytes(img, bytes);
    ASSERT_TRUE(Map(img));
    DosFindData fd;
    EXPECT_EQ(DosFindFirst("A:\\*.*", 0x16, &fd), DOS_EREAD);
    int h = 0;
    EXPECT_EQ(DosOpen("A:\\INSTALL.INF", DOS_OPEN_READ, &h), DOS_EREAD);
  }
}

// What the host asks before a run: is the script there, without a drive.
TEST_F(FatImageTest, BackendHoldsFileAnswersForFilesOnly) {
  std::string img = Img("holds.img");
  MustSh("mkfs.fat -C " + Quote(img) + " 720");
  MustSh("mmd -i " + Quote(img) + " ::/WINDOWS ::/DIR.INF");
  Copy(img, "WINDOWS/INSTALL.INF", "[dos]");
  auto disk = fat_test::Read(img);
  ASSERT_TRUE(disk);
  struct Case {
    const char* path;
    bool holds;
  };
  const Case cases[] = {
      {"\\WINDOWS\\INSTALL.INF", true},
      {"A:\\windows\\install.inf", true},
      {"WINDOWS/INSTALL.INF", true},
      {"\\INSTALL.INF", false},
      {"\\DIR.INF", false},
      {"\\WINDOWS", false},
      {"\\", false},
      {"\\..\\WINDOWS\\INSTALL.INF", false},
      {"\\WIN*\\INSTALL.INF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::BackendHoldsFile(*disk, c.path), c.holds) << c.path;
}

TEST_F(FatImageTest, WhatIsNoFatImageIsRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> text(1474560, 'x');
  std::vector<uint8_t> signed_zeros(1474560, 0);
  signed_zeros[510] = 0x55;
  signed_zeros[511] = 0xAA;
  const Case cases[] = {
      {"empty", {}},
      {"shorter than a sector", std::vector<uint8_t>(100, 0xF0)},
      {"text of a floppy's size", text},
      {"a boot signature and nothing else", signed_zeros},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(dos::ReadFatImage(std::make_shared<const std::vector<uint8_t>>(c.bytes), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(dos::LooksLikeFatImage(c.bytes));
  }
}

}  // namespace
