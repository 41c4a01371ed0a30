// Quit pressed by the answers file while a [dos] section copies a
// directory: the installer polls for the click between files and never
// lets the machine go idle, so an answer waiting for a file event is
// taken at that poll, and the confirmation box runs inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_run.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kConfirmQuit =
    "Exit Install: Application installation is not yet complete.\nAre you sure you want to exit Install ?";

TEST(AnswersQuit, DuringADirectoryCopy) {
  struct Case {
    const char* what;
    const char* answers;
    int code;
    Texts written;
    bool later;  // the section after the copy ran
  };
  const Case cases[] = {
      {"yes stops the copy after the second file",
       "after file C:\\APP\\B.TXT written: quit\nin \"Exit Install\": answer yes\n",
       0,
       {"C:\\APP\\A.TXT", "C:\\APP\\B.TXT"},
       false},
      {"no lets the copy go on",
       "after file C:\\APP\\B.TXT written: quit\nin \"Exit Install\": answer no\n",
       1,
       {"C:\\APP\\A.TXT", "C:\\APP\\B.TXT", "C:\\APP\\C.TXT", "C:\\APP\\D.TXT"},
       true},
      {"the default answer of the box is No",
       "after file c:/app/c.txt written: quit\n",
       1,
       {"C:\\APP\\A.TXT", "C:\\APP\\B.TXT", "C:\\APP\\C.TXT", "C:\\APP\\D.TXT"},
       true},
  };
  for (const Case& c : cases) {
    DosSetup setup;
    setup.script = "[dos]\r\nmd,C:\\APP\r\ncopy,A:\\DISK1\\*.*,C:\\APP\r\nmd,C:\\LATER\r\n";
    setup.disk = {{"DISK1/A.TXT", "a"}, {"DISK1/B.TXT", "b"}, {"DISK1/C.TXT", "c"}, {"DISK1/D.TXT", "d"}};
    setup.answers = c.answers;
    DosRun run = RunDos(setup);
    EXPECT_FALSE(run.watchdog) << c.what;
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.Boxes(), Texts{kConfirmQuit}) << c.what << ": no section error follows";
    EXPECT_EQ(run.FileOps("write"), c.written) << c.what;
    EXPECT_EQ(run.c_dirs.count("LATER"), c.later ? 1u : 0u) << c.what;
    EXPECT_TRUE(run.Notes().empty()) << c.what << ": every answer was used";
  }
}

}  // namespace
