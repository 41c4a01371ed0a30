// Writable FAT12/FAT16 volumes on a sector device, as drive E:, written
// through the DOS services and checked with dosfstools and mtools.
#include "platform/fat/volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "../dos_test_util.h"
#include "image_util.h"
#include "platform/blockdev/disk_bytes.h"

namespace {

using fat_test::MustSh;
using fat_test::Quote;
using fat_test::Sh;

// A device in memory that remembers which sectors were written.
class RecordingDevice : public dos::SectorDevice {
 public:
  explicit RecordingDevice(std::vector<uint8_t> bytes) : mem_(std::move(bytes)) {}
  uint64_t SectorCount() const override { return mem_.SectorCount(); }
  int Read(uint64_t first, uint32_t count, void* buf) override { return mem_.Read(first, count, buf); }
  int Write(uint64_t first, uint32_t count, const void* buf) override {
    int rc = mem_.Write(first, count, buf);
    if (rc == DOS_OK) {
      for (uint32_t i = 0; i < count; ++i) written.insert(first + i);
      writes.emplace_back(first, count);
    }
    return rc;
  }
  const std::vector<uint8_t>& bytes() const { return mem_.bytes(); }
  std::set<uint64_t> written;
  std::vector<std::pair<uint64_t, uint32_t>> writes;  // in order

 private:
  dos::MemorySectorDevice mem_;
};

std::vector<uint8_t> ReadImage(const std::string& path);

struct ImageKind {
  const char* what;
  const char* make;  // command with %s for the image
};

const ImageKind kKinds[] = {
    {"FAT12 floppy (mkfs.fat)", "mkfs.fat -C -F 12 %s 1440"},
    {"FAT16 32M (mkfs.fat)", "mkfs.fat -C -F 16 %s 32768"},
    {"FAT12 floppy (mformat)",
     "dd if=/dev/zero of=%s bs=1024 count=1440 status=none && mformat -f 1440 -i %s ::"},
};

class FatVolumeTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    if (Sh("sh -c 'for t in mkfs.fat fsck.fat mformat mdir mtype mattrib; do command -v $t; done' | wc -l")
            .find('6') == std::string::npos)
      GTEST_SKIP() << "dosfstools or mtools missing";
  }

  std::string Img(const std::string& name = "disk.img") const { return base_ + "/" + name; }

  // Makes the image, reads it onto a recording device and maps it as E:.
  void Make(const ImageKind& kind, const std::string& name = "disk.img") {
    std::string cmd = kind.make;
    for (size_t at; (at = cmd.find("%s")) != std::string::npos;) cmd.replace(at, 2, Quote(Img(name)));
    std::filesystem::remove(Img(name));
    MustSh(cmd);
    Load(name);
  }

  void Load(const std::string& name = "disk.img", bool writable = true) {
    original_ = ReadImage(Img(name));
    device_ = std::make_shared<RecordingDevice>(original_);
    std::string error;
    volume_ = dos::OpenFatVolume(device_, writable, &error);
    ASSERT_TRUE(volume_) << error;
    ASSERT_EQ(DosMapDriveBackend('E', volume_), DOS_OK);
  }

  // Writes the device's bytes to the image file.
  void Save(const std::string& name = "disk.img") { fat_test::WriteBytes(Img(name), device_->bytes()); }

  // fsck.fat -n finds nothing to mend.
  void ExpectClean(const std::string& name = "disk.img") {
    int status = 0;
    std::string out = Sh("sh -c \"fsck.fat -n " + Quote(Img(name)) + " 2>&1\"", &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* bad : {"lost", "differ", "Orphan", "orphan", "Free cluster summary wrong", "Dirty"})
      EXPECT_EQ(out.find(bad), std::string::npos) << out;
  }

  std::string MType(const std::string& dos, const std::string& name = "disk.img") {
    return Sh("mtype -i " + Quote(Img(name)) + " " + Quote("::/" + dos));
  }

  // mattrib's letters for a file ("A  R" ...), trimmed of the name.
  std::string MAttrib(const std::string& dos, const std::string& name = "disk.img") {
    std::string out = Sh("mattrib -i " + Quote(Img(name)) + " " + Quote("::/" + dos));
    size_t colon = out.find(':');
    return colon == std::string::npos ? out : out.substr(0, colon);
  }

  // Every sector that differs from the image as made was written by the run.
  void ExpectOnlyWrittenSectorsChanged() {
    const std::vector<uint8_t>& now = device_->bytes();
    ASSERT_EQ(now.size(), original_.size());
    for (size_t s = 0; s < now.size() / 512; ++s) {
      if (std::memcmp(now.data() + s * 512, original_.data() + s * 512, 512) != 0) {
        EXPECT_TRUE(device_->written.count(s)) << "sector " << s << " changed unwritten";
      }
    }
  }

  static int WriteFile(const std::string& path, const std::string& data, uint32_t piece = 700) {
    int h = 0;
    int rc = DosCreate(path.c_str(), 0, &h);
    if (rc != DOS_OK) return rc;
    for (size_t at = 0; rc == DOS_OK && at < data.size(); at += piece) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at));
      uint32_t done = 0;
      rc = DosWrite(h, data.data() + at, n, &done);
    }
    int crc = DosClose(h);
    return rc != DOS_OK ? rc : crc;
  }

  static std::string ReadFile(const std::string& path, int* rc_out = nullptr) {
    int h = 0;
    int rc = DosOpen(path.c_str(), DOS_OPEN_READ, &h);
    std::string data;
    if (rc == DOS_OK) {
      char buf[1000];
      uint32_t got = 0;
      while ((rc = DosRead(h, buf, sizeof buf, &got)) == DOS_OK && got > 0) data.append(buf, got);
      DosClose(h);
    }
    if (rc_out) *rc_out = rc;
    return data;
  }

  std::vector<uint8_t> original_;
  std::shared_ptr<RecordingDevice> device_;
  std::shared_ptr<dos::FatVolume> volume_;
};

