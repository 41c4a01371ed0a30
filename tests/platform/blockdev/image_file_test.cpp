// Hard-disk image files: the containers found and refused, the overlay that
// keeps changes apart, the lock, the journaled commit, and the recovery of
// a commit killed at each of its steps (the image afterwards holds the old
// content or the new one byte for byte, and a disk checker finds it clean).
#include "platform/blockdev/image_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "../fat/image_util.h"
#include "platform/blockdev/sector_overlay.h"
#include "platform/fat/check.h"

namespace {

namespace fs = std::filesystem;
using fat_test::MustSh;
using fat_test::Quote;
using fat_test::Sh;
using fat_test::WriteBytes;

// The whole file, read in one go.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A file that is missing or has no size gives an empty vector instead of an exception.
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  std::vector<uint8_t> out(ec ? 0 : size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // Keeps only what was really read, so a failed or short read does not leave zeros that look like
  // content.
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

bool HaveTools() { return Sh("command -v mkfs.fat && command -v mcopy && command -v fsck.fat").size() > 0; }

// Each test works in a directory of its own, named after the process and the test, so that test
// processes running side by side do not meet.
class ImageFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    // In memory where the system has it: the commits sync their files
    // many times.
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    dir_ = base / ("imagefile-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Disarms the kill point, so commits made in the test process itself run through. The forked
    // children set their own.
    DosKillAtCommitPoint(0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  // A FAT16 volume of `mb` megabytes at sector `start` behind a partition
  // table of one partition of `type`; start 0 makes a bare volume.
  std::string MakeDisk(const std::string& name, int mb, uint32_t start, uint8_t type = 0x06,
                       const std::string& mkfs_options = "-F 16 -s 1") {
    std::string path = At(name);
    // A megabyte is 2048 sectors of 512 bytes, hence the shift by 11: 3 MB are 6144 sectors.
    uint64_t sectors = uint64_t(mb) << 11;
    MustSh("truncate -s " + std::to_string((sectors + start) * 512) + " " + Quote(path));
    // mkfs.fat takes its offset in sectors but its size in blocks of 1024 bytes, hence half the
    // sector count: 3072 for 3 MB.
    MustSh("mkfs.fat " + mkfs_options + " -n WIN31 " +
           (start ? "--offset=" + std::to_string(start) + " " : "") + Quote(path) + " " +
           std::to_string(sectors / 2));
    // The partition table is written after mkfs.fat has run, into sector 0, which lies before the
    // volume. Its four entries of 16 bytes start at 0x1BE, and just the first is filled.
    if (start) {
      std::vector<uint8_t> bytes = ReadBytes(path);
      uint8_t* e = bytes.data() + 0x1BE;
      std::memset(bytes.data() + 0x1BE, 0, 64);
      e[0] = 0x80;
      e[4] = type;
      // Start and length are 32-bit little-endian sector numbers at offsets 8 and 12 of the entry;
      // a start of 63 becomes 3F 00 00 00. The cylinder, head and sector fields stay zero.
      for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
      for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(sectors >> (8 * i));
      bytes[510] = 0x55;
      bytes[511] = 0xAA;
      WriteBytes(path, bytes);
    }
    return path;
  }

  // Adds a 512-byte VHD footer behind the data, so the file grows by one sector that belongs to no
  // partition. The callers use type 2 for fixed, 3 for dynamic and 4 for differencing.
  static void AppendVhdFooter(const std::string& path, uint32_t disk_type) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<uint8_t> footer(512, 0);
    std::memcpy(footer.data(), "conectix", 8);
    // VHD fields are big-endian, unlike those of the partition table: type 2 is stored as 00 00 00
    // 02.
    for (int i = 0; i < 4; ++i) footer[60 + i] = static_cast<uint8_t>(disk_type >> (8 * (3 - i)));
    // A pattern instead of real fields, so that a footer that was moved or overwritten shows up
    // when whole files are compared.
    for (size_t i = 64; i < 512; ++i) footer[i] = static_cast<uint8_t>(i * 7);
    bytes.insert(bytes.end(), footer.begin(), footer.end());
    WriteBytes(path, bytes);
  }

  fs::path dir_;
};

// Null means refused, with the reason in error; note tells of a recovery made while opening. Tests
// pass a small memory to push the overlay into its temporary file.
std::unique_ptr<dos::HardDiskImage> OpenImage(const std::string& path, std::string* error, std::string* note,
                                              uint64_t memory = dos::kOverlayMemoryBytes) {
  return dos::HardDiskImage::Open(path, error, note, memory);
}

// The partition (or the whole image) as a file of its own, for fsck.fat.
std::string CheckWithFsck(const std::string& image, uint64_t offset, uint64_t bytes, const std::string& out) {
  // Returns an empty string for a clean volume and the checker's words otherwise. The range must
  // lie inside the image, since it is cut out without a check.
  std::vector<uint8_t> all = ReadBytes(image);
  std::vector<uint8_t> part(all.begin() + static_cast<long>(offset),
                            all.begin() + static_cast<long>(offset + bytes));
  WriteBytes(out, part);
  int status = 0;
  // The option -n keeps fsck.fat from repairing anything, so it judges the bytes as they are.
  std::string text = Sh("fsck.fat -n " + Quote(out), &status);
  // A failure without any output still gives a text, as callers take an empty string for clean.
  return status == 0 ? "" : text.empty() ? "fsck.fat failed" : text;
}

TEST_F(ImageFileTest, FindsTheVolumeOrNamesWhatIsThere) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  struct Case {
    const char* name;
    std::function<std::string(ImageFileTest*)> make;
    const char* want;  // the container, or a part of the refusal
    uint64_t offset;   // of the volume when taken
  };
  // Makes 1 MB of zeros with the given mark at one place. The inner lambda captures by value
  // because it runs long after this call has returned; the marks are literals, so their pointers
  // stay valid.
  auto foreign = [](const char* magic, size_t len, size_t at) {
    return [=](ImageFileTest* t) {
      std::vector<uint8_t> bytes(1 << 20, 0);
      std::memcpy(bytes.data() + at, magic, len);
      std::string path = t->At("foreign");
      WriteBytes(path, bytes);
      return path;
    };
  };
  // The FAT32 images are 34 MB with one sector per cluster, 69632 sectors, because FAT32 needs at
  // least 65525 clusters. The last case puts down a mark of length 0, which leaves nothing but
  // zeros.
  const Case cases[] = {
      {"bare FAT16", [](ImageFileTest* t) { return t->MakeDisk("bare.img", 3, 0); }, "a raw image", 0},
      {"bare FAT12", [](ImageFileTest* t) { return t->MakeDisk("fat12.img", 2, 0, 0, "-F 12"); },
       "a raw image", 0},
      {"partition 06 at 63", [](ImageFileTest* t) { return t->MakeDisk("p63.img", 3, 63); }, "a raw image",
       63 * 512},
      {"partition 0E at 2048", [](ImageFileTest* t) { return t->MakeDisk("p2048.img", 3, 2048, 0x0E); },
       "a raw image", 2048 * 512},
      {"fixed VHD",
       [](ImageFileTest* t) {
         std::string p = t->MakeDisk("fixed.vhd", 3, 63);
         AppendVhdFooter(p, 2);
         return p;
       },
       "a fixed VHD", 63 * 512},
      {"dynamic VHD",
       [](ImageFileTest* t) {
         std::string p = t->MakeDisk("dyn.vhd", 3, 63);
         AppendVhdFooter(p, 3);
         return p;
       },
       "a dynamic VHD; convert it to a raw image first: qemu-img convert -O raw", 0},
      {"differencing VHD",
       [](ImageFileTest* t) {
         std::string p = t->MakeDisk("diff.vhd", 3, 63);
         AppendVhdFooter(p, 4);
         return p;
       },
       "a differencing VHD; convert", 0},
      {"qcow2", foreign("QFI\xfb", 4, 0), "a qcow image; convert it to a raw image first", 0},
      {"VMDK", foreign("KDMV", 4, 0), "a VMDK image; convert", 0},
      {"VDI", foreign("\x7f\x10\xda\xbe", 4, 64), "a VDI image; convert", 0},
      {"bare FAT32", [](ImageFileTest* t) { return t->MakeDisk("fat32.img", 34, 0, 0, "-F 32 -s 1"); },
       "a FAT32 file system; only FAT12 and FAT16", 0},
      {"FAT32 partition type",
       [](ImageFileTest* t) { return t->MakeDisk("p0c.img", 34, 2048, 0x0C, "-F 32 -s 1"); },
       "its first partition is FAT32 (type 0C)", 0},
      {"NTFS partition type", [](ImageFileTest* t) { return t->MakeDisk("p07.img", 3, 2048, 0x07); },
       "its first partition is NTFS or exFAT (type 07)", 0},
      {"FAT32 inside a type 06 partition",
       [](ImageFileTest* t) { return t->MakeDisk("p06fat32.img", 34, 2048, 0x06, "-F 32 -s 1"); },
       "partition 1 holds a FAT32 file system", 0},
      {"partition past the end",
       [](ImageFileTest* t) {
         // The table still promises 6144 sectors from sector 63 on, while the file is cut to 2048
         // sectors.
         std::string p = t->MakeDisk("short.img", 3, 63);
         MustSh("truncate -s 1M " + Quote(p));
         return p;
       },
       "partition 1 runs past the end of the image", 0},
      {"nothing at all", foreign("", 0, 0), "not a disk image", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.make(this);
    std::vector<uint8_t> before = ReadBytes(path);
    std::string error, note;
    auto image = OpenImage(path, &error, &note);
    // The wanted text decides the outcome as well: these two container names mean taken, anything
    // else is part of a refusal.
    bool taken = std::string(c.want) == "a raw image" || std::string(c.want) == "a fixed VHD";
    EXPECT_EQ(image != nullptr, taken) << error;
    if (image) {
      EXPECT_EQ(image->layout().container, c.want);
      EXPECT_EQ(image->layout().volume_offset, c.offset);
      // Where there is a partition, it reaches the end of the data here, so its size is the data
      // less its offset: 6207 - 63 = 6144 sectors for the 3 MB disk. A VHD footer must not count
      // as data, or the fixed VHD would come out one sector too long.
      EXPECT_EQ(image->device()->SectorCount() * 512, image->layout().partition
                                                          ? image->layout().data_bytes - c.offset
                                                          : image->layout().data_bytes);
    } else {
      EXPECT_NE(error.find(c.want), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // Closed before the comparison, so that a write made while closing would be noticed too.
    image.reset();
    EXPECT_EQ(ReadBytes(path), before) << "opening changed the file";
  }
}

// A read of the image that fails is told as a read fault, not taken for
// the end of the file (here a descriptor that may only write).
TEST_F(ImageFileTest, AReadFaultIsNoEndOfTheFile) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.img", 3, 63);
  // Reading from a descriptor opened for writing only fails with EBADF, whose system text is
  // expected in the reason below.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  dos::ImageLayout layout;
  std::string why;
  EXPECT_FALSE(dos::DetectImageLayout(fd, fs::file_size(path), &layout, &why));
  close(fd);
  EXPECT_EQ(why, "unreadable (Bad file descriptor)");
}

TEST_F(ImageFileTest, RefusesWhatIsNoImageFile) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string real = MakeDisk("real.img", 3, 0);
  // The link leads to a good image, so the refusal can only be about the link itself.
  fs::create_symlink(real, At("link.img"));
  fs::create_directory(At("dir.img"));
  // An ordinary read-only open of a FIFO waits for a writer, so this case also shows that the
  // refusal comes without hanging.
  MustSh("mkfifo " + Quote(At("fifo.img")));
  struct Case {
    std::string path;
    const char* want;
  } cases[] = {
      {At("link.img"), "is a symbolic link"},
      {At("dir.img"), "is not a regular file"},
      {At("fifo.img"), "is not a regular file"},
      {At("missing.img"), "cannot be opened"},
  };
  for (const Case& c : cases) {
    std::string error, note;
    EXPECT_EQ(OpenImage(c.path, &error, &note), nullptr) << c.path;
    EXPECT_NE(error.find(c.want), std::string::npos) << error;
  }
}

TEST_F(ImageFileTest, OverlayKeepsWritesApartInMemoryAndInItsFile) {
  std::vector<uint8_t> bytes(64 * 512);
  // Each sector is filled with its own number, so a sector read from the wrong place shows at
  // once.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512);
  auto base = std::make_shared<dos::MemorySectorDevice>(bytes);
  // The three budgets hold all changed sectors, three of them, and none.
  for (uint64_t memory : {uint64_t{1} << 20, uint64_t{3} * 512, uint64_t{0}}) {
    SCOPED_TRACE(memory);
    dos::SectorOverlay overlay(base, dir_.string(), memory);
    std::vector<uint8_t> expect = bytes;
    // Writes to the overlay and repeats the change in expect, the model that the reads are
    // compared with. A failed ASSERT leaves only this lambda, not the test.
    auto write = [&](uint64_t first, uint32_t count, uint8_t fill) {
      std::vector<uint8_t> data(size_t{count} * 512, fill);
      ASSERT_EQ(overlay.Write(first, count, data.data()), DOS_OK);
      std::memset(expect.data() + first * 512, fill, data.size());
    };
    // The four writes cover 5 to 8, 7 to 10, 63 and 5 again: ten sectors written, seven different
    // ones. The list of changes must name each once, in rising order.
    write(5, 4, 0xA1);
    write(7, 4, 0xB2);  // over two of the sectors before and two new
    write(63, 1, 0xC3);
    write(5, 1, 0xD4);
    std::vector<uint8_t> seen(bytes.size());
    ASSERT_EQ(overlay.Read(0, 64, seen.data()), DOS_OK);
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(overlay.ChangedSectors(), (std::vector<uint64_t>{5, 6, 7, 8, 9, 10, 63}));
    // Seven sectors need 3584 bytes: 1 MB keeps them in memory, while 1536 and 0 bytes do not.
    EXPECT_EQ(overlay.Spilled(), memory < 7 * 512);
    EXPECT_EQ(base->bytes(), bytes) << "the device beneath was written";
    uint8_t sector[512];
    // The last sector is 63, so this read ends one past the device. The buffer has room for a
    // single sector, so the range must be refused before anything is copied beyond it.
    EXPECT_EQ(overlay.Read(63, 2, sector), DOS_EREAD);
    EXPECT_EQ(overlay.Write(64, 1, sector), DOS_EWRITE);
    // Forgets the changes, after which the untouched device beneath shows through again.
    overlay.Clear();
    ASSERT_EQ(overlay.Read(0, 64, seen.data()), DOS_OK);
    EXPECT_EQ(seen, bytes);
  }
  // The file of a spilled overlay has no name: nothing is left beside.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Sectors written again and again take no more room in the temporary file
// than the changed sectors and one write, whether they are written together
// or one at a time, and each reads back as last written.
TEST_F(ImageFileTest, OverlayRewritesReuseTheirRoomInItsFile) {
  auto base = std::make_shared<dos::MemorySectorDevice>(std::vector<uint8_t>(64 * 512, 0));
  for (uint64_t memory : {uint64_t{0}, uint64_t{2} * 512}) {
    SCOPED_TRACE(memory);
    dos::SectorOverlay overlay(base, dir_.string(), memory);
    std::vector<uint8_t> data(5 * 512);
    for (int round = 0; round < 10000; ++round) {
      std::memset(data.data(), round & 0xFF, data.size());
      // Odd rounds write the five sectors as one piece, even rounds one by one, so room freed in
      // one size has to serve the other. The last round, 9999, is odd and leaves 0x0F in all five.
      if (round % 2) {
        ASSERT_EQ(overlay.Write(10, 5, data.data()), DOS_OK);
      } else {
        for (uint64_t s = 0; s < 5; ++s) ASSERT_EQ(overlay.Write(10 + s, 1, data.data()), DOS_OK);
      }
    }
    // Five changed sectors plus one write of five. Without reuse the 10000 rounds would take up to
    // 50000 slots.
    EXPECT_LE(overlay.SpillSlots(), 10u);
    std::vector<uint8_t> seen(5 * 512);
    ASSERT_EQ(overlay.Read(10, 5, seen.data()), DOS_OK);
    EXPECT_EQ(seen, data);
    EXPECT_EQ(overlay.ChangedCount(), 5u);
  }
}

TEST_F(ImageFileTest, ASecondOpenerIsRefusedWhileTheFirstHoldsTheImage) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.img", 3, 63);
  std::string error, note;
  auto first = OpenImage(path, &error, &note);
  ASSERT_TRUE(first) << error;
  // The second opening happens in the same process, where POSIX record locks do not conflict, so a
  // lock of that kind would not pass here.
  EXPECT_EQ(OpenImage(path, &error, &note), nullptr);
  EXPECT_EQ(error, path + " is in use by another run");
  // Destroying the image releases the lock, which the next opening depends on.
  first.reset();
  EXPECT_TRUE(OpenImage(path, &error, &note)) << error;
}

// Every sector of `to` that differs from `from`, written into the image's
// overlay.
void WriteDifferences(dos::HardDiskImage& image, const std::vector<uint8_t>& from,
                      const std::vector<uint8_t>& to) {
  // The vectors are indexed by position in the file, the device by sector of the volume, so the
  // volume's offset is taken off: file position 32256 + 1536 is sector 3. The loop ends with the
  // volume, so neither the partition table nor a VHD footer is written. from must be at least as
  // long as to.
  uint64_t base = image.layout().volume_offset;
  for (uint64_t at = base; at + 512 <= to.size() && at + 512 <= base + image.device()->SectorCount() * 512;
       at += 512) {
    if (std::memcmp(from.data() + at, to.data() + at, 512) != 0) {
      ASSERT_EQ(image.device()->Write((at - base) / 512, 1, to.data() + at), DOS_OK);
    }
  }
}

TEST_F(ImageFileTest, CommitWritesOnlyTheChangedSectorsAndKeepsTheFooter) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.vhd", 4, 63);
  AppendVhdFooter(path, 2);
  std::vector<uint8_t> old_bytes = ReadBytes(path);
  // The new content: files copied in by mtools on a copy.
  std::string copy = At("copy.vhd");
  // mtools works on the copy, so the image keeps its old content and both states are known byte
  // for byte.
  fs::copy_file(path, copy);
  MustSh("head -c 300000 /dev/urandom > " + Quote(At("BIG.BIN")));
  // The number after @@ is the volume's offset in bytes for mtools: 63 * 512 = 32256.
  MustSh("mmd -i " + Quote(copy + "@@32256") + " ::/WINDOWS && mcopy -i " + Quote(copy + "@@32256") + " " +
         Quote(At("BIG.BIN")) + " ::/WINDOWS/BIG.BIN");
  std::vector<uint8_t> new_bytes = ReadBytes(copy);
  ASSERT_NE(new_bytes, old_bytes);
  // The second budget is 16 sectors, while BIG.BIN alone changes more than 500, so that commit has
  // to fetch sectors from the overlay's temporary file.
  for (uint64_t memory : {dos::kOverlayMemoryBytes, uint64_t{16} * 512}) {
    SCOPED_TRACE(memory);
    WriteBytes(path, old_bytes);
    std::string error, note;
    auto image = OpenImage(path, &error, &note, memory);
    ASSERT_TRUE(image) << error;
    WriteDifferences(*image, old_bytes, new_bytes);
    EXPECT_EQ(ReadBytes(path), old_bytes) << "the image changed before the commit";
    ASSERT_TRUE(image->Commit(&error)) << error;
    // Compares the whole file, so the partition table and the footer are checked along with the
    // changed sectors.
    EXPECT_EQ(ReadBytes(path), new_bytes);
    EXPECT_FALSE(fs::exists(dos::ImageJournalPath(path)));
    // A finished commit empties the overlay, so the commit below has nothing to write and must
    // still succeed.
    EXPECT_EQ(image->device()->ChangedCount(), 0u);
    ASSERT_TRUE(image->Commit(&error)) << "a commit of nothing";
  }
  // A discarded run leaves the image as it was.
  WriteBytes(path, old_bytes);
  std::string error, note;
  auto image = OpenImage(path, &error, &note);
  ASSERT_TRUE(image) << error;
  WriteDifferences(*image, old_bytes, new_bytes);
  image->Discard();
  // After the discard this commit finds no changes: it succeeds and leaves the old bytes in place.
  ASSERT_TRUE(image->Commit(&error));
  EXPECT_EQ(ReadBytes(path), old_bytes);
  EXPECT_TRUE(CheckWithFsck(path, 63 * 512, 4 << 20, At("part")).empty());
}

// Forks a child that opens the image, writes the changes and commits, with
// the kill point `point` set (0: none); whether it was killed.
bool CommitInChild(const std::string& path, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                   int point, int* points_passed) {
  // The pipe brings back how many commit points the child passed. A child killed in its commit
  // sends nothing, and points_passed then keeps its value.
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    std::string error, note;
    auto image = OpenImage(path, &error, &note);
    // The child leaves by _exit throughout, so the test framework's cleanup and the buffers copied
    // by fork are not run a second time. The codes 3, 4 and 5 tell a failed opening, report and
    // commit apart.
    if (!image) _exit(3);
    WriteDifferences(*image, from, to);
    // Set only after the opening and the writes, so that the kill can land nowhere but in the
    // commit.
    DosKillAtCommitPoint(point);
    bool ok = image->Commit(&error);
    int passed = DosCommitPointCount();
    if (write(pipefd[1], &passed, sizeof passed) != sizeof passed) _exit(4);
    _exit(ok ? 0 : 5);
  }
  // The parent must close its writing end: otherwise the read below would wait forever for a child
  // that was killed before it reported.
  close(pipefd[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  int passed = 0;
  if (read(pipefd[0], &passed, sizeof passed) == sizeof passed) *points_passed = passed;
  close(pipefd[0]);
  // Two endings are accepted, the planned SIGKILL or a successful exit. Any other signal or exit
  // code fails the test.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 0) << status;
  return WIFSIGNALED(status);
}

TEST_F(ImageFileTest, AKilledCommitLeavesTheOldImageOrTheNewOne) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.img", 4, 63);
  std::vector<uint8_t> old_bytes = ReadBytes(path);
  std::string copy = At("copy.img");
  fs::copy_file(path, copy);
  MustSh("head -c 200000 /dev/urandom > " + Quote(At("A.BIN")) + " && head -c 9000 /dev/urandom > " +
         Quote(At("B.BIN")));
  std::string vol = Quote(copy + "@@32256");
  MustSh("mmd -i " + vol + " ::/WINDOWS && mcopy -i " + vol + " " + Quote(At("A.BIN")) +
         " ::/WINDOWS/A.BIN && mcopy -i " + vol + " " + Quote(At("B.BIN")) + " ::/B.BIN && mcopy -i " + vol +
         " " + Quote(At("B.BIN")) + " ::/WINDOWS/C.BIN");
  std::vector<uint8_t> new_bytes = ReadBytes(copy);
  int seen_old = 0, seen_new = 0;
  // Kills the commit one point later each round, always from the old image, until a round gets
  // through without a kill.
  for (int point = 1;; ++point) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    WriteBytes(path, old_bytes);
    int passed = 0;
    bool killed = CommitInChild(path, old_bytes, new_bytes, point, &passed);
    // The next opening finishes or undoes what the kill left.
    std::string error, note;
    // Looked up before the opening, because the opening deals with the journal and removes it.
    bool journal = fs::exists(dos::ImageJournalPath(path));
    // This opening does the recovery. The note must speak of it exactly when a journal was left.
    auto image = OpenImage(path, &error, &note);
    ASSERT_TRUE(image) << error;
    if (journal) {
      EXPECT_NE(note.find("an interrupted commit was"), std::string::npos) << note;
    } else {
      EXPECT_EQ(note, "");
    }
    EXPECT_FALSE(fs::exists(dos::ImageJournalPath(path)));
    // The check goes through the reopened device, so it judges the volume as the program sees it;
    // fsck.fat below judges the bytes in the file.
    dos::FatCheckReport report = dos::CheckFatVolume(*image->device());
    EXPECT_TRUE(report.readable && report.problems.empty())
        << (report.problems.empty() ? "" : report.problems[0]);
    image.reset();
    std::vector<uint8_t> now = ReadBytes(path);
    bool is_old = now == old_bytes, is_new = now == new_bytes;
    EXPECT_TRUE(is_old || is_new) << "the image is neither the old one nor the new one";
    seen_old += is_old;
    seen_new += is_new;
    EXPECT_EQ(CheckWithFsck(path, 63 * 512, 4 << 20, At("part")), "");
    // The point lies beyond the last one of the commit, so the whole commit ran. The count makes
    // sure that there were points to be killed at.
    if (!killed) {
      EXPECT_TRUE(is_new);
      EXPECT_GT(passed, 6);
      break;
    }
    // Ends the test if the kills never stop, which would otherwise loop forever.
    ASSERT_LT(point, 1000);
  }
  EXPECT_GT(seen_old, 0);
  // The unkilled last round adds one new image, so more than one means that a killed commit ended
  // with the new content as well.
  EXPECT_GT(seen_new, 1);
}

