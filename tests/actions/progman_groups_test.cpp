#include "actions/progman_groups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/display/clock.h"
#include "platform/dos/dos_faults.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "progman_test_util.h"

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kOneGroup =
    "[progman.groups]\r\n"
    "Reminder\r\n"
    "[Reminder]\r\n"
    "Reminder,C:\\REMIND\\REMIND.EXE\r\n"
    "\"Read Me\",\"notepad.exe C:\\REMIND\\README.TXT\"\r\n";

// One DDE message as the transcript gives it, the client's window written
// as "client" and the server's as "server".
std::string Describe(const nlohmann::json& e, int client) {
  std::string who = e["from"] == client ? "client>" : "server>";
  std::string s = who + e["message"].get<std::string>() + (e["posted"] ? " posted" : " sent");
  if (e.contains("text")) s += " " + e["text"].get<std::string>();
  if (e.contains("status")) s += " " + std::to_string(e["status"].get<int>());
  return s;
}

TEST(ProgmanGroups, OneGroupGoesInTheOrderOfTheConversation) {
  ProgmanMachine m;
  std::ofstream(m.Windows() / "NOTEPAD.EXE") << "MZ";
  ASSERT_EQ(m.RunSection(kOneGroup), 1);
  std::vector<nlohmann::json> dde = m.Of("dde");
  ASSERT_FALSE(dde.empty());
  int client = dde[0]["from"];
  Strings got;
  for (const auto& e : dde) got.push_back(Describe(e, client));
  Strings want = {
      "client>initiate sent",
      "server>ack sent",
      "client>execute posted [deletegroup(Reminder)]",
      "server>ack posted 0",  // no such group yet: a negative answer, and the section goes on
      "client>execute posted [creategroup(Reminder)]",
      "server>ack posted 32768",
      "client>execute posted [additem(C:\\REMIND\\REMIND.EXE,\"Reminder\",,0)]",
      "server>ack posted 32768",
      "client>execute posted [additem(notepad.exe C:\\REMIND\\README.TXT,\"Read Me\",,0)]",
      "server>ack posted 32768",
      "client>execute posted [showgroup(Reminder,1)]",
      "server>ack posted 32768",
      "client>execute posted [exitprogman(1)]",
      "server>ack posted 32768",
      "server>terminate posted",
      "client>terminate posted",
  };
  EXPECT_EQ(got, want);
  // The progress window came and went with the section.
  bool shown = false;
  for (const auto& e : m.Of("show")) shown = shown || e.value("template", 0) == 400;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(m.Of("destroy").empty());
}

TEST(ProgmanGroups, StartsProgramManagerWhenNobodyAnswers) {
  ProgmanMachine m;
  m.progman = false;
  ASSERT_EQ(m.RunSection(kOneGroup), 1);
  Strings initiates, execs;
  for (const auto& e : m.Of("dde"))
    if (e["message"] == "initiate") initiates.push_back(e["message"]);
  for (const auto& e : m.Of("exec")) execs.push_back(e["command"]);
  EXPECT_EQ(initiates.size(), 2u);
  EXPECT_EQ(execs, Strings({"PROGMAN"}));
  EXPECT_EQ(m.Executes().front(), "[deletegroup(Reminder)]");
  EXPECT_TRUE(std::filesystem::exists(m.Windows() / "REMINDER.GRP"));
}

// Without Program Manager every group is skipped and told as a failure;
// the section is done all the same, without a message.
TEST(ProgmanGroups, NoProgramManagerAtAllSkipsEveryGroupAndGoesOn) {
  ProgmanMachine m;
  m.progman = false;
  int result = m.Run(kOneGroup, [](HINSTANCE) {
    // A PROGMAN that starts and ends at once: the second initiate finds nobody.
    RegisterBuiltinProgram("PROGMAN", [](HINSTANCE, const char*, int16_t) { return 0; });
    return RunProgmanGroupsSection(FindSection(FirstScriptLine(), "progman.groups"), 0);
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(m.Executes().empty());
  EXPECT_TRUE(m.Of("messagebox").empty());
  std::vector<nlohmann::json> failures = m.Of("failure");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].value("command", ""), "progman.groups");
  EXPECT_NE(failures[0].value("text", "").find("could not be reached for the group Reminder"),
            std::string::npos);
}

