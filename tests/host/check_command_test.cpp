// `infsetup check` from the command line: the compilers' form of a finding,
// the JSON form, and the exit statuses (0 clean or warnings alone, 1 with
// errors or with warnings under --Werror, 2 for usage).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("check_command_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "disk");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteScript(const std::string& text) {
    std::ofstream(dir_ / "disk" / "install.inf", std::ios::binary) << text;
  }

  int Run(const std::string& arguments) {
    std::string command = std::string("'") + INFSETUP_BINARY + "' check " + arguments + " >'" +
                          (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Disk() const { return "'" + (dir_ / "disk").string() + "'"; }
  std::string Script() const { return (dir_ / "disk" / "install.inf").string(); }

  fs::path dir_;
};

TEST_F(CheckCommandTest, ExitStatusesAndForms) {
  struct Case {
    const char* what;
    std::string script;
    std::string options;
    int status;
    std::string first_line;  // of stdout; empty: no output
  };
  const std::string warning_only = "[get  data]\r\nx,y\r\n";
  const std::string with_error = "[message]\r\n\"c\"\r\n[Goto]\r\nnowhere\r\n";
  const Case cases[] = {
      {"a clean script", "[exit]\r\n\"Done.\"\r\n", "", 0, ""},
      {"warnings alone", warning_only, "", 0, ":1: warning: [get  data] is no section keyword"},
      {"warnings under --Werror", warning_only, "--Werror", 1, ":1: warning: "},
      {"an error", with_error, "", 1, ":4: error: the label nowhere does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteScript(c.script);
    EXPECT_EQ(Run(c.options + " " + Disk()), c.status) << Read("err");
    std::string out = Read("out");
    if (c.first_line.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.rfind(Script() + c.first_line, 0), 0u) << out;
    }
  }
}

TEST_F(CheckCommandTest, JsonNamesFileLineSeverityAndCode) {
  WriteScript("[message]\r\n\"c\"\r\n[Goto]\r\nnowhere\r\n");
  ASSERT_EQ(Run("--json '" + Script() + "'"), 1) << Read("err");
  nlohmann::json out = nlohmann::json::parse(Read("out"));
  EXPECT_EQ(out["errors"], 1);
  ASSERT_EQ(out["findings"].size(), 1u);
  const nlohmann::json& f = out["findings"][0];
  EXPECT_EQ(f["file"], Script());
  EXPECT_EQ(f["line"], 4);
  EXPECT_EQ(f["severity"], "error");
  EXPECT_EQ(f["code"], "missing-label");
}

TEST_F(CheckCommandTest, UsageErrorsGiveTwo) {
  const std::pair<const char*, std::string> cases[] = {
      {"no target", ""},
      {"a target that is not there", "'" + (dir_ / "nothing").string() + "'"},
      {"a disk without install.inf, nor one in the Windows directory",
       "--prefix '" + (dir_ / "prefix").string() + "' " + Disk()},
      {"a bad drive letter", "--disk-drive 12 " + Disk()},
  };
  for (const auto& [what, arguments] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Run(arguments), 2);
    EXPECT_FALSE(Read("err").empty());
  }
}

// What install refuses as a disk, check refuses too; and a file that is
// no script is said to be none.
TEST_F(CheckCommandTest, AFileThatIsNoScriptIsRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"a junk zip", std::string("PK\x03\x04\x14\0\0\0junk", 12)},
      {"a program", std::string("MZ\x90\0\x03\0\0\0\x04\0", 10)},
      {"a plain text", "Read me first.\r\nThen install.\r\n"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    fs::path file = dir_ / "file.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(Run("'" + file.string() + "'"), 2) << Read("out");
    EXPECT_EQ(Read("out"), "");
    EXPECT_NE(Read("err").find("install.inf"), std::string::npos) << Read("err");
  }
}

// A disk without its script is checked with the install.inf that the
// installer finds in the Windows directory of the prefix.
TEST_F(CheckCommandTest, TheScriptInTheWindowsDirectory) {
  fs::path windows = dir_ / "prefix" / "drive_c" / "WINDOWS";
  fs::create_directories(windows);
  std::ofstream(windows / "INSTALL.INF", std::ios::binary) << "[Goto]\r\nnowhere\r\n";
  EXPECT_EQ(Run("--prefix '" + (dir_ / "prefix").string() + "' " + Disk()), 1) << Read("err");
  EXPECT_EQ(Read("out").rfind((windows / "INSTALL.INF").string() + ":2: error: the label nowhere", 0), 0u)
      << Read("out");
}

}  // namespace
