// One table of DOS-service behaviours run over every kind of drive: a host
// directory, with and without the journal of a run, writable FAT12 and
// FAT16 volumes (on a sector device in memory and on a hard-disk image
// file), a copy-on-write overlay over a FAT12 volume (which must leave the
// volume's bytes as they were), and, for what a disk that cannot be written
// does, a host directory mapped write-protected, a FAT volume opened
// read-only, a writable one behind the write-protecting wrapper, a floppy
// image and an archive's files. Each row is one sequence of DOS calls on drive E:;
// its trace (return codes, bytes, listings, sizes, dates) is the same on
// every kind, except where a row says what the medium itself does
// otherwise and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos_test_util.h"
#include "fat/image_util.h"
#include "platform/blockdev/image_file.h"
#include "platform/blockdev/sector_device.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"
#include "platform/dos/dos_journal.h"
#include "platform/dos/host_dir_backend.h"
#include "platform/dos/overlay_backend.h"
#include "platform/dos/readonly_backend.h"
#include "platform/fat/volume.h"

namespace {

// 1992-03-15 10:30:00, the date the seeded files carry.
constexpr uint16_t kSeedDate = (12 << 9) | (3 << 5) | 15;
// Packed DOS form: hours from bit 11, minutes from bit 5 and halved seconds in the low five bits,
// left zero here, so 20480 + 960 = 21440. The date above counts years from 1980 in the same way:
// 6144 + 96 + 15 = 6255.
constexpr uint16_t kSeedTime = (10 << 11) | (30 << 5);

// The results of a row's calls, one per line.
class Trace {
 public:
  // The code goes in as a number and is not checked, so a failing call shows as a differing line
  // and the rest of the row still runs.
  void Rc(const std::string& what, int rc) { text_ += what + " " + std::to_string(rc) + "\n"; }
  // Control bytes show as escapes, so that each result keeps to its line.
  void Note(const std::string& line) {
    // A NUL becomes a dot, which makes the gap left by a seek past the end countable: "......Z" is
    // six zero bytes and then the Z. Bytes other than CR, LF and NUL pass through unchanged.
    for (char c : line) {
      if (c == '\r')
        text_ += "\\r";
      else if (c == '\n')
        text_ += "\\n";
      else if (c == '\0')
        text_ += '.';
      else
        text_ += c;
    }
    text_ += "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Returns the first failing code of create, write and close. The handle is closed even when the
// write failed, and the write's code then wins over the close's: on a full disk the result is 39
// although the close succeeds. A failed create has no handle to close.
int KindsPut(const char* path, const std::string& data, uint8_t attr = DOS_ATTR_NORMAL) {
  int h = 0;
  int rc = DosCreate(path, attr, &h);
  if (rc != DOS_OK) return rc;
  uint32_t done = 0;
  rc = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  int crc = DosClose(h);
  return rc != DOS_OK ? rc : crc;
}

// "rc:bytes" of a whole file read through a handle.
std::string KindsGet(const char* path) {
  // The code shown is that of the last read, so a file read to its end gives 0, while a failed
  // open gives its own code and no bytes: "2:" for a missing file, "3:" for a missing directory.
  int h = 0;
  int rc = DosOpen(path, DOS_OPEN_READ, &h);
  std::string data;
  if (rc == DOS_OK) {
    // 700 is not a multiple of 512, so a longer file is read in pieces that cross 512-byte
    // boundaries.
    char buf[700];
    uint32_t got = 0;
    while ((rc = DosRead(h, buf, sizeof buf, &got)) == DOS_OK && got > 0) data.append(buf, got);
    // The result of the close is dropped, so that rc still tells how the reading ended.
    DosClose(h);
  }
  return std::to_string(rc) + ":" + data;
}

// The entries a search finds, in the order found: "NAME attr size".
std::string KindsFind(const char* pattern, uint8_t mask) {
  // The closing code is part of the trace: 2 when nothing matched at all, 18 when the search ran
  // out after at least one entry. Rows pass mask 0x16 to take in hidden (02), system (04) and
  // directory (10) entries; with mask 0 those are left out. Order counts too, and the expected
  // traces have the names sorted, not in the order they were seeded.
  DosFindData fd;
  int rc = DosFindFirst(pattern, mask, &fd);
  std::string out;
  while (rc == DOS_OK) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %02x %u; ", fd.name, fd.attrib, fd.size);
    out += line;
    rc = DosFindNext(&fd);
  }
  return out + "end " + std::to_string(rc);
}

// The last part is the seconds, doubled from the low five bits and not padded: 29 gives ":58", and
// the seeded time gives "10:30:0". After a failed call the date and time are not looked at.
std::string Stamp(int rc, uint16_t date, uint16_t time) {
  if (rc != DOS_OK) return "rc " + std::to_string(rc);
  return fat_test::Stamp(date, time) + ":" + std::to_string((time & 31) * 2);
}

std::string StampOf(const char* path) {
  uint16_t date = 0, time = 0;
  int rc = DosGetFileDateTimeByPath(path, &date, &time);
  return Stamp(rc, date, time);
}

// A failed call shows attribute 00 whatever the call left in attr, so that a missing name reads
// "rc 2 attr 00" on the different kinds alike.
std::string AttrOf(const char* path) {
  uint8_t attr = 0;
  int rc = DosGetAttributes(path, &attr);
  char buf[32];
  std::snprintf(buf, sizeof buf, "rc %d attr %02x", rc, rc == DOS_OK ? attr : 0);
  return buf;
}

// A kind differs on a row: its own trace, and why that is what the medium
// does.
struct Differs {
  // Must be spelled exactly as the kind's name in Kinds(), as must the names in not_on. RunTable
  // matches them as text, and a name that matches nothing leaves the row's own trace in force, or
  // the row still run on that kind.
  const char* kind;
  const char* trace;
  const char* why;
};

// The kinds a row is for.
enum class For { kWritable, kWriteProtected, kEvery };

// One sequence of calls with the exact text it has to yield, final newline included. Rows share no
// state: RunTable maps and seeds E: afresh before each run, so a row may delete or fill whatever
// it likes.
struct Row {
  const char* name;
  For kinds;
  std::function<void(Trace&)> run;
  const char* trace;
  std::vector<Differs> differs = {};
  std::vector<std::string> not_on = {};  // kinds the row is not run on (see the row)
};

// Every drive holds these before a row starts (directories and files made
// through the DOS services on the writable kinds; the read-only kinds are
// made from such a drive, or hold the same files as an archive does).
struct SeedFile {
  const char* path;
  const char* data;
  uint8_t attr;
};
// Both SeedThroughDos and ArchiveDisk build from this table. A path must begin with the three
// characters "E:\\", which ArchiveDisk cuts off, and its directory must be one of the two that
// both functions make by hand. The data ends at its first NUL. The attributes are applied through
// DOS alone, not on the archive disk.
const SeedFile kSeed[] = {
    {"E:\\README.TXT", "hello, world\r\n", DOS_ATTR_ARCHIVE},
    {"E:\\APP\\SETUP.INF", "[setup]\r\n", DOS_ATTR_ARCHIVE},
    {"E:\\APP\\DATA\\ONE.DAT", "1", DOS_ATTR_ARCHIVE},
    {"E:\\RO.TXT", "kept", DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE},
    {"E:\\HIDDEN.SYS", "h", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE},
};

// Needs E: mapped and writable. A failed ASSERT returns from this function alone, not from its
// caller, which is why RunTable asks HasFatalFailure after making a kind.
void SeedThroughDos() {
  ASSERT_EQ(DosMakeDir("E:\\APP"), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\APP\\DATA"), DOS_OK);
  for (const SeedFile& f : kSeed) {
    ASSERT_EQ(KindsPut(f.path, f.data), DOS_OK) << f.path;
    ASSERT_EQ(DosSetFileDateTimeByPath(f.path, kSeedDate, kSeedTime), DOS_OK) << f.path;
    // Attributes come last, so that RO.TXT is still an ordinary file while its bytes and date are
    // set.
    ASSERT_EQ(DosSetAttributes(f.path, f.attr), DOS_OK) << f.path;
  }
  // On a host directory, adding a file moves the directory's own modification time, so the
  // directories are stamped once their contents are in place. The "dates" row expects E:\\APP to
  // carry the seed date.
  for (const char* dir : {"E:\\APP\\DATA", "E:\\APP"})
    ASSERT_EQ(DosSetFileDateTimeByPath(dir, kSeedDate, kSeedTime), DOS_OK) << dir;
}

// RunTable drives the table tests: for each pair of row and kind it drops the previous drive, has
// the kind map and seed E:, runs the row and compares its trace. The members below carry what a
// kind's make leaves for its after check, such as the volume in memory_ and its seeded bytes in
// seeded_, and are valid for the kind made last.
class DosDriveKindsTest : public DosTest {
 protected:
  // The name is the key that Differs and not_on refer to, and writable decides which rows apply.
  // Both make and after work on the fixture's members, so after must run before the next kind is
  // made.
  struct Kind {
    const char* name;
    bool writable;
    std::function<void()> make;        // maps E: as the kind, seeded
    std::function<void()> after = {};  // checks what the row left, when it is given
  };

  void SetUp() override {
    DosTest::SetUp();
    // "command -v" is built into the shell, hence the explicit sh; no output means that the tool
    // was not found. The whole test is then skipped, host directories included, since the tables
    // also need formatted volumes. TearDown still runs after a skip.
    if (fat_test::Sh("sh -c 'command -v mkfs.fat'").empty()) GTEST_SKIP() << "dosfstools missing";
  }
  void TearDown() override {
    // The journal is closed and the drives are unmapped before the image is released, because the
    // volume mapped on E: works on that image's device. RunTable keeps the same order between
    // kinds.
    DosJournalClose();
    DosUnmapAll();
    image_.reset();
    DosTest::TearDown();
  }

  // The counter is shared by the different prefixes and goes up with each call, so a name does not
  // come back within a test. In a table that starts with the two host directory kinds, they get
  // host1, then run2 and host3. A row thus finds no leftovers of an earlier one.
  std::string Fresh(const std::string& what) {
    std::string dir = base_ + "/" + what + std::to_string(++made_);
    std::filesystem::create_directories(dir);
    return dir;
  }

  // A formatted volume's bytes, made once per size.
  std::vector<uint8_t> Blank(int fat, int kib) {
    // The size alone is the key, so a size must go with one FAT width: 1440 with FAT12 and 32768
    // with FAT16. An empty entry means not formatted yet. The bytes are returned as a copy, so a
    // row that writes to its volume leaves the blank one as it was.
    auto& bytes = blanks_[kib];
    if (bytes.empty()) {
      std::string img = base_ + "/blank.img";
      // The two sizes use the same path, and mkfs.fat -C creates its target itself and refuses one
      // that exists.
      std::filesystem::remove(img);
      fat_test::MustSh("mkfs.fat -C -F " + std::to_string(fat) + " " + fat_test::Quote(img) + " " +
                       std::to_string(kib));
      bytes = fat_test::ReadBytes(img);
    }
    return bytes;
  }

  // Opens a volume on the device and puts it on E:, in place of whatever was mapped there. The
  // device is shared, so a caller that keeps its own pointer can look at the bytes later, or open
  // them a second time with other rights, as the read-only FAT12 kind does.
  static void MapFat(std::shared_ptr<dos::SectorDevice> device, bool writable) {
    std::string error;
    auto volume = dos::OpenFatVolume(std::move(device), writable, &error);
    ASSERT_TRUE(volume) << error;
    ASSERT_EQ(DosMapDriveBackend('E', volume), DOS_OK);
  }

  // The journaled kinds call this before they map the drive, so the journal is already open while
  // the drive is seeded.
  void OpenJournal() {
    std::string error;
    ASSERT_TRUE(DosJournalOpen(Fresh("run"), base_, {{"disk", "kinds"}}, &error)) << error;
  }
  void HostDir() {
    host_ = Fresh("host");
    // The capacity gives the directory a limit of its own; without one, the full disk row would
    // work against the free space of the host.
    ASSERT_EQ(DosMapDrive('E', host_, kFloppyBytes), DOS_OK);
    SeedThroughDos();
  }
  // The overlay over a host directory: the directory's tree (names, bytes,
  // dates and kept attributes) stays as seeded.
  void OverlayOverHostDir() {
    HostDir();
    // Taken after seeding and before the overlay is in place, so that a later difference can only
    // come from something done while the row ran through the overlay.
    seeded_tree_ = HostTree(host_);
    ASSERT_EQ(
        DosServeHostDriveBy('E', dos::OverlayBackend::Over(std::make_shared<dos::HostDirBackend>('E' - 'A'))),
        DOS_OK);
  }
  // Lists what lies below dir, one entry to a line, with mode, modification time to the
  // nanosecond, contents and extended attributes. Two such listings are compared as text, so a
  // changed attribute or a rewritten file of equal bytes but a new time shows as well as a changed
  // name.
  static std::string HostTree(const std::string& dir) {
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      struct stat st {};
      // lstat and the l-variants of the attribute calls describe a link itself, not its target.
      lstat(e.path().c_str(), &st);
      out += e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
             "." + std::to_string(st.st_mtim.tv_nsec);
      if (e.is_regular_file()) out += " " + fat_test::Sh("cat " + fat_test::Quote(e.path().string()));
      char names[1024];
      ssize_t n = llistxattr(e.path().c_str(), names, sizeof names);
      // The list holds NUL-terminated names back to back, and n is its length in bytes. For
      // "user.a" and "user.bc" n is 15, and at goes from 0 to 7 to 15, where the loop ends. On
      // failure n is -1 and the loop does not start.
      for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[256];
        ssize_t v = lgetxattr(e.path().c_str(), names + at, value, sizeof value);
        // Built with its length because a value may hold NULs. A failed lgetxattr gives -1, which
        // must not become a size, so the value then shows as empty.
        out += std::string(" ") + (names + at) + "=" + std::string(value, v > 0 ? static_cast<size_t>(v) : 0);
      }
      out += "\n";
    }
    return out;
  }
  // The host directory served through its back-end.
  static void ServedByBackend() {
    ASSERT_EQ(DosServeHostDriveBy('E', std::make_shared<dos::HostDirBackend>('E' - 'A')), DOS_OK);
  }
  // The device stays in memory_, so that other kinds can take its bytes or open it again after
  // seeding.
  void Fat12() {
    memory_ = std::make_shared<dos::MemorySectorDevice>(Blank(12, 1440));
    MapFat(memory_, true);
    SeedThroughDos();
  }
  void Fat16OnImageFile() {
    std::string path = Fresh("image") + "/disk.img";
    // The blank volume goes into a file of its own in a fresh directory, so rows that write to the
    // image do not share it.
    fat_test::WriteBytes(path, Blank(16, 32768));
    std::string error, note;
    image_ = dos::HardDiskImage::Open(path, &error, &note);
    ASSERT_TRUE(image_) << error;
    MapFat(image_->device(), true);
    SeedThroughDos();
  }
  // The image is read from a copy of the bytes taken after seeding. Mapping it replaces the
  // writable volume that Fat12 left on E:.
  void FloppyImage() {
    Fat12();
    std::string error;
    auto disk = dos::ReadFatImage(std::make_shared<const std::vector<uint8_t>>(memory_->bytes()), &error);
    ASSERT_TRUE(disk) << error;
    ASSERT_EQ(DosMapDriveBackend('E', disk), DOS_OK);
  }
  // The overlay's disk below is the seeded volume, whose bytes no row may
  // change.
  void OverlayOverFat12() {
    Fat12();
    // The copy must be made after seeding and before the overlay is mapped; BelowUnchanged
    // compares the device against it.
    seeded_ = memory_->bytes();
    std::string error;
    // The volume below is opened writable on purpose of the check: a write that got through the
    // overlay would reach the bytes and be found, where a read-only volume would merely refuse it.
    auto volume = dos::OpenFatVolume(memory_, true, &error);
    ASSERT_TRUE(volume) << error;
    ASSERT_EQ(DosMapDriveBackend('E', dos::OverlayBackend::Over(volume)), DOS_OK);
  }
  // Works for the kinds that fill seeded_ themselves, the FAT12 overlay and the write-protecting
  // wrapper. On the others seeded_ may hold the bytes of an earlier kind.
  void BelowUnchanged() const {
    EXPECT_TRUE(memory_->bytes() == seeded_) << "the overlay wrote to the volume below";
  }
  // Built straight from the table with no DOS calls, so neither the DOS dates nor the attributes
  // of the seed play a part; the time comes from kSeedEpoch. The two directories are given as
  // entries so that they carry that time too.
  static void ArchiveDisk() {
    std::vector<dos::ArchiveFile> files = {{.path = "APP", .is_dir = true, .mtime = kSeedEpoch},
                                           {.path = "APP/DATA", .is_dir = true, .mtime = kSeedEpoch}};
    for (const SeedFile& f : kSeed) {
      // Cuts off "E:\\" and turns the separators round: "E:\\APP\\SETUP.INF" becomes
      // "APP/SETUP.INF".
      std::string path = f.path + 3;
      for (char& c : path)
        if (c == '\\') c = '/';
      files.push_back({.path = path,
                       .data = std::vector<uint8_t>(f.data, f.data + std::strlen(f.data)),
                       .mtime = kSeedEpoch});
    }
    std::vector<std::string> skipped;
    ASSERT_EQ(DosMapDriveBackend('E', dos::DiskOfFiles(std::move(files), &skipped)), DOS_OK);
    ASSERT_TRUE(skipped.empty());
  }