TEST_F(ImageFileTest, ARecoveryKilledInTurnIsFinishedLater) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.img", 3, 63);
  std::vector<uint8_t> old_bytes = ReadBytes(path);
  std::vector<uint8_t> new_bytes = old_bytes;
  // Every third byte from sector 40 up to 599 is changed, which touches all 560 sectors. XOR with
  // a value other than zero always alters the byte.
  for (uint64_t at = 63 * 512 + 40 * 512; at < 63 * 512 + 600 * 512; at += 3) new_bytes[at] ^= 0x5A;
  // The point after the journal's directory is synced: a complete journal.
  int passed = 0;
  // A run without a kill, made only to learn how many points a commit passes.
  CommitInChild(path, old_bytes, new_bytes, 0, &passed);
  int journal_done = 0;
  for (int point = 1; point < passed; ++point) {
    WriteBytes(path, old_bytes);
    // A journal left by the round before would be played by the child's opening, and the round
    // would not start from the old image.
    fs::remove(dos::ImageJournalPath(path));
    int n = 0;
    CommitInChild(path, old_bytes, new_bytes, point, &n);
    // Keeps the last point at which the journal exists and the image is still untouched, so that
    // the new content has to come from the journal.
    if (fs::exists(dos::ImageJournalPath(path)) && ReadBytes(path) == old_bytes) journal_done = point;
  }
  ASSERT_GT(journal_done, 0);
  for (int point = 1;; ++point) {
    SCOPED_TRACE("recovery killed at point " + std::to_string(point));
    WriteBytes(path, old_bytes);
    fs::remove(dos::ImageJournalPath(path));
    int n = 0;
    // Brings back the same interrupted commit for each round, before the recovery itself is
    // interrupted.
    CommitInChild(path, old_bytes, new_bytes, journal_done, &n);
    ASSERT_TRUE(fs::exists(dos::ImageJournalPath(path)));
    pid_t pid = fork();
    if (pid == 0) {
      // Set before the opening this time, since the recovery made by the opening is what should be
      // killed.
      DosKillAtCommitPoint(point);
      std::string error, note;
      _exit(OpenImage(path, &error, &note) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string error, note;
    // Finishes what the killed recovery left. The journal was complete, so the result must be the
    // new content wherever the kill came.
    auto image = OpenImage(path, &error, &note);
    ASSERT_TRUE(image) << error;
    image.reset();
    EXPECT_EQ(ReadBytes(path), new_bytes);
    // The recovery ran through without reaching the point, so each of its points has had its turn.
    if (!WIFSIGNALED(status)) break;
    ASSERT_LT(point, 1000);
  }
}

TEST_F(ImageFileTest, AJournalThatIsNotWholeOrNotOursIsNotPlayed) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("win.img", 3, 63);
  std::vector<uint8_t> old_bytes = ReadBytes(path);
  std::vector<uint8_t> new_bytes = old_bytes;
  // Inverts all bytes of sectors 40 to 49, which gives the journal ten sectors to hold.
  for (uint64_t at = 63 * 512 + 40 * 512; at < 63 * 512 + 50 * 512; ++at) new_bytes[at] ^= 0xFF;
  std::string journal = dos::ImageJournalPath(path);
  // A complete journal: the commit killed before it touched the image.
  auto complete_journal = [&]() {
    // Takes the first kill point that leaves an untouched image and a journal with its closing
    // mark. A journal without the mark was cut off while being written, and the search goes on.
    for (int point = 1; point < 50; ++point) {
      WriteBytes(path, old_bytes);
      fs::remove(journal);
      int n = 0;
      CommitInChild(path, old_bytes, new_bytes, point, &n);
      if (!fs::exists(journal) || ReadBytes(path) != old_bytes) continue;
      std::vector<uint8_t> j = ReadBytes(journal);
      // The journal ends with 20 bytes that begin with the word COMPLETE; the size is checked
      // first so that the subtraction stays inside the vector.
      if (j.size() > 20 && std::memcmp(j.data() + j.size() - 20, "COMPLETE", 8) == 0) return j;
    }
    ADD_FAILURE() << "no complete journal";
    return std::vector<uint8_t>{};
  };
  std::vector<uint8_t> good = complete_journal();
  ASSERT_FALSE(good.empty());
  // The journal's layout: a header of 48 bytes (no run named here), then
  // records of an offset, two checksums and the sector's new bytes.
  constexpr size_t kHead = 48, kRecordHead = 24;
  // The same image restored from a copy taken at another time: the file
  // the journal names (its identity and size), sectors it does not know.
  std::vector<uint8_t> backup = old_bytes;
  // Sector 44 is one of the ten in the journal, so its content matches neither the old nor the new
  // state recorded there.
  for (uint64_t at = 63 * 512 + 44 * 512; at < 63 * 512 + 45 * 512; ++at) backup[at] = 0x42;
  // Cut while it wrote the sectors: some new, the rest old.
  std::vector<uint8_t> half = old_bytes;
  // Sectors 40 to 44 are new and 45 to 49 still old, the state of a commit stopped halfway through
  // the image.
  std::memcpy(half.data() + 63 * 512 + 40 * 512, new_bytes.data() + 63 * 512 + 40 * 512, 5 * 512);
  enum Becomes { kOld, kNew, kBackup };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* want_note;   // empty: refused
    const char* want_error;  // when refused
    Becomes becomes;
  };
  // Each case starts from the old image and the good journal and spoils one thing. A whole journal
  // is played, a damaged one is dropped with the image left old, and a journal that does not fit
  // the image, or cannot be judged, is refused and kept.
  const Case cases[] = {
      {"complete", [] {}, "was finished from its journal", "", kNew},
      {"complete, the image half written", [&] { WriteBytes(path, half); }, "was finished from its journal",
       "", kNew},
      {"the image restored from a copy", [&] { WriteBytes(path, backup); }, "",
       "holds neither the old content nor the new", kBackup},
      {"of another format",
       [&] {
         auto j = good;
         j[8] = 1;
         WriteBytes(journal, j);
       },
       "", "is of another version of infsetup (format 1)", kOld},
      {"a byte of a sector changed",
       [&] {
         auto j = good;
         // Position 48 + 24 + 100 is byte 100 of the first sector's content, which then no longer
         // fits its checksum.
         j[kHead + kRecordHead + 100] ^= 1;
         WriteBytes(journal, j);
       },
       "was undone", "", kOld},
      {"cut short",
       [&] {
         auto j = good;
         // One missing byte is enough to spoil the closing mark.
         j.resize(j.size() - 1);
         WriteBytes(journal, j);
       },
       "was undone", "", kOld},
      {"an offset past the image",
       [&] {
         auto j = good;
         // The eighth byte of the first record's offset is its highest, so the offset lands far
         // beyond the image.
         j[kHead + 7] = 0x7F;
         WriteBytes(journal, j);
       },
       "was undone", "", kOld},
      {"of another file",
       [&] {
         std::string moved = path + ".moved";
         // The copy is made while the original still exists, so it cannot get the same inode:
         // path, size and bytes agree, and still it is another file. The good journal does not
         // belong to the file left here, so a case that needs it played must come before this one.
         fs::copy_file(path, moved);
         fs::remove(path);
         fs::rename(moved, path);
       },
       "", "belongs to another file", kOld},
      {"a link",
       [&] {
         // The journal's content stays good and can be reached through the link; it is refused
         // because a link stands in its place.
         fs::rename(journal, At("elsewhere"));
         fs::create_symlink(At("elsewhere"), journal);
       },
       "", "cannot be read", kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before it is written again: after the link case, writing would go through the link.
    // Removing takes away the link itself, not its target.
    fs::remove(journal);
    fs::remove(At("elsewhere"));
    WriteBytes(path, old_bytes);
    WriteBytes(journal, good);
    c.spoil();
    std::string error, note;
    auto image = OpenImage(path, &error, &note);
    // An empty note marks a case that must be refused.
    if (*c.want_note) {
      ASSERT_TRUE(image) << error;
      EXPECT_NE(note.find(c.want_note), std::string::npos) << note;
      EXPECT_FALSE(fs::exists(journal));
    } else {
      EXPECT_FALSE(image);
      EXPECT_NE(error.find(c.want_error), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      // symlink_status looks at the name itself, so a link in the journal's place counts without
      // being followed.
      EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << "a journal not played was removed";
    }
    image.reset();
    EXPECT_TRUE(ReadBytes(path) == (c.becomes == kNew      ? new_bytes
                                    : c.becomes == kBackup ? backup
                                                           : old_bytes))
        << "the image holds other bytes";
  }
}

TEST_F(ImageFileTest, TheCheckerFindsWhatADiskCheckerFinds) {
  if (!HaveTools()) GTEST_SKIP() << "dosfstools or mtools missing";
  std::string path = MakeDisk("vol.img", 2, 0, 0, "-F 12");
  MustSh("head -c 5000 /dev/urandom > " + Quote(At("F.BIN")));
  // The damage below relies on this order: with clusters handed out in turn, SUB takes cluster 2
  // and F.BIN starts at cluster 3 and goes on to 4.
  MustSh("mmd -i " + Quote(path) + " ::/SUB && mcopy -i " + Quote(path) + " " + Quote(At("F.BIN")) +
         " ::/SUB/F.BIN && mcopy -i " + Quote(path) + " " + Quote(At("F.BIN")) + " ::/G.BIN");
  std::vector<uint8_t> clean = ReadBytes(path);
  // The geometry mkfs.fat chose, for the damage.
  uint32_t reserved = clean[14] | clean[15] << 8;
  uint32_t fat_sectors = clean[22] | clean[23] << 8;
  // The second FAT follows the first directly; both positions are in bytes.
  uint32_t fat = reserved * 512, fat2 = fat + fat_sectors * 512;
  auto set12 = [&](std::vector<uint8_t>& b, uint32_t at, uint32_t c, uint32_t v) {
    // FAT12 packs two entries into three bytes, so entry c starts at byte c * 3 / 2 and shares a
    // byte with its neighbour. Entry 3 starts at byte 4 and owns its high half and byte 5; entry 4
    // starts at byte 6 and owns it and the low half of byte 7. The masks keep the neighbour's
    // half.
    uint32_t o = at + c + c / 2;
    if (c & 1) {
      b[o] = static_cast<uint8_t>((b[o] & 0x0F) | (v << 4));
      b[o + 1] = static_cast<uint8_t>(v >> 4);
    } else {
      b[o] = static_cast<uint8_t>(v);
      b[o + 1] = static_cast<uint8_t>((b[o + 1] & 0xF0) | (v >> 8));
    }
  };
  // Changes both copies alike, so that the damage is not reported as a difference between the
  // FATs.
  auto both = [&](std::vector<uint8_t>& b, uint32_t c, uint32_t v) {
    set12(b, fat, c, v);
    set12(b, fat2, c, v);
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* want;  // empty: clean
  };
  // 0xFFF ends a chain: on cluster 300, to which no entry leads, it makes a lost cluster. Pointing
  // 4 back to 3 closes a loop inside F.BIN, and 4000 is a number beyond the volume's last cluster.
  const Case cases[] = {
      {"clean", [](std::vector<uint8_t>&) {}, ""},
      {"a lost cluster", [&](std::vector<uint8_t>& b) { both(b, 300, 0xFFF); }, "lost cluster"},
      {"FAT copies differ", [&](std::vector<uint8_t>& b) { set12(b, fat2, 300, 0xFFF); },
       "FAT copy 2 differs"},
      {"a chain into a free cluster", [&](std::vector<uint8_t>& b) { both(b, 3, 0); }, "free cluster"},
      {"a chain that loops", [&](std::vector<uint8_t>& b) { both(b, 4, 3); },
       "in two chains, or its chain loops"},
      {"a chain off the disk", [&](std::vector<uint8_t>& b) { both(b, 4, 4000); }, "leaves the disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = clean;
    c.spoil(bytes);
    dos::MemorySectorDevice device(bytes);
    dos::FatCheckReport report = dos::CheckFatVolume(device);
    ASSERT_TRUE(report.readable);
    EXPECT_EQ(report.fat, "FAT12");
    if (!*c.want) {
      EXPECT_TRUE(report.problems.empty()) << report.problems[0];
      // F.BIN and G.BIN are the two files and SUB the one directory; the root is not counted.
      EXPECT_EQ(report.files, 2u);
      EXPECT_EQ(report.directories, 1u);
      WriteBytes(At("f.img"), bytes);
      EXPECT_EQ(CheckWithFsck(At("f.img"), 0, bytes.size(), At("part")), "");
    } else {
      ASSERT_FALSE(report.problems.empty());
      // The damage may bring further complaints, but the first one must name it.
      EXPECT_NE(report.problems[0].find(c.want), std::string::npos) << report.problems[0];
      WriteBytes(At("f.img"), bytes);
      // fsck.fat has to object to the same bytes, so each case is a real fault and not just an
      // opinion of the checker here.
      EXPECT_NE(CheckWithFsck(At("f.img"), 0, bytes.size(), At("part")), "") << "fsck.fat finds it clean";
    }
  }
}

// A FAT16 volume of 2G made up as it is read: one directory whose chain
// runs through every cluster, and whose first cluster ends its entries.
class HugeDirectoryDevice : public dos::SectorDevice {
 public:
  // 65524 clusters are the most a FAT16 volume can have. Their numbers run from 2 to 65525, and
  // 256 FAT sectors of 256 entries have room for 65536.
  static constexpr uint32_t kClusters = 65524, kSpc = 64, kFatSectors = 256, kRootSectors = 32;
  static constexpr uint64_t kData = 1 + 2 * kFatSectors + kRootSectors;
  uint64_t SectorCount() const override { return kData + uint64_t{kClusters} * kSpc; }
  int Read(uint64_t first, uint32_t count, void* buf) override {
    auto* out = static_cast<uint8_t*>(buf);
    // Sectors that no branch below fills stay zero. A directory entry that begins with zero ends
    // the directory, so the big directory is empty from its first entry.
    std::memset(out, 0, size_t{count} * 512);
    for (uint64_t s = first; s < first + count; ++s, out += 512) {
      if (s >= kData) {
        // Counts reads of the data area alone, so the test can tell how far the directory was
        // followed.
        ++data_sectors_read;
      } else if (s == 0) {
        // The start of a boot sector: 512 bytes per sector, 64 sectors per cluster, one reserved
        // sector, two FATs and 512 root entries, which fill the 32 root sectors. The 16-bit sector
        // count is 0, so the 32-bit count at offset 32 applies.
        const uint8_t boot[] = {0xEB,
                                0x3C,
                                0x90,
                                'M',
                                'A',
                                'D',
                                'E',
                                ' ',
                                'U',
                                'P',
                                ' ',
                                0x00,
                                0x02,
                                kSpc,
                                1,
                                0,
                                2,
                                0x00,
                                0x02,
                                0,
                                0,
                                0xF8,
                                kFatSectors & 0xFF,
                                kFatSectors >> 8};
        std::memcpy(out, boot, sizeof boot);
        uint32_t total = static_cast<uint32_t>(SectorCount());
        for (int i = 0; i < 4; ++i) out[32 + i] = static_cast<uint8_t>(total >> (8 * i));
        out[510] = 0x55;
        out[511] = 0xAA;
      } else if (s < 1 + 2 * kFatSectors) {
        // The remainder folds both FATs onto the same entries: sectors 2 and 258 both start at
        // cluster number 256.
        uint64_t base = (s - 1) % kFatSectors * 256;  // the first cluster number in this sector
        for (uint32_t i = 0; i < 256; ++i) {
          uint64_t c = base + i;
          // Entries 0 and 1 are reserved and become FFF8 and FFFF. From 2 on each cluster points
          // to the next, 65525 ends the chain, and the unused entries behind it are 0.
          uint32_t v = c < 2 ? 0xFFF8 | c * 7 : c < kClusters + 1 ? c + 1 : c == kClusters + 1 ? 0xFFFF : 0;
          out[2 * i] = static_cast<uint8_t>(v);
          out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
      } else if (s == 1 + 2 * kFatSectors) {
        // The single root entry: a name of 11 characters, the directory attribute and first
        // cluster 2. The zeros behind it end the root directory.
        std::memcpy(out, "BIG        ", 11);
        out[11] = 0x10;
        out[26] = 2;
      }
    }
    return DOS_OK;
  }
  // Refuses writes, as checking must not change the volume.
  int Write(uint64_t, uint32_t, const void*) override { return DOS_EWRITE; }
  uint64_t data_sectors_read = 0;
};

// The checker reads a directory no further than its entries reach, a
// cluster at a time, whatever length its chain has.
TEST(FatCheckTest, ADirectoryIsReadOnlyAsFarAsItsEntriesGo) {
  HugeDirectoryDevice device;
  dos::FatCheckReport report = dos::CheckFatVolume(device);
  ASSERT_TRUE(report.readable) << (report.problems.empty() ? "" : report.problems[0]);
  EXPECT_EQ(report.fat, "FAT16");
  EXPECT_EQ(report.directories, 1u);
  EXPECT_TRUE(report.problems.empty()) << report.problems[0];
  // Exactly one cluster, 64 sectors, read once. Following the whole chain would read more than
  // four million sectors.
  EXPECT_EQ(device.data_sectors_read, HugeDirectoryDevice::kSpc);
}

}  // namespace
