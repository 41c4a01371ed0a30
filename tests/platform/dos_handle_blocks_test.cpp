// The handles' blocks: reads served from bytes read ahead, writes gathered
// and handed to the host later. Every sequence here is checked against a
// plain model of the file (its bytes and each handle's position), step by
// step and on the host at the end.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "dos_test_util.h"

namespace {

constexpr uint32_t kBlock = 128 * 1024;  // the handles' block size

enum Kind { kWrite, kRead, kSeek, kCut, kCheckByPath };

struct Op {
  int handle;  // 0 or 1
  Kind kind;
  int64_t n = 0;   // bytes to write or read, or the seek's offset
  int origin = 0;  // of a seek
};

struct SequenceCase {
  const char* name;
  size_t initial;  // bytes the file holds before the handles open it
  std::vector<Op> ops;
};

// Bytes that differ from one write to the next.
std::string Bytes(int serial, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((serial * 37 + i * 7 + i / 251) & 0xFF);
  return s;
}

struct Model {
  std::string file;
  int64_t pos[2] = {0, 0};

  void Write(int h, const std::string& data) {
    size_t at = static_cast<size_t>(pos[h]);
    if (file.size() < at + data.size()) file.resize(at + data.size(), '\0');
    file.replace(at, data.size(), data);
    pos[h] += static_cast<int64_t>(data.size());
  }
  std::string Read(int h, size_t n) {
    size_t at = static_cast<size_t>(pos[h]);
    if (at >= file.size()) return {};
    std::string out = file.substr(at, n);
    pos[h] += static_cast<int64_t>(out.size());
    return out;
  }
  bool Seek(int h, int64_t offset, int origin) {
    int64_t base = origin == 0 ? 0 : origin == 1 ? pos[h] : static_cast<int64_t>(file.size());
    if (base + offset < 0) return false;
    pos[h] = base + offset;
    return true;
  }
  void Cut(int h) { file.resize(static_cast<size_t>(pos[h]), '\0'); }
};

class DosHandleBlocksTest : public DosTest {
 public:
  std::string Root() const { return root_; }
  std::string ReadAllThroughDos(const char* path) {
    int h = 0;
    EXPECT_EQ(DosOpen(path, DOS_OPEN_READ, &h), DOS_OK);
    std::string out(1 << 20, '\0');
    uint32_t done = 0;
    EXPECT_EQ(DosRead(h, out.data(), static_cast<uint32_t>(out.size()), &done), DOS_OK);
    EXPECT_EQ(DosClose(h), DOS_OK);
    out.resize(done);
    return out;
  }

 protected:
  // Drive E: over a fresh directory of its own with a capacity, holding
  // `already` bytes in OLD.DAT.
  std::string FreshDriveE(uint64_t capacity, size_t already = 0) {
    std::string e = base_ + "/drive_e";
    std::filesystem::remove_all(e);
    std::filesystem::create_directories(e);
    if (already) Put(e + "/OLD.DAT", std::string(already, 'o'));
    EXPECT_EQ(DosMapDrive('E', e, capacity), DOS_OK);
    return e;
  }
};

// The host's limit on a file's size lowered while it lives (or until
// Lift), with the signal a write past it raises ignored meanwhile.
class HostFileSizeLimit {
 public:
  explicit HostFileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &old_action_), 0);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  HostFileSizeLimit(const HostFileSizeLimit&) = delete;
  HostFileSizeLimit& operator=(const HostFileSizeLimit&) = delete;
  ~HostFileSizeLimit() { Lift(); }
  void Lift() {
    if (lifted_) return;
    lifted_ = true;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_), 0);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }

 private:
  struct rlimit old_ {};
  struct sigaction old_action_ {};
  bool lifted_ = false;
};