  // The write-protected kinds are seeded through a writable drive first and closed to changes
  // afterwards; the archive disk, which is built directly, is the exception. A new kind needs a
  // unique name, since rows refer to kinds by it.
  std::vector<Kind> Kinds() {
    return {
        {"host directory", true, [this] { HostDir(); }},
        {"host directory, journaled", true,
         [this] {
           // The journal goes first here and in the other journaled kinds; see OpenJournal.
           OpenJournal();
           HostDir();
         }},
        {"host directory back-end", true,
         [this] {
           HostDir();
           ServedByBackend();
         }},
        {"host directory back-end, journaled", true,
         [this] {
           OpenJournal();
           HostDir();
           ServedByBackend();
         }},
        {"FAT12 volume", true, [this] { Fat12(); }},
        {"FAT12 volume, journaled", true,
         [this] {
           OpenJournal();
           Fat12();
         }},
        {"FAT16 volume on an image file", true, [this] { Fat16OnImageFile(); }},
        {"overlay over a FAT12 volume", true, [this] { OverlayOverFat12(); }, [this] { BelowUnchanged(); }},
        {"overlay over a host directory", true, [this] { OverlayOverHostDir(); },
         [this] { EXPECT_EQ(HostTree(host_), seeded_tree_) << "the overlay wrote to the directory below"; }},
        {"host directory, write-protected", false,
         [this] {
           HostDir();
           ASSERT_EQ(DosWriteProtectDrive('E'), DOS_OK);
         }},
        {"host directory back-end, write-protected", false,
         [this] {
           HostDir();
           // Protection is set while the drive is still served directly, and the back-end takes
           // over after that. The rows then show that it goes on refusing changes with 19.
           ASSERT_EQ(DosWriteProtectDrive('E'), DOS_OK);
           ServedByBackend();
         }},
        {"FAT12 volume, read-only", false,
         [this] {
           Fat12();
           // Opens the seeded bytes a second time, now without the right to write, and takes the
           // place of the writable volume.
           MapFat(memory_, false);
         }},
        {"FAT12 volume behind the write-protecting wrapper", false,
         [this] {
           Fat12();
           seeded_ = memory_->bytes();
           // The volume under the wrapper is writable, so a refusal comes from the wrapper and not
           // from the volume, and the after check would find a write that slipped through.
           ASSERT_EQ(DosMapDriveBackend('E', dos::WriteProtected(dos::OpenFatVolume(memory_, true, nullptr))),
                     DOS_OK);
         },
         [this] { BelowUnchanged(); }},
        {"floppy image", false, [this] { FloppyImage(); }},
        {"archive disk", false, [] { ArchiveDisk(); }},
    };
  }