// The bytes of a file, read at once (images of 32M are read often).
std::vector<uint8_t> ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string VolumePattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Every kind of change through the DOS services on every kind of image:
// fsck.fat finds the volume clean, mtools sees every file with its size,
// bytes, date and attributes, and no sector changed that was not written.
TEST_F(FatVolumeTest, DosServicesWriteWhatFsckAndMtoolsAccept) {
  for (const ImageKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    Make(kind);
    const uint16_t kDate = (12 << 9) | (3 << 5) | 15, kTime = (10 << 11) | (30 << 5);  // 1992-03-15 10:30
    std::map<std::string, std::string> files = {
        {"EMPTY.TXT", ""},
        {"ONE.TXT", "x"},
        {"APP\\SECTOR.BIN", VolumePattern(512, 1)},
        {"APP\\ODD.BIN", VolumePattern(513, 2)},
        {"APP\\SUB\\BIG.BIN", VolumePattern(100000, 3)},
        {"APP\\SUB\\MID.DAT", VolumePattern(5000, 4)},
        {"GONE.TXT", "to be deleted"},
        {"OLDNAME.TXT", "renamed"},
        {"APP\\CONFIG.INI", "old contents, longer than the new ones"},
    };
    ASSERT_EQ(DosMakeDir("E:\\APP"), DOS_OK);
    ASSERT_EQ(DosMakeDir("E:\\APP\\SUB"), DOS_OK);
    ASSERT_EQ(DosMakeDir("E:\\TEMP"), DOS_OK);
    for (const auto& [path, data] : files) ASSERT_EQ(WriteFile("E:\\" + path, data), DOS_OK) << path;
    EXPECT_EQ(DosDeleteFile("E:\\GONE.TXT"), DOS_OK);
    EXPECT_EQ(DosRename("E:\\OLDNAME.TXT", "E:\\APP\\NEWNAME.TXT"), DOS_OK);
    EXPECT_EQ(DosRemoveDir("E:\\TEMP"), DOS_OK);
    EXPECT_EQ(DosRemoveDir("E:\\APP"), DOS_EACCES);  // not empty
    // A replacement written beside the file and put in its place.
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateReplacement("E:\\APP\\CONFIG.INI", 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, "new=1\r\n", 7, &done), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    ASSERT_EQ(DosReplaceFile(temp, "E:\\APP\\CONFIG.INI"), DOS_OK);
    // A file cut short by a write of no bytes, and one dated by its handle.
    ASSERT_EQ(DosOpen("E:\\APP\\SUB\\MID.DAT", DOS_OPEN_READWRITE, &h), DOS_OK);
    uint32_t pos = 0;
    ASSERT_EQ(DosSeek(h, 1500, 0, &pos), DOS_OK);
    ASSERT_EQ(DosWrite(h, "", 0, &done), DOS_OK);
    ASSERT_EQ(DosSetFileDateTime(h, kDate, kTime), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    EXPECT_EQ(DosSetFileDateTimeByPath("E:\\ONE.TXT", kDate, kTime), DOS_OK);
    EXPECT_EQ(DosSetAttributes("E:\\ONE.TXT", DOS_ATTR_READONLY | DOS_ATTR_HIDDEN), DOS_OK);
    EXPECT_EQ(DosSetAttributes("E:\\EMPTY.TXT", DOS_ATTR_NORMAL), DOS_OK);

    files.erase("GONE.TXT");
    files["APP\\NEWNAME.TXT"] = files["OLDNAME.TXT"];
    files.erase("OLDNAME.TXT");
    files["APP\\CONFIG.INI"] = "new=1\r\n";
    files["APP\\SUB\\MID.DAT"].resize(1500);
    // What the DOS services see now is what mtools sees on the image.
    for (const auto& [path, data] : files) EXPECT_EQ(ReadFile("E:\\" + path), data) << path;
    DosDiskFree free{};
    ASSERT_EQ(DosGetFreeSpace(5, &free), DOS_OK);

    Save();
    ExpectClean();
    ExpectOnlyWrittenSectorsChanged();
    fat_test::Listing listing = fat_test::MdirListing(Img());
    std::set<std::string> names;
    for (const auto& [path, l] : listing) names.insert(path);
    std::set<std::string> expected = {"APP", "APP\\SUB"};
    for (const auto& [path, data] : files) expected.insert(path);
    EXPECT_EQ(names, expected);
    for (const auto& [path, data] : files) {
      EXPECT_EQ(listing[path].size, static_cast<int64_t>(data.size())) << path;
      std::string dos = path;
      for (char& c : dos)
        if (c == '\\') c = '/';
      EXPECT_EQ(MType(dos), data) << path;
    }
    EXPECT_EQ(listing["APP\\SUB\\MID.DAT"].stamp, "1992-03-15 10:30");
    EXPECT_EQ(listing["ONE.TXT"].stamp, "1992-03-15 10:30");
    // A file written is dated when it is closed (the machine's zone is UTC).
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    EXPECT_EQ(listing["APP\\CONFIG.INI"].stamp.substr(0, 10), today);
    EXPECT_EQ(MAttrib("ONE.TXT").find('R') != std::string::npos, true) << MAttrib("ONE.TXT");
    EXPECT_EQ(MAttrib("ONE.TXT").find('H') != std::string::npos, true) << MAttrib("ONE.TXT");
    EXPECT_EQ(MAttrib("EMPTY.TXT").find_first_of("ARHS"), std::string::npos) << MAttrib("EMPTY.TXT");
    EXPECT_NE(MAttrib("APP/CONFIG.INI").find('A'), std::string::npos) << MAttrib("APP/CONFIG.INI");
    EXPECT_EQ(fat_test::MdirFree(Img()),
              int64_t{free.avail_clusters} * free.sectors_per_cluster * free.bytes_per_sector);
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  }
}

// The 32-byte directory entries of an image whose name is `name11`, in the
// order they lie (a "." is in every directory).
std::vector<std::vector<uint8_t>> RawEntries(const std::vector<uint8_t>& image, const char* name11) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + 32 <= image.size(); at += 32)
    if (std::memcmp(image.data() + at, name11, 11) == 0 && !(image[at + 11] & DOS_ATTR_VOLUME))
      out.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at + 32));
  return out;
}