TEST_F(DosHandleBlocksTest, InterleavedReadsWritesAndSeeksMatchAPlainFile) {
  const int64_t b = kBlock;
  const SequenceCase cases[] = {
      {"small writes gathered, then read back",
       0,
       {{0, kWrite, 1000}, {0, kWrite, 1000}, {0, kWrite, 3000}, {0, kSeek, 0, 0}, {0, kRead, 6000}}},
      {"copy-sized reads across blocks",
       300000,
       {{0, kRead, 61440},
        {0, kRead, 61440},
        {0, kRead, 61440},
        {0, kRead, 61440},
        {0, kRead, 61440},
        {0, kRead, 61440}}},
      {"gathered writes that fill a block and go on",
       0,
       {{0, kWrite, 61440}, {0, kWrite, 61440}, {0, kWrite, 61440}, {0, kSeek, 0, 0}, {0, kRead, 4 * b}}},
      {"a seek back into gathered bytes overwrites them",
       0,
       {{0, kWrite, 50000},
        {0, kSeek, 100, 0},
        {0, kWrite, 10},
        {0, kSeek, -5, 1},
        {0, kWrite, 20},
        {0, kSeek, 0, 0},
        {0, kRead, 60000}}},
      {"a write over the block's end",
       0,
       {{0, kWrite, b - 10}, {0, kSeek, b - 20, 0}, {0, kWrite, 100}, {0, kSeek, 0, 0}, {0, kRead, 2 * b}}},
      {"writes and reads larger than a block",
       0,
       {{0, kWrite, 2 * b + 3},
        {0, kSeek, 1000, 0},
        {0, kRead, b + 7},
        {0, kSeek, 0, 2},
        {0, kWrite, 5},
        {0, kSeek, 0, 0},
        {0, kRead, 3 * b}}},
      {"reads and writes in turn on one handle",
       20000,
       {{0, kRead, 100},
        {0, kWrite, 50},
        {0, kRead, 100},
        {0, kSeek, -120, 1},
        {0, kRead, 30},
        {0, kWrite, 5000},
        {0, kRead, 10},
        {0, kSeek, 0, 0},
        {0, kRead, 30000}}},
      {"a read at the end, then a write there",
       100,
       {{0, kSeek, 0, 2},
        {0, kRead, 10},
        {0, kWrite, 10},
        {0, kRead, 10},
        {0, kSeek, -15, 1},
        {0, kRead, 100}}},
      {"a seek past the end, then a write leaves zeros between",
       10,
       {{0, kSeek, 5000, 0}, {0, kRead, 10}, {0, kWrite, 100}, {0, kSeek, 0, 0}, {0, kRead, 6000}}},
      {"a seek past the end reads nothing; the end is still where it was",
       100,
       {{0, kSeek, 200, 0}, {0, kRead, 10}, {0, kSeek, -50, 2}, {0, kRead, 100}, {0, kRead, 1}}},
      {"seeks before the start fail and keep the position",
       100,
       {{0, kRead, 10}, {0, kSeek, -1, 0}, {0, kSeek, -11, 1}, {0, kSeek, -101, 2}, {0, kRead, 10}}},
      {"a write of no bytes cuts gathered bytes",
       0,
       {{0, kWrite, 5000},
        {0, kSeek, 3000, 0},
        {0, kCut},
        {0, kSeek, 0, 2},
        {0, kRead, 10},
        {0, kSeek, 0, 0},
        {0, kRead, 5000}}},
      {"a write of no bytes past the end lengthens the file",
       10,
       {{0, kWrite, 5}, {0, kSeek, 300, 0}, {0, kCut}, {0, kSeek, 0, 0}, {0, kRead, 400}}},
      {"another handle reads what one gathered", 0, {{0, kWrite, 1000}, {1, kRead, 2000}}},
      {"another handle's writes replace what one read ahead",
       1000,
       {{1, kRead, 100},
        {0, kSeek, 150, 0},
        {0, kWrite, 20},
        {1, kRead, 100},
        {0, kSeek, 0, 2},
        {0, kWrite, 30},
        {1, kRead, 2000}}},
      {"gathered writes of two handles land in the order they were made",
       0,
       {{0, kWrite, 100},
        {1, kWrite, 50},
        {0, kWrite, 100},
        {1, kSeek, 120, 0},
        {1, kWrite, 40},
        {0, kSeek, 130, 0},
        {0, kWrite, 5},
        {1, kSeek, 0, 0},
        {1, kRead, 500}}},
      {"a seek from the end counts the other handle's gathered bytes",
       10,
       {{0, kSeek, 0, 2}, {0, kWrite, 90}, {1, kSeek, -5, 2}, {1, kRead, 10}, {1, kWrite, 3}}},
      {"a large write of one handle, copy-sized reads of the other",
       0,
       {{0, kWrite, 300000},
        {1, kRead, 61440},
        {1, kRead, 61440},
        {0, kSeek, 70000, 0},
        {0, kWrite, 1000},
        {1, kRead, 61440},
        {1, kRead, 200000}}},
      {"a cut by one handle ends the other's read-ahead",
       5000,
       {{1, kRead, 10}, {0, kSeek, 100, 0}, {0, kCut}, {1, kRead, 5000}, {1, kSeek, 0, 0}, {1, kRead, 5000}}},
      {"a copy-sized read that meets the end, then the other handle lengthens the file",
       50000,
       {{1, kRead, 61440}, {1, kRead, 61440}, {0, kSeek, 0, 2}, {0, kWrite, 100}, {1, kRead, 61440}}},
      {"a copy-sized read that meets the end, a seek back and a write there",
       40000,
       {{0, kRead, 61440},
        {0, kSeek, -100, 1},
        {0, kRead, 61440},
        {0, kWrite, 70},
        {0, kRead, 61440},
        {0, kSeek, -500, 2},
        {0, kRead, 61440}}},
      {"small writes around a copy-sized one",
       0,
       {{0, kWrite, 100},
        {0, kWrite, 61440},
        {0, kWrite, 100},
        {0, kSeek, 50, 0},
        {0, kWrite, 61440},
        {0, kSeek, 0, 0},
        {0, kRead, 61440},
        {0, kRead, 61440}}},
      {"a copy's last, shorter transfer, then small writes",
       0,
       {{0, kWrite, 51200}, {0, kWrite, 100}, {0, kSeek, 0, 0}, {0, kRead, 60000}}},
      {"a transfer longer than a stream's buffer over bytes read ahead",
       100000,
       {{0, kRead, 100}, {0, kWrite, 40000}, {0, kRead, 100}, {0, kSeek, 0, 0}, {0, kRead, 100000}}},
      {"a gathered write, then one longer than a stream's buffer",
       0,
       {{0, kWrite, 100}, {0, kWrite, 40000}, {1, kRead, 50000}}},
      {"another open sees gathered bytes",
       0,
       {{0, kWrite, 3000}, {0, kCheckByPath}, {1, kSeek, 2000, 0}, {1, kWrite, 2000}, {0, kCheckByPath}}},
  };
  int serial = 0;
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Put(root_ + "/F.BIN", Bytes(1000, c.initial));
    Model m;
    m.file = Bytes(1000, c.initial);
    int h[2] = {0, 0};
    ASSERT_EQ(DosOpen("C:\\F.BIN", DOS_OPEN_READWRITE, &h[0]), DOS_OK);
    ASSERT_EQ(DosOpen("C:\\F.BIN", DOS_OPEN_READWRITE, &h[1]), DOS_OK);
    for (size_t i = 0; i < c.ops.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Op& op = c.ops[i];
      uint32_t done = 12345;
      switch (op.kind) {
        case kWrite: {
          std::string data = Bytes(++serial, static_cast<size_t>(op.n));
          ASSERT_EQ(DosWrite(h[op.handle], data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
          EXPECT_EQ(done, data.size());
          m.Write(op.handle, data);
          break;
        }
        case kRead: {
          std::string got(static_cast<size_t>(op.n), '\0');
          ASSERT_EQ(DosRead(h[op.handle], got.data(), static_cast<uint32_t>(op.n), &done), DOS_OK);
          got.resize(done);
          std::string want = m.Read(op.handle, static_cast<size_t>(op.n));
          ASSERT_EQ(got.size(), want.size());
          EXPECT_TRUE(got == want) << "the bytes read differ";
          break;
        }
        case kSeek: {
          uint32_t at = 777;
          int64_t before = m.pos[op.handle];
          bool ok = m.Seek(op.handle, op.n, op.origin);
          EXPECT_EQ(DosSeek(h[op.handle], static_cast<int32_t>(op.n), op.origin, &at),
                    ok ? DOS_OK : DOS_EINVALFUNC);
          if (ok) {
            EXPECT_EQ(at, m.pos[op.handle]);
          }
          uint32_t now = 0;
          ASSERT_EQ(DosSeek(h[op.handle], 0, 1, &now), DOS_OK);
          EXPECT_EQ(now, ok ? m.pos[op.handle] : before);
          break;
        }
        case kCut:
          ASSERT_EQ(DosWrite(h[op.handle], nullptr, 0, &done), DOS_OK);
          m.Cut(op.handle);
          break;
        case kCheckByPath: {
          EXPECT_TRUE(ReadAllThroughDos("C:\\F.BIN") == m.file) << "another open reads other bytes";
          DosFindData fd;
          ASSERT_EQ(DosFindFirst("C:\\F.BIN", 0, &fd), DOS_OK);
          EXPECT_EQ(fd.size, m.file.size());
          break;
        }
      }
    }
    ASSERT_EQ(DosClose(h[0]), DOS_OK);
    ASSERT_EQ(DosClose(h[1]), DOS_OK);
    std::string host = Get(root_ + "/F.BIN");
    ASSERT_EQ(host.size(), m.file.size());
    EXPECT_TRUE(host == m.file) << "the host file differs";
  }
}

// A transfer longer than a stream's buffer is not held back in the handle:
// the host has it before the close; a stream's buffer is gathered.
TEST_F(DosHandleBlocksTest, ATransferLongerThanAStreamBufferReachesTheHostAtOnce) {
  struct Case {
    const char* name;
    uint32_t bytes;
    uintmax_t on_host;  // the host file's size before the close
  };
  const Case cases[] = {{"a copy's last transfer", 51200, 51200},
                        {"one byte more than a stream's buffer", 32 * 1024 + 1, 32 * 1024 + 1},
                        {"a stream's buffer", 32 * 1024, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int h = 0;
    ASSERT_EQ(DosCreate("C:\\W.BIN", 0, &h), DOS_OK);
    std::string data = Bytes(7, c.bytes);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), c.bytes, &done), DOS_OK);
    EXPECT_EQ(done, c.bytes);
    EXPECT_EQ(std::filesystem::file_size(root_ + "/W.BIN"), c.on_host);
    ASSERT_EQ(DosClose(h), DOS_OK);
    EXPECT_TRUE(Get(root_ + "/W.BIN") == data);
  }
}

