// The command line of the host's commands: help and version shown, a mistake
// told in one line with the caller's status, and figures grouped by
// thousands.
#include "host/command_line.h"

#include <vector>

namespace {

struct Parsed {
  std::optional<int> exit;
  std::vector<std::string> told;
  std::string image;
};

Parsed ParseWords(std::vector<std::string> words) {
  Parsed out;
  CLI::App app("Checks an image.", "infsetup check-test");
  app.add_option("image", out.image, "The image")->required();
  app.add_option("--size", out.image, "A size")->check(CLI::PositiveNumber);
  app.set_version_flag("--version", "check-test 1.2");
  words.insert(words.begin(), "infsetup-check-test");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  out.exit = command_line::Parse(app, static_cast<int>(argv.size()), argv.data(), [&](const std::string& m) {
    out.told.push_back(m);
    return 7;
  });
  return out;
}

TEST(CommandLineTest, GoesOnShowsHelpOrTellsTheMistakeInOneLine) {
  Parsed ok = ParseWords({"disk.img"});
  EXPECT_FALSE(ok.exit.has_value());
  EXPECT_TRUE(ok.told.empty());
  EXPECT_EQ(ok.image, "disk.img");

  testing::internal::CaptureStdout();
  Parsed help = ParseWords({"--help"});
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(help.exit, 0);
  EXPECT_TRUE(help.told.empty());
  EXPECT_NE(shown.find("Checks an image."), std::string::npos) << shown;

  testing::internal::CaptureStdout();
  Parsed version = ParseWords({"--version"});
  shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(version.exit, 0);
  EXPECT_TRUE(version.told.empty());
  EXPECT_NE(shown.find("check-test 1.2"), std::string::npos) << shown;

  for (std::vector<std::string> wrong :
       {std::vector<std::string>{}, {"a.img", "b.img"}, {"--bogus", "a.img"}, {"--size", "-3", "a.img"}}) {
    SCOPED_TRACE(wrong.empty() ? "nothing" : wrong[0]);
    Parsed bad = ParseWords(wrong);
    EXPECT_EQ(bad.exit, 7);
    ASSERT_EQ(bad.told.size(), 1u);
    EXPECT_FALSE(bad.told[0].empty());
    EXPECT_EQ(bad.told[0].find('\n'), std::string::npos) << bad.told[0];
  }
}

TEST(CommandLineTest, GroupsFiguresByThousands) {
  struct Case {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {1234567, "1,234,567"},
               {100000, "100,000"},
               {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) EXPECT_EQ(command_line::Grouped(c.n), c.text);
}

}  // namespace