  // Runs each row on each kind it is for; every trace is the row's, or the
  // one the row gives for that kind.
  void RunTable(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      // The list is made anew for each row; this is cheap because a kind does its work in make,
      // not when it is listed.
      for (const Kind& kind : Kinds()) {
        if ((row.kinds == For::kWritable && !kind.writable) ||
            (row.kinds == For::kWriteProtected && kind.writable))
          continue;
        if (std::find(row.not_on.begin(), row.not_on.end(), kind.name) != row.not_on.end()) continue;
        // Adds the row and the kind to failure messages, which would otherwise point at the same
        // few lines for the whole table.
        SCOPED_TRACE(std::string(row.name) + " on " + kind.name);
        // Takes down the previous kind before the next is made: journal, drives, then the devices
        // behind them. Clearing memory_ and image_ also means that a kind cannot pick up the
        // volume of the one before.
        DosJournalClose();
        ResetAll();
        image_.reset();
        memory_.reset();
        kind.make();
        // An ASSERT inside make leaves only the helper it stands in. Without this check the row
        // would run on a drive that is missing or half seeded.
        if (HasFatalFailure()) return;
        // Drives count from 1 here, so 5 is E:. Rows that change the current directory, such as
        // the one removing directories, depend on E: being current.
        ASSERT_EQ(DosSetDrive(5), DOS_OK);
        Trace trace;
        row.run(trace);
        std::string want = row.trace;
        for (const Differs& d : row.differs)
          if (std::string(d.kind) == kind.name) want = d.trace;
        EXPECT_EQ(trace.text(), want);
        // Runs even when the trace differed, as EXPECT_EQ does not stop the test, and while the
        // kind's drive and device are still there.
        if (kind.after) kind.after();
      }
    }
  }

