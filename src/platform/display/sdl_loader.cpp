// Finds and loads the SDL display module when a window is asked for.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display/display.h"
#include "platform/display/display_thread.h"
#include "platform/module_loader.h"

// SDL's video start-up leaves an allocation of D-Bus that is never freed;
// under the leak checker it is not ours to report.
#if defined(__SANITIZE_ADDRESS__)
#define INFSETUP_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INFSETUP_LEAK_CHECKED 1
#endif
#endif
#ifdef INFSETUP_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1\n"; }
#endif

namespace {

constexpr const char* kModuleName = "infsetup-sdl.so";

using AvailableFn = bool (*)();
using CreateFn = Display* (*)(int, int, int, const char*);

struct SdlModule {
  bool tried = false;
  void* handle = nullptr;
  AvailableFn available = nullptr;
  CreateFn create = nullptr;
};

SdlModule& Module() {
  static SdlModule module;
  return module;
}

// The module: INFSETUP_SDL_MODULE, then beside the program, then where the
// build put it.
bool LoadModule() {
  SdlModule& m = Module();
  if (m.tried) return m.handle != nullptr;
  m.tried = true;
  std::string errors;
  m.handle = LoadOwnModule(kModuleName, "INFSETUP_SDL_MODULE", INFSETUP_SDL_MODULE_PATH, &errors);
  if (!m.handle) {
    std::fprintf(stderr, "infsetup: the SDL display module cannot be loaded:%s\n", errors.c_str());
    return false;
  }
  m.available = reinterpret_cast<AvailableFn>(dlsym(m.handle, "InfsetupSdlAvailable"));
  m.create = reinterpret_cast<CreateFn>(dlsym(m.handle, "InfsetupSdlCreate"));
  if (!m.available || !m.create) {
    std::fprintf(stderr, "infsetup: %s is not an SDL display module\n", kModuleName);
    m.available = nullptr;
    m.create = nullptr;
    return false;
  }
  return true;
}

bool HasDisplayServer() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

// Every call into the module runs on the display thread: SDL's video is
// started, used and ended there, whichever task calls the display.
bool SdlDisplayAvailable() {
  if (!HasDisplayServer() || !LoadModule()) return false;
  bool available = false;
  RunOnDisplayThread([&] { available = Module().available(); });
  return available;
}

std::unique_ptr<Display> CreateSdlDisplay(int width, int height, int scale, const std::string& title) {
  if (!HasDisplayServer() || !LoadModule()) return nullptr;
  return CreateOnDisplayThread([&] { return Module().create(width, height, scale, title.c_str()); });
}
