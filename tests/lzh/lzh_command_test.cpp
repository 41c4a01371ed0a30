// `infsetup lzh` as a user runs it: exit status, the messages on stderr and
// the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace fs = std::filesystem;

namespace {

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class LzhCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lzh-command-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandRun Lzh(const std::vector<std::string>& args) {
    std::string cmd = std::string("'") + INFSETUP_BINARY + "' lzh";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir_ / "stdout").string() + "' 2>'" + (dir_ / "stderr").string() + "' </dev/null";
    CommandRun r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(dir_ / "stdout");
    r.err = ReadText(dir_ / "stderr");
    return r;
  }
  std::string Write(const std::string& name, const Bytes& archive) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    return (dir_ / name).string();
  }
  std::string Fixture(const char* name) {
    return (fs::path(INFSETUP_TEST_DATA) / "lzh" / "data" / name).string();
  }

  fs::path dir_;
};

TEST_F(LzhCommand, ExitStatusAndMessages) {
  Member good{"GOOD.TXT", Pattern(5000, 1), "-lh1-"};
  Member bad{"BAD.TXT", Pattern(3000, 2)};
  bad.crc = 0x1234;
  Member lh5{"NEW.TXT", B("abc"), "-lh5-"};
  std::string damaged = Write("DAMAGED.LZH", Archive({good, bad, lh5}));
  Bytes broken_bytes = Archive({good, good});
  broken_bytes[Header(good, static_cast<uint32_t>(Packed(good).size())).size() + Packed(good).size() + 1] ^=
      1;
  std::string broken = Write("BROKEN.LZH", broken_bytes);
  std::string script = Write("INSTALL.INF", B("[dos]\r\ncopy,A:\\A.TXT,C:\\A.TXT\r\n"));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // stdout contains
    std::string err;  // stderr contains
  } cases[] = {
      {{}, 2, "", "subcommand"},
      {{"frobnicate", "X.LZH"}, 2, "", ""},
      {{"list", (dir_ / "NONE.LZH").string()}, 2, "", "NONE.LZH: cannot open the archive"},
      {{"l", Fixture("sizes.lzh")}, 0, "Total 11 files", ""},
      {{"list", Fixture("dirs.lzh")}, 0, "A/B/C/notes.txt", ""},
      {{"t", Fixture("sizes.lzh")}, 0, "11 members ok", ""},
      {{"test", damaged}, 1, "ok        GOOD.TXT", "DAMAGED.LZH: BAD.TXT: data damaged (CRC mismatch)"},
      {{"test", damaged}, 1, "", "NEW.TXT: unsupported method -lh5-"},
      {{"list", broken}, 1, "GOOD.TXT", "damaged archive after member 1: bad header checksum"},
      {{"list", script}, 1, "", "INSTALL.INF: not an LZH archive"},
      {{"test", script}, 1, "", "INSTALL.INF: not an LZH archive"},
      {{"list"}, 2, "", "ARCHIVE is required"},
      {{"x", "-d"}, 2, "", "-d"},
      {{"x", "-d", (dir_ / "X").string(), Fixture("dirs.lzh"), "nothere"}, 1, "", "nothere: no such member"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    CommandRun r = Lzh(c.args);
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    // Every message is one line of the command's own.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("infsetup lzh: ", 0), 0u) << what << "\n" << r.err;
  }
}

TEST_F(LzhCommand, ExtractsWhatItCan) {
  Member a{"SUB\\A.TXT", Pattern(70000, 3), "-lh1-"};
  Member bad{"B.TXT", Pattern(100, 4)};
  bad.crc = 0;
  Member c{"..\\..\\C.TXT", B("c")};
  std::string archive = Write("MIXED.LZH", Archive({a, bad, c}));
  fs::path out = dir_ / "new" / "out";
  CommandRun r = Lzh({"extract", "-q", "-d", out.string(), archive});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("B.TXT: data damaged"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // --quiet
  EXPECT_EQ(ReadText(out / "A.TXT"), std::string(a.data.begin(), a.data.end()));
  EXPECT_EQ(ReadText(out / "C.TXT"), "c");
  EXPECT_FALSE(fs::exists(out / "B.TXT"));
  EXPECT_FALSE(fs::exists(dir_ / "new" / "C.TXT"));
  EXPECT_FALSE(fs::exists(dir_ / "C.TXT"));
  // Named members only, by stored name or file-name part, in any case.
  fs::path some = dir_ / "some";
  r = Lzh({"x", "-d", some.string(), Fixture("dirs.lzh"), "NOTES.TXT", "sub/readme.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(some)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NOTES.TXT", "README.TXT"}));
}

TEST_F(LzhCommand, ArchiveWithALongHostName) {
  fs::copy_file(Fixture("stored.lzh"), dir_ / "a-rather-long-archive-name.lzh");
  CommandRun r = Lzh({"list", (dir_ / "a-rather-long-archive-name.lzh").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("RND1000.BIN"), std::string::npos) << r.out;
}

// Member names from a hostile archive, printed into a pipe: no byte that
// would steer a terminal comes through raw, and the names are still shown.
TEST_F(LzhCommand, ControlBytesInNamesAreShownEscaped) {
  Member clear{"A\x1b[2J.TXT", B("a")};
  Member title{"B\x1b]0;owned\a.TXT", B("b")};
  Member back{"C\rD\x7f.TXT", B("c")};
  Member bad{"E\x1b[31m.TXT", Pattern(100, 5)};
  bad.crc = 0;
  Member method{"F.TXT", B("f"), "-\x1b[5-"};
  std::string archive = Write("HOSTILE.LZH", Archive({clear, title, back, bad, method}));
  const struct {
    std::vector<std::string> args;
    std::string shown;  // what the output holds
  } cases[] = {
      {{"list", archive}, "A\\x1b[2J.TXT"},
      {{"list", archive}, "-\\x1b[5-"},
      {{"test", archive}, "B\\x1b]0;owned\\x07.TXT"},
      {{"test", archive}, "E\\x1b[31m.TXT: "},
      {{"extract", "-d", (dir_ / "some").string(), archive, "X\x1b[8mY"}, "X\\x1b[8mY: no such member"},
      {{"list", archive, "X\x1b[8mY"}, "not expected: X\\x1b[8mY"},
      {{"extract", "-d", (dir_ / "out").string(), archive}, "C\\x0dD\\x7f.TXT"},
  };
  for (const auto& c : cases) {
    CommandRun r = Lzh(c.args);
    std::string what = c.args[0] + " " + c.shown;
    std::string printed = r.out + r.err;
    for (char ch : printed) {
      unsigned char b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << what << ": raw byte " << int(b) << "\n"
                                                         << printed;
    }
    EXPECT_NE(printed.find(c.shown), std::string::npos) << what << "\n" << printed;
  }
}

}  // namespace
