// An installation into a Windows 3.1 tree: its PROGMAN.INI with [Settings],
// its group files with tag data and its INI files as editors left them.
// The demo's install adds its group so that a second reader, going by
// Order=, opens every group, and leaves every tag and every other byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../programs/win31_groups.h"
#include "progman_test_util.h"

namespace {

namespace fs = std::filesystem;

win31::Item Item(const std::string& name, std::optional<std::string> dir, std::optional<uint16_t> key,
                 bool minimized, uint8_t fill) {
  win31::Item it;
  it.name = name;
  it.command = name + ".EXE";
  it.x = static_cast<int16_t>(10 * fill);
  it.y = 5;
  it.work_dir = std::move(dir);
  it.hot_key = key;
  it.minimized = minimized;
  it.fill = fill;
  return it;
}

const win31::Group kMain{"Main",
                         {Item("File Manager", "C:\\", 0x0646, false, 1),
                          Item("Control Panel", std::nullopt, std::nullopt, true, 2),
                          Item("Print Manager", "C:\\WINDOWS", std::nullopt, false, 3)}};
const win31::Group kAccessories{"Accessories", {Item("Write", "C:\\DOCS", 0x0657, false, 4)}, 1, 8};

const std::string kHead =
    "[Settings]\r\nWindow=60 28 565 388 "
    "1\r\nSaveSettings=1\r\nMinOnRun=0\r\nAutoArrange=1\r\nStartup=Main\r\n";
const std::string kGroups =
    "\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
    "Group3=C:\\WINDOWS\\BROKEN.GRP\r\n";
const std::string kWinIni =
    "[windows]\nload=\nrun=\nBeep\t=\tyes\n[Extensions]\ncrd=cardfile.exe ^.crd\n[fonts]\nfontfile\n\x1A";

std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A group file whose tag data has no end: a layout Program Manager does not know.
std::string BrokenGroup() {
  std::vector<uint8_t> b = win31::Build(win31::Group{"Broken", {Item("Old", "C:\\OLD", 0x0641, false, 5)}});
  b.resize(b.size() - 6);
  return Bytes(b);
}

void PutHost(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A Windows 3.1 WINDOWS directory under drive_c.
void MakeTree(const fs::path& c) {
  fs::create_directories(c / "WINDOWS" / "SYSTEM");
  PutHost(c / "WINDOWS" / "PROGMAN.INI", kHead + "Order= 2 1\r\n" + kGroups);
  PutHost(c / "WINDOWS" / "MAIN.GRP", Bytes(win31::Build(kMain)));
  PutHost(c / "WINDOWS" / "ACCESSOR.GRP", Bytes(win31::Build(kAccessories)));
  PutHost(c / "WINDOWS" / "BROKEN.GRP", BrokenGroup());
  PutHost(c / "WINDOWS" / "WIN.INI", kWinIni);
}

void ExpectSameItems(const win31::ReadGroup& got, const win31::Group& want) {
  ASSERT_EQ(got.name, want.name);
  ASSERT_EQ(got.items.size(), want.items.size());
  for (size_t i = 0; i < want.items.size(); ++i) {
    SCOPED_TRACE(want.items[i].name);
    EXPECT_EQ(got.items[i].name, want.items[i].name);
    EXPECT_EQ(got.items[i].command, want.items[i].command);
    EXPECT_EQ(got.items[i].work_dir, want.items[i].work_dir.value_or(""));
    EXPECT_EQ(got.items[i].hot_key, want.items[i].hot_key.value_or(0));
    EXPECT_EQ(got.items[i].minimized, want.items[i].minimized);
  }
}

TEST(ProgmanWindows31, DemoInstallKeepsTheTreeAndOpensInBothReaders) {
  struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("infsetup_win31_" + std::to_string(getpid()));
    Scratch() { fs::remove_all(dir); }
    ~Scratch() { fs::remove_all(dir); }
  } scratch;
  const fs::path& dir = scratch.dir;
  fs::path c = dir / "prefix" / "drive_c";
  MakeTree(c);
  std::string command = std::string(INFSETUP_BINARY) + " --ui headless --prefix '" +
                        (dir / "prefix").string() + "' --log '" + (dir / "log.jsonl").string() + "' '" +
                        INFSETUP_SOURCE_DIR + "/examples/demo' >'" + (dir / "out").string() + "' 2>&1";
  int rc = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << win31::HostFile(dir / "out");

  // Program Manager's files: Order= with the new group on top, every other
  // line as it was; the Windows 3.1 groups with their tags; the group it
  // does not know untouched.
  EXPECT_EQ(win31::HostFile(c / "WINDOWS" / "PROGMAN.INI"),
            kHead + "Order=2 1 4\r\n" + kGroups + "Group4=C:\\WINDOWS\\DEMOAPPL.GRP\r\n");
  EXPECT_EQ(win31::HostFile(c / "WINDOWS" / "BROKEN.GRP"), BrokenGroup());
  std::vector<win31::ReadGroup> groups;
  std::string why;
  ASSERT_TRUE(win31::Load(c, &groups, &why)) << why;
  ASSERT_EQ(groups.size(), 3u);
  ExpectSameItems(groups[0], kAccessories);
  ExpectSameItems(groups[1], kMain);
  EXPECT_EQ(groups[2].name, "Demo Application");
  ASSERT_EQ(groups[2].items.size(), 2u);
  EXPECT_EQ(groups[2].items[0].name, "Read Me");
  // This Program Manager reads them all back.
  for (const char* file : {"MAIN.GRP", "ACCESSOR.GRP", "DEMOAPPL.GRP"}) {
    std::string bytes = win31::HostFile(c / "WINDOWS" / file);
    ProgmanGroup g;
    std::string error;
    EXPECT_TRUE(DecodeGroupFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), &g, &error))
        << file << ": " << error;
  }
  // The new group is in the Windows 3.0 layout: nothing after cbGroup.
  std::string made = win31::HostFile(c / "WINDOWS" / "DEMOAPPL.GRP");
  ASSERT_GE(made.size(), 34u);
  EXPECT_EQ(win31::Word(std::vector<uint8_t>(made.begin(), made.end()), 6), made.size());
  // The listing shows what the tags hold.
  std::string listing = dir / "groups";
  command = std::string(INFSETUP_BINARY) + " groups --prefix '" + (dir / "prefix").string() + "' >'" +
            listing + "' 2>&1";
  rc = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << "BROKEN.GRP is named as not read";
  std::string listed = win31::HostFile(listing);
  for (const char* line :
       {"File Manager   File Manager.EXE  [in C:\\]  [key 0x0646]\n",
        "Control Panel  Control Panel.EXE  [minimized]\n", "Write  Write.EXE  [in C:\\DOCS]  [key 0x0657]\n",
        "group file not read: Group3=C:\\WINDOWS\\BROKEN.GRP: its tag data has no end tag"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << " in\n" << listed;
  // WIN.INI's [merge]: its two lines, every other byte as the editor left it.
  EXPECT_EQ(
      win31::HostFile(c / "WINDOWS" / "WIN.INI"),
      "[windows]\nload=C:\\WINDOWS\\README.EXE\nrun=\nBeep\t=\tyes\n[Extensions]\ncrd=cardfile.exe ^.crd\n"
      "dmo=C:\\WINDOWS\\README.EXE ^.DMO\r\n[fonts]\nfontfile\n\x1A");
  // Program Manager's edits of PROGMAN.INI are one key each.
  std::ifstream log(dir / "log.jsonl");
  int edits = 0;
  for (std::string line; std::getline(log, line);) {
    nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    if (e.value("event", "") != "profile" || e.value("file", "").find("PROGMAN.INI") == std::string::npos)
      continue;
    ++edits;
    EXPECT_FALSE(e["key"].is_null()) << line;
  }
  EXPECT_GT(edits, 0);
}

TEST(ProgmanWindows31, AGroupInALayoutItDoesNotKnowIsLeftAlone) {
  ProgmanMachine m;
  MakeTree(m.dir / "c");
  std::string before = win31::HostFile(m.Windows() / "PROGMAN.INI");
  // The group cannot be built: Program Manager refuses it and leaves the
  // file alone, and the section goes on to its end.
  ASSERT_EQ(m.RunSection("[progman.groups]\r\nBroken\r\n[Broken]\r\nNew,NEW.EXE\r\n"), 1);
  EXPECT_EQ(win31::HostFile(m.Windows() / "BROKEN.GRP"), BrokenGroup());
  EXPECT_FALSE(fs::exists(m.Windows() / "BROKEN1.GRP"));
  EXPECT_TRUE(m.HasNote("group Broken left alone")) << testing::PrintToString(m.Notes());
  EXPECT_TRUE(m.HasNote("BROKEN.GRP")) << testing::PrintToString(m.Notes());
  // Its item went into no other group, and PROGMAN.INI kept every entry.
  std::vector<win31::ReadGroup> groups;
  std::string why;
  ASSERT_TRUE(win31::Load(m.dir / "c", &groups, &why)) << why;
  ASSERT_EQ(groups.size(), 2u);
  ExpectSameItems(groups[0], kAccessories);
  ExpectSameItems(groups[1], kMain);
  std::string after = win31::HostFile(m.Windows() / "PROGMAN.INI");
  EXPECT_NE(after.find("Group3=C:\\WINDOWS\\BROKEN.GRP\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.substr(0, kHead.size()), kHead);
}

// Items added over DDE to the groups of a Windows 3.1 tree: a VGA group
// takes them beside the items with tags; a group whose icons are in a
// 256-colour display's format refuses them and stays as it was.
TEST(ProgmanWindows31, ItemsAddedToExistingGroups) {
  ProgmanMachine m;
  MakeTree(m.dir / "c");
  std::vector<BOOL> answers;
  m.Run("[progman.groups]\r\nX\r\n", [&](HINSTANCE) {
    HWND server = ConnectDdeServer("PROGMAN", "PROGMAN");
    EXPECT_NE(server, 0);
    for (const char* command :
         {"[creategroup(Main)][additem(NEW.EXE,New)]", "[creategroup(Accessories)][additem(PAINT.EXE,Paint)]",
          "[creategroup(Other,broken.grp)]", "[creategroup(Other,C:\\WINDOWS\\SYSTEM\\..\\BROKEN.GRP)]",
          "[exitprogman(1)]"})
      answers.push_back(ProgmanExecute(server, command));
    return 1;
  });
  EXPECT_EQ(answers, (std::vector<BOOL>{TRUE, FALSE, FALSE, FALSE, TRUE}));
  EXPECT_TRUE(m.HasNote("no item added to Accessories")) << testing::PrintToString(m.Notes());
  // A new group is not made in the file of one it left alone.
  EXPECT_TRUE(m.HasNote("group Other not made in C:\\WINDOWS\\broken.grp"))
      << testing::PrintToString(m.Notes());
  EXPECT_EQ(win31::HostFile(m.Windows() / "BROKEN.GRP"), BrokenGroup());
  std::vector<win31::ReadGroup> groups;
  std::string why;
  ASSERT_TRUE(win31::Load(m.dir / "c", &groups, &why)) << why;
  // Accessories, brought to the front last, is on top.
  ASSERT_EQ(groups.size(), 2u);
  win31::Group main = kMain;
  main.items.push_back(Item("New", std::nullopt, std::nullopt, false, 0));
  main.items.back().command = "NEW.EXE";
  ExpectSameItems(groups[0], main);
  ExpectSameItems(groups[1], kAccessories);
}

// A Windows 3.1 group the script deletes and creates again is made anew:
// the Windows 3.0 layout, its items only, under the number it had.
TEST(ProgmanWindows31, AGroupDeletedAndCreatedAgainIsMadeAnew) {
  ProgmanMachine m;
  MakeTree(m.dir / "c");
  ASSERT_EQ(m.RunSection("[progman.groups]\r\nMain\r\n[Main]\r\nNew,NEW.EXE\r\n"), 1);
  std::string bytes = win31::HostFile(m.Windows() / "MAIN.GRP");
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  ASSERT_GE(b.size(), 34u);
  EXPECT_EQ(win31::Word(b, 6), b.size());
  win31::ReadGroup g;
  std::string why;
  ASSERT_TRUE(win31::Scan(b, &g, &why)) << why;
  ASSERT_EQ(g.items.size(), 1u);
  EXPECT_EQ(g.items[0].name, "New");
  EXPECT_EQ(g.items[0].work_dir, "");
  // Its entry went with the group and came back with the new one.
  EXPECT_EQ(win31::HostFile(m.Windows() / "PROGMAN.INI"),
            kHead +
                "Order=2 1\r\n\r\n[Groups]\r\nGroup2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
                "Group3=C:\\WINDOWS\\BROKEN.GRP\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n");
  // Accessories, untouched, still has its tags.
  std::vector<win31::ReadGroup> groups;
  ASSERT_TRUE(win31::Load(m.dir / "c", &groups, &why)) << why;
  ASSERT_EQ(groups.size(), 2u);
  ExpectSameItems(groups[0], kAccessories);
}

}  // namespace
