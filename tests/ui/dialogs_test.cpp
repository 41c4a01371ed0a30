// The message window, the information dialog, the About box, centring,
// localisation and the busy cursor, on the headless machine.
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/installer_run.h"
#include "platform/user/user.h"
#include "ui/display.h"

namespace {

using nlohmann::json;

std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "\"line " + std::to_string(i) + "\"\r\n";
  return s;
}

std::string ControlText(const json& shown, int id) {
  for (const auto& control : shown["controls"])
    if (control.value("id", 0) == id) return control.value("text", "");
  return "<none>";
}

TEST(MessageWindow, PlacedForItsLines) {
  struct Case {
    int lines;
    json rect;
  };
  const Case cases[] = {
      {0, {16, 444, 608, 30}},
      {3, {16, 396, 608, 78}},
      {12, {16, 284, 608, 190}},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller("[message]\r\n\"Caption\"\r\n" + Lines(c.lines) + "[verify]\r\nv,3\r\n");
    json shown = run.Shown(440);
    ASSERT_FALSE(shown.is_null()) << c.lines;
    std::vector<json> rects = run.Rects(shown["window"]);
    ASSERT_GE(rects.size(), 2u) << c.lines;
    EXPECT_EQ(rects[1], c.rect) << c.lines;
    bool hidden = false;
    for (const auto& e : run.Of("hide")) hidden = hidden || e.value("window", 0) == shown["window"];
    EXPECT_TRUE(hidden) << "hidden after the next section";
    EXPECT_EQ(run.code, 1);
  }
}

TEST(MessageWindow, TextsAndBeep) {
  MachineRun run =
      RunInstaller("[message]\r\n\"Caption &DiskDrive\",beep\r\n" + Lines(12) + "[other]\r\nx\r\n");
  std::vector<std::string> texts;
  int window = run.Shown(440)["window"];
  std::string caption;
  for (const auto& e : run.Of("text")) {
    if (e.value("window", 0) != window) continue;
    if (e.contains("control") && !e.value("text", "").empty()) texts.push_back(e["text"]);
    if (!e.contains("control")) caption = e.value("text", "");
  }
  EXPECT_EQ(caption, "Caption A:");
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), "line 1");
  EXPECT_EQ(texts.back(), "line 10");
  EXPECT_EQ(run.Of("beep").size(), 1u);

  MachineRun silent = RunInstaller("[message]\r\n\"Caption\",Beep\r\n[other]\r\nx\r\n");
  EXPECT_EQ(silent.Of("beep").size(), 0u) << "no text line, no beep";
  MachineRun beeps = RunInstaller("[message]\r\n\"Caption\",Beeps\r\n\"a\"\r\n");
  EXPECT_EQ(beeps.Of("beep").size(), 0u);
}

TEST(InformDialog, LayoutAndCentring) {
  struct Case {
    std::string body;
    json rect;
    int shown_lines;
  };
  const Case cases[] = {
      // m = 20 + 4: 192 wide; two rows: 110 high; centred one third down.
      {"\"12345678901234567890\"\r\n\"short\"\r\n", {224, 123, 192, 110}, 2},
      // The caption's value is longer than the texts: m = 26 + 4.
      {"\"x\"\r\n", {200, 128, 240, 94}, 1},
      // Eleven quoted lines: ten shown, laid out for eleven.
      {Lines(11), {276, 75, 88, 254}, 10},
      // An N line ends the text.
      {"\"a\"\r\n\"b\"\r\nN\r\n\"c\"\r\n", {288, 123, 64, 110}, 2},
  };
  for (const Case& c : cases) {
    bool long_caption = c.body == "\"x\"\r\n";
    std::string caption = long_caption ? "A caption of 26 characters" : "Demo";
    MachineRun run = RunInstaller("[dialog]\r\ncaption=\"" + caption + "\"\r\n[inform]\r\n" + c.body);
    json shown = run.Shown(450);
    ASSERT_FALSE(shown.is_null()) << c.body;
    EXPECT_EQ(shown["caption"], caption);
    EXPECT_EQ(shown["rect"], c.rect) << c.body;
    int shown_lines = 0;
    for (int id = 4001; id <= 4010; ++id)
      if (!ControlText(shown, id).empty()) ++shown_lines;
    EXPECT_EQ(shown_lines, c.shown_lines) << c.body;
    EXPECT_EQ(run.code, 1);
  }
}