  // A host directory holds as much as the floppy volume.
  static constexpr uint64_t kFloppyBytes = 1440 * 1024;
  // 8109 days of 86400 seconds plus 37800 for 10:30. It has to move together with kSeedDate and
  // kSeedTime, or the archive disk would show other dates than the remaining kinds.
  static constexpr int64_t kSeedEpoch = 700655400;  // 1992-03-15 10:30:00 UTC

  // Keyed by size in KiB. The fixture is built anew for each test, so each test formats its own
  // blanks.
  std::map<int, std::vector<uint8_t>> blanks_;
  // Set by the kinds that start from Fat12 and null on the rest.
  std::shared_ptr<dos::MemorySectorDevice> memory_;
  std::vector<uint8_t> seeded_;  // the volume below an overlay, as seeded
  std::string host_;             // the host directory of the last kind made
  std::string seeded_tree_;      // the host directory below an overlay, as seeded
  std::unique_ptr<dos::HardDiskImage> image_;
  int made_ = 0;
};

// The size a handle's seek to the end finds.
std::string SizeOf(int h) {
  // Moves the handle to the end and leaves it there, so a row has to seek before it reads again.
  // Origins are 0 for the start, 1 for the current position and 2 for the end.
  uint32_t pos = 0;
  int rc = DosSeek(h, 0, 2, &pos);
  return "size " + std::to_string(rc) + ":" + std::to_string(pos);
}

// The buffer is cut to the bytes that arrived. Reading at the end of the file is no error: it
// shows as "read 0:" with nothing after it.
std::string ReadN(int h, uint32_t n) {
  std::string buf(n, '\0');
  uint32_t got = 0;
  int rc = DosRead(h, buf.data(), n, &got);
  buf.resize(got);
  return "read " + std::to_string(rc) + ":" + buf;
}

// Shows the code and the count apart, since a write can fail with part of the data stored. With
// empty data it still makes the call, which sets the file's size to the current position.
std::string Written(int h, const std::string& data) {
  uint32_t done = 0;
  int rc = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  return "write " + std::to_string(rc) + ":" + std::to_string(done);
}

// After a failure the position shows as 0, whatever the call left in pos.
std::string SeekTo(int h, int32_t offset, int origin) {
  uint32_t pos = 0;
  int rc = DosSeek(h, offset, origin, &pos);
  return "seek " + std::to_string(rc) + ":" + std::to_string(rc == DOS_OK ? pos : 0);
}

