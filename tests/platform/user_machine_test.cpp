// The machine's run of tasks: the headless default answer, the virtual
// clock, the watchdog, a second task answering a SendMessage, and
// screenshots of new screens.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/user_state.h"
#include "user_test_util.h"

namespace fs = std::filesystem;

namespace {

const DialogControlTemplate kMachineOkControls[] = {
    {"BUTTON", "OK", IDOK, 10, 10, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
const DialogTemplate kMachineOkTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 60, 40, "Hello / World", nullptr, 0, kMachineOkControls,
    1};

DWORD g_fired_at = 0;

BOOL EndOnButton(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    EndDialog(dlg, static_cast<int16_t>(wp));
    return TRUE;
  }
  return FALSE;
}

class MachineTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    RegisterTestClass();
    g_fired_at = 0;
  }
};

TEST_F(MachineTest, DefaultAnswerPressesTheDefaultButton) {
  bool watchdog = true;
  int code = RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        return static_cast<int>(DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0));
      },
      &watchdog);
  EXPECT_EQ(code, IDOK);
  EXPECT_FALSE(watchdog);
}

// The dialog class comes with the set-up of the window manager and with the
// start of the first task, whatever order a program calls them in.
TEST_F(MachineTest, DialogClassIsThereWithoutAReset) {
  for (bool configure : {true, false}) {
    ASSERT_TRUE(UnregisterClass(MAKEINTATOM(user::kDialogClassAtom), 0));
    if (configure) UserConfigure(config_);
    bool watchdog = true;
    int code = RunFirstTask(
        [](HINSTANCE, HINSTANCE, const char*, int16_t) {
          return static_cast<int>(DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0));
        },
        &watchdog);
    EXPECT_EQ(code, IDOK) << configure;
    EXPECT_FALSE(watchdog) << configure;
  }
}

TEST_F(MachineTest, VirtualClockJumpsToTheNextTimer) {
  bool watchdog = true;
  int code = RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        HWND w = MakeWindow();
        SetTimer(w, 1, 4000, nullptr);
        MSG m;
        while (GetMessage(&m, 0, 0, 0)) {
          if (m.message == WM_TIMER) {
            g_fired_at = GetCurrentTime();
            return 1;
          }
          DispatchMessage(&m);
        }
        return 0;
      },
      &watchdog);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(watchdog);
  // Every task waited, so the clock went straight to the timer's moment
  // rather than any default answer being given.
  EXPECT_EQ(g_fired_at, 4000u);
  EXPECT_TRUE(Events("note").empty());
}

TEST_F(MachineTest, WatchdogEndsARunThatNeverFinishes) {
  struct Case {
    const char* name;
    uint32_t timeout_ms;
    uint32_t max_answers;
    TaskMain main;
  } cases[] = {
      {"a timer loop forever", 10000, 1000,
       [](HINSTANCE, HINSTANCE, const char*, int16_t) {
         HWND w = MakeWindow();
         SetTimer(w, 1, 1000, nullptr);
         MSG m;
         while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
         return 5;
       }},
      {"a dialog shown again and again", 600000, 5,
       [](HINSTANCE, HINSTANCE, const char*, int16_t) {
         int shown = 0;
         while (DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0) == IDOK) ++shown;
         return shown;
       }},
  };
  for (const Case& c : cases) {
    ClockReset(true);
    config_.timeout_ms = c.timeout_ms;
    config_.max_default_answers = c.max_answers;
    Reconfigure();
    UserReset();
    RegisterStandardControls();
    RegisterTestClass();
    events_.clear();
    bool watchdog = false;
    int code = RunFirstTask(c.main, &watchdog);
    EXPECT_TRUE(watchdog) << c.name;
    EXPECT_EQ(Events("note").size(), 1u) << c.name;
    // Each loop ran until the watchdog: five timer turns' worth of waits
    // or five dialogs answered, and then its wait gave up.
    EXPECT_EQ(code, 5) << c.name;
    if (c.timeout_ms == 10000) {
      EXPECT_GE(ClockNow(), 10000u);
    }
  }
}

// Spins without calling USER for far longer than any grace the tests give.
void SpinWithoutUser() {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<nlohmann::json> ReadLines(const fs::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// A stop signal while the task still calls USER ends the run as the
// watchdog does: every wait gives up and the first task returns.
TEST_F(MachineTest, StopSignalEndsARunThatCallsUser) {
  UserStopSignal(0);
  bool watchdog = false;
  int code = RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        HWND w = MakeWindow();
        SetTimer(w, 1, 1000, nullptr);
        MSG m;
        int turns = 0;
        while (GetMessage(&m, 0, 0, 0)) {
          if (++turns == 3) UserStopSignal(SIGTERM);  // as the handler would
          DispatchMessage(&m);
        }
        return turns;
      },
      &watchdog);
  int signo = UserStoppedBySignal();
  UserStopSignal(0);
  EXPECT_TRUE(watchdog);
  EXPECT_EQ(signo, SIGTERM);
  EXPECT_EQ(code, 3);  // no turn after the signal
  EXPECT_LT(ClockNow(), 10000u);
}

