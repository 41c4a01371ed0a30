// `infsetup groups` over a prefix whose groups a run built.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progman_test_util.h"

namespace {

// Runs the host program; its standard output, and its exit status in *status.
std::string RunHost(const std::string& args, int* status) {
  std::string command = std::string(INFSETUP_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(GroupsCommand, ListsTheGroupsAndItemsOfAPrefix) {
  ProgmanMachine m;
  ASSERT_EQ(m.RunSection("[progman.groups]\r\n"
                         "Reminder\r\n"
                         "Games\r\n"
                         "[Reminder]\r\n"
                         "Reminder,C:\\REMIND\\REMIND.EXE\r\n"
                         "\"Read Me\",\"notepad.exe C:\\REMIND\\README.TXT\"\r\n"),
            1);
  std::filesystem::path prefix = m.dir / "prefix";
  std::filesystem::create_directories(prefix);
  std::filesystem::create_directory_symlink(m.dir / "c", prefix / "drive_c");
  int status = -1;
  std::string out = RunHost("groups --prefix " + prefix.string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Reminder  (C:\\WINDOWS\\REMINDER.GRP, 2 items)"), std::string::npos) << out;
  EXPECT_NE(out.find("Games  (C:\\WINDOWS\\GAMES.GRP, 0 items)"), std::string::npos) << out;
  EXPECT_NE(out.find("  Read Me   notepad.exe C:\\REMIND\\README.TXT"), std::string::npos) << out;
  EXPECT_LT(out.find("Reminder  ("), out.find("Games  ("));  // in PROGMAN.INI order

  // A group file gone bad is named, and the status says so.
  std::ofstream(m.Windows() / "GAMES.GRP") << "PMCC?";
  out = RunHost("groups --prefix " + prefix.string(), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("GAMES.GRP"), std::string::npos) << out;

  out = RunHost("groups --prefix " + (m.dir / "nothing").string(), &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("no installation"), std::string::npos) << out;
}

}  // namespace