TEST(ProgmanGroups, GroupNameFromAVariable) {
  ProgmanMachine m;
  const std::string script =
      "[progman.groups]\r\n"
      "&Grp\r\n"
      "[Tools]\r\n"
      "Clock,CLOCK.EXE\r\n";
  int result = m.Run(script, [](HINSTANCE) {
    AllocateDataTable(1);
    AddDataEntry("Grp");
    SetLastDataValue("Tools");
    return RunProgmanGroupsSection(FindSection(FirstScriptLine(), "progman.groups"), 0);
  });
  EXPECT_EQ(result, 1);
  Strings want = {"[deletegroup(Tools)]", "[creategroup(Tools)]", "[additem(CLOCK.EXE,\"Clock\",,0)]",
                  "[showgroup(Tools,1)]", "[exitprogman(1)]"};
  EXPECT_EQ(m.Executes(), want);
  // The progress line shows the name as the script writes it.
  bool unchanged = false;
  for (const auto& e : m.Of("text"))
    unchanged = unchanged || (e.value("control", 0) == 4002 && e["text"] == "&Grp");
  EXPECT_TRUE(unchanged);
}

TEST(ProgmanGroups, FrontGroupAndShowGroupRule) {
  ProgmanMachine m;
  const std::string script =
      "[progman.groups]\r\n"
      "Games\r\n"
      "Tools,x\r\n"
      "Apps,\r\n"
      "Misc,y\r\n";
  ASSERT_EQ(m.RunSection(script), 1);
  Strings got = m.Executes();
  ASSERT_GE(got.size(), 4u);
  // After the eight group commands: showgroup for the lines without a
  // non-empty mark, then the first marked line's group to the front.
  Strings tail(got.begin() + 8, got.end());
  Strings want = {"[showgroup(Games,1)]", "[showgroup(Apps,1)]", "[creategroup(Tools)]", "[exitprogman(1)]"};
  EXPECT_EQ(tail, want);
}

TEST(ProgmanGroups, ItemCommandResolvedBothWaysAndMissingFields) {
  ProgmanMachine m;
  std::ofstream(m.Windows() / "NOTEPAD.EXE") << "MZ";
  const std::string script =
      "[progman.groups]\r\n"
      "Reminder\r\n"
      "[Reminder]\r\n"
      "Remind,C:\\REMIND\\REMIND.EXE\r\n"
      "Pad,C:\\ELSEWHERE\\NOTEPAD.EXE,C:\\WINDOWS\\NOTEPAD.EXE,2\r\n"
      "Neg,X.EXE,,-3\r\n"
      "Empty\r\n";
  // Program Manager refuses the item without a command line; every command
  // is sent all the same and the section is done.
  ASSERT_EQ(m.RunSection(script), 1);
  Strings got = m.Executes();
  Strings items;
  for (const std::string& e : got)
    if (e.rfind("[additem", 0) == 0) items.push_back(e);
  Strings want = {
      "[additem(C:\\REMIND\\REMIND.EXE,\"Remind\",,0)]",            // not found: the whole command line
      "[additem(NOTEPAD.EXE,\"Pad\",C:\\WINDOWS\\NOTEPAD.EXE,2)]",  // found: the bare name
      "[additem(X.EXE,\"Neg\",,-3)]",
      "[additem(,\"Empty\",,0)]",
  };
  EXPECT_EQ(items, want);
}

// A program on the search path that cannot be opened just then is still
// found: the item gets its bare name all the same.
TEST(ProgmanGroups, AProgramFoundButNotOpenedIsStillFound) {
  ProgmanMachine m;
  std::ofstream(m.Windows() / "NOTEPAD.EXE") << "MZ";
  std::string refused, missing;
  m.Run("[progman.groups]\r\nX\r\n", [&](HINSTANCE) {
    char out[kGroupTextSize];
    DosFailOperation(DosFault::kOpen, 1);
    ResolveItemCommand("C:\\ELSEWHERE\\NOTEPAD.EXE", out, sizeof out);
    EXPECT_TRUE(DosFaultTaken(DosFault::kOpen));
    DosResetFaults();
    refused = out;
    ResolveItemCommand("C:\\ELSEWHERE\\NOWHERE.EXE", out, sizeof out);
    missing = out;
    return 1;
  });
  EXPECT_EQ(refused, "NOTEPAD.EXE");
  EXPECT_EQ(missing, "C:\\ELSEWHERE\\NOWHERE.EXE");
}

