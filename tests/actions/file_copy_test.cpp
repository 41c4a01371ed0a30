#include "actions/file_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_journal.h"
#include "platform/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

struct PathCase {
  const char* before;
  const char* after;
};

TEST(TruncateTo83, ShortensEveryComponent) {
  const PathCase cases[] = {
      {"C:\\LONGDIRECTORYNAME\\LONGFILENAME.TEXT", "C:\\LONGDIRE\\LONGFILE.TEX"},
      {"C:\\APPS\\SPREADSHEET.DOC", "C:\\APPS\\SPREADSH.DOC"},
      {"C:\\ABCDEFGHI\\ABCDEFGHI.JKLM", "C:\\ABCDEFGH\\ABCDEFGH.JKL"},
      {"C:\\ABCDEFGH\\ABCDEFGH.IJK", "C:\\ABCDEFGH\\ABCDEFGH.IJK"},
      {"C:VERYLONGNAME.EXTENSION", "C:VERYLONG.EXT"},
      {"\\VERYLONGNAME\\SUB", "\\VERYLONG\\SUB"},
      {"..\\LONGERNAME12\\F.TXT", "..\\LONGERNA\\F.TXT"},
      {"C:\\DIR.LONGEXT\\FILE", "C:\\DIR.LON\\FILE"},
      {"NAME.TOOLONG\\SUB.DIRECTORY\\F", "NAME.TOO\\SUB.DIR\\F"},
      {".LONGEXTENSION", ".LON"},
      {"A.LONGEXT.B", "A.LON.B"},
      {"C:\\VERYVERYLONGDIRECTORYNAME\\A", "C:\\VERYVERY\\A"},
      {"C:/LONGDIRNAME1/FILE", "C:/LONGDIR"},
      {"A:\\DISK1\\*.*", "A:\\DISK1\\*.*"},
      {"", ""},
      {"C:\\", "C:\\"},
  };
  for (const PathCase& c : cases) {
    char buf[160];
    std::strcpy(buf, c.before);
    TruncateTo83(buf);
    EXPECT_STREQ(buf, c.after) << "from " << c.before;
  }
}

