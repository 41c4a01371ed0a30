// Whole reads and writes at a position of a host file, and the CRC-32 of
// the image journals.
#include "platform/blockdev/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Gives each test an empty temporary file of its own, open for reading and writing, and removes it
// afterwards.
class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkostemp writes the final name over the X's, so this must be a writable array, and path_ is
    // taken from it only after the call.
    char name[] = "/tmp/fileiotest.XXXXXX";
    fd_ = mkostemp(name, O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    path_ = name;
  }
  void TearDown() override {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd_ = -1;
  std::string path_;
};

TEST_F(FileIoTest, WritesAndReadsWholeAtAPositionAndRefusesWhatIsNotThere) {
  const char text[] = "sectors of a disk";
  // The text is 18 bytes with its final zero, so the file now ends at 1018 and bytes 0 to 999 are
  // a hole.
  ASSERT_TRUE(dos::PwriteAll(fd_, text, sizeof text, 1000));
  char back[sizeof text] = {};
  ASSERT_TRUE(dos::PreadAll(fd_, back, sizeof back, 1000));
  EXPECT_EQ(std::memcmp(back, text, sizeof text), 0);
  // The hole before it reads as zeros; nothing at all past the end.
  char hole[16];
  ASSERT_TRUE(dos::PreadAll(fd_, hole, sizeof hole, 0));
  EXPECT_EQ(hole[0], 0);
  char past[sizeof text + 1];
  // Asks for 19 bytes where 18 exist: a short read counts as a failure.
  EXPECT_FALSE(dos::PreadAll(fd_, past, sizeof past, 1000));
  EXPECT_FALSE(dos::PreadAll(fd_, past, 1, 1000 + sizeof text));
  EXPECT_TRUE(dos::PreadAll(fd_, past, 0, 1 << 20));
}

TEST_F(FileIoTest, AWriteThatCannotBeMadeSaysWhy) {
  int read_only = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  // Cleared first, so that the EBADF below must come from this write.
  errno = 0;
  EXPECT_FALSE(dos::PwriteAll(read_only, "x", 1, 0));
  EXPECT_EQ(errno, EBADF);
  close(read_only);
}

TEST(FileIoCrcTest, IsTheCrcOfZipWholeOrInPieces) {
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  dos::Crc32 whole;
  whole.Add(digits, 9);
  // The well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(whole.Value(), 0xCBF43926u);
  dos::Crc32 pieces;
  pieces.Add(digits, 4);
  pieces.Add(digits + 4, 0);
  pieces.Add(digits + 4, 5);
  EXPECT_EQ(pieces.Value(), whole.Value());
  EXPECT_EQ(dos::Crc32().Value(), 0u);
}

}  // namespace