TEST(ProgmanGroups, TextsThatDoNotFitAreSkippedWithAReason) {
  ProgmanMachine m;
  const std::string long_group(140, 'G');  // 140 + 15 characters of command: over 151
  const std::string long_caption(100, 'C');
  const std::string long_command(90, 'D');  // 100 + 90 + 16 > 201
  const std::string script = "[progman.groups]\r\n" + long_group + "\r\nGood\r\n[" + long_group +
                             "]\r\nLost,LOST.EXE\r\n[Good]\r\n" + long_caption + "," + long_command +
                             "\r\nKept,KEPT.EXE\r\n";
  ASSERT_EQ(m.RunSection(script), 1);
  Strings got = m.Executes();
  for (const std::string& e : got) {
    EXPECT_EQ(e.find(long_group), std::string::npos) << e;
    EXPECT_EQ(e.find("LOST.EXE"), std::string::npos) << e;  // never in another group
    EXPECT_EQ(e.find(long_caption), std::string::npos) << e;
  }
  Strings want = {"[deletegroup(Good)]", "[creategroup(Good)]", "[additem(KEPT.EXE,\"Kept\",,0)]"};
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(Strings(got.begin(), got.begin() + 3), want);
  EXPECT_TRUE(m.HasNote("the group \"" + long_group + "\" does not fit"));
  EXPECT_TRUE(m.HasNote("the item \"" + long_caption + "\" does not fit"));
}

// A server in the first task that answers the initiate and never an execute.
LRESULT SilentServer(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DDE_INITIATE) {
    SendMessage(wparam, WM_DDE_ACK, window, MAKELPARAM(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
    return 0;
  }
  if (message == WM_DDE_EXECUTE || message == WM_DDE_TERMINATE) return 0;
  return DefWindowProc(window, message, wparam, lparam);
}

HWND MakeServer(HINSTANCE instance, WNDPROC proc, const char* name) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = name;
  RegisterClass(&wc);
  return CreateWindow(name, name, 0, 0, 0, 0, 0, 0, 0, instance, nullptr);
}

TEST(ProgmanGroups, ServerThatNeverAnswersEndsEachWaitOnTheTimeLimit) {
  ProgmanMachine m;
  m.progman = false;
  const std::string script =
      "[progman.groups]\r\n"
      "One\r\n"
      "Two\r\n"
      "[One]\r\n"
      "A,A.EXE\r\n";
  DWORD elapsed = 0;
  int result = m.Run(script, [&](HINSTANCE instance) {
    MakeServer(instance, &SilentServer, "Silent");
    DWORD start = GetCurrentTime();
    BOOL r = RunProgmanGroupsSection(FindSection(FirstScriptLine(), "progman.groups"), 0);
    elapsed = GetCurrentTime() - start;
    EXPECT_EQ(Dde.ProgmanWindow, 0);
    return r;
  });
  EXPECT_EQ(result, 1);  // no group was built, and each wait is told
  EXPECT_FALSE(m.watchdog);
  EXPECT_EQ(m.Of("failure").size(), 2u);
  // Each group waits once and then connects afresh; nothing of group One's
  // is sent after its first command went unanswered.
  EXPECT_EQ(m.Executes(), Strings({"[deletegroup(One)]", "[deletegroup(Two)]"}));
  int initiates = 0, terminates = 0;
  for (const auto& e : m.Of("dde")) {
    initiates += e["message"] == "initiate";
    terminates += e["message"] == "terminate";
  }
  EXPECT_EQ(initiates, 2);
  EXPECT_EQ(terminates, 2);
  EXPECT_GE(elapsed, 2 * kDdeReplyTimeoutMs);
  EXPECT_LT(elapsed, 2 * kDdeReplyTimeoutMs + 1000);
  int timeouts = 0;
  for (const std::string& n : m.Notes())
    timeouts += n.find("no answer from the DDE server") != std::string::npos;
  EXPECT_EQ(timeouts, 2);
}

// A server task that answers each execute positively a while after it came.
constexpr UINT kLateMs = kDdeReplyTimeoutMs + 1000;
struct LateServer {
  HWND client = 0;
  std::vector<HGLOBAL> blocks;
};
LateServer g_late;

LRESULT LateServerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DDE_INITIATE:
      SendMessage(wparam, WM_DDE_ACK, window, MAKELPARAM(GlobalAddAtom("PROGMAN"), GlobalAddAtom("PROGMAN")));
      return 0;
    case WM_DDE_EXECUTE:
      g_late.client = wparam;
      g_late.blocks.push_back(HIWORD(static_cast<DWORD>(lparam)));
      SetTimer(window, static_cast<UINT>(g_late.blocks.size()), kLateMs, nullptr);
      return 0;
    case WM_TIMER:
      KillTimer(window, wparam);
      PostMessage(g_late.client, WM_DDE_ACK, window, MAKELPARAM(0x8000, g_late.blocks[wparam - 1]));
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