TEST(PathParts, AppendComponent) {
  struct Case {
    const char* path;
    const char* component;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\WINDOWS", "WIN.INI", "C:\\WINDOWS\\WIN.INI"},
      {"A:\\", "SETUP.EXE", "A:\\SETUP.EXE"},
      {"A:", "SETUP.EXE", "A:SETUP.EXE"},
      {"C:\\APP", ".\\BIN\\X.EXE", "C:\\APP\\BIN\\X.EXE"},
      {"C:\\APP", "D:X.EXE", "C:\\APP\\X.EXE"},
      {"C:\\APP", "..\\X.EXE", "C:\\APP\\..\\X.EXE"},
      {"C:\\APP", ".", "C:\\APP"},
      {"", "SETUP.EXE", "SETUP.EXE"},
      {"C:\\APP", "./.\\X", "C:\\APP\\X"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    EXPECT_TRUE(AppendPathComponent(buf, sizeof buf, c.component));
    EXPECT_STREQ(buf, c.result) << c.path << " + " << c.component;
  }
  char small[12] = "C:\\APP";
  EXPECT_FALSE(AppendPathComponent(small, sizeof small, "LONGNAME.EXE"));
  EXPECT_STREQ(small, "C:\\APP");
}

TEST(PathParts, DirectoryAndFileName) {
  const PathCase cases[] = {
      {"A:\\DISK1\\SETUP.EXE", "A:\\DISK1"},
      {"A:\\SETUP.EXE", "A:\\"},
      {"A:SETUP.EXE", "A:"},
      {"\\SETUP.EXE", "\\"},
      {"SETUP.EXE", ""},
      {"A:\\DISK1\\", "A:\\DISK1"},
  };
  for (const PathCase& c : cases) {
    char buf[64];
    std::strcpy(buf, c.before);
    EXPECT_STREQ(DirectoryPart(buf), c.after) << c.before;
  }
  EXPECT_STREQ(FileNamePart("C:\\APP\\X.EXE"), "X.EXE");
  EXPECT_STREQ(FileNamePart("A:X.EXE"), "X.EXE");
  EXPECT_STREQ(FileNamePart("a/b"), "b");
  EXPECT_STREQ(FileNamePart("X.EXE"), "X.EXE");
}

TEST(PathParts, SysAlternateName) {
  char out[kSysCandidateSize];
  EXPECT_EQ(SysAlternateName(out, sizeof out, "A:\\DRIVERS\\HIMEM.SYS"), 1);
  EXPECT_STREQ(out, "A:\\DRIVERS\\HIMEM.SY$");
  EXPECT_EQ(SysAlternateName(out, sizeof out, "A:\\DISK.1\\HIMEM.SYS"), 0);
  EXPECT_STREQ(out, "A:\\DISK.1\\HIMEM.SYS");
  EXPECT_EQ(SysAlternateName(out, sizeof out, "HIMEM.sys"), 1);
  EXPECT_STREQ(out, "HIMEM.sy$");
}

// Copies on a real mapped drive: A: the disk, C: the target.
class CopyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("copyfiles-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "disk");
    fs::create_directories(root_ / "c");
    DosReset();
    ResetAllocationFailures();
    ASSERT_EQ(DosMapDrive('A', (root_ / "disk").string()), DOS_OK);
    ASSERT_EQ(DosMapDrive('C', (root_ / "c").string()), DOS_OK);
    ASSERT_EQ(DosSetDrive(1), DOS_OK);
  }
  void TearDown() override {
    ResetAllocationFailures();
    DosReset();
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::string& data) {
    std::ofstream(root_ / rel, std::ios::binary) << data;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(CopyFilesTest, DollarTwinWinsOverTheSysFile) {
  Write("disk/HIMEM.SYS", "plain");
  Write("disk/HIMEM.SY$", "twin");
  EXPECT_EQ(CopyFiles("A:\\HIMEM.SYS", "C:\\HIMEM.SYS"), COPY_OK);
  EXPECT_EQ(Read("c/HIMEM.SYS"), "twin");
  std::remove((root_ / "disk/HIMEM.SY$").c_str());
  EXPECT_EQ(CopyFiles("A:\\HIMEM.SYS", "C:\\HIMEM.SYS"), COPY_OK);
  EXPECT_EQ(Read("c/HIMEM.SYS"), "plain");
}

TEST_F(CopyFilesTest, CarriesDateNotAttributesAndLastMatchWins) {
  Write("disk/A1.TXT", "one");
  Write("disk/A2.TXT", "two");
  Write("disk/A3.TXT", "three");
  ASSERT_EQ(DosSetFileDateTimeByPath("A:\\A3.TXT", 0x1A21, 0x6000), DOS_OK);
  ASSERT_EQ(DosSetAttributes("A:\\A3.TXT", DOS_ATTR_READONLY), DOS_OK);
  EXPECT_EQ(CopyFiles("A:\\A?.TXT", "C:\\ALL.TXT"), COPY_OK);
  EXPECT_EQ(Read("c/ALL.TXT"), "three");
  uint16_t date = 0, time = 0;
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\ALL.TXT", &date, &time), DOS_OK);
  EXPECT_EQ(date, 0x1A21);
  EXPECT_EQ(time, 0x6000);
  uint8_t attr = 0xFF;
  ASSERT_EQ(DosGetAttributes("C:\\ALL.TXT", &attr), DOS_OK);
  EXPECT_EQ(attr & DOS_ATTR_READONLY, 0);
  EXPECT_EQ(CopyFiles("A:\\NOPE.TXT", "C:\\NOPE.TXT"), COPY_NOT_FOUND);
}

TEST_F(CopyFilesTest, BareNameSearchesTheCurrentDirectory) {
  Write("disk/README.TXT", "hello");
  EXPECT_EQ(CopyFiles("README.TXT", "C:\\README.TXT"), COPY_OK);
  EXPECT_EQ(Read("c/README.TXT"), "hello");
}

TEST_F(CopyFilesTest, ReadOnlyDestinationIsLeftAlone) {
  Write("disk/NEW.TXT", "new");
  Write("c/OLD.TXT", "old");
  ASSERT_EQ(DosSetAttributes("C:\\OLD.TXT", DOS_ATTR_READONLY), DOS_OK);
  EXPECT_EQ(CopyFiles("A:\\NEW.TXT", "C:\\OLD.TXT"), COPY_OK);
  EXPECT_EQ(Read("c/OLD.TXT"), "old");
}

TEST_F(CopyFilesTest, RefusedBufferSizesHalveDownToOneByte) {
  std::string data(100000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  Write("disk/BIG.DAT", data);
  FailAllocationsAbove(1);
  EXPECT_EQ(CopyFiles("A:\\BIG.DAT", "C:\\BIG.DAT"), COPY_OK);
  EXPECT_EQ(CopyBuffer.holders, 0);
  EXPECT_EQ(Read("c/BIG.DAT"), data);
}

TEST_F(CopyFilesTest, FullDiskGivesWriteFault) {
  DosReset();
  ASSERT_EQ(DosMapDrive('A', (root_ / "disk").string()), DOS_OK);
  ASSERT_EQ(DosMapDrive('C', (root_ / "c").string(), 4096), DOS_OK);
  Write("disk/BIG.DAT", std::string(20000, 'z'));
  // The short copy is removed; a file that was there stays as it was, and
  // nothing is left beside it.
  for (const char* old : {"", "the old BIG.DAT"}) {
    fs::remove_all(root_ / "c");
    fs::create_directories(root_ / "c");
    if (*old) Write("c/BIG.DAT", old);
    EXPECT_EQ(CopyFiles("A:\\BIG.DAT", "C:\\BIG.DAT"), COPY_WRITE_FAULT) << old;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_ / "c")) left.push_back(e.path().filename());
    EXPECT_EQ(left, *old ? std::vector<std::string>{"BIG.DAT"} : std::vector<std::string>{}) << old;
    if (*old) {
      EXPECT_EQ(Read("c/BIG.DAT"), old);
    }
    EXPECT_EQ(CopyBuffer.holders, 0);
  }
}

// A source that is found but cannot be opened, dated or read, and a copy
// that cannot be given the source's date, are failed copies: the result
// says so, the destination stays as it was and nothing is left beside it.
TEST_F(CopyFilesTest, UnreadableSourceIsAFailedCopy) {
  const struct {
    const char* name;
    DosFault kind;
    int n;
    uint16_t result;
  } cases[] = {
      {"open", DosFault::kOpen, 1, COPY_READ_FAULT},
      {"date", DosFault::kDate, 1, COPY_READ_FAULT},
      {"read", DosFault::kRead, 1, COPY_READ_FAULT},
      {"the copy's date", DosFault::kDate, 2, COPY_WRITE_FAULT},
  };
  Write("disk/NEW.TXT", "new");
  for (const auto& c : cases) {
    for (const char* old : {"", "the old file"}) {
      SCOPED_TRACE(std::string(c.name) + (*old ? " over an old file" : ""));
      fs::remove_all(root_ / "c");
      fs::create_directories(root_ / "c");
      if (*old) Write("c/OLD.TXT", old);
      DosFailOperation(c.kind, c.n);
      EXPECT_EQ(CopyFiles("A:\\NEW.TXT", "C:\\OLD.TXT"), c.result);
      EXPECT_TRUE(DosFaultTaken(c.kind));
      DosResetFaults();
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(root_ / "c")) left.push_back(e.path().filename());
      EXPECT_EQ(left, *old ? std::vector<std::string>{"OLD.TXT"} : std::vector<std::string>{});
      if (*old) {
        EXPECT_EQ(Read("c/OLD.TXT"), old);
      }
      EXPECT_EQ(CopyBuffer.holders, 0);
    }
  }
}

