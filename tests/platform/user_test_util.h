// A clean window manager for each test: headless, virtual clock, 640 x 480,
// the standard controls, and the transcript's events kept for inspection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/display/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockReset(true);
    TranscriptOpen("");
    GdiReset();
    InitScreen(640, 480, false);
    UserConfigure(config_);
    SetStandardMachineHooks();
    UserReset();
    ControlsReset();
    RegisterStandardControls();
    listener_ = TranscriptAddListener([this](const nlohmann::json& e) { events_.push_back(e); });
  }
  void TearDown() override {
    TranscriptRemoveListener(listener_);
    UserReset();
    ControlsReset();
  }
  // Applies a changed config_ (call before creating windows).
  void Reconfigure() { UserConfigure(config_); }

  std::vector<nlohmann::json> Events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e["event"] == kind) out.push_back(e);
    return out;
  }

 public:
  static void Key(uint16_t vk, bool shift = false, bool control = false) {
    InputEvent e;
    e.kind = InputEvent::Kind::KeyDown;
    e.vk = vk;
    e.shift = shift;
    e.control = control;
    PostInputEvent(e);
    e.kind = InputEvent::Kind::KeyUp;
    PostInputEvent(e);
  }

  static void ClickAt(int x, int y) {
    InputEvent e;
    e.x = x;
    e.y = y;
    e.kind = InputEvent::Kind::MouseDown;
    PostInputEvent(e);
    e.kind = InputEvent::Kind::MouseUp;
    PostInputEvent(e);
  }

  static void ClickCentre(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

 protected:
  MachineConfig config_;
  std::vector<nlohmann::json> events_;
  int listener_ = 0;
};

// A window class whose procedure hands every message to a hook.
using MessageHook = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
inline MessageHook g_hook = nullptr;
inline LRESULT HookedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_hook) return g_hook(hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}
inline void RegisterTestClass(const char* name = "TestWnd") {
  WNDCLASS wc;
  wc.lpfnWndProc = HookedProc;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name;
  RegisterClass(&wc);
}
inline HWND MakeWindow(DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = 0, int16_t id = 0, int16_t x = 10,
                       int16_t y = 10, int16_t w = 100, int16_t h = 80, const char* text = "w") {
  return CreateWindow("TestWnd", text, style, x, y, w, h, parent, static_cast<HANDLE>(id), 0, nullptr);
}
