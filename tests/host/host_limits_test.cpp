// The host program's bounds on real runs: the transcript's --log-limit on a
// script that loops for ever, and a script too large to load.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class HostLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("host_limits_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "disk");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteScript(const std::string& text) {
    std::ofstream(dir_ / "disk" / "INSTALL.INF", std::ios::binary) << text;
  }

  // Runs the installer headless on the disk with `options`; the exit status.
  int Run(const std::string& options) {
    std::string command = std::string("'") + INFSETUP_BINARY + "' --ui headless --prefix '" +
                          (dir_ / "prefix").string() + "' --log '" + Log().string() + "' " + options + " '" +
                          (dir_ / "disk").string() + "' >'" + (dir_ / "out").string() + "' 2>'" +
                          (dir_ / "err").string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path Log() const { return dir_ / "log.jsonl"; }

  std::string Err() const {
    std::ifstream in(dir_ / "err");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<nlohmann::json> Events() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  fs::path dir_;
};

// A message window shown again and again: without a bound the transcript
// grows until the watchdog.
const char kLoop[] = "[message]:top\r\n\"Looping\"\r\n\"Still looping\"\r\n[Goto]\r\ntop\r\n";

TEST_F(HostLimitsTest, LoopingRunEndsAtTheTranscriptLimit) {
  struct Case {
    const char* limit;
    uint64_t bytes;
  };
  const Case cases[] = {{"64K", 64u << 10}, {"100000", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    WriteScript(kLoop);
    ASSERT_EQ(Run(std::string("--timeout 60 --log-limit ") + c.limit), 2) << Err();
    std::vector<nlohmann::json> events = Events();
    ASSERT_GE(events.size(), 3u);
    const nlohmann::json& note = events[events.size() - 2];
    EXPECT_EQ(note.value("event", ""), "note");
    EXPECT_EQ(note.value("text", ""), "transcript: the log reached its limit of " + std::to_string(c.bytes) +
                                          " bytes; the run is ended");
    EXPECT_EQ(events.back().value("event", ""), "exit");
    uint64_t size = fs::file_size(Log());
    EXPECT_GT(size, c.bytes - 4096) << "the run ended long before the limit";
    EXPECT_LT(size, c.bytes + 512);
    // Nothing but the bound ended it.
    for (const nlohmann::json& e : events)
      EXPECT_EQ(e.value("text", "").find("watchdog"), std::string::npos) << e.dump();
  }
}

TEST_F(HostLimitsTest, BadLogLimitsAreUsageErrors) {
  WriteScript("[exit]\r\n\"Stopped\"\r\n");
  const char* limits[] = {"0", "1023", "12X", "K", "-5", "99999999999999999999"};
  for (const char* limit : limits) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(Run(std::string("--log-limit '") + limit + "'"), 2);
    EXPECT_NE(Err().find("--log-limit"), std::string::npos) << Err();
    EXPECT_FALSE(fs::exists(dir_ / "prefix")) << "made before the options were checked";
  }
}

TEST_F(HostLimitsTest, ScriptPastTheSizeLimitShowsTheMemoryBox) {
  WriteScript("[exit]\r\n\"Stopped\"\r\n");
  // Sparse: the size alone refuses it.
  fs::resize_file(dir_ / "disk" / "INSTALL.INF", (uintmax_t{64} << 20) + 1);
  EXPECT_EQ(Run("--timeout 60"), 1) << Err();
  bool note = false;
  bool box = false;
  for (const nlohmann::json& e : Events()) {
    if (e.value("event", "") == "note" && e.value("text", "").find("67108865 bytes") != std::string::npos)
      note = true;
    if (e.value("event", "") == "messagebox" && e.value("text", "").find("Insufficient memory") == 0)
      box = true;
  }
  EXPECT_TRUE(note);
  EXPECT_TRUE(box);
}

}  // namespace
