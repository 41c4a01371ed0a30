// The transcript's lines (the JSON library's compact form, byte for byte),
// its listeners, and its bound: the event that would take the file past its
// limit becomes a note, after which only the exit event is written.
#include "platform/transcript/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/transcript/json_text.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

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

  std::vector<std::string> RawLines() {
    TranscriptClose();
    std::vector<std::string> out;
    std::ifstream in(path_, std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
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

// Each line is what the JSON library writes for the event (with its number
// and time), invalid UTF-8 as replacement characters.
void ExpectLinesAsTheLibraryWrites(const std::vector<nlohmann::json>& heard,
                                   const std::vector<std::string>& lines) {
  ASSERT_EQ(lines.size(), heard.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], heard[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << i;
}

TEST_F(TranscriptLimitTest, LinesAreTheLibrarysCompactForm) {
  using json = nlohmann::json;
  const std::vector<json> events = {
      {{"event", "file"}, {"op", "create"}, {"path", "C:\\MANY\\F00001.DAT"}, {"result", 0}},
      {{"event", "note"}, {"text", "a \"quoted\" word, a \\ and a /"}},
      {{"event", "note"}, {"text", "controls \x01\x08\x09\x0a\x0c\x0d\x1f\x7f and a NUL \0 here"s}},
      {{"event", "note"}, {"text", "UTF-8: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}},
      {{"event", "note"},
       {"text", "DOS bytes \x82\x8a\xff, cut \xc3, overlong \xc0\xaf, stray \x80\x80 and \xe2\x82x"}},
      {{"event", "note"},
       {"text", "\xed\xa0\x80 surrogate, \xf4\x90\x80\x80 past the end, ends cut \xf0\x9f\x98"}},
      {{"event", "show"},
       {"rect", {-4, -4, 648, 488}},
       {"controls", json::array({{{"class", "BUTTON"}, {"id", 1}, {"text", "Quit"}}, json::object()})},
       {"empty", json::array()},
       {"nested", {{"k\xe9y \"q\"", {{"deep", json::array({json::array(), nullptr})}}}}}},
      {{"event", "numbers"},
       {"min", std::numeric_limits<int64_t>::min()},
       {"max", std::numeric_limits<uint64_t>::max()},
       {"neg", -1},
       {"zero", 0u},
       {"half", 1.5},
       {"tenth", 0.1},
       {"huge", 1e300},
       {"tiny", -2.5e-310},
       {"nan", std::numeric_limits<double>::quiet_NaN()},
       {"yes", true},
       {"no", false},
       {"none", nullptr}},
      {{"event", ""}, {"", "an empty key"}},
  };
  std::vector<json> heard;
  int listener = TranscriptAddListener([&](const json& e) { heard.push_back(e); });
  for (const json& e : events) TranscriptEvent(e);
  TranscriptRemoveListener(listener);
  ExpectLinesAsTheLibraryWrites(heard, RawLines());
}

// Strings of random bytes, weighted towards the ones that are escaped or
// not UTF-8, in random places of an event.
TEST_F(TranscriptLimitTest, RandomBytesAreWrittenAsTheLibraryWrites) {
  std::mt19937 random(20240612);
  const std::string alphabet = "aZ09 \"\\/\0\x01\x1f\x7f\x80\xbf\xc2\xc3\xe2\xed\xef\xf0\xf4\xf8\xff"s;
  auto text = [&] {
    std::string t(random() % 12, ' ');
    for (char& c : t) c = random() % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    return t;
  };
  std::vector<nlohmann::json> heard;
  int listener = TranscriptAddListener([&](const nlohmann::json& e) { heard.push_back(e); });
  for (int i = 0; i < 400; ++i)
    TranscriptEvent(
        {{"event", text()}, {text(), text()}, {"list", {text(), static_cast<int>(random()) - 5000}}});
  TranscriptRemoveListener(listener);
  ExpectLinesAsTheLibraryWrites(heard, RawLines());
}

// An object set field by field, in any order and with keys set again,
// reads as the library writes the object of the same fields.
TEST(JsonFieldsTest, WritesTheObjectAsTheLibraryDoes) {
  std::mt19937 random(20270103);
  const std::string alphabet = "aZ09 \"\\/\0\x01\x1f\x7f\x80\xc3\xa9\xe2\xff"s;
  auto text = [&] {
    std::string t(random() % 10, ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  const char* keys[] = {"type", "drive", "path", "root",   "dos", "state",
                        "size", "hash",  "mode", "xattrs", "seq", "a"};
  for (int round = 0; round < 300; ++round) {
    JsonFields fields;
    nlohmann::json expected = nlohmann::json::object();
    int n = static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) {
      const char* key = keys[random() % (sizeof keys / sizeof keys[0])];
      switch (random() % 6) {
        case 0: {
          std::string t = text();
          fields.Set(key, t);
          expected[key] = t;
          break;
        }
        case 1: {
          int64_t v = static_cast<int64_t>(random()) - (int64_t{1} << 31);
          fields.Set(key, v * 1000003);
          expected[key] = v * 1000003;
          break;
        }
        case 2: {
          uint64_t v = (uint64_t{random()} << 32) | random();
          fields.Set(key, v);
          expected[key] = v;
          break;
        }
        case 3:
          fields.Set(key, i % 2 == 0);
          expected[key] = i % 2 == 0;
          break;
        case 4: {
          nlohmann::json v = {{text(), text()}, {"n", i}};
          fields.SetJson(key, v);
          expected[key] = v;
          break;
        }
        default:
          fields.Set(key, static_cast<unsigned>(i));
          expected[key] = static_cast<unsigned>(i);
          break;
      }
    }
    std::string line;
    fields.AppendTo(line);
    EXPECT_EQ(line, expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << round;
  }
}

TEST_F(TranscriptLimitTest, ARecordIsTheEventOfItsFields) {
  std::vector<nlohmann::json> heard;
  int listener = TranscriptAddListener([&](const nlohmann::json& e) { heard.push_back(e); });
  TranscriptRecord("file")
      .Add("path", std::string("C:\\A.TXT"))
      .Add("op", "write")
      .Add("bytes", 512u)
      .Add("result", 0)
      .Write();
  TranscriptEvent(
      {{"event", "file"}, {"op", "write"}, {"path", "C:\\A.TXT"}, {"bytes", 512u}, {"result", 0}});
  TranscriptRemoveListener(listener);
  ASSERT_EQ(heard.size(), 2u);
  for (nlohmann::json& e : heard) {
    e.erase("seq");
    e.erase("t");
  }
  EXPECT_EQ(heard[0], heard[1]);
  std::vector<std::string> lines = RawLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find("\"seq\"")), lines[1].substr(0, lines[1].find("\"seq\"")));
}

TEST_F(TranscriptLimitTest, ListenersHearTheEventsTheyName) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"every event", {}, {"file", "note", "show", "", "file", "exit"}},
      {"one name", {"file"}, {"file", "file"}},
      {"two names", {"exit", "note"}, {"note", "exit"}},
      {"a name no event has", {"dde"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> heard;
    int listener = TranscriptAddListener(
        [&](const nlohmann::json& e) { heard.emplace_back(TranscriptEventName(e)); }, c.names);
    TranscriptRecord("file").Add("op", "create").Write();
    TranscriptNote("a note");
    TranscriptEvent({{"event", "show"}});
    TranscriptEvent({{"event", 7}});
    TranscriptEvent({{"event", "file"}});
    TranscriptEvent({{"event", "exit"}, {"code", 0}});
    TranscriptRemoveListener(listener);
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(TranscriptEventName, NameTable) {
  struct Case {
    nlohmann::json event;
    std::string_view name;
  };
  const Case cases[] = {
      {{{"event", "file"}, {"op", "create"}}, "file"},
      {{{"op", "create"}}, ""},
      {{{"event", 3}}, ""},
      {nlohmann::json::array({"event", "file"}), ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TranscriptEventName(c.event), c.name) << c.event.dump();
}

}  // namespace
