// The machine's Program Manager seen through DDE: its commands, its files,
// and a later run that finds the groups an earlier one made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "progman_test_util.h"
#include "programs/progman/progman.h"

namespace {

std::string HostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DecodeHost(const std::filesystem::path& p, ProgmanGroup* g) {
  std::string bytes = HostFile(p);
  std::string error;
  bool ok = DecodeGroupFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), g, &error);
  EXPECT_TRUE(ok) << p << ": " << error;
  return ok;
}

TEST(ProgmanServer, CommandsCarriedOutAndAnswered) {
  ProgmanMachine m;
  struct Case {
    const char* command;
    bool ok;
  };
  const Case cases[] = {
      {"[creategroup(Work)]", true},
      {"[creategroup(\"Tools, Misc\",TOOLS.GRP)]", true},
      {"[additem(C:\\MY APPS\\EDIT.EXE,Edit Thing,,)]", true},  // unquoted blanks, empty icon and index
      {"[creategroup(Work)]", true},                            // to the front, not emptied
      {"[additem(CALC.EXE)][additem(NOTE.EXE,\"Note\",,0,10,20)]", true},
      {"[showgroup(\"Tools, Misc\",1)]", true},
      {"[additem(X.EXE,\"X\",,abc)]", false},
      {"[deletegroup(Nothing)]", false},
      {"[creategroup(Work]", false},
      {"[exitprogman(1)]", true},
  };
  std::vector<BOOL> answers;
  m.Run("[progman.groups]\r\nX\r\n", [&](HINSTANCE) {
    HWND server = ConnectDdeServer("PROGMAN", "PROGMAN");
    EXPECT_NE(server, 0);
    for (const Case& c : cases) answers.push_back(ProgmanExecute(server, c.command));
    return 1;
  });
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i] != FALSE, cases[i].ok) << cases[i].command;

  std::string ini = HostFile(m.Windows() / "PROGMAN.INI");
  EXPECT_NE(ini.find("Group1=C:\\WINDOWS\\WORK.GRP"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Group2=C:\\WINDOWS\\TOOLS.GRP"), std::string::npos) << ini;
  ProgmanGroup work, tools;
  ASSERT_TRUE(DecodeHost(m.Windows() / "WORK.GRP", &work));
  ASSERT_TRUE(DecodeHost(m.Windows() / "TOOLS.GRP", &tools));
  EXPECT_EQ(tools.name, "Tools, Misc");
  ASSERT_EQ(tools.items.size(), 1u);
  EXPECT_EQ(tools.items[0].caption, "Edit Thing");
  EXPECT_EQ(tools.items[0].command, "C:\\MY APPS\\EDIT.EXE");
  ASSERT_EQ(work.items.size(), 2u);
  EXPECT_EQ(work.items[0].caption, "CALC");  // from the program's name
  EXPECT_EQ(work.items[1].caption, "Note");
  EXPECT_EQ(work.items[1].pos.x, 10);
  EXPECT_EQ(work.items[1].pos.y, 20);
}

TEST(ProgmanServer, LaterRunWorksOnTheGroupsOfAnEarlierOne) {
  ProgmanMachine m;
  const std::string script =
      "[progman.groups]\r\n"
      "Reminder\r\n"
      "[Reminder]\r\n"
      "Reminder,C:\\REMIND\\REMIND.EXE\r\n"
      "\"Read Me\",\"notepad.exe C:\\REMIND\\README.TXT\"\r\n";
  auto deletegroup_status = [&] {
    for (size_t i = 0; i + 1 < m.events.size(); ++i) {
      const auto& e = m.events[i];
      if (e.value("event", "") == "dde" && e.value("text", "") == "[deletegroup(Reminder)]") {
        for (size_t k = i + 1; k < m.events.size(); ++k)
          if (m.events[k].value("event", "") == "dde" && m.events[k]["message"] == "ack")
            return m.events[k].value("status", -1);
      }
    }
    return -1;
  };
  ASSERT_EQ(m.RunSection(script), 1);
  EXPECT_EQ(deletegroup_status(), 0);
  ProgmanGroup first;
  ASSERT_TRUE(DecodeHost(m.Windows() / "REMINDER.GRP", &first));
  EXPECT_EQ(first.items.size(), 2u);

  // A new machine over the same disk: Program Manager reads its files at
  // start, so the group is there to delete, and it is rebuilt from nothing.
  ASSERT_EQ(m.RunSection(script), 1);
  EXPECT_EQ(deletegroup_status(), 0x8000);
  ProgmanGroup second;
  ASSERT_TRUE(DecodeHost(m.Windows() / "REMINDER.GRP", &second));
  EXPECT_EQ(second.items.size(), 2u);
  std::string ini = HostFile(m.Windows() / "PROGMAN.INI");
  EXPECT_NE(ini.find("Group1=C:\\WINDOWS\\REMINDER.GRP"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Group2"), std::string::npos) << ini;
}

}  // namespace
