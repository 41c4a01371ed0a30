// The SDL display: a real window showing the framebuffer, scaled by whole
// pixels, with the person's mouse and keyboard and the installer's cursors.
// Built as a module of its own that the machine loads only when a window is
// asked for, so that runs without a window never load SDL and the dozens of
// libraries it brings.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/display/ansi.h"
#include "platform/display/display.h"

namespace {

constexpr uint32_t kFrameIntervalMs = 1000 / 60;  // at most 60 presents a second
constexpr int kMaxScale = 8;

// Windows virtual keys the machine knows beside win16.h's.
constexpr uint16_t kVkNumpad0 = 0x60;
constexpr uint16_t kVkMultiply = 0x6A;
constexpr uint16_t kVkAdd = 0x6B;
constexpr uint16_t kVkSubtract = 0x6D;
constexpr uint16_t kVkDecimal = 0x6E;
constexpr uint16_t kVkDivide = 0x6F;
constexpr uint16_t kVkCapital = 0x14;
constexpr uint16_t kVkPause = 0x13;

uint16_t VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (key - SDLK_F1));
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint16_t>(kVkNumpad0 + 1 + (key - SDLK_KP_1));
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_INSERT:
      return VK_INSERT;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
      return VK_MENU;
    case SDLK_CAPSLOCK:
      return kVkCapital;
    case SDLK_PAUSE:
      return kVkPause;
    case SDLK_KP_0:
      return kVkNumpad0;
    case SDLK_KP_MULTIPLY:
      return kVkMultiply;
    case SDLK_KP_PLUS:
      return kVkAdd;
    case SDLK_KP_MINUS:
      return kVkSubtract;
    case SDLK_KP_PERIOD:
      return kVkDecimal;
    case SDLK_KP_DIVIDE:
      return kVkDivide;
    case SDLK_SEMICOLON:
      return 0xBA;
    case SDLK_EQUALS:
      return 0xBB;
    case SDLK_COMMA:
      return 0xBC;
    case SDLK_MINUS:
      return 0xBD;
    case SDLK_PERIOD:
      return 0xBE;
    case SDLK_SLASH:
      return 0xBF;
    case SDLK_BACKQUOTE:
      return 0xC0;
    case SDLK_LEFTBRACKET:
      return 0xDB;
    case SDLK_BACKSLASH:
      return 0xDC;
    case SDLK_RIGHTBRACKET:
      return 0xDD;
    case SDLK_QUOTE:
      return 0xDE;
    default:
      return 0;
  }
}

// Decodes UTF-8 text into ANSI characters.
template <typename Emit>
void DecodeUtf8(const char* s, Emit emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t u;
    int extra;
    if (*p < 0x80) {
      u = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      u = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      u = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      u = *p & 0x07;
      extra = 3;
    } else {
      p++;
      continue;
    }
    p++;
    bool ok = true;
    for (int i = 0; i < extra; i++) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      u = (u << 6) | (*p & 0x3F);
      p++;
    }
    if (!ok) continue;
    if (uint16_t a = UnicodeToAnsi(u)) emit(a);
  }
}

// SDL's video stays started once it has been: closing it unloads the X
// client libraries it opened, and with them what they still hold.
bool StartVideo() {
  static bool started = false;
  static bool failed = false;
  if (started) return true;
  if (failed) return false;
  // The software renderer: a 16-colour screen needs no GPU, and it behaves
  // the same on every X server (Xvfb included).
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // A click on the window while it is not focused is a click, as on
  // Windows (SDL would otherwise keep it for focusing the window).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    failed = true;
    return false;
  }
  started = true;
  return true;
}

class SdlDisplay : public Display {
 public:
  SdlDisplay(SDL_Window* window, SDL_Renderer* renderer, int width, int height, int scale)
      : window_(window), renderer_(renderer), width_(width), height_(height), scale_(scale) {}

  ~SdlDisplay() override {
    if (cursor_) SDL_FreeCursor(cursor_);
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_StopTextInput();
  }

  bool IsHeadless() const override { return false; }