// A DOS date and time as seconds since 1980.
int64_t Seconds(uint16_t date, uint16_t time) {
  std::tm tm{};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  return static_cast<int64_t>(timegm(&tm));
}

// Entries made through the DOS services carry their creation and last-read
// dates as mtools' own entries do (the written date and time throughout),
// so listings that show the creation date (DOSBox's) show the day they were
// written and not 1980's zero. Re-dating a file changes its written date
// only.
TEST_F(FatVolumeTest, NewEntriesAreDatedAsMtoolsDatesItsOwn) {
  for (const ImageKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    Make(kind);
    ASSERT_EQ(DosMakeDir("E:\\OURDIR"), DOS_OK);
    ASSERT_EQ(WriteFile("E:\\OURDIR\\OURS.TXT", "ours"), DOS_OK);
    ASSERT_EQ(WriteFile("E:\\REDATED.TXT", "x"), DOS_OK);
    const uint16_t kDate = (12 << 9) | (3 << 5) | 15, kTime = (10 << 11) | (30 << 5);  // 1992-03-15 10:30
    ASSERT_EQ(DosSetFileDateTimeByPath("E:\\REDATED.TXT", kDate, kTime), DOS_OK);
    Save();
    MustSh("sh -c 'echo theirs > " + Img("theirs.txt") + "'");
    MustSh("mcopy -i " + Quote(Img()) + " " + Quote(Img("theirs.txt")) + " ::/THEIRS.TXT");
    MustSh("mmd -i " + Quote(Img()) + " ::/MTDIR");
    ExpectClean();
    std::vector<uint8_t> image = ReadImage(Img());
    fat_test::Listing listing = fat_test::MdirListing(Img());
    struct Case {
      const char* name11;
      size_t count;  // entries of that name on the image
    };
    for (const Case& c : {Case{"OURDIR     ", 1}, Case{"OURS    TXT", 1}, Case{"THEIRS  TXT", 1},
                          Case{"MTDIR      ", 1}, Case{".          ", 2}, Case{"..         ", 2}}) {
      SCOPED_TRACE(c.name11);
      std::vector<std::vector<uint8_t>> entries = RawEntries(image, c.name11);
      ASSERT_EQ(entries.size(), c.count);
      for (const std::vector<uint8_t>& e : entries) {
        uint16_t wtime = dos::Get16(&e[22]), wdate = dos::Get16(&e[24]);
        EXPECT_NE(wdate, 0);
        EXPECT_EQ(e[13], 0);
        // (A file is dated again when it is closed, a moment after it was made.)
        int64_t made = Seconds(dos::Get16(&e[16]), dos::Get16(&e[14])), written = Seconds(wdate, wtime);
        EXPECT_GE(written - made, 0) << fat_test::Stamp(dos::Get16(&e[16]), dos::Get16(&e[14]));
        EXPECT_LE(written - made, 60) << fat_test::Stamp(dos::Get16(&e[16]), dos::Get16(&e[14]));
        EXPECT_EQ(dos::Get16(&e[18]), dos::Get16(&e[16]));  // last read: the day it was made
      }
    }
    EXPECT_EQ(listing["OURDIR\\OURS.TXT"].stamp,
              fat_test::Stamp(dos::Get16(&RawEntries(image, "OURS    TXT")[0][24]),
                              dos::Get16(&RawEntries(image, "OURS    TXT")[0][22])));
    std::vector<uint8_t> redated = RawEntries(image, "REDATED TXT").at(0);
    EXPECT_EQ(listing["REDATED.TXT"].stamp, "1992-03-15 10:30");
    EXPECT_NE(dos::Get16(&redated[16]), kDate);  // still the day it was made
    EXPECT_EQ(dos::Get16(&redated[16]), dos::Get16(&redated[18]));
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  }
}