// A run of copy-sized writes reaches the host in whole, aligned blocks
// (after the first, which goes at once): each write leaves the host file
// at a block boundary or where the last one left it, and the close hands
// on the rest.
TEST_F(DosHandleBlocksTest, CopySizedWritesReachTheHostInWholeBlocks) {
  int h = 0;
  ASSERT_EQ(DosCreate("C:\\RUN.BIN", 0, &h), DOS_OK);
  std::string written;
  uintmax_t last = 0;
  for (int i = 0; i < 9; ++i) {
    std::string data = Bytes(i + 1, 61440);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), 61440, &done), DOS_OK);
    ASSERT_EQ(done, 61440u);
    written += data;
    uintmax_t on_host = std::filesystem::file_size(root_ + "/RUN.BIN");
    SCOPED_TRACE(i);
    if (i == 0) {
      EXPECT_EQ(on_host, 61440u);
    } else {
      EXPECT_TRUE(on_host == last || on_host % kBlock == 0) << on_host;
      EXPECT_LE(written.size() - on_host, kBlock);
    }
    last = on_host;
  }
  ASSERT_EQ(DosClose(h), DOS_OK);
  EXPECT_TRUE(Get(root_ + "/RUN.BIN") == written);
}

// A host that cuts a run of copy-sized writes short, wherever the cut falls
// (in a write that went at once, in gathered bytes, in the part of a write
// handed on with them): the file holds a prefix of what was written, the
// failure is reported by a write or the close and nothing is written after
// it, and the transcript counts exactly the bytes the file holds.
TEST_F(DosHandleBlocksTest, AHostCutInARunOfCopySizedWritesIsCountedExactly) {
  const uint64_t limits[] = {30000, 100000, 125000, 200000, 250000, 280000};
  for (uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    events_.clear();
    int h = 0;
    ASSERT_EQ(DosCreate("C:\\CUT.BIN", 0, &h), DOS_OK);
    std::string written;
    int failed_at = -1;
    int closed = DOS_OK;
    {
      HostFileSizeLimit cut(limit);
      for (int i = 0; i < 5; ++i) {
        std::string data = Bytes(i + 1, 61440);
        uint32_t done = 0;
        int rc = DosWrite(h, data.data(), 61440, &done);
        written += data.substr(0, done);
        if (rc != DOS_OK) {
          EXPECT_LT(done, 61440u);
          if (failed_at < 0) failed_at = i;
        } else {
          EXPECT_EQ(failed_at, -1) << "a write after a failure succeeded";
        }
      }
      closed = DosClose(h);
    }
    EXPECT_TRUE(failed_at >= 0 || closed != DOS_OK);
    std::string host = Get(root_ + "/CUT.BIN");
    EXPECT_EQ(host.size(), limit);
    EXPECT_TRUE(written.compare(0, host.size(), host) == 0) << "the file is not a prefix of the writes";
    auto writes = EventsOf("file");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back()["op"], "write");
    EXPECT_NE(writes.back()["result"], DOS_OK);
    EXPECT_EQ(writes.back()["bytes"].get<uint64_t>(), host.size());
  }
}