  void Present(const Framebuffer& fb, bool now) override {
    pending_ = &fb;
    if (!now && SDL_GetTicks() - last_present_ < kFrameIntervalMs) return;
    Show(fb, false);
  }

  bool WaitEvent(uint32_t timeout_ms, InputEvent* out) override {
    uint32_t start = SDL_GetTicks();
    for (;;) {
      if (!queue_.empty()) {
        *out = queue_.front();
        queue_.pop_front();
        return true;
      }
      if (pending_ && pending_->generation != shown_generation_) Show(*pending_, false);
      uint32_t elapsed = SDL_GetTicks() - start;
      SDL_Event e;
      int got = elapsed >= timeout_ms ? SDL_PollEvent(&e)
                                      : SDL_WaitEventTimeout(&e, static_cast<int>(timeout_ms - elapsed));
      if (!got) {
        if (SDL_GetTicks() - start >= timeout_ms) return false;
        continue;
      }
      Translate(e);
    }
  }

  void SetCursorImage(const IconImage* image) override {
    if (!image) {
      SDL_ShowCursor(SDL_DISABLE);
      shown_image_ = nullptr;
      return;
    }
    if (image == shown_image_) return;
    int w = image->width * scale_, h = image->height * scale_;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_LockSurface(surface);
    for (int y = 0; y < h; y++) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < w; x++) {
        size_t i = static_cast<size_t>(y / scale_) * image->width + static_cast<size_t>(x / scale_);
        bool transparent = i < image->and_mask.size() && image->and_mask[i];
        bool invert = transparent && i < image->xor_mask.size() && image->xor_mask[i];
        uint32_t color = i < image->color.size() ? image->color[i] & 0x00FFFFFF : 0;
        // A colour cursor cannot invert what is under it: inverted pixels show black.
        row[x] = invert ? 0xFF000000u : transparent ? 0u : 0xFF000000u | color;
      }
    }
    SDL_UnlockSurface(surface);
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image->hot_x * scale_, image->hot_y * scale_);
    SDL_FreeSurface(surface);
    if (!cursor) return;
    SDL_SetCursor(cursor);
    SDL_ShowCursor(SDL_ENABLE);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = cursor;
    shown_image_ = image;
  }

 private:
  void Show(const Framebuffer& fb, bool force) {
    if (fb.width <= 0 || fb.height <= 0 || fb.pixels.size() < static_cast<size_t>(fb.width) * fb.height)
      return;
    if (!force && fb.generation == shown_generation_ && texture_) return;
    if (!texture_ || fb.width != width_ || fb.height != height_) {
      if (texture_) SDL_DestroyTexture(texture_);
      width_ = fb.width;
      height_ = fb.height;
      SDL_SetWindowSize(window_, width_ * scale_, height_ * scale_);
      texture_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
      if (!texture_) return;
    }
    SDL_UpdateTexture(texture_, nullptr, fb.pixels.data(), fb.width * static_cast<int>(sizeof(uint32_t)));
    shown_generation_ = fb.generation;
    Render();
  }

  void Render() {
    if (!texture_) return;
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    last_present_ = SDL_GetTicks();
  }

  void Modifiers(InputEvent* ev) const {
    SDL_Keymod mod = SDL_GetModState();
    ev->shift = (mod & KMOD_SHIFT) != 0;
    ev->control = (mod & KMOD_CTRL) != 0;
  }

  // A point of the window, in screen pixels: through the window's size as
  // it is now, so that clicks land also when the window was given another
  // size than the one asked for.
  void Mouse(InputEvent::Kind kind, int x, int y, int button) {
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window_, &window_w, &window_h);
    if (window_w <= 0 || window_h <= 0) {
      window_w = width_ * scale_;
      window_h = height_ * scale_;
    }
    InputEvent ev;
    ev.kind = kind;
    ev.x = std::clamp(static_cast<int>(static_cast<long long>(x) * width_ / window_w), 0, width_ - 1);
    ev.y = std::clamp(static_cast<int>(static_cast<long long>(y) * height_ / window_h), 0, height_ - 1);
    ev.button = button;
    Modifiers(&ev);
    queue_.push_back(ev);
  }

  void Char(uint16_t ch, const InputEvent& like) {
    InputEvent ev = like;
    ev.kind = InputEvent::Kind::Char;
    ev.vk = 0;
    ev.ch = ch;
    queue_.push_back(ev);
  }

  void Translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: {
        InputEvent ev;
        ev.kind = InputEvent::Kind::Close;
        queue_.push_back(ev);
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          InputEvent ev;
          ev.kind = InputEvent::Kind::Close;
          queue_.push_back(ev);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Render();
        }
        break;
      case SDL_MOUSEMOTION:
        Mouse(InputEvent::Kind::MouseMove, e.motion.x, e.motion.y, 1);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
        int button = e.button.button == SDL_BUTTON_LEFT ? 1 : 2;
        Mouse(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp,
              e.button.x, e.button.y, button);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        uint16_t vk = VirtualKey(e.key.keysym.sym);
        if (!vk) break;
        InputEvent ev;
        ev.kind = e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        ev.vk = vk;
        Modifiers(&ev);
        queue_.push_back(ev);
        if (e.type != SDL_KEYDOWN) break;
        // Keys whose characters SDL gives no text for, as Windows makes them.
        switch (vk) {
          case VK_RETURN:
            Char(ev.control ? 10 : 13, ev);
            break;
          case VK_TAB:
            Char(9, ev);
            break;
          case VK_ESCAPE:
            Char(27, ev);
            break;
          case VK_BACK:
            Char(ev.control ? 127 : 8, ev);
            break;
          default:
            if (ev.control && vk >= 'A' && vk <= 'Z') Char(static_cast<uint16_t>(vk - 'A' + 1), ev);
            break;
        }
        break;
      }
      case SDL_TEXTINPUT: {
        InputEvent like;
        Modifiers(&like);
        DecodeUtf8(e.text.text, [&](uint16_t ch) { Char(ch, like); });
        break;
      }
      default:
        break;
    }
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* cursor_ = nullptr;
  const IconImage* shown_image_ = nullptr;
  const Framebuffer* pending_ = nullptr;
  int width_;
  int height_;
  int scale_;
  uint32_t last_present_ = 0;
  uint32_t shown_generation_ = 0xFFFFFFFF;
  std::deque<InputEvent> queue_;
};