// The disk fills: the write comes short with "disk full", the file keeps
// what fitted (its size matches its clusters), a new directory is refused,
// and deleting the file gives every cluster back.
TEST_F(FatVolumeTest, AFullDiskStopsTheWriteWithTheFileWhole) {
  for (const ImageKind& kind : {kKinds[0], kKinds[2]}) {
    SCOPED_TRACE(kind.what);
    Make(kind);
    DosDiskFree before{};
    ASSERT_EQ(DosGetFreeSpace(5, &before), DOS_OK);
    uint64_t room = uint64_t{before.avail_clusters} * before.sectors_per_cluster * 512;
    std::string data = VolumePattern(room + 5000, 7);
    int h = 0;
    ASSERT_EQ(DosCreate("E:\\FILL.BIN", 0, &h), DOS_OK);
    uint64_t written = 0;
    int rc = DOS_OK;
    for (size_t at = 0; rc == DOS_OK && at < data.size(); at += 32768) {
      uint32_t done = 0;
      rc = DosWrite(h, data.data() + at, static_cast<uint32_t>(std::min<size_t>(32768, data.size() - at)),
                    &done);
      written += done;
    }
    EXPECT_EQ(rc, DOS_EDISKFULL);
    EXPECT_EQ(written, room);
    ASSERT_EQ(DosClose(h), DOS_OK);
    DosDiskFree full{};
    ASSERT_EQ(DosGetFreeSpace(5, &full), DOS_OK);
    EXPECT_EQ(full.avail_clusters, 0);
    EXPECT_EQ(DosMakeDir("E:\\NEWDIR"), DOS_EACCES);
    EXPECT_EQ(WriteFile("E:\\MORE.TXT", "more"), DOS_EDISKFULL);
    Save();
    ExpectClean();
    EXPECT_EQ(fat_test::MdirListing(Img())["FILL.BIN"].size, static_cast<int64_t>(room));
    EXPECT_EQ(MType("FILL.BIN"), data.substr(0, room));
    EXPECT_EQ(DosDeleteFile("E:\\FILL.BIN"), DOS_OK);
    EXPECT_EQ(DosDeleteFile("E:\\MORE.TXT"), DOS_OK);
    DosDiskFree after{};
    ASSERT_EQ(DosGetFreeSpace(5, &after), DOS_OK);
    EXPECT_EQ(after.avail_clusters, before.avail_clusters);
    Save();
    ExpectClean();
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  }
}

// The root directory of a 1.44M floppy holds 224 entries: the next file
// or directory is refused with "access denied", as DOS refuses it.
TEST_F(FatVolumeTest, AFullRootDirectoryRefusesTheNextEntry) {
  Make(kKinds[0]);
  ASSERT_EQ(volume_->layout().root_entries, 224u);
  for (int i = 0; i < 224; ++i) ASSERT_EQ(WriteFile("E:\\F" + std::to_string(i), ""), DOS_OK) << i;
  int h = 0;
  EXPECT_EQ(DosCreate("E:\\ONEMORE", 0, &h), DOS_EACCES);
  EXPECT_EQ(DosMakeDir("E:\\DIR"), DOS_EACCES);
  // A freed slot is used again.
  EXPECT_EQ(DosDeleteFile("E:\\F100"), DOS_OK);
  EXPECT_EQ(DosMakeDir("E:\\DIR"), DOS_OK);
  EXPECT_EQ(WriteFile("E:\\DIR\\INSIDE.TXT", "inside"), DOS_OK);
  Save();
  ExpectClean();
  fat_test::Listing listing = fat_test::MdirListing(Img());
  EXPECT_EQ(listing.size(), 225u);
  EXPECT_EQ(listing.count("F100"), 0u);
  EXPECT_EQ(MType("DIR/INSIDE.TXT"), "inside");
}

// A subdirectory grows by zeroed clusters past its first; FAT12's packed
// entries come out right on both sides of a FAT sector's end (cluster 341's
// entry lies across the first sector's last byte), and files made and
// deleted in turn leave the free clusters between them to the next ones.
TEST_F(FatVolumeTest, DirectoriesGrowAndFat12EntriesPackAcrossSectors) {
  for (const ImageKind& kind : {kKinds[0], kKinds[1]}) {
    SCOPED_TRACE(kind.what);
    Make(kind);
    uint32_t per_cluster = volume_->layout().sectors_per_cluster * 512 / 32;
    uint32_t count = per_cluster * 2 + 5;
    ASSERT_EQ(DosMakeDir("E:\\MANY"), DOS_OK);
    std::map<std::string, std::string> files;
    for (uint32_t i = 0; i < count; ++i) {
      std::string name = "MANY\\N" + std::to_string(i) + ".TXT";
      files[name] = "file " + std::to_string(i);
      ASSERT_EQ(WriteFile("E:\\" + name, files[name]), DOS_OK) << name;
    }
    // Across the FAT12 sector boundary: 400 clusters in one file.
    std::string big = VolumePattern(400 * volume_->layout().sectors_per_cluster * 512, 9);
    ASSERT_EQ(WriteFile("E:\\BIG.BIN", big, 4096), DOS_OK);
    for (int i = 0; i < 6; ++i)
      ASSERT_EQ(WriteFile("E:\\S" + std::to_string(i), VolumePattern(700 * (i + 1), i)), DOS_OK);
    for (int i = 0; i < 6; i += 2) ASSERT_EQ(DosDeleteFile(("E:\\S" + std::to_string(i)).c_str()), DOS_OK);
    std::string later = VolumePattern(9000, 11);
    ASSERT_EQ(WriteFile("E:\\LATER.BIN", later, 1000), DOS_OK);
    Save();
    ExpectClean();
    fat_test::Listing listing = fat_test::MdirListing(Img());
    for (const auto& [name, data] : files)
      EXPECT_EQ(listing[name].size, static_cast<int64_t>(data.size())) << name;
    EXPECT_EQ(MType("MANY/N" + std::to_string(count - 1) + ".TXT"),
              files["MANY\\N" + std::to_string(count - 1) + ".TXT"]);
    EXPECT_EQ(MType("BIG.BIN"), big);
    EXPECT_EQ(MType("LATER.BIN"), later);
    // Emptied, the grown directory goes, and its clusters with it.
    for (const auto& [name, data] : files) ASSERT_EQ(DosDeleteFile(("E:\\" + name).c_str()), DOS_OK);
    EXPECT_EQ(DosRemoveDir("E:\\MANY"), DOS_OK);
    Save();
    ExpectClean();
    EXPECT_EQ(fat_test::MdirListing(Img()).count("MANY"), 0u);
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  }
}

