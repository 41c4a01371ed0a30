// The DOS layer's fault hooks: the n-th operation of a kind fails with its
// error, the others go through, and a failed write or close leaves the
// file as a failing disk would.
#include "platform/dos/dos_faults.h"

#include "dos_test_util.h"

namespace {

class DosFaultsTest : public DosTest {
 protected:
  void TearDown() override {
    DosResetFaults();
    DosTest::TearDown();
  }
};

// One call of each operation on C:\A.TXT (which holds "abcdef"); the DOS
// error it returned.
struct Operation {
  const char* name;
  DosFault kind;
  int error;  // when the fault is due
  int (*call)();
};

int OpenIt() {
  int h = -1;
  int rc = DosOpen("C:\\A.TXT", DOS_OPEN_READ, &h);
  if (rc == DOS_OK) DosClose(h);
  return rc;
}
int CreateIt() {
  int h = -1;
  int rc = DosCreate("C:\\B.TXT", 0, &h);
  if (rc == DOS_OK) DosClose(h);
  return rc;
}
int ReadIt() {
  int h = -1;
  if (DosOpen("C:\\A.TXT", DOS_OPEN_READ, &h) != DOS_OK) return -1;
  char buf[8];
  uint32_t done = 99;
  int rc = DosRead(h, buf, sizeof buf, &done);
  DosClose(h);
  return rc == DOS_OK || done == 0 ? rc : -2;  // a failed read reads nothing
}
int GetDateByHandle() {
  int h = -1;
  if (DosOpen("C:\\A.TXT", DOS_OPEN_READ, &h) != DOS_OK) return -1;
  uint16_t d = 0, t = 0;
  int rc = DosGetFileDateTime(h, &d, &t);
  DosClose(h);
  return rc;
}
int SetDateByPath() { return DosSetFileDateTimeByPath("C:\\A.TXT", 0x2021, 0); }
int GetDateByPath() {
  uint16_t d = 0, t = 0;
  return DosGetFileDateTimeByPath("C:\\A.TXT", &d, &t);
}
int GetAttributes() {
  uint8_t a = 0;
  return DosGetAttributes("C:\\A.TXT", &a);
}
int SetAttributes() { return DosSetAttributes("C:\\A.TXT", DOS_ATTR_ARCHIVE); }

const Operation kOperations[] = {
    {"open", DosFault::kOpen, DOS_EACCES, OpenIt},
    {"create", DosFault::kOpen, DOS_EACCES, CreateIt},
    {"read", DosFault::kRead, DOS_EREAD, ReadIt},
    {"date by handle", DosFault::kDate, DOS_EACCES, GetDateByHandle},
    {"get date by path", DosFault::kDate, DOS_EACCES, GetDateByPath},
    {"set date by path", DosFault::kDate, DOS_EACCES, SetDateByPath},
    {"get attributes", DosFault::kAttributes, DOS_EACCES, GetAttributes},
    {"set attributes", DosFault::kAttributes, DOS_EACCES, SetAttributes},
};

TEST_F(DosFaultsTest, TheNthCallOfAKindFails) {
  for (const Operation& op : kOperations) {
    Put(root_ + "/A.TXT", "abcdef");
    DosFailOperation(op.kind, 3);
    EXPECT_EQ(op.call(), DOS_OK) << op.name << " #1";
    EXPECT_EQ(op.call(), DOS_OK) << op.name << " #2";
    EXPECT_FALSE(DosFaultTaken(op.kind)) << op.name;
    EXPECT_EQ(op.call(), op.error) << op.name << " #3";
    EXPECT_TRUE(DosFaultTaken(op.kind)) << op.name;
    EXPECT_EQ(op.call(), DOS_OK) << op.name << " #4: one call only";
    EXPECT_EQ(DosOperationCount(op.kind), 4) << op.name;
    DosResetFaults();
    EXPECT_EQ(op.call(), DOS_OK) << op.name << " after the reset";
  }
}

TEST_F(DosFaultsTest, CountsAreKeptByKind) {
  Put(root_ + "/A.TXT", "abcdef");
  DosResetFaults();
  EXPECT_EQ(ReadIt(), DOS_OK);  // an open, a read and a close
  EXPECT_EQ(DosOperationCount(DosFault::kOpen), 1);
  EXPECT_EQ(DosOperationCount(DosFault::kRead), 1);
  EXPECT_EQ(DosOperationCount(DosFault::kClose), 1);
  EXPECT_EQ(DosOperationCount(DosFault::kWrite), 0);
  EXPECT_EQ(DosOperationCount(DosFault::kDate), 0);
  EXPECT_EQ(DosOperationCount(DosFault::kAttributes), 0);
  // The counts stay when the layer is reset: a test sets them inside a run.
  DosFailOperation(DosFault::kRead, 2);
  DosReset();
  ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
  EXPECT_EQ(ReadIt(), DOS_OK);
  EXPECT_EQ(ReadIt(), DOS_EREAD);
}

TEST_F(DosFaultsTest, AFailedWriteIsShortAndReportsTheDiskFull) {
  int h = -1;
  ASSERT_EQ(DosCreate("C:\\OUT.TXT", 0, &h), DOS_OK);
  DosFailOperation(DosFault::kWrite, 2);
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, "0123", 4, &done), DOS_OK);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(DosWrite(h, "456789", 6, &done), DOS_EDISKFULL);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(DosClose(h), DOS_OK);
  EXPECT_EQ(Get(root_ + "/OUT.TXT"), "0123456");
}

TEST_F(DosFaultsTest, AFailedCloseStillClosesTheHandle) {
  int h = -1;
  ASSERT_EQ(DosCreate("C:\\OUT.TXT", 0, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "data", 4, &done), DOS_OK);
  DosFailOperation(DosFault::kClose, 1);
  EXPECT_EQ(DosClose(h), DOS_EWRITE);
  EXPECT_EQ(DosClose(h), DOS_EBADF);  // gone all the same
  EXPECT_EQ(Get(root_ + "/OUT.TXT"), "data");
}

}  // namespace