// A file cut to nothing by a create: what its other handles read of it
// before is gone.
TEST_F(DosHandleBlocksTest, ACreateOverAnOpenFileEndsItsReadAhead) {
  Put(root_ + "/T.BIN", Bytes(3, 5000));
  int r = 0, w = 0;
  ASSERT_EQ(DosOpen("C:\\T.BIN", DOS_OPEN_READ, &r), DOS_OK);
  char buf[100];
  uint32_t done = 0;
  ASSERT_EQ(DosRead(r, buf, 10, &done), DOS_OK);
  ASSERT_EQ(DosCreate("C:\\T.BIN", 0, &w), DOS_OK);
  ASSERT_EQ(DosClose(w), DOS_OK);
  ASSERT_EQ(DosRead(r, buf, sizeof buf, &done), DOS_OK);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(DosClose(r), DOS_OK);
}

// What the DOS services do by path sees the bytes a handle has gathered
// but not yet handed to the host.
TEST_F(DosHandleBlocksTest, ServicesByPathSeeGatheredWrites) {
  const std::string data = Bytes(7, 5000);
  struct Check {
    const char* name;
    std::function<void(DosHandleBlocksTest*, int handle)> check;
  };
  const Check checks[] = {
      {"find reports the size",
       [&](DosHandleBlocksTest*, int) {
         DosFindData fd;
         ASSERT_EQ(DosFindFirst("C:\\G.BIN", 0, &fd), DOS_OK);
         EXPECT_EQ(fd.size, data.size());
       }},
      {"another open reads the bytes",
       [&](DosHandleBlocksTest* t, int) { EXPECT_TRUE(t->ReadAllThroughDos("C:\\G.BIN") == data); }},
      {"the host file named by DosHostPath holds them",
       [&](DosHandleBlocksTest*, int) {
         auto host = DosHostPath("C:\\G.BIN");
         ASSERT_TRUE(host.has_value());
         EXPECT_TRUE(Get(*host) == data);
       }},
      {"a renamed file holds them",
       [&](DosHandleBlocksTest* t, int) {
         ASSERT_EQ(DosRename("C:\\G.BIN", "C:\\H.BIN"), DOS_OK);
         EXPECT_TRUE(Get(t->Root() + "/H.BIN") == data);
       }},
      {"a date set after the writes is the file's date",
       [&](DosHandleBlocksTest*, int handle) {
         const uint16_t date = (12 << 9) | (3 << 5) | 14, time = (10 << 11) | (20 << 5) | 8;
         ASSERT_EQ(DosSetFileDateTime(handle, date, time), DOS_OK);
         ASSERT_EQ(DosClose(handle), DOS_OK);
         uint16_t d = 0, t = 0;
         ASSERT_EQ(DosGetFileDateTimeByPath("C:\\G.BIN", &d, &t), DOS_OK);
         EXPECT_EQ(d, date);
         EXPECT_EQ(t, time);
       }},
      {"free space counts them",
       [&](DosHandleBlocksTest*, int handle) {
         DosDiskFree before, after;
         ASSERT_EQ(DosGetFreeSpace(5, &before), DOS_OK);
         ASSERT_EQ(DosClose(handle), DOS_OK);
         ASSERT_EQ(DosGetFreeSpace(5, &after), DOS_OK);
         EXPECT_EQ(before.avail_clusters, after.avail_clusters);
         EXPECT_LT(after.avail_clusters, 65536 / 512);
       }},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Drive E: is drive C:'s directory with a capacity of 64 KiB.
    ASSERT_EQ(DosMapDrive('E', root_, 65536), DOS_OK);
    int h = 0;
    ASSERT_EQ(DosCreate("C:\\G.BIN", DOS_ATTR_NORMAL, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
    c.check(this, h);
    DosClose(h);  // EBADF where the check closed it
  }
}

// A capacity is checked at every DOS write call, gathered or not: the write
// that fills the disk is short, and says so.
TEST_F(DosHandleBlocksTest, AFullDiskIsReportedAtTheWriteThatFillsIt) {
  struct Case {
    const char* name;
    uint64_t capacity;
    size_t already;  // bytes on the drive before
    std::vector<uint32_t> writes;
  };
  const Case cases[] = {
      {"small writes, the fifth fills it", 4096, 0, {1000, 1000, 1000, 1000, 1000, 10}},
      {"a file already there", 4096, 1000, {2000, 2000, 10}},
      {"copy-sized writes", 200000, 0, {61440, 61440, 61440, 61440}},
      {"a write larger than a block", 300000, 5000, {140000, 140000, 140000}},
      {"full from the start", 1000, 1000, {1, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string e = FreshDriveE(c.capacity, c.already);
    int h = 0;
    ASSERT_EQ(DosCreate("E:\\NEW.DAT", 0, &h), DOS_OK);
    uint64_t free_bytes = c.capacity - c.already;
    std::string written;
    int serial = 0;
    for (uint32_t n : c.writes) {
      std::string data = Bytes(++serial, n);
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(n, free_bytes));
      uint32_t done = 12345;
      EXPECT_EQ(DosWrite(h, data.data(), n, &done), want == n ? DOS_OK : DOS_EDISKFULL);
      EXPECT_EQ(done, want);
      free_bytes -= want;
      written += data.substr(0, want);
    }
    ASSERT_EQ(DosClose(h), DOS_OK);
    EXPECT_TRUE(Get(e + "/NEW.DAT") == written);
  }
}

// The drive's use is summed from what the host holds: bytes another handle
// gathered count before they reach it.
TEST_F(DosHandleBlocksTest, GatheredWritesOfAnotherFileCountAgainstTheCapacity) {
  std::string e = FreshDriveE(4096);
  int a = 0, b = 0;
  ASSERT_EQ(DosCreate("E:\\A.DAT", 0, &a), DOS_OK);
  ASSERT_EQ(DosCreate("E:\\B.DAT", 0, &b), DOS_OK);
  std::string data(3000, 'a');
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(a, data.data(), 3000, &done), DOS_OK);
  EXPECT_EQ(DosWrite(b, data.data(), 2000, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 1096u);
  ASSERT_EQ(DosClose(a), DOS_OK);
  ASSERT_EQ(DosClose(b), DOS_OK);
  EXPECT_EQ(std::filesystem::file_size(e + "/A.DAT") + std::filesystem::file_size(e + "/B.DAT"), 4096u);
}

// A host that refuses gathered bytes (here: a file size limit) fails the
// handle's next write and its close, and the transcript records the failure.
TEST_F(DosHandleBlocksTest, AHostRefusalOfGatheredBytesFailsTheClose) {
  struct Case {
    const char* name;
    bool flush_before_close;  // a date query hands the bytes over before the close
  };
  const Case cases[] = {{"refused at the close", false}, {"refused before it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    int h = 0;
    ASSERT_EQ(DosCreate("C:\\BIG.DAT", 0, &h), DOS_OK);
    HostFileSizeLimit limit(1000);
    std::string data(2000, 'x');
    uint32_t done = 0;
    int first = DosWrite(h, data.data(), 2000, &done);
    int second = DOS_OK;
    if (c.flush_before_close) {
      uint16_t d, t;
      DosGetFileDateTime(h, &d, &t);
      second = DosWrite(h, data.data(), 10, &done);
      EXPECT_EQ(second, DOS_EWRITE);
      EXPECT_EQ(done, 0u);
    }
    int closed = DosClose(h);
    limit.Lift();
    // The write may fail at once; when it was gathered, the close fails.
    EXPECT_TRUE(first != DOS_OK || closed == DOS_EWRITE) << first << " " << closed;
    EXPECT_NE(closed, DOS_OK);
    auto writes = EventsOf("file");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back()["op"], "write");
    EXPECT_EQ(writes.back()["result"], DOS_EWRITE);
    EXPECT_LE(writes.back()["bytes"].get<uint64_t>(), 1000u);
  }
}

// Gathered bytes the host refuses were counted in the drive's use when they
// were written: what it did not take is free again, and no more than that.
TEST_F(DosHandleBlocksTest, BytesTheHostRefusedAreGivenBackToTheCapacity) {
  std::string e = FreshDriveE(4096);
  int a = 0, b = 0;
  ASSERT_EQ(DosCreate("E:\\A.DAT", 0, &a), DOS_OK);
  ASSERT_EQ(DosCreate("E:\\B.DAT", 0, &b), DOS_OK);
  std::string data(4000, 'a');
  uint32_t done = 0;
  HostFileSizeLimit limit(1000);
  int first = DosWrite(a, data.data(), 2000, &done);
  // A date query hands A's gathered bytes to the host, which takes 1000.
  uint16_t d, t;
  DosGetFileDateTime(a, &d, &t);
  limit.Lift();
  ASSERT_EQ(std::filesystem::file_size(e + "/A.DAT"), 1000u) << first;
  // 3096 bytes are free: a write of more is cut there.
  EXPECT_EQ(DosWrite(b, data.data(), 3600, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 3096u);
  EXPECT_EQ(DosWrite(b, data.data(), 1, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 0u);
  EXPECT_NE(DosClose(a), DOS_OK);
  ASSERT_EQ(DosClose(b), DOS_OK);
  EXPECT_EQ(std::filesystem::file_size(e + "/B.DAT"), 3096u);
}

// Blocks of a file read through read-only handles are kept for the next
// ones; every change made through the machine is seen by a later read, and
// by a read-only handle open across the change.
TEST_F(DosHandleBlocksTest, KeptBlocksFollowEveryChangeMadeThroughTheMachine) {
  const size_t size = 3 * kBlock + 500;
  auto write_at = [](const char* path, uint32_t at, const std::string& data) {
    int h = 0;
    ASSERT_EQ(DosOpen(path, DOS_OPEN_READWRITE, &h), DOS_OK);
    ASSERT_EQ(DosSeek(h, static_cast<int32_t>(at), 0, nullptr), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
  };
  // Reads the file in stream-sized pieces, as an archive is read.
  auto read_in_pieces = [](int h) {
    std::string out;
    std::string piece(32 * 1024, '\0');
    uint32_t done = 0;
    while (DosRead(h, piece.data(), static_cast<uint32_t>(piece.size()), &done) == DOS_OK && done > 0)
      out.append(piece, 0, done);
    return out;
  };
  struct Case {
    const char* what;
    std::function<std::string(std::string)> change;  // makes the change, gives the new bytes
  };
  const Case cases[] = {
      {"none", [](std::string bytes) { return bytes; }},
      {"a write through another handle",
       [&](std::string bytes) {
         std::string data = Bytes(7, 3000);
         write_at("C:\\F.BIN", kBlock + 10, data);
         return bytes.replace(kBlock + 10, data.size(), data);
       }},
      {"a create over it",
       [](std::string) {
         std::string data = Bytes(8, size);
         EXPECT_EQ(DosPut("C:\\F.BIN", data), DOS_OK);
         return data;
       }},
      {"a replacement put in its place",
       [](std::string) {
         std::string data = Bytes(9, size);
         char temp[DOS_MAX_PATH];
         int h = 0;
         EXPECT_EQ(DosCreateReplacement("C:\\F.BIN", 0, temp, sizeof temp, &h), DOS_OK);
         uint32_t done = 0;
         EXPECT_EQ(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
         EXPECT_EQ(DosClose(h), DOS_OK);
         EXPECT_EQ(DosReplaceFile(temp, "C:\\F.BIN"), DOS_OK);
         return data;
       }},
  };
  // With the default rule the files here, just made, are not kept; with
  // none, they are.
  for (int settle : {2, -1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (settle < 0 ? ", kept" : ", not kept"));
      DosSetReadCacheSettle(settle);
      std::string bytes = Bytes(6, size);
      Put(root_ + "/F.BIN", bytes);
      int open_across = 0;
      ASSERT_EQ(DosOpen("C:\\F.BIN", DOS_OPEN_READ, &open_across), DOS_OK);
      for (int pass = 0; pass < 2; ++pass) {
        int h = 0;
        ASSERT_EQ(DosOpen("C:\\F.BIN", DOS_OPEN_READ, &h), DOS_OK);
        EXPECT_TRUE(read_in_pieces(h) == bytes) << "pass " << pass;
        ASSERT_EQ(DosClose(h), DOS_OK);
      }
      std::string first(100, '\0');
      uint32_t done = 0;
      ASSERT_EQ(DosSeek(open_across, kBlock, 0, nullptr), DOS_OK);
      ASSERT_EQ(DosRead(open_across, first.data(), 100, &done), DOS_OK);
      std::string after = c.change(bytes);
      int h = 0;
      ASSERT_EQ(DosOpen("C:\\F.BIN", DOS_OPEN_READ, &h), DOS_OK);
      EXPECT_TRUE(read_in_pieces(h) == after) << "a later handle reads other bytes";
      ASSERT_EQ(DosClose(h), DOS_OK);
      // A change by a write on the same file (not one that puts another file
      // in its place) is seen by the handle open across it too.
      if (std::string(c.what) != "a replacement put in its place") {
        ASSERT_EQ(DosSeek(open_across, 0, 0, nullptr), DOS_OK);
        EXPECT_TRUE(read_in_pieces(open_across) == after) << "the handle open across reads other bytes";
      }
      ASSERT_EQ(DosClose(open_across), DOS_OK);
    }
  }
}

}  // namespace