// A new file takes the first run of free clusters that holds its first
// write, and grows on from its last cluster (next fit).
TEST_F(FatVolumeTest, FilesStayInOneRunOfClusters) {
  Make(kKinds[1]);
  uint32_t cb = volume_->layout().sectors_per_cluster * 512;
  ASSERT_EQ(WriteFile("E:\\A.BIN", VolumePattern(cb * 3, 1), cb * 3), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\HOLE.BIN", VolumePattern(cb * 2, 2), cb * 2), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\B.BIN", VolumePattern(cb, 3), cb), DOS_OK);
  ASSERT_EQ(DosDeleteFile("E:\\HOLE.BIN"), DOS_OK);
  // Three clusters do not fit the hole of two: the file goes after B.BIN
  // in one run; a file of one cluster then takes the hole's start, and
  // grows on from there through the hole and past B.BIN.
  ASSERT_EQ(WriteFile("E:\\C.BIN", VolumePattern(cb * 3, 4), cb * 3), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\D.BIN", VolumePattern(cb * 3, 5), cb), DOS_OK);
  Save();
  ExpectClean();
  std::vector<uint8_t> bytes = device_->bytes();
  const auto& l = volume_->layout();
  auto next = [&](uint32_t c) {
    return bytes[l.fat_start * 512 + c * 2] | (bytes[l.fat_start * 512 + c * 2 + 1] << 8);
  };
  auto first_cluster = [&](const std::string& name) -> uint32_t {
    for (uint32_t i = 0; i < l.root_entries; ++i) {
      const uint8_t* e = bytes.data() + uint64_t{l.root_start} * 512 + i * 32;
      char n[12];
      std::memcpy(n, e, 11);
      n[11] = 0;
      if (std::string(n) == name) return e[26] | (e[27] << 8);
    }
    return 0;
  };
  auto run_of = [&](const std::string& name, uint32_t clusters) {
    uint32_t c = first_cluster(name);
    for (uint32_t i = 1; i < clusters; ++i) {
      EXPECT_EQ(next(c), c + 1) << name;
      c = next(c);
    }
    EXPECT_GE(next(c), 0xFFF8) << name;
    return first_cluster(name);
  };
  uint32_t a = run_of("A       BIN", 3);
  uint32_t b = run_of("B       BIN", 1);
  uint32_t c = run_of("C       BIN", 3);
  EXPECT_EQ(b, a + 5);
  EXPECT_EQ(c, b + 1);
  uint32_t d = first_cluster("D       BIN");
  EXPECT_EQ(d, a + 3);
  EXPECT_EQ(next(d), d + 1);
  EXPECT_EQ(next(d + 1), c + 3);
}

// A file with a long name (as mcopy makes it) is deleted, another renamed:
// their long-name entries go with them and fsck.fat finds no orphan.
TEST_F(FatVolumeTest, LongNameEntriesGoWithTheirShortEntry) {
  for (const ImageKind& kind : {kKinds[0], kKinds[1]}) {
    SCOPED_TRACE(kind.what);
    std::string cmd = kind.make;
    for (size_t at; (at = cmd.find("%s")) != std::string::npos;) cmd.replace(at, 2, Quote(Img()));
    std::filesystem::remove(Img());
    MustSh(cmd);
    Put(base_ + "/Long File Name.txt", "long one");
    Put(base_ + "/Another long name.txt", "long two");
    MustSh("mmd -i " + Quote(Img()) + " ::/Sub");
    MustSh("mcopy -i " + Quote(Img()) + " " + Quote(base_ + "/Long File Name.txt") + " ::/");
    MustSh("mcopy -i " + Quote(Img()) + " " + Quote(base_ + "/Another long name.txt") + " ::/Sub/");
    Load();
    std::vector<dos::DriveEntry> root;
    ASSERT_EQ(volume_->List({}, &root), DOS_OK);
    std::set<std::string> names;
    for (const auto& e : root) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"LONGFI~1.TXT", "SUB"}));
    EXPECT_EQ(ReadFile("E:\\SUB\\ANOTHE~1.TXT"), "long two");
    EXPECT_EQ(DosDeleteFile("E:\\LONGFI~1.TXT"), DOS_OK);
    EXPECT_EQ(DosRename("E:\\SUB\\ANOTHE~1.TXT", "E:\\SUB\\SHORT.TXT"), DOS_OK);
    EXPECT_EQ(DosRename("E:\\SUB", "E:\\SUBDIR"), DOS_OK);
    Save();
    ExpectClean();
    fat_test::Listing listing = fat_test::MdirListing(Img());
    EXPECT_EQ(listing.count("LONGFI~1.TXT"), 0u);
    EXPECT_EQ(MType("SUBDIR/SHORT.TXT"), "long two");
    // No long name is left for mtools to show.
    std::string dir = Sh("mdir -i " + Quote(Img()) + " ::/SUBDIR");
    EXPECT_EQ(dir.find("Another"), std::string::npos) << dir;
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  }
}

