// The transcript's bound: the event that would take the file past its
// limit becomes a note, after which only the exit event is written.
#include "platform/transcript/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TranscriptLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("transcript_limit_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl");
    ASSERT_TRUE(TranscriptOpen(path_.string()));
  }
  void TearDown() override {
    TranscriptClose();
    TranscriptOpen("");
    fs::remove(path_);
  }

  std::vector<nlohmann::json> Lines() {
    TranscriptClose();
    std::vector<nlohmann::json> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  fs::path path_;
};

// Events of about 100 bytes each, then the exit event.
void WriteEvents(int n) {
  for (int i = 0; i < n; ++i) TranscriptNote("event " + std::to_string(i) + std::string(60, '.'));
  TranscriptEvent({{"event", "exit"}, {"code", 0}});
}

TEST_F(TranscriptLimitTest, BoundTable) {
  struct Case {
    const char* what;
    uint64_t limit;
    int events;
    bool full;
  };
  const Case cases[] = {
      {"no bound", 0, 200, false},
      {"the events fit", 1 << 20, 200, false},
      {"the bound is reached", 4096, 200, true},
      {"the first event passes it", 10, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TranscriptOpen(path_.string()));
    TranscriptSetLimit(c.limit);
    std::vector<std::string> heard;
    int listener =
        TranscriptAddListener([&](const nlohmann::json& e) { heard.push_back(e.value("event", "")); });
    WriteEvents(c.events);
    TranscriptRemoveListener(listener);
    EXPECT_EQ(TranscriptFull(), c.full);
    std::vector<nlohmann::json> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    const nlohmann::json& note = lines[lines.size() - 2];
    const nlohmann::json& exit = lines.back();
    EXPECT_EQ(exit.value("event", ""), "exit");
    if (!c.full) {
      EXPECT_EQ(lines.size(), static_cast<size_t>(c.events) + 1);
      EXPECT_EQ(heard.size(), static_cast<size_t>(c.events) + 1);
      continue;
    }
    EXPECT_EQ(note.value("text", ""), "transcript: the log reached its limit of " + std::to_string(c.limit) +
                                          " bytes; the run is ended");
    // Every line before the note fits the bound; the note and the exit
    // event are all that pass it.
    uint64_t before = 0;
    for (size_t i = 0; i + 2 < lines.size(); ++i) before += lines[i].dump().size() + 1;
    EXPECT_LE(before, c.limit);
    EXPECT_LT(fs::file_size(path_), c.limit + 300);
    // Numbers run on without a gap up to the note; listeners heard every
    // event and the note besides.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].value("seq", 0u), i + 1);
    EXPECT_EQ(heard.size(), static_cast<size_t>(c.events) + 2);
    EXPECT_EQ(exit.value("seq", 0u), static_cast<uint64_t>(c.events) + 2);
  }
}

TEST_F(TranscriptLimitTest, OpeningAgainDropsTheBound) {
  TranscriptSetLimit(10);
  WriteEvents(3);
  EXPECT_TRUE(TranscriptFull());
  ASSERT_TRUE(TranscriptOpen(path_.string()));
  EXPECT_FALSE(TranscriptFull());
  WriteEvents(3);
  EXPECT_EQ(Lines().size(), 4u);
}

}  // namespace