// A copy over a file whose old content the run's journal cannot keep (its
// copy, its record or a sync fails) is a failed copy: the file stays as it
// was, with nothing beside it and no part of a copy in the journal.
TEST_F(CopyFilesTest, ACopyWhoseOldFileCannotBeJournaledIsAFailedCopy) {
  Write("disk/NEW.TXT", "new");
  for (DosFault kind : {DosFault::kJournalCopy, DosFault::kJournalWrite, DosFault::kJournalSync}) {
    SCOPED_TRACE(static_cast<int>(kind));
    fs::remove_all(root_ / "c");
    fs::remove_all(root_ / "run");
    fs::create_directories(root_ / "c");
    fs::create_directories(root_ / "run");
    Write("c/OLD.TXT", "the user's own file");
    std::string error;
    ASSERT_TRUE(DosJournalOpen((root_ / "run").string(), root_.string(), {{"disk", "test"}}, &error))
        << error;
    // The copy's own records (its directory's, the new file's) are written
    // before the old file's: its first write of a record fails it too.
    DosFailOperation(kind, 1);
    EXPECT_EQ(CopyFiles("A:\\NEW.TXT", "C:\\OLD.TXT"), COPY_WRITE_FAULT);
    EXPECT_TRUE(DosFaultTaken(kind));
    DosResetFaults();
    DosJournalClose();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_ / "c")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(Read("c/OLD.TXT"), "the user's own file");
    EXPECT_TRUE(fs::is_empty(root_ / "run" / "saved"));
  }
}

}  // namespace