TEST_F(DosDriveKindsTest, WritableKindsAgree) {
  std::vector<Row> rows = {
      {"create, write, read back", For::kWritable,
       [](Trace& t) {
         int h = 0;
         t.Rc("create", DosCreate("E:\\NEW.TXT", 0, &h));
         t.Note(Written(h, "abcdef"));
         t.Note(SeekTo(h, 0, 0));
         t.Note(ReadN(h, 4));
         // Asks for ten bytes where two are left and gets those two with code 0; the read after it
         // finds the end.
         t.Note(ReadN(h, 10));
         t.Note(ReadN(h, 10));
         t.Rc("close", DosClose(h));
         t.Note(KindsGet("E:\\NEW.TXT"));
         t.Note(AttrOf("E:\\NEW.TXT"));
         // Creating over an existing file empties it, hence the size of 0. The attribute 20 noted
         // before shows that a file created with attribute 0 still gets the archive bit.
         t.Rc("create again", DosCreate("E:\\NEW.TXT", 0, &h));
         t.Note(SizeOf(h));
         t.Rc("close", DosClose(h));
       },
       "create 0\n"
       "write 0:6\n"
       "seek 0:0\n"
       "read 0:abcd\n"
       "read 0:ef\n"
       "read 0:\n"
       "close 0\n"
       "0:abcdef\n"
       "rc 0 attr 20\n"
       "create again 0\n"
       "size 0:0\n"
       "close 0\n"},
      {"write past the end, seek", For::kWritable,
       [](Trace& t) {
         int h = 0;
         t.Rc("open", DosOpen("E:\\README.TXT", DOS_OPEN_READWRITE, &h));
         // The file has 14 bytes. A seek to 20 is accepted, and the write there fills 14 to 19
         // with zeros and makes the size 21.
         t.Note(SeekTo(h, 20, 0));
         t.Note(Written(h, "Z"));
         t.Note(SizeOf(h));
         // 21 - 3 = 18, so the read gives the zeros at 18 and 19 and then the Z.
         t.Note(SeekTo(h, -3, 2));
         t.Note(ReadN(h, 10));
         t.Note(SeekTo(h, 12, 0));
         // 12 - 2 = 10, where "ld" and the line end stand. That read leaves the position at 14, so
         // going back 100 would land before the start and is refused with 1, as is the unknown
         // origin 3.
         t.Note(SeekTo(h, -2, 1));
         t.Note(ReadN(h, 4));
         t.Note(SeekTo(h, -100, 1));
         t.Note(SeekTo(h, 0, 3));
         t.Rc("close", DosClose(h));
         t.Note(KindsGet("E:\\README.TXT"));
       },
       "open 0\n"
       "seek 0:20\n"
       "write 0:1\n"
       "size 0:21\n"
       "seek 0:18\n"
       "read 0:..Z\n"
       "seek 0:12\n"
       "seek 0:10\n"
       "read 0:ld\\r\\n\n"
       "seek 1:0\n"
       "seek 1:0\n"
       "close 0\n"
       "0:hello, world\\r\\n......Z\n"},
      {"truncate with a write of no bytes", For::kWritable,
       [](Trace& t) {
         int h = 0;
         t.Rc("open", DosOpen("E:\\README.TXT", DOS_OPEN_WRITE, &h));
         t.Note(SeekTo(h, 5, 0));
         // A write of no bytes sets the size to the current position: it cuts the file to 5 here,
         // stretches it to 9000 after the next seek and cuts it to 2 at the end, which leaves
         // "he".
         t.Note(Written(h, ""));
         t.Note(SizeOf(h));
         t.Note(SeekTo(h, 9000, 0));
         t.Note(Written(h, ""));
         t.Note(SizeOf(h));
         t.Note(SeekTo(h, 2, 0));
         t.Note(Written(h, ""));
         t.Rc("close", DosClose(h));
         t.Note(KindsGet("E:\\README.TXT"));
       },
       "open 0\n"
       "seek 0:5\n"
       "write 0:0\n"
       "size 0:5\n"
       "seek 0:9000\n"
       "write 0:0\n"
       "size 0:9000\n"
       "seek 0:2\n"
       "write 0:0\n"
       "close 0\n"
       "0:he\n"},
      {"delete while open, then create the name again", For::kWritable,
       [](Trace& t) {
         int h = 0, h2 = 0;
         t.Rc("open", DosOpen("E:\\README.TXT", DOS_OPEN_READ, &h));
         // The open handle keeps the old contents although the name is gone at once. A new file
         // under the same name does not disturb it: the later read goes on at byte 5 of the old
         // text.
         t.Rc("delete", DosDeleteFile("E:\\README.TXT"));
         t.Note(ReadN(h, 5));
         t.Note(KindsFind("E:\\README.*", 0));
         t.Rc("create", DosCreate("E:\\README.TXT", 0, &h2));
         t.Note(Written(h2, "new"));
         t.Rc("close new", DosClose(h2));
         t.Note(ReadN(h, 50));
         t.Rc("close old", DosClose(h));
         t.Note(KindsGet("E:\\README.TXT"));
       },
       "open 0\n"
       "delete 0\n"
       "read 0:hello\n"
       "end 2\n"
       "create 0\n"
       "write 0:3\n"
       "close new 0\n"
       "read 0:, world\\r\\n\n"
       "close old 0\n"
       "0:new\n"},
      {"rename", For::kWritable,
       [](Trace& t) {
         t.Rc("over a file", DosRename("E:\\README.TXT", "E:\\APP\\SETUP.INF"));
         t.Rc("over a directory", DosRename("E:\\README.TXT", "E:\\APP"));
         t.Rc("into a directory", DosRename("E:\\README.TXT", "E:\\APP\\DATA\\READ.ME"));
         // The rename just before has moved README.TXT away, so now the source is missing and the
         // code is 2.
         t.Rc("missing", DosRename("E:\\README.TXT", "E:\\X.TXT"));
         // The directory takes its contents along, including the READ.ME moved into it two calls
         // before. The read-only file can be renamed too and keeps its attribute, 21.
         t.Rc("a directory", DosRename("E:\\APP\\DATA", "E:\\APP\\MORE"));
         t.Rc("a read-only file", DosRename("E:\\RO.TXT", "E:\\RO2.TXT"));
         t.Note(KindsFind("E:\\APP\\MORE\\*.*", 0x16));
         t.Note(KindsFind("E:\\*.*", 0x16));
         t.Note(KindsGet("E:\\APP\\MORE\\READ.ME"));
       },
       "over a file 5\n"
       "over a directory 5\n"
       "into a directory 0\n"
       "missing 2\n"
       "a directory 0\n"
       "a read-only file 0\n"
       ". 10 0; .. 10 0; ONE.DAT 20 1; READ.ME 20 14; end 18\n"
       "APP 10 0; HIDDEN.SYS 26 1; RO2.TXT 21 4; end 18\n"
       "0:hello, world\\r\\n\n"},
      {"replace beside the original", For::kWritable,
       [](Trace& t) {
         char temp[DOS_MAX_PATH] = {};
         int h = 0;
         t.Rc("replacement", DosCreateReplacement("E:\\APP\\SETUP.INF", 0, temp, sizeof temp, &h));
         t.Note(Written(h, "[new]"));
         t.Rc("close", DosClose(h));
         // Until DosReplaceFile is called the original name still gives the old contents, although
         // the replacement is written and closed. The listing after the replace shows that no
         // temporary name stays behind.
         t.Note(KindsGet("E:\\APP\\SETUP.INF"));
         t.Rc("replace", DosReplaceFile(temp, "E:\\APP\\SETUP.INF"));
         t.Note(KindsGet("E:\\APP\\SETUP.INF"));
         t.Note(KindsFind("E:\\APP\\*.*", 0x16));
         t.Rc("over read-only", DosCreateReplacement("E:\\RO.TXT", 0, temp, sizeof temp, &h));
         // The target does not exist yet, and the attribute given here is what it has after the
         // replace: hidden plus archive, 22.
         t.Rc("unnamed", DosCreateUnnamedReplacement("E:\\NEW.TXT", DOS_ATTR_HIDDEN, temp, sizeof temp, &h));
         t.Note(Written(h, "unnamed"));
         t.Rc("close", DosClose(h));
         t.Rc("replace", DosReplaceFile(temp, "E:\\NEW.TXT"));
         t.Note(KindsGet("E:\\NEW.TXT"));
         t.Note(AttrOf("E:\\NEW.TXT"));
         t.Rc("discarded", DosCreateReplacement("E:\\README.TXT", 0, temp, sizeof temp, &h));
         t.Rc("close", DosClose(h));
         // Drops the replacement and leaves the original alone: README.TXT is listed with its 14
         // bytes and no extra entry.
         t.Rc("discard", DosDiscardReplacement(temp));
         t.Note(KindsFind("E:\\*.*", 0x16));
       },
       "replacement 0\n"
       "write 0:5\n"
       "close 0\n"
       "0:[setup]\\r\\n\n"
       "replace 0\n"
       "0:[new]\n"
       ". 10 0; .. 10 0; DATA 10 0; SETUP.INF 20 5; end 18\n"
       "over read-only 5\n"
       "unnamed 0\n"
       "write 0:7\n"
       "close 0\n"
       "replace 0\n"
       "0:unnamed\n"
       "rc 0 attr 22\n"
       "discarded 0\n"
       "close 0\n"
       "discard 0\n"
       "APP 10 0; HIDDEN.SYS 26 1; NEW.TXT 22 7; README.TXT 20 14; RO.TXT 21 4; end 18\n"},
      {"make and remove directories", For::kWritable,
       [](Trace& t) {
         t.Rc("make", DosMakeDir("E:\\NEWDIR"));
         t.Rc("make again", DosMakeDir("E:\\NEWDIR"));
         t.Rc("make over a file", DosMakeDir("E:\\README.TXT"));
         t.Rc("make below a missing one", DosMakeDir("E:\\NONE\\SUB"));
         t.Rc("remove a full one", DosRemoveDir("E:\\APP"));
         t.Rc("remove a file", DosRemoveDir("E:\\README.TXT"));
         t.Rc("remove a missing one", DosRemoveDir("E:\\NONE"));
         t.Rc("change into", DosChangeDir("E:\\NEWDIR"));
         // The current directory cannot be removed, code 16, though it is empty. The row must
         // change back to the root before the same call succeeds.
         t.Rc("remove the current one", DosRemoveDir("E:\\NEWDIR"));
         t.Rc("change back", DosChangeDir("E:\\"));
         t.Rc("remove", DosRemoveDir("E:\\NEWDIR"));
         t.Rc("remove the root", DosRemoveDir("E:\\"));
         t.Note(KindsFind("E:\\*.*", 0x16));
       },
       "make 0\n"
       "make again 5\n"
       "make over a file 5\n"
       "make below a missing one 3\n"
       "remove a full one 5\n"
       "remove a file 3\n"
       "remove a missing one 3\n"
       "change into 0\n"
       "remove the current one 16\n"
       "change back 0\n"
       "remove 0\n"
       "remove the root 5\n"
       "APP 10 0; HIDDEN.SYS 26 1; README.TXT 20 14; RO.TXT 21 4; end 18\n"},
      {"dates", For::kWritable,
       [](Trace& t) {
         // 30 years after 1980 is 2010, and 29 stands for 58 seconds, the last even second of the
         // year.
         const uint16_t date = (30 << 9) | (12 << 5) | 31, time = (23 << 11) | (59 << 5) | 29;
         t.Rc("set by path", DosSetFileDateTimeByPath("E:\\README.TXT", date, time));
         t.Note(StampOf("E:\\README.TXT"));
         int h = 0;
         t.Rc("open", DosOpen("E:\\APP\\SETUP.INF", DOS_OPEN_READ, &h));
         uint16_t d = 0, tm = 0;
         int rc = DosGetFileDateTime(h, &d, &tm);
         t.Note(Stamp(rc, d, tm));
         // The handle is open for reading, and setting the date through it works all the same. The
         // date must also outlast the close, and the directory holding the file keeps its own.
         t.Rc("set by handle", DosSetFileDateTime(h, date, time));
         t.Rc("close", DosClose(h));
         t.Note(StampOf("E:\\APP\\SETUP.INF"));
         t.Note(StampOf("E:\\APP"));
         t.Note(StampOf("E:\\NONE.TXT"));
       },
       "set by path 0\n"
       "2010-12-31 23:59:58\n"
       "open 0\n"
       "1992-03-15 10:30:0\n"
       "set by handle 0\n"
       "close 0\n"
       "2010-12-31 23:59:58\n"
       "1992-03-15 10:30:0\n"
       "rc 2\n"},
      {"attributes", For::kWritable,
       [](Trace& t) {
         int h = 0;
         t.Note(AttrOf("E:\\RO.TXT"));
         t.Rc("open read-only for writing", DosOpen("E:\\RO.TXT", DOS_OPEN_WRITE, &h));
         t.Rc("create over read-only", DosCreate("E:\\RO.TXT", 0, &h));
         t.Rc("delete read-only", DosDeleteFile("E:\\RO.TXT"));
         // Clears the archive bit along with read-only, so the file reads 00, and after that it
         // can be deleted.
         t.Rc("clear", DosSetAttributes("E:\\RO.TXT", 0));
         t.Note(AttrOf("E:\\RO.TXT"));
         t.Rc("delete", DosDeleteFile("E:\\RO.TXT"));
         t.Rc("set hidden", DosSetAttributes("E:\\README.TXT", DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE));
         t.Note(AttrOf("E:\\README.TXT"));
         t.Rc("set directory bit", DosSetAttributes("E:\\README.TXT", DOS_ATTR_DIRECTORY));
         t.Note(AttrOf("E:\\APP"));
         // The directory bit stays though it is not passed: 10 with hidden added gives 12. Passing
         // that bit for a file is refused with 5.
         t.Rc("set on a directory", DosSetAttributes("E:\\APP", DOS_ATTR_HIDDEN));
         t.Note(AttrOf("E:\\APP"));
         t.Note(AttrOf("E:\\NONE.TXT"));
         // Read-only applies to later opens, so the creating handle can still write its byte. The
         // result is 23: archive, hidden and read-only.
         t.Rc("create hidden", DosCreate("E:\\NEW.TXT", DOS_ATTR_HIDDEN | DOS_ATTR_READONLY, &h));
         t.Note(Written(h, "x"));
         t.Rc("close", DosClose(h));
         t.Note(AttrOf("E:\\NEW.TXT"));
         // Finds nothing, code 2: by now RO.TXT is deleted and the entries left in the root are
         // hidden, system or directories.
         t.Note(KindsFind("E:\\*.*", 0));
       },
       "rc 0 attr 21\n"
       "open read-only for writing 5\n"
       "create over read-only 5\n"
       "delete read-only 5\n"
       "clear 0\n"
       "rc 0 attr 00\n"
       "delete 0\n"
       "set hidden 0\n"
       "rc 0 attr 22\n"
       "set directory bit 5\n"
       "rc 0 attr 10\n"
       "set on a directory 0\n"
       "rc 0 attr 12\n"
       "rc 2 attr 00\n"
       "create hidden 0\n"
       "write 0:1\n"
       "close 0\n"
       "rc 0 attr 23\n"
       "end 2\n"},
      {"names in any case", For::kWritable,
       [](Trace& t) {
         t.Rc("create", KindsPut("e:\\app\\MixEd.TxT", "mixed"));
         t.Note(KindsGet("E:\\APP\\MIXED.TXT"));
         // Forward slashes are taken as separators as well. Names are found in any case, and the
         // listing has them in capitals.
         t.Note(KindsGet("e:/App/mixed.txt"));
         t.Rc("make", DosMakeDir("e:\\app\\newdir"));
         t.Note(KindsFind("e:\\APP\\*.*", 0x16));
         t.Rc("rename", DosRename("e:\\readme.txt", "E:\\App\\Read.Me"));
         t.Note(KindsFind("E:\\app\\read*.*", 0));
         t.Rc("delete", DosDeleteFile("e:\\app\\read.me"));
       },
       "create 0\n"
       "0:mixed\n"
       "0:mixed\n"
       "make 0\n"
       ". 10 0; .. 10 0; DATA 10 0; MIXED.TXT 20 5; NEWDIR 10 0; SETUP.INF 20 9; end 18\n"
       "rename 0\n"
       "READ.ME 20 14; end 18\n"
       "delete 0\n"},
      {"a full disk", For::kWritable,
       [](Trace& t) {
         DosDiskFree before, again;
         t.Rc("free", DosGetFreeSpace(5, &before));
         uint32_t cluster = uint32_t{before.sectors_per_cluster} * before.bytes_per_sector;
         int h = 0;
         t.Rc("create", DosCreate("E:\\FULL.BIN", 0, &h));
         // Asks for 1000 bytes more than there is room for. The write stores what fits, reports
         // the smaller count and gives 39; the next write stores nothing and gives 39 again.
         std::string big(uint64_t{before.avail_clusters} * cluster + 1000, 'f');
         uint32_t done = 0;
         t.Rc("write", DosWrite(h, big.data(), static_cast<uint32_t>(big.size()), &done));
         t.Note("short " + std::to_string(done < big.size()));
         t.Rc("write more", DosWrite(h, "x", 1, &done));
         t.Note("wrote " + std::to_string(done));
         t.Rc("close", DosClose(h));
         t.Rc("free", DosGetFreeSpace(5, &again));
         t.Note("free " + std::to_string(again.avail_clusters));
         // The file can fail at its write, but it must not hold on to space: once FULL.BIN is
         // deleted, the free count equals the one taken at the start. The last put shows that the
         // name can be used again.
         t.Rc("put", KindsPut("E:\\MORE.TXT", "more"));
         t.Rc("delete", DosDeleteFile("E:\\FULL.BIN"));
         t.Rc("free", DosGetFreeSpace(5, &again));
         t.Note("back " + std::to_string(again.avail_clusters == before.avail_clusters));
         t.Rc("put", KindsPut("E:\\MORE.TXT", "more"));
       },
       "free 0\n"
       "create 0\n"
       "write 39\n"
       "short 1\n"
       "write more 39\n"
       "wrote 0\n"
       "close 0\n"
       "free 0\n"
       "free 0\n"
       "put 39\n"
       "delete 0\n"
       "free 0\n"
       "back 1\n"
       "put 0\n"},
      // (A host directory with a capacity counts the bytes of its files, not
      // whole clusters: the row is for the FAT volumes only.)
      {"free space in whole clusters",
       For::kWritable,
       [](Trace& t) {
         DosDiskFree before, after;
         t.Rc("free", DosGetFreeSpace(5, &before));
         uint32_t cluster = uint32_t{before.sectors_per_cluster} * before.bytes_per_sector;
         // Two full clusters and one byte take three: with clusters of 512 bytes that would be
         // 1025 bytes. The overlay over a host directory is not in the list of exceptions, so it
         // has to count this way as well.
         t.Rc("put", KindsPut("E:\\C3.BIN", std::string(2 * cluster + 1, 'c')));
         t.Rc("free", DosGetFreeSpace(5, &after));
         t.Note("clusters taken " + std::to_string(before.avail_clusters - after.avail_clusters));
         t.Note("total unchanged " + std::to_string(before.total_clusters == after.total_clusters));
       },
       "free 0\n"
       "put 0\n"
       "free 0\n"
       "clusters taken 3\n"
       "total unchanged 1\n",
       {},
       {"host directory", "host directory, journaled", "host directory back-end",
        "host directory back-end, journaled"}},
  };
  RunTable(rows);
}