bool HasDisplayServer() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

extern "C" bool InfsetupSdlAvailable() {
  if (!HasDisplayServer()) return false;
  return StartVideo();
}

namespace {

// The largest scale up to `asked` at which a window of width x height fits
// the screen's usable area (at least 1), and the window's place there:
// centred, and never beyond the area's top left corner.
int FittingScale(int width, int height, int asked, const SDL_Rect& area) {
  int scale = asked;
  while (scale > 1 && (width * scale > area.w || height * scale > area.h)) --scale;
  return scale;
}

int Centred(int origin, int extent, int size) { return origin + std::max(0, (extent - size) / 2); }

}  // namespace

extern "C" Display* InfsetupSdlCreate(int width, int height, int scale, const char* title) {
  if (!HasDisplayServer()) return nullptr;
  if (scale < 1) scale = 1;
  if (scale > kMaxScale) scale = kMaxScale;
  if (!StartVideo()) return nullptr;
  SDL_Rect area{0, 0, width * scale, height * scale};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0)
    area = SDL_Rect{0, 0, width * scale, height * scale};
  int fitting = FittingScale(width, height, scale, area);
  if (fitting != scale)
    std::fprintf(stderr, "infsetup: --scale %d does not fit the screen of %dx%d; using --scale %d\n", scale,
                 area.w, area.h, fitting);
  scale = fitting;
  SDL_Window* window =
      SDL_CreateWindow(title, Centred(area.x, area.w, width * scale), Centred(area.y, area.h, height * scale),
                       width * scale, height * scale, SDL_WINDOW_SHOWN);
  if (!window) return nullptr;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_StartTextInput();
  return new SdlDisplay(window, renderer, width, height, scale);
}