TEST(ProgmanGroups, LateAcknowledgementIsNeverTheAnswerToALaterCommand) {
  ProgmanMachine m;
  m.progman = false;
  g_late = LateServer{};
  BOOL first = 2, second = 2;
  int live_after = -1, live_before = -1;
  m.Run("[progman.groups]\r\nX\r\n", [&](HINSTANCE) {
    RegisterBuiltinProgram("LATE", [](HINSTANCE instance, const char*, int16_t) {
      MakeServer(instance, &LateServerProc, "Late");
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
      return 0;
    });
    live_before = LiveGlobalBlocks();
    HWND server = ConnectDdeServer("LATE", "PROGMAN");
    EXPECT_NE(server, 0);
    first = ProgmanExecute(server, "[one]");
    second = ProgmanExecute(server, "[two]");
    // Both late answers have come by now; the first one's block is freed.
    MSG msg;
    DWORD until = GetCurrentTime() + 2 * kLateMs;
    SetTimer(Dde.DdeClientWindow, 7, 100, nullptr);
    while (GetCurrentTime() < until && GetMessage(&msg, Dde.DdeClientWindow, WM_TIMER, WM_DDE_LAST))
      DispatchMessage(&msg);
    live_after = LiveGlobalBlocks();
    return 1;
  });
  EXPECT_EQ(first, FALSE);
  EXPECT_EQ(second, FALSE);  // the first command's late positive answer came during this wait
  EXPECT_TRUE(m.HasNote("a late acknowledgement was ignored"));
  EXPECT_EQ(live_after, live_before);
}

TEST(ProgmanGroups, ProgmanExecuteGivesTheAnswer) {
  ProgmanMachine m;
  BOOL good = 2, bad = 2, unknown = 2;
  m.Run("[progman.groups]\r\nX\r\n", [&](HINSTANCE) {
    HWND server = ConnectDdeServer("PROGMAN", "PROGMAN");
    EXPECT_NE(server, 0);
    good = ProgmanExecute(server, "[creategroup(Work)]");
    bad = ProgmanExecute(server, "[creategroup(Work");
    unknown = ProgmanExecute(server, "[deletegroup(Nothing)]");
    return 1;
  });
  EXPECT_NE(good, FALSE);
  EXPECT_EQ(bad, FALSE);
  EXPECT_EQ(unknown, FALSE);
}

// When Program Manager cannot save what a command changed, it refuses the
// command; the refusal is told and the section is done. No group file is
// left cut and nothing is left beside the files.
TEST(ProgmanGroups, ASaveThatFailsIsToldAndTheSectionGoesOn) {
  const struct {
    const char* name;
    DosFault kind;
  } cases[] = {
      {"write", DosFault::kWrite},
      {"close", DosFault::kClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgmanMachine m;
    bool taken = false;
    int result = m.Run(kOneGroup, [&](HINSTANCE) {
      DosFailOperation(c.kind, 1);
      BOOL r = RunProgmanGroupsSection(FindSection(FirstScriptLine(), "progman.groups"), 0);
      taken = DosFaultTaken(c.kind);
      DosResetFaults();
      return r;
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(m.HasNote("Program Manager: the groups could not be saved"));
    EXPECT_TRUE(m.HasNote("Program Manager did not carry out"));
    for (const auto& e : std::filesystem::directory_iterator(m.Windows())) {
      std::string name = e.path().filename().string();
      EXPECT_EQ(name.find('~'), std::string::npos) << name << " left beside the files";
      if (e.path().extension() != ".GRP") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ProgmanGroup group;
      std::string why;
      EXPECT_TRUE(DecodeGroupFile(bytes, &group, &why)) << name << ": " << why;
    }
  }
}

// Program Manager edits PROGMAN.INI in a copy beside it; the transcript's
// profile events still name PROGMAN.INI, never the copy.
TEST(ProgmanGroups, ProfileEventsNameProgmanIni) {
  ProgmanMachine m;
  ASSERT_EQ(m.RunSection(kOneGroup), 1);
  int edits = 0;
  for (const auto& e : m.Of("profile")) {
    std::string file = e.value("file", "");
    if (file.find('~') != std::string::npos) ADD_FAILURE() << "an event names the copy: " << e.dump();
    if (file == "C:\\WINDOWS\\PROGMAN.INI") ++edits;
  }
  EXPECT_GT(edits, 0);
}

TEST(ProgmanGroups, NoLineGivesZero) { EXPECT_EQ(RunProgmanGroupsSection(nullptr, 0), 0); }

}  // namespace
