// The quit confirmation answered No during a dialog: the run goes on where it
// was, and the default answers (or the answers that follow) carry it to its
// end.
#include <gtest/gtest.h>

#include <string>

#include "../support/installer_run.h"

namespace {

bool ShowsText(const MachineRun& run, const std::string& text) {
  for (const auto& e : run.Of("show"))
    for (const auto& c : e["controls"])
      if (c.value("text", "") == text) return true;
  return false;
}

TEST(QuitRefused, TheRunGoesOnToItsEnd) {
  const char* inform = "[inform]\r\n\"Press Quit\"\r\n[inform]\r\n\"after\"\r\n";
  const char* get_data =
      "[get data]\r\n\"Where\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n[inform]:go\r\n\"after &Target\"\r\n";
  struct Case {
    const char* what;
    const char* script;
    const char* answers;
    const char* last_text;  // what the last dialog shows
  };
  const Case cases[] = {
      {"[inform], No clicked", inform, "quit\nanswer no\n", "after"},
      {"[inform], No by the default answer", inform, "quit\n", "after"},
      {"[get data], defaults", get_data, "quit\nanswer no\n", "after C:\\APP"},
      {"[get data], typed after", get_data, "quit\nanswer no\ntype D:\\NEW\n", "after D:\\NEW"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(MachineSetup{c.script, c.answers});
    EXPECT_FALSE(run.watchdog) << c.what;
    EXPECT_EQ(run.code, 1) << c.what;
    ASSERT_EQ(run.Of("messagebox").size(), 1u) << c.what;
    EXPECT_EQ(run.Of("messagebox")[0].value("answer", ""), "no") << c.what;
    EXPECT_TRUE(ShowsText(run, c.last_text)) << c.what;
  }
}

}  // namespace