TEST(InformDialog, RefusesTheTaskList) {
  MachineRun run = RunInstaller(MachineSetup{"[inform]\r\n\"a\"\r\n", "key Ctrl+Esc\n"});
  EXPECT_EQ(run.Of("tasklist").size(), 0u);
  EXPECT_EQ(run.code, 1);
}

TEST(AboutBox, ClosesByItsTimer) {
  MachineRun run = RunInstaller("[inform]\r\naboutbox,Demo\r\n[exit]\r\n\"after\"\r\n");
  json shown = run.Shown(475);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(ControlText(shown, 4001), "Welcome to the Demo installation");
  int window = shown["window"];
  json destroyed;
  for (const auto& e : run.Of("destroy"))
    if (e.value("window", 0) == window) destroyed = e;
  ASSERT_FALSE(destroyed.is_null());
  EXPECT_GE(destroyed.value("t", 0) - shown.value("t", 0), 4000);
  EXPECT_EQ(run.Boxes(), std::vector<std::string>{"Exit Install: \nafter"});
}

TEST(AboutBox, WithoutAProductName) {
  // No welcome line and no timer: Enter closes it.
  MachineRun run = RunInstaller("[inform]\r\nAboutBox\r\n");
  json shown = run.Shown(475);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(ControlText(shown, 4001), "");
  EXPECT_EQ(run.code, 1);
}

TEST(DisplayPrimitives, LocalizeWalksEveryLevel) {
  MachineSetup setup{"[dialog]\r\ncaption=\"Localised\"\r\n"};
  std::vector<std::string> texts;
  RunOnMachine(setup, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetInstallerState();
    Installer.instance = instance;
    if (!OpenScript("A:\\INSTALL.INF")) return 0;
    HWND top = CreateWindow("STATIC", "dialog.caption", WS_POPUP, 0, 0, 100, 100, 0, 0, instance, nullptr);
    HWND child = CreateWindow("STATIC", "Setup 2.0", WS_CHILD, 0, 0, 50, 50, top, 0, instance, nullptr);
    HWND grandchild =
        CreateWindow("STATIC", "dialog.caption", WS_CHILD, 0, 0, 10, 10, child, 0, instance, nullptr);
    LocalizeWindowTexts(top);
    for (HWND w : {top, child, grandchild}) {
      char text[kSharedTextSize];
      GetWindowText(w, text, sizeof text);
      texts.push_back(text);
    }
    return 1;
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"Localised", "Setup 2.0", "Localised"}));
}

TEST(DisplayPrimitives, CenterDialogPlacement) {
  std::vector<int> place;
  RunOnMachine(MachineSetup{}, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetInstallerState();
    Installer.instance = instance;
    HWND w = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 200, 100, 0, 0, instance, nullptr);
    HWND big = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 700, 530, 0, 0, instance, nullptr);
    for (HWND h : {w, big}) {
      CenterDialog(h);
      RECT r;
      GetWindowRect(h, &r);
      place.push_back(r.left);
      place.push_back(r.top);
    }
    return 1;
  });
  EXPECT_EQ(place, (std::vector<int>{220, 126, -30, -16}));
}

TEST(DisplayPrimitives, BusyCursorStates) {
  struct Seen {
    int frame_after_restart = -1;
    bool off_after_double_start = false;
    HCURSOR after_stop = 1;
  } seen;
  RunOnMachine(MachineSetup{}, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetInstallerState();
    Installer.instance = instance;
    LoadBusyCursorFrames();
    BusyCursorState& b = Kit.BusyCursor;
    StartBusyCursor();
    StopBusyCursor();
    seen.after_stop = GetCursor();
    StartBusyCursor();
    StartBusyCursor();
    StopBusyCursor();
    seen.off_after_double_start = b.active == 0;
    // The animation goes on where it stopped: start, three steps, stop, start.
    b.frame_index = 0;
    StartBusyCursor();
    for (int i = 0; i < 3; ++i) StepBusyCursor();
    StopBusyCursor();
    StartBusyCursor();
    for (int i = 0; i < kBusyCursorFrames; ++i)
      if (b.frames[i] && b.current_cursor == b.frames[i]) seen.frame_after_restart = i;
    StopBusyCursor();
    return 1;
  });
  EXPECT_EQ(seen.after_stop, 0) << "stop after start sets no cursor";
  EXPECT_TRUE(seen.off_after_double_start);
  EXPECT_EQ(seen.frame_after_restart, 4);
}

}  // namespace