// The windows told that the session ends, in order, with their wParam.
std::vector<std::pair<HWND, WPARAM>> g_session_ended;

LRESULT CountEndSession(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ENDSESSION) g_session_ended.emplace_back(hwnd, wp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Once the run is stopping, the first wait that gives up tells each
// top-level window of the waiting task, once: later waits tell only the
// windows made since, and a child window is never told.
TEST_F(MachineTest, AStopTellsTheWaitingTasksWindowsOnce) {
  static HWND s_first, s_later;
  g_session_ended.clear();
  g_hook = CountEndSession;
  UserStopSignal(0);
  bool watchdog = false;
  RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        s_first = MakeWindow();
        MakeWindow(WS_CHILD | WS_VISIBLE, s_first, 5);
        UserStopSignal(SIGINT);  // as the handler would
        MSG m;
        EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
        EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0), -1);
        s_later = MakeWindow();
        EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
        return 0;
      },
      &watchdog);
  UserStopSignal(0);
  g_hook = nullptr;
  EXPECT_TRUE(watchdog);
  EXPECT_EQ(g_session_ended, (std::vector<std::pair<HWND, WPARAM>>{{s_first, TRUE}, {s_later, TRUE}}));
}

// A task that never calls USER again is ended by the machine after the
// grace: a note and then the exit event end the transcript,
// written without calling the listeners (they belong to the stuck task),
// and the process ends with status 2.
TEST_F(MachineTest, HardStopEndsAStuckTaskAfterTheGrace) {
  const struct {
    const char* name;
    int signo;  // raised by the task before it gets stuck; 0: only the watchdog
    const char* note;
  } cases[] = {
      {"watchdog", 0, "watchdog: the run stopped answering and was ended"},
      {"SIGTERM", SIGTERM, "stopped by signal SIGTERM: the run did not answer"},
      {"SIGHUP", SIGHUP, "stopped by signal SIGHUP: the run did not answer"},
  };
  fs::path log = fs::temp_directory_path() / ("infsetup_hardstop_" + std::to_string(::getpid()) + ".jsonl");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    config_.timeout_ms = c.signo ? 600000 : 200;
    config_.hard_stop_grace_ms = 100;
    Reconfigure();
    static int s_signo;
    s_signo = c.signo;
    EXPECT_EXIT(
        {
          TranscriptOpen(log.string());
          std::thread::id mine = std::this_thread::get_id();
          TranscriptAddListener([mine](const nlohmann::json&) {
            if (std::this_thread::get_id() != mine) std::_Exit(3);  // a listener called from elsewhere
          });
          RunFirstTask(
              [](HINSTANCE, HINSTANCE, const char*, int16_t) {
                TranscriptNote("stuck from here");
                if (s_signo) UserStopSignal(s_signo);
                SpinWithoutUser();
                return 0;
              },
              nullptr);
          std::_Exit(4);
        },
        ::testing::ExitedWithCode(2), "");
    std::vector<nlohmann::json> lines = ReadLines(log);
    // The note and then the exit event, as the last lines.
    ASSERT_GE(lines.size(), 3u);
    const auto& before = lines[lines.size() - 3];
    const auto& note = lines[lines.size() - 2];
    EXPECT_EQ(before["text"], "stuck from here");
    EXPECT_EQ(note["event"], "note");
    EXPECT_EQ(note["text"], c.note);
    EXPECT_EQ(lines.back()["event"], "exit");
    EXPECT_EQ(lines.back()["code"], 2);
  }
  fs::remove(log);
}

HTASK g_server_task = 0;
HTASK g_seen_task = 0;
LRESULT ServerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 7) {
    g_seen_task = GetCurrentTask();
    PostMessage(static_cast<HWND>(wp), WM_USER + 8, 0, 0);  // the answer goes back by the queue
    return 42;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(MachineTest, SendMessageToAnotherTaskRunsItsProcedureAtOnce) {
  RegisterBuiltinProgram("SERVER", [](HINSTANCE instance, const char*, int16_t) {
    WNDCLASS wc;
    wc.lpfnWndProc = ServerProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Server";
    RegisterClass(&wc);
    CreateWindow("Server", "", WS_POPUP, 0, 0, 1, 1, 0, 0, instance, nullptr);
    g_server_task = GetCurrentTask();
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
  });
  bool watchdog = true;
  int code = RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        if (WinExec("SERVER", SW_SHOWNORMAL) <= 32) return -1;
        if (!g_server_task) return -2;  // WinExec returns once the task waits for messages
        HWND me = MakeWindow(WS_POPUP);
        LRESULT r = SendMessage(HWND_BROADCAST, WM_USER + 7, me, 0);
        (void)r;
        if (g_seen_task != g_server_task || g_seen_task == GetCurrentTask()) return -3;
        MSG m;
        if (!GetMessage(&m, 0, WM_USER + 8, WM_USER + 8)) return -4;
        return 1;
      },
      &watchdog);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(watchdog);
}