TEST_F(DosDriveKindsTest, EveryKindReadsAndRefusesChangesWhereWriteProtected) {
  std::vector<Row> rows = {
      {"read and list",
       For::kEvery,
       [](Trace& t) {
         t.Note(KindsGet("E:\\README.TXT"));
         t.Note(KindsGet("e:\\app\\setup.inf"));
         t.Note(KindsGet("E:\\NONE.TXT"));
         // A missing directory on the way gives 3, a missing file in an existing directory gives
         // 2.
         t.Note(KindsGet("E:\\NONE\\X.TXT"));
         t.Note(KindsFind("E:\\*.*", 0x16));
         // With mask 0 HIDDEN.SYS and the directory stay out. On the archive disk the file carries
         // no hidden attribute and is therefore listed.
         t.Note(KindsFind("E:\\*.*", 0));
         t.Note(KindsFind("E:\\APP\\DATA\\*.DAT", 0));
         t.Note(KindsFind("E:\\APP\\*.TXT", 0));
         t.Note(StampOf("E:\\README.TXT"));
         t.Note(AttrOf("E:\\RO.TXT"));
         t.Note(AttrOf("E:\\APP"));
         int h = 0;
         t.Rc("open", DosOpen("E:\\APP\\SETUP.INF", DOS_OPEN_READ, &h));
         // Offset 3 of "[setup]" is the t, so three bytes give "tup".
         t.Note(SeekTo(h, 3, 0));
         t.Note(ReadN(h, 3));
         t.Note(SizeOf(h));
         t.Rc("close", DosClose(h));
       },
       "0:hello, world\\r\\n\n"
       "0:[setup]\\r\\n\n"
       "2:\n"
       "3:\n"
       "APP 10 0; HIDDEN.SYS 26 1; README.TXT 20 14; RO.TXT 21 4; end 18\n"
       "README.TXT 20 14; RO.TXT 21 4; end 18\n"
       "ONE.DAT 20 1; end 18\n"
       "end 2\n"
       "1992-03-15 10:30:0\n"
       "rc 0 attr 21\n"
       "rc 0 attr 10\n"
       "open 0\n"
       "seek 0:3\n"
       "read 0:tup\n"
       "size 0:9\n"
       "close 0\n",
       {{"archive disk",
         "0:hello, world\\r\\n\n"
         "0:[setup]\\r\\n\n"
         "2:\n"
         "3:\n"
         "APP 10 0; HIDDEN.SYS 20 1; README.TXT 20 14; RO.TXT 20 4; end 18\n"
         "HIDDEN.SYS 20 1; README.TXT 20 14; RO.TXT 20 4; end 18\n"
         "ONE.DAT 20 1; end 18\n"
         "end 2\n"
         "1992-03-15 10:30:0\n"
         "rc 0 attr 20\n"
         "rc 0 attr 10\n"
         "open 0\n"
         "seek 0:3\n"
         "read 0:tup\n"
         "size 0:9\n"
         "close 0\n",
         "an archive keeps no DOS attributes: every file reads as archive only"}}},
      {"changes on a write-protected disk", For::kWriteProtected,
       [](Trace& t) {
         int h = 0;
         char temp[DOS_MAX_PATH] = {};
         t.Rc("create", DosCreate("E:\\NEW.TXT", 0, &h));
         t.Rc("create over", DosCreate("E:\\README.TXT", 0, &h));
         t.Rc("delete", DosDeleteFile("E:\\README.TXT"));
         t.Rc("rename", DosRename("E:\\README.TXT", "E:\\X.TXT"));
         t.Rc("make", DosMakeDir("E:\\NEWDIR"));
         t.Rc("remove", DosRemoveDir("E:\\APP\\DATA"));
         t.Rc("attributes", DosSetAttributes("E:\\README.TXT", 0));
         t.Rc("date", DosSetFileDateTimeByPath("E:\\README.TXT", kSeedDate, kSeedTime));
         t.Rc("replacement", DosCreateReplacement("E:\\README.TXT", 0, temp, sizeof temp, &h));
         t.Rc("open", DosOpen("E:\\README.TXT", DOS_OPEN_READ, &h));
         // Gives 5 and not 19, because the handle was opened for reading and that is what refuses
         // the write. The date through the same handle gets the 19 of the protected disk.
         t.Note(Written(h, "x"));
         t.Rc("date by handle", DosSetFileDateTime(h, kSeedDate, kSeedTime));
         t.Rc("close", DosClose(h));
         // After the refused calls the contents and the date must be those of the seed.
         t.Note(KindsGet("E:\\README.TXT"));
         t.Note(StampOf("E:\\README.TXT"));
         DosDiskFree free;
         t.Rc("free", DosGetFreeSpace(5, &free));
       },
       "create 19\n"
       "create over 19\n"
       "delete 19\n"
       "rename 19\n"
       "make 19\n"
       "remove 19\n"
       "attributes 19\n"
       "date 19\n"
       "replacement 19\n"
       "open 0\n"
       "write 5:0\n"
       "date by handle 19\n"
       "close 0\n"
       "0:hello, world\\r\\n\n"
       "1992-03-15 10:30:0\n"
       "free 0\n"},
      {"open for writing on a write-protected disk", For::kWriteProtected,
       [](Trace& t) {
         int h = 0;
         // The refusal comes at the open, before a handle exists, so there is nothing to write to
         // or close here.
         t.Rc("open for writing", DosOpen("E:\\README.TXT", DOS_OPEN_WRITE, &h));
         t.Rc("open for both", DosOpen("E:\\README.TXT", DOS_OPEN_READWRITE, &h));
       },
       "open for writing 19\n"
       "open for both 19\n"},
  };
  RunTable(rows);
}