// Through the back-end: Replace puts the temporary file's clusters into the
// target's entry with one sector write, then frees the temporary entry and
// the old clusters; without a target it is a rename. Two handles of one
// file share its size, and a lookup sees what an open handle wrote.
TEST_F(FatVolumeTest, ReplaceIsOneEntryWriteAndHandlesShareTheFile) {
  Make(kKinds[1]);
  auto write = [&](const dos::DosComponents& path, const std::string& data) {
    std::unique_ptr<dos::DriveFile> f;
    ASSERT_EQ(volume_->Create(path, 0, &f), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(f->WriteAt(0, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
    ASSERT_EQ(done, data.size());
    ASSERT_EQ(f->Close(), DOS_OK);
  };
  ASSERT_EQ(volume_->MakeDir({"APP"}), DOS_OK);
  write({"APP", "OLD.TXT"}, VolumePattern(5000, 1));
  write({"APP", "~1.TMP"}, "new");
  DosDiskFree before{};
  ASSERT_EQ(volume_->FreeSpace(&before), DOS_OK);
  device_->writes.clear();
  ASSERT_EQ(volume_->Replace({"APP", "~1.TMP"}, {"APP", "OLD.TXT"}), DOS_OK);
  ASSERT_FALSE(device_->writes.empty());
  EXPECT_EQ(device_->writes.front().second, 1u);
  EXPECT_GE(device_->writes.front().first, volume_->layout().data_start) << "the directory's sector";
  dos::DriveEntry e;
  ASSERT_EQ(volume_->Lookup({"APP", "OLD.TXT"}, &e), DOS_OK);
  EXPECT_EQ(e.size, 3u);
  EXPECT_EQ(volume_->Lookup({"APP", "~1.TMP"}, &e), DOS_ENOENT);
  DosDiskFree after{};
  ASSERT_EQ(volume_->FreeSpace(&after), DOS_OK);
  uint32_t cb = volume_->layout().sectors_per_cluster * 512;
  EXPECT_EQ(after.avail_clusters, before.avail_clusters + (5000 + cb - 1) / cb);
  write({"~2.TMP"}, "renamed");
  ASSERT_EQ(volume_->Replace({"~2.TMP"}, {"NEW.TXT"}), DOS_OK);

  std::unique_ptr<dos::DriveFile> a, b;
  ASSERT_EQ(volume_->Open({"NEW.TXT"}, DOS_OPEN_READWRITE, &a), DOS_OK);
  ASSERT_EQ(volume_->Open({"NEW.TXT"}, DOS_OPEN_READ, &b), DOS_OK);
  std::string more = VolumePattern(cb * 2, 5);
  uint32_t done = 0;
  ASSERT_EQ(a->WriteAt(7, more.data(), static_cast<uint32_t>(more.size()), &done), DOS_OK);
  EXPECT_EQ(b->Size(), 7 + more.size());
  ASSERT_EQ(volume_->Lookup({"NEW.TXT"}, &e), DOS_OK);
  EXPECT_EQ(e.size, 7 + more.size());
  std::string back(more.size(), '\0');
  ASSERT_EQ(b->ReadAt(7, back.data(), static_cast<uint32_t>(back.size()), &done), DOS_OK);
  EXPECT_EQ(back, more);
  EXPECT_EQ(a->Close(), DOS_OK);
  EXPECT_EQ(b->Close(), DOS_OK);
  Save();
  ExpectClean();
  EXPECT_EQ(MType("APP/OLD.TXT"), "new");
  EXPECT_EQ(MType("NEW.TXT"), "renamed" + more);
}

// A file deleted while a handle holds it open: its handle's writes fail,
// and the next file made in that directory slot is a file of its own, on a
// FAT volume as on a host directory.
TEST_F(FatVolumeTest, AFileDeletedWhileOpenLeavesTheNextCreateAlone) {
  Make(kKinds[0]);
  for (const char* drive : {"C:", "E:"}) {
    SCOPED_TRACE(drive);
    std::string dir = std::string(drive) + "\\SUB";
    ASSERT_EQ(DosMakeDir(dir.c_str()), DOS_OK);
    int old_handle = 0, new_handle = 0;
    ASSERT_EQ(DosCreate((dir + "\\OLD.TXT").c_str(), 0, &old_handle), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(old_handle, "old", 3, &done), DOS_OK);
    ASSERT_EQ(DosDeleteFile((dir + "\\OLD.TXT").c_str()), DOS_OK);
    ASSERT_EQ(DosCreate((dir + "\\NEW.TXT").c_str(), 0, &new_handle), DOS_OK);
    std::string data = VolumePattern(5000, 3);
    EXPECT_EQ(DosWrite(new_handle, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(DosClose(new_handle), DOS_OK);
    DosClose(old_handle);
    EXPECT_TRUE(ReadFile(dir + "\\NEW.TXT") == data) << "the new file's bytes differ";
    int rc = DOS_OK;
    ReadFile(dir + "\\OLD.TXT", &rc);
    EXPECT_EQ(rc, DOS_ENOENT);
  }
  Save();
  ExpectClean();
  EXPECT_TRUE(MType("SUB/NEW.TXT") == VolumePattern(5000, 3)) << "mtools reads other bytes";
}

// Removing an entry, setting its attributes or its date: each refuses a
// volume it may not write, the root, and a name that is not there, the
// same way, and writes nothing.
TEST_F(FatVolumeTest, ChangesOfAnEntryRefuseWhatTheyCannotChange) {
  Make(kKinds[0]);
  ASSERT_EQ(WriteFile("E:\\ONE.TXT", "one"), DOS_OK);
  Save();
  struct Op {
    const char* name;
    std::function<int(dos::FatVolume&, const dos::DosComponents&)> run;
  } ops[] = {
      {"delete", [](dos::FatVolume& v, const dos::DosComponents& p) { return v.Delete(p); }},
      {"attributes",
       [](dos::FatVolume& v, const dos::DosComponents& p) { return v.SetAttributes(p, DOS_ATTR_READONLY); }},
      {"date", [](dos::FatVolume& v, const dos::DosComponents& p) { return v.SetDateTime(p, 0x2821, 0); }},
  };
  struct Case {
    const char* name;
    bool writable;
    dos::DosComponents path;
    int rc;
  } cases[] = {
      {"a volume not written", false, {"ONE.TXT"}, DOS_EWRITEPROTECT},
      {"the root", true, {}, DOS_EACCES},
      {"a name not there", true, {"TWO.TXT"}, DOS_ENOENT},
      {"below a name not there", true, {"NONE", "ONE.TXT"}, DOS_ENOPATH},
      {"there", true, {"ONE.TXT"}, DOS_OK},
  };
  for (const Op& op : ops) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.name);
      Load("disk.img", c.writable);
      device_->written.clear();
      EXPECT_EQ(op.run(*volume_, c.path), c.rc);
      if (c.rc != DOS_OK) {
        EXPECT_TRUE(device_->written.empty());
      }
    }
  }
}

// A file moved to another directory, and a directory moved with its
// ".." entry pointed at its new parent.
TEST_F(FatVolumeTest, RenameMovesBetweenDirectories) {
  Make(kKinds[1]);
  ASSERT_EQ(DosMakeDir("E:\\A"), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\B"), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\A\\INNER"), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\A\\INNER\\F.TXT", "moved"), DOS_OK);
  EXPECT_EQ(DosRename("E:\\A\\INNER", "E:\\B\\INNER"), DOS_OK);
  EXPECT_EQ(DosRename("E:\\B\\INNER\\F.TXT", "E:\\G.TXT"), DOS_OK);
  EXPECT_EQ(volume_->Rename({"B"}, {"B", "INNER", "B"}), DOS_EACCES);
  Save();
  ExpectClean();
  EXPECT_EQ(MType("G.TXT"), "moved");
  fat_test::Listing listing = fat_test::MdirListing(Img());
  EXPECT_EQ(listing.count("B\\INNER"), 1u);
  EXPECT_EQ(listing.count("A\\INNER"), 0u);
}

// Damage in the image fails the reads and writes it touches with a read
// fault, and never hangs: a chain that comes back to itself, one that
// leaves the disk, a directory whose chain loops.
TEST_F(FatVolumeTest, DamagedChainsFailWithReadFaults) {
  Make(kKinds[0]);
  ASSERT_EQ(WriteFile("E:\\LOOP.BIN", VolumePattern(3000, 1)), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\OFF.BIN", VolumePattern(3000, 2)), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\DIR"), DOS_OK);
  ASSERT_EQ(WriteFile("E:\\DIR\\IN.TXT", "in"), DOS_OK);
  Save();
  std::vector<uint8_t> bytes = device_->bytes();
  const auto l = volume_->layout();
  auto first_cluster = [&](const char* name11) -> uint32_t {
    for (uint32_t i = 0; i < l.root_entries; ++i) {
      const uint8_t* e = bytes.data() + uint64_t{l.root_start} * 512 + i * 32;
      if (std::memcmp(e, name11, 11) == 0) return e[26] | (e[27] << 8);
    }
    return 0;
  };
  auto set12 = [&](uint32_t c, uint32_t v) {
    for (uint32_t copy = 0; copy < l.fats; ++copy) {
      uint8_t* p = bytes.data() + uint64_t{l.fat_start + copy * l.fat_sectors} * 512 + c + c / 2;
      if (c & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (v << 4));
        p[1] = static_cast<uint8_t>(v >> 4);
      } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (v >> 8));
      }
    }
  };
  uint32_t loop = first_cluster("LOOP    BIN");
  uint32_t off = first_cluster("OFF     BIN");
  uint32_t dir = first_cluster("DIR        ");
  set12(loop + 1, loop);  // the second cluster leads back to the first
  set12(off + 2, 0xFEF);  // past the last cluster
  set12(dir, dir);        // the directory's only cluster leads to itself
  fat_test::WriteBytes(Img(), bytes);
  DosReset();
  ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  Load();
  int rc = DOS_OK;
  ReadFile("E:\\LOOP.BIN", &rc);
  EXPECT_EQ(rc, DOS_EREAD);
  ReadFile("E:\\OFF.BIN", &rc);
  EXPECT_EQ(rc, DOS_EREAD);
  int h = 0;
  ASSERT_EQ(DosOpen("E:\\OFF.BIN", DOS_OPEN_READWRITE, &h), DOS_OK);
  uint32_t done = 0, pos = 0;
  DosSeek(h, 0, 2, &pos);
  EXPECT_EQ(DosWrite(h, "more", 4, &done), DOS_EREAD);
  DosClose(h);
  DosFindData fd;
  EXPECT_EQ(DosFindFirst("E:\\DIR\\*.*", 0x16, &fd), DOS_EREAD);
  EXPECT_EQ(DosCreate("E:\\DIR\\NEW.TXT", 0, &h), DOS_EREAD);
  // Deleting the damaged files frees what their chains soundly hold.
  EXPECT_EQ(DosDeleteFile("E:\\LOOP.BIN"), DOS_OK);
  EXPECT_EQ(DosDeleteFile("E:\\OFF.BIN"), DOS_OK);
}

