// RunMachine end to end: a tiny task writes a file, shows a dialog and a
// message box, and the answers text (or the default answer) drives them
// with real input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"
#include "programs/progman/progman.h"

namespace fs = std::filesystem;

namespace {

constexpr int16_t kEdit = 200;
constexpr int16_t kBackup = 201;
constexpr int kTextSize = 64;

const DialogControlTemplate kControls[] = {
    {"EDIT", "C:\\OLD", kEdit, 10, 10, 120, 12,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {"BUTTON", "&Backup", kBackup, 10, 28, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "OK", IDOK, 10, 50, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 60, 50, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};
const DialogTemplate kDialog = {1,
                                WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                20,
                                20,
                                140,
                                70,
                                "Tiny Dialog",
                                "Helv",
                                8,
                                kControls,
                                4};

char g_typed[kTextSize];

BOOL TinyDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    GetDlgItemText(dialog, kEdit, g_typed, sizeof g_typed);
    EndDialog(dialog, static_cast<int16_t>(wp == IDOK ? (IsDlgButtonChecked(dialog, kBackup) ? 3 : 1) : 0));
    return TRUE;
  }
  return FALSE;
}

// The exit code tells what the answers did: 1 the dialog's OK, 2 the box
// checked, 4 Yes in the message box.
int TinyTask(HINSTANCE instance, HINSTANCE, const char*, int16_t) {
  HFILE f = _lcreat("C:\\B.TXT", 0);
  _lwrite(f, "b", 1);
  _lclose(f);
  int code = DialogBoxIndirect(instance, &kDialog, 0, TinyDlgProc, 0);
  if (code <= 0) return 0;
  if (MessageBox(0, "Go on?", "Tiny", MB_YESNO) == IDYES) code |= 4;
  return code;
}

struct RunCase {
  const char* answers;
  int exit_code;
  int unused;
  const char* typed;  // the edit field's text at the end, "" when the dialog was cancelled unread
};

const RunCase kRunCases[] = {
    {"", 5, 0, "C:\\OLD"},                                                   // default answers: Enter, Enter
    {"type c:\\new\ncheck Backup\nclick OK\nanswer no\n", 3, 0, "C:\\NEW"},  // ES_UPPERCASE applies
    {"click Cancel\n", 0, 0, "C:\\OLD"},
    {"key Esc\n", 0, 0, "C:\\OLD"},
    {"key Tab\nkey Space\nkey Enter\nanswer yes\n", 7, 0, "C:\\OLD"},
    {"click #2\n", 0, 0, "C:\\OLD"},
    {"in \"Go on\": answer no\n", 1, 0, "C:\\OLD"},
    {"after file C:\\B.TXT written: click Cancel\n", 0, 0, "C:\\OLD"},
    {"after file C:\\NOPE.TXT written: click Cancel\n", 5, 1, "C:\\OLD"},
    {"in \"Nowhere\": click OK\n", 5, 1, "C:\\OLD"},
};

class RunMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("infsetup_run_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "c");
    fs::create_directories(root_ / "a");
    config_.drives = {{'C', (root_ / "c").string(), std::nullopt},
                      {'A', (root_ / "a").string(), std::nullopt}};
    config_.ui = "headless";
    config_.programs = {ProgramManagerProgram(false)};
    config_.timeout_ms = 60000;
  }
  void TearDown() override { fs::remove_all(root_); }

  MachineResult Run(const std::string& answers) {
    fs::path file = root_ / "answers.txt";
    std::ofstream(file) << answers;
    config_.answers_file = file.string();
    g_typed[0] = 0;
    return RunMachine(config_, TinyTask);
  }

  fs::path root_;
  MachineConfig config_;
};

TEST_F(RunMachineTest, AnswersDriveTheTask) {
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(c.answers);
    MachineResult r = Run(c.answers);
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.unused_answers, c.unused);
    EXPECT_STREQ(g_typed, c.typed);
  }
}

TEST_F(RunMachineTest, TranscriptShowsTheDialogTheBoxAndTheExit) {
  std::vector<nlohmann::json> events;
  int id = TranscriptAddListener([&](const nlohmann::json& e) { events.push_back(e); });
  config_.log_file = (root_ / "log.jsonl").string();
  MachineResult r = Run("click OK\nanswer no\nclick Never\n");
  TranscriptRemoveListener(id);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.unused_answers, 1);

  std::vector<std::string> order;
  for (const auto& e : events) {
    std::string kind = e.value("event", "");
    if (kind == "show" && e.value("caption", "") == "Tiny Dialog") {
      EXPECT_EQ(e.value("kind", ""), "dialog");
      ASSERT_TRUE(e.contains("controls"));
      EXPECT_EQ(e["controls"].size(), 4u);
      EXPECT_EQ(e["controls"][0].value("text", ""), "C:\\OLD");
      order.push_back("show");
    } else if (kind == "messagebox") {
      EXPECT_EQ(e.value("text", ""), "Go on?");
      EXPECT_EQ(e.value("answer", ""), "no");
      order.push_back("messagebox");
    } else if (kind == "exit") {
      EXPECT_EQ(e.value("code", -1), 1);
      order.push_back("exit");
    } else if (kind == "note" && e.value("text", "").find("unused answer: line 3: click Never") == 0) {
      order.push_back("unused");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"show", "messagebox", "exit", "unused"}));

  // The file holds the same events, one JSON object a line.
  std::ifstream log(config_.log_file);
  std::string line;
  size_t lines = 0;
  while (std::getline(log, line)) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    ++lines;
  }
  EXPECT_EQ(lines, events.size());
}

// A run that never finishes: the watchdog ends it with one note, and the
// task's own exit code still closes the transcript.
TEST_F(RunMachineTest, WatchdogEndsTheRunWithOneNote) {
  std::vector<nlohmann::json> events;
  int id = TranscriptAddListener([&](const nlohmann::json& e) { events.push_back(e); });
  config_.max_default_answers = 3;
  MachineResult r = RunMachine(config_, [](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    int shown = 0;
    while (DialogBoxIndirect(instance, &kDialog, 0, TinyDlgProc, 0) > 0) ++shown;
    return shown;
  });
  TranscriptRemoveListener(id);
  EXPECT_TRUE(r.watchdog);
  EXPECT_EQ(r.exit_code, 3);
  std::vector<std::string> notes;
  for (const auto& e : events)
    if (e.value("event", "") == "note") notes.push_back(e.value("text", ""));
  EXPECT_EQ(notes, (std::vector<std::string>{"watchdog: more than 3 default answers"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("event", ""), "exit");
  EXPECT_EQ(events.back().value("code", -1), 3);
}

TEST_F(RunMachineTest, HostErrorsStopBeforeTheTask) {
  bool ran = false;
  config_.drives.push_back({'D', "", uint64_t{1} << 20});  // a size for a drive never mapped
  MachineResult r = RunMachine(config_, [&](HINSTANCE, HINSTANCE, const char*, int16_t) {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error, "drive D: has no directory to give a size to");
}

}  // namespace
