// Answers that click controls reaching past their dialog: a [lang-opts]
// radio button is far wider than the dialog it sits in, so a click lands
// on the part of it that is on the screen, and the run goes on by the
// keyboard afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/installer_run.h"

namespace {

TEST(AnswersChoose, RadioButtonWiderThanItsDialog) {
  const std::string script =
      "[lang-opts]\r\nENG,English,Default\r\nFRA,French\r\nDEU,Deutsch\r\n"
      "[exit]:ENG\r\n\"ENG\"\r\n[exit]:FRA\r\n\"FRA\"\r\n[exit]:DEU\r\n\"DEU\"\r\n";
  struct Case {
    const char* answers;
    const char* code;  // the [exit] section the choice leads to
  };
  const Case cases[] = {
      {"choose French\n", "FRA"},
      {"choose Deutsch\nkey Enter\n", "DEU"},
      {"choose Deutsch\nchoose French\nclick Continue\n", "FRA"},
      {"choose English\n", "ENG"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(MachineSetup{script, c.answers});
    EXPECT_FALSE(run.watchdog) << c.answers;
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{std::string("Exit Install: \n") + c.code}) << c.answers;
    EXPECT_TRUE(run.Of("note").empty()) << c.answers << ": every answer was used";
  }
}

}  // namespace