// What an overlay tells of its changes, and contents beyond its memory
// bound kept in temporary files: the volume below a FAT16 one, whose bytes
// stay as they were.
TEST_F(DosDriveKindsTest, OverlayTellsItsChangesAndKeepsBigContentsOutOfMemory) {
  auto memory = std::make_shared<dos::MemorySectorDevice>(Blank(16, 32768));
  MapFat(memory, true);
  SeedThroughDos();
  ASSERT_EQ(KindsPut("E:\\APP\\DATA\\TWO.DAT", "22"), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\OLD"), DOS_OK);
  // The date is set to the seed date here and again when the directory is made anew below, so the
  // two directories do not differ and OLD itself does not appear among the changes.
  ASSERT_EQ(DosSetFileDateTimeByPath("E:\\OLD", kSeedDate, kSeedTime), DOS_OK);
  ASSERT_EQ(KindsPut("E:\\OLD\\GONE.TXT", "gone"), DOS_OK);
  // Taken once the additions to the seed are in, and before the overlay is opened on the same
  // device.
  std::vector<uint8_t> below = memory->bytes();
  auto overlay = dos::OverlayBackend::Over(dos::OpenFatVolume(memory, true, nullptr));
  ASSERT_EQ(DosMapDriveBackend('E', overlay), DOS_OK);

  // A little over half the bound: one such file fits in memory, two together do not, so the second
  // forces contents out to a temporary file.
  const size_t big = dos::kDriveOverlayMemoryBytes / 2 + 4096;
  const std::string one(big, '1'), two(big, '2');
  ASSERT_EQ(KindsPut("E:\\BIG1.BIN", one), DOS_OK);
  ASSERT_EQ(KindsPut("E:\\BIG2.BIN", two), DOS_OK);
  EXPECT_LE(overlay->MemoryBytes(), dos::kDriveOverlayMemoryBytes);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the whole contents of both files on
  // a failure.
  EXPECT_TRUE(KindsGet("E:\\BIG1.BIN") == "0:" + one);
  EXPECT_TRUE(KindsGet("E:\\BIG2.BIN") == "0:" + two);
  // Created and deleted within the overlay, so it leaves no trace among the changes, while
  // BIG1.BIN is told as created.
  ASSERT_EQ(DosDeleteFile("E:\\BIG2.BIN"), DOS_OK);

  ASSERT_EQ(KindsPut("E:\\README.TXT", "changed"), DOS_OK);
  // A change of attributes alone is told as a replacement with equal sizes, 1/1.
  ASSERT_EQ(DosSetAttributes("E:\\HIDDEN.SYS", DOS_ATTR_ARCHIVE), DOS_OK);
  ASSERT_EQ(DosDeleteFile("E:\\APP\\DATA\\ONE.DAT"), DOS_OK);
  // The overlay tells a renamed directory as deletions under the old path and creations under the
  // new one. ONE.DAT was deleted before, so it is among the deletions but not under MOVED.
  ASSERT_EQ(DosRename("E:\\APP\\DATA", "E:\\MOVED"), DOS_OK);
  ASSERT_EQ(DosDeleteFile("E:\\OLD\\GONE.TXT"), DOS_OK);
  // Removing the directory and making it again must not bring GONE.TXT back from the volume below:
  // it stays told as deleted beside the new file.
  ASSERT_EQ(DosRemoveDir("E:\\OLD"), DOS_OK);
  ASSERT_EQ(DosMakeDir("E:\\OLD"), DOS_OK);
  ASSERT_EQ(DosSetFileDateTimeByPath("E:\\OLD", kSeedDate, kSeedTime), DOS_OK);
  ASSERT_EQ(KindsPut("E:\\OLD\\NEW.TXT", "new"), DOS_OK);
  std::string told;
  for (const dos::OverlayChange& c : overlay->Changes()) {
    std::string path;
    for (const std::string& part : c.path) path += "\\" + part;
    const char* kind = c.kind == dos::OverlayChange::Kind::kCreated    ? "created"
                       : c.kind == dos::OverlayChange::Kind::kReplaced ? "replaced"
                                                                       : "deleted";
    // One line for each change, with a closing backslash for a directory, then the new size and
    // the old one. A side that does not exist counts 0, as in 0/4 for a deleted file and 3/0 for a
    // new one.
    told += std::string(kind) + " " + path + (c.is_dir ? "\\" : "") + " " + std::to_string(c.size) + "/" +
            std::to_string(c.old_size) + "\n";
  }
  // The order is part of what is expected: the changes come sorted by path, not in the order in
  // which they were made.
  EXPECT_EQ(told,
            "deleted \\APP\\DATA\\ 0/0\n"
            "deleted \\APP\\DATA\\ONE.DAT 0/1\n"
            "deleted \\APP\\DATA\\TWO.DAT 0/2\n"
            "created \\BIG1.BIN " +
                std::to_string(big) +
                "/0\n"
                "replaced \\HIDDEN.SYS 1/1\n"
                "created \\MOVED\\ 0/0\n"
                "created \\MOVED\\TWO.DAT 2/0\n"
                "deleted \\OLD\\GONE.TXT 0/4\n"
                "created \\OLD\\NEW.TXT 3/0\n"
                "replaced \\README.TXT 7/14\n");
  EXPECT_TRUE(memory->bytes() == below) << "the overlay wrote to the volume below";
}

}  // namespace
