// The message window, the information dialog, the About box, centring,
// localisation and the busy cursor, on the headless machine.
#include "ui/dialogs.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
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

// The last screenshot a run saved, as 0xRRGGBB pixels of `width`.
std::vector<uint32_t> LastScreenshot(const std::filesystem::path& dir, int* width) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<uint32_t> out;
  if (files.empty()) return out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, files.back().c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    out.push_back(static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  *width = static_cast<int>(image.width);
  return out;
}

json ControlOf(const json& shown, int id) {
  for (const auto& control : shown["controls"])
    if (control.value("id", 0) == id) return control;
  return nullptr;
}

// The information dialog's Continue button is on the screen whatever came
// before the dialog: a message window of several lines stands below it.
TEST(InformDialog, ContinueButtonIsDrawn) {
  const std::string inform =
      "[inform]\r\n\"Setup will now look at your system.\"\r\n\"Press Continue to go on.\"\r\n";
  const std::string cases[] = {
      inform,
      "[message]\r\n\"Welcome\"\r\n\"one line\"\r\n" + inform,
      "[message]\r\n\"Welcome\",Beep\r\n\"first line\"\r\n\"second line\"\r\n" + inform,
      "[inform]\r\nAboutBox,\"Demo\"\r\n[message]\r\n\"Welcome\"\r\n\"a\"\r\n\"b\"\r\n" + inform,
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    auto dir = std::filesystem::temp_directory_path() / ("infsetup_inform_shots_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    MachineSetup setup{"[dialog]\r\ncaption=\"Demo Setup\"\r\n" + body};
    setup.screenshots = dir.string();
    MachineRun run = RunInstaller(setup);
    json shown;
    for (const auto& e : run.Of("show"))
      if (e.value("template", 0) == 450) shown = e;
    ASSERT_FALSE(shown.is_null());
    json button = ControlOf(shown, 1);
    ASSERT_FALSE(button.is_null());
    int width = 0;
    std::vector<uint32_t> px = LastScreenshot(dir, &width);
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(px.empty());
    int x = button["rect"][0], y = button["rect"][1], w = button["rect"][2], h = button["rect"][3];
    auto at = [&](int px_x, int px_y) { return px[static_cast<size_t>(px_y * width + px_x)]; };
    EXPECT_EQ(at(x + w / 2, y), 0u) << "the border's top line";
    EXPECT_EQ(at(x + w / 2, y + h - 1), 0u) << "the border's bottom line";
    EXPECT_EQ(at(x + 1, y + 1), 0u) << "the default button's second ring";
    int face = 0, ink = 0;
    for (int row = y + 4; row < y + h - 4; ++row)
      for (int col = x + 4; col < x + w - 4; ++col) {
        face += at(col, row) == GetSysColor(COLOR_BTNFACE);
        ink += at(col, row) == 0;
      }
    EXPECT_GT(face, w * h / 3) << "the button's face";
    EXPECT_GT(ink, 30) << "the button's text";
  }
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