// A procedure that waits for messages while it serves another task's
// SendMessage: its dialog runs, is answered, and the send returns; a third
// task given work meanwhile runs and hands the machine back.
HWND g_waiter = 0;
HWND g_busy = 0;
bool g_poke_busy = false;
bool g_busy_ran = false;
LRESULT WaitingServerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 7) {
    if (g_poke_busy) PostMessage(g_busy, WM_USER + 9, 0, 0);
    return DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0) + 40;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}
LRESULT BusyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 9) g_busy_ran = true;
  return DefWindowProc(hwnd, msg, wp, lp);
}
HWND StartServer(const char* name, WNDPROC proc, HINSTANCE instance) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = name;
  RegisterClass(&wc);
  return CreateWindow(name, "", WS_POPUP, 0, 0, 1, 1, 0, 0, instance, nullptr);
}
int ServeForever() {
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

TEST_F(MachineTest, AProcedureServingASendMayWaitForMessages) {
  config_.timeout_ms = 20000;
  Reconfigure();
  RegisterBuiltinProgram("WAITER", [](HINSTANCE instance, const char*, int16_t) {
    g_waiter = StartServer("Waiter", WaitingServerProc, instance);
    return ServeForever();
  });
  RegisterBuiltinProgram("BUSY", [](HINSTANCE instance, const char*, int16_t) {
    g_busy = StartServer("Busy", BusyProc, instance);
    return ServeForever();
  });
  for (bool third_task : {false, true}) {
    g_poke_busy = third_task;
    g_busy_ran = false;
    bool watchdog = true;
    int code = RunFirstTask(
        [](HINSTANCE, HINSTANCE, const char*, int16_t) {
          if (WinExec("WAITER", SW_SHOWNORMAL) <= 32) return -1;
          if (g_poke_busy && WinExec("BUSY", SW_SHOWNORMAL) <= 32) return -2;
          return static_cast<int>(SendMessage(g_waiter, WM_USER + 7, 0, 0));
        },
        &watchdog);
    EXPECT_EQ(code, 40 + IDOK) << third_task;
    EXPECT_FALSE(watchdog) << third_task;
    EXPECT_EQ(g_busy_ran, third_task);
  }
}

TEST_F(MachineTest, NewScreensAreSavedAsNumberedPictures) {
  fs::path dir = fs::temp_directory_path() / ("user_shots_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  config_.screenshot_dir = dir.string();
  Reconfigure();
  bool watchdog = true;
  RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0);
        // The same screen again is no new picture; another caption is.
        DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0);
        DialogBoxIndirect(
            0, &kMachineOkTemplate, 0,
            [](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> BOOL {
              if (msg == WM_INITDIALOG) SetWindowText(dlg, "Again");
              return EndOnButton(dlg, msg, wp, lp);
            },
            0);
        return 0;
      },
      &watchdog);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"001-Hello_World.png", "002-Again.png"}));
  // Each picture is an event that names it and the window it shows, after
  // that window's show event: the first dialog and the third (the second
  // one's screen was the first's again).
  std::vector<int> shown;
  std::vector<nlohmann::json> shots;
  for (const nlohmann::json& e : events_) {
    if (e["event"] == "show") shown.push_back(e["window"].get<int>());
    if (e["event"] != "screenshot") continue;
    shots.push_back(e);
    EXPECT_GE(shown.size(), shots.size()) << "a screenshot before its window was shown";
  }
  ASSERT_EQ(shots.size(), names.size());
  ASSERT_EQ(shown.size(), 3u);
  const int pictured[] = {shown[0], shown[2]};
  for (size_t i = 0; i < shots.size(); i++) {
    EXPECT_EQ(shots[i]["file"], names[i]);
    EXPECT_EQ(shots[i]["path"], (dir / names[i]).string());
    EXPECT_EQ(shots[i]["window"], pictured[i]);
  }
  fs::remove_all(dir);
}

TEST_F(MachineTest, AScreenThatCannotBeSavedIsANoteAndNoScreenshotEvent) {
  fs::path dir = fs::temp_directory_path() / ("user_shots_gone_" + std::to_string(::getpid()));
  fs::remove_all(dir);  // never made: no picture can be written there
  config_.screenshot_dir = dir.string();
  Reconfigure();
  bool watchdog = true;
  RunFirstTask(
      [](HINSTANCE, HINSTANCE, const char*, int16_t) {
        DialogBoxIndirect(0, &kMachineOkTemplate, 0, EndOnButton, 0);
        return 0;
      },
      &watchdog);
  EXPECT_TRUE(Events("screenshot").empty());
  std::vector<std::string> notes;
  for (const nlohmann::json& e : Events("note")) notes.push_back(e["text"]);
  EXPECT_THAT(notes, testing::Contains("screenshot: cannot write " + (dir / "001-Hello_World.png").string()));
}

}  // namespace