// A file whose chain is longer than its size (a tail of clusters the size
// does not reach): a truncation frees the tail, a deletion frees it all, a
// write past the size uses it before it takes new clusters. None leaves a
// lost cluster.
TEST_F(FatVolumeTest, AChainLongerThanItsFileKeepsItsTail) {
  struct Case {
    const char* name;
    std::function<void(dos::FatVolume&)> change;
    uint32_t freed;  // clusters freed from the three of the chain
    std::string data;
  };
  const std::string grown = std::string(100, 'a') + VolumePattern(4 * 512, 9);
  const Case cases[] = {
      {"truncated",
       [](dos::FatVolume& v) {
         std::unique_ptr<dos::DriveFile> f;
         ASSERT_EQ(v.Open({"LONG.BIN"}, DOS_OPEN_READWRITE, &f), DOS_OK);
         ASSERT_EQ(f->Truncate(50), DOS_OK);
         ASSERT_EQ(f->Close(), DOS_OK);
       },
       2, std::string(50, 'a')},
      {"deleted", [](dos::FatVolume& v) { ASSERT_EQ(v.Delete({"LONG.BIN"}), DOS_OK); }, 3, ""},
      {"grown past its tail",
       [&](dos::FatVolume& v) {
         std::unique_ptr<dos::DriveFile> f;
         ASSERT_EQ(v.Open({"LONG.BIN"}, DOS_OPEN_READWRITE, &f), DOS_OK);
         uint32_t done = 0;
         ASSERT_EQ(f->WriteAt(100, grown.data() + 100, 4 * 512, &done), DOS_OK);
         ASSERT_EQ(done, 4u * 512);
         ASSERT_EQ(f->Close(), DOS_OK);
       },
       0, grown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(kKinds[0]);  // clusters of one sector
    ASSERT_EQ(WriteFile("E:\\LONG.BIN", std::string(3 * 512, 'a')), DOS_OK);
    DosDiskFree full{};
    ASSERT_EQ(volume_->FreeSpace(&full), DOS_OK);
    // The entry's size cut to 100 bytes behind the volume's back.
    Save();
    std::vector<uint8_t> bytes = device_->bytes();
    const auto l = volume_->layout();
    uint8_t* e = bytes.data() + uint64_t{l.root_start} * 512;
    ASSERT_EQ(std::memcmp(e, "LONG    BIN", 11), 0);
    e[28] = 100;
    e[29] = e[30] = e[31] = 0;
    fat_test::WriteBytes(Img(), bytes);
    DosReset();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
    Load();
    c.change(*volume_);
    DosDiskFree after{};
    ASSERT_EQ(volume_->FreeSpace(&after), DOS_OK);
    uint32_t taken = c.data.size() > 3 * 512 ? static_cast<uint32_t>((c.data.size() + 511) / 512 - 3) : 0;
    EXPECT_EQ(after.avail_clusters + taken, full.avail_clusters + c.freed);
    Save();
    ExpectClean();
    if (!c.data.empty()) {
      EXPECT_TRUE(MType("LONG.BIN") == c.data) << "mtools reads other bytes";
    }
  }
}

// What is no FAT12/FAT16 volume is refused with the reason; a volume
// opened read-only refuses every change and writes nothing.
TEST_F(FatVolumeTest, RefusalsNameWhatTheyFound) {
  MustSh("mkfs.fat -C -F 16 -s 1 " + Quote(Img("f16.img")) + " 8192");
  MustSh("mkfs.fat -C -S 1024 -F 12 " + Quote(Img("k.img")) + " 1440");
  std::vector<uint8_t> f16 = ReadImage(Img("f16.img"));
  std::vector<uint8_t> fat32 = f16;
  fat32[22] = fat32[23] = 0;  // no FAT16 size, a FAT32 one
  fat32[36] = 8;
  std::vector<uint8_t> big = f16;
  big[19] = 0;
  big[20] = 0;
  big[32] = 0x00;
  big[33] = 0x00;
  big[34] = 0x01;  // 65536 sectors on a disk of 16384
  std::vector<uint8_t> tiny_fat = f16;
  tiny_fat[22] = 1;
  tiny_fat[23] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"zeros", std::vector<uint8_t>(65536, 0), "not a FAT file system"},
      {"FAT32", fat32, "FAT32"},
      {"1024-byte sectors", ReadImage(Img("k.img")), "sector size 1024 not supported"},
      {"larger than the disk", big, "the file system's 65536 sectors do not fit the disk's 16384"},
      {"FAT too small", tiny_fat, "a FAT too small for its"},
      {"nothing", {}, "an empty disk"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(dos::OpenFatVolume(std::make_shared<dos::MemorySectorDevice>(c.bytes), true, &error))
        << c.what;
    EXPECT_EQ(error.rfind(c.why, 0), 0u) << c.what << ": " << error;
  }

  MustSh("mkfs.fat -C -F 12 -n RDISK " + Quote(Img()) + " 1440");
  Put(base_ + "/R.TXT", "read me");
  MustSh("mcopy -i " + Quote(Img()) + " " + Quote(base_ + "/R.TXT") + " ::/");
  Load("disk.img", false);
  EXPECT_EQ(ReadFile("E:\\R.TXT"), "read me");
  DosFindData label;
  ASSERT_EQ(DosFindFirst("E:\\*.*", DOS_ATTR_VOLUME, &label), DOS_OK);
  EXPECT_STREQ(label.name, "RDISK");
  std::vector<dos::DriveEntry> root;
  ASSERT_EQ(volume_->List({}, &root), DOS_OK);
  ASSERT_EQ(root.size(), 1u) << "the label is no file";
  EXPECT_EQ(root[0].name, "R.TXT");
  int h = 0;
  EXPECT_EQ(DosCreate("E:\\NEW.TXT", 0, &h), DOS_EWRITEPROTECT);
  EXPECT_EQ(DosMakeDir("E:\\D"), DOS_EWRITEPROTECT);
  EXPECT_EQ(DosDeleteFile("E:\\R.TXT"), DOS_EWRITEPROTECT);
  EXPECT_EQ(DosSetAttributes("E:\\R.TXT", DOS_ATTR_HIDDEN), DOS_EWRITEPROTECT);
  EXPECT_EQ(DosOpen("E:\\R.TXT", DOS_OPEN_READWRITE, &h), DOS_EWRITEPROTECT);
  // A file of the volume itself refuses its writes.
  std::unique_ptr<dos::DriveFile> file;
  ASSERT_EQ(volume_->Open({"R.TXT"}, DOS_OPEN_READWRITE, &file), DOS_OK);
  uint32_t done = 0;
  EXPECT_EQ(file->WriteAt(0, "x", 1, &done), DOS_EWRITEPROTECT);
  file->Close();
  EXPECT_TRUE(device_->written.empty());
}

}  // namespace
