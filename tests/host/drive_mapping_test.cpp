#include <gtest/gtest.h>

#include "platform/machine.h"

namespace {

struct DriveCase {
  const char* text;
  bool ok;
  char letter;
  const char* dir;
  std::optional<uint64_t> capacity;
  const char* error;
};

const DriveCase kDriveCases[] = {
    {"C=/tmp/c", true, 'C', "/tmp/c", std::nullopt, ""},
    {"d=rel/dir", true, 'D', "rel/dir", std::nullopt, ""},
    {"C=/tmp/c,size=2M", true, 'C', "/tmp/c", 2u << 20, ""},
    {"C=,size=512k", true, 'C', "", 512u << 10, ""},
    {"E=/a,b,size=1G", true, 'E', "/a,b", uint64_t{1} << 30, ""},
    {"F=/x,size=0", true, 'F', "/x", 0, ""},
    {"C=", false, 0, "", std::nullopt, "drive mapping \"C=\" gives neither a directory nor a size"},
    {"CC=/x", false, 0, "", std::nullopt, "drive mapping \"CC=/x\" must be X=DIR[,size=N]"},
    {"1=/x", false, 0, "", std::nullopt, "drive mapping \"1=/x\" must be X=DIR[,size=N]"},
    {"C", false, 0, "", std::nullopt, "drive mapping \"C\" must be X=DIR[,size=N]"},
    {"C=/x,size=", false, 0, "", std::nullopt, "drive mapping \"C=/x,size=\": empty size"},
    {"C=/x,size=2T", false, 0, "", std::nullopt,
     "drive mapping \"C=/x,size=2T\": size 2T must be a number with an optional K, M or G"},
    {"C=/x,size=M", false, 0, "", std::nullopt, "drive mapping \"C=/x,size=M\": size M is not a number"},
    {"C=/x,size=99999999999999999999", false, 0, "", std::nullopt,
     "drive mapping \"C=/x,size=99999999999999999999\": size 99999999999999999999 is too large"},
    {"C=/x,size=4096G", false, 0, "", std::nullopt,
     "drive mapping \"C=/x,size=4096G\": size 4096G is too large"},
};

TEST(DriveSpec, Syntax) {
  for (const DriveCase& c : kDriveCases) {
    SCOPED_TRACE(c.text);
    DriveSpec d;
    std::string error;
    ASSERT_EQ(ParseDriveSpec(c.text, &d, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(d.letter, c.letter);
      EXPECT_EQ(d.host_dir, c.dir);
      EXPECT_EQ(d.capacity, c.capacity);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

}  // namespace
