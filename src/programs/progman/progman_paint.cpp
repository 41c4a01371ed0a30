// What Program Manager shows in its window, as Windows 3.0 drew it: the
// menu bar (File, Options, Window, Help; the menus do not open), and the
// group windows with their caption boxes, their item icons and titles.
#include "platform/user/user.h"
#include "programs/progman/progman.h"

namespace {

constexpr int kGroupMargin = 8;
constexpr DWORD kGroupStyle = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr const char* kMenus[] = {"&File", "&Options", "&Window", "&Help"};
constexpr int kMenuGap = 8;  // blank pixels before each menu name, and after it

// The menu bar along the top of `client`: its names in the system font, a
// black line under it.
void PaintMenuBar(HDC hdc, const RECT& client) {
  RECT bar;
  SetRect(&bar, client.left, client.top, client.right,
          static_cast<int16_t>(client.top + kProgmanMenuHeight - 1));
  FillRect(hdc, &bar, GetSysColorBrush(COLOR_MENU));
  RECT line;
  SetRect(&line, client.left, bar.bottom, client.right, static_cast<int16_t>(bar.bottom + 1));
  FillRect(hdc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
  SetBkMode(hdc, 1);  // TRANSPARENT
  SetTextColor(hdc, GetSysColor(COLOR_MENUTEXT));
  int x = client.left;
  for (const char* name : kMenus) {
    RECT measure{0, 0, 0, 0};
    DrawText(hdc, name, -1, &measure, DT_SINGLELINE | DT_CALCRECT);
    RECT place;
    SetRect(&place, static_cast<int16_t>(x + kMenuGap), bar.top,
            static_cast<int16_t>(x + kMenuGap + measure.right), bar.bottom);
    DrawText(hdc, name, -1, &place, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    x = place.right + kMenuGap;
  }
}

// Where group `index` of `count` stands: side by side in rows of up to two
// over `area`.
RECT GroupRect(size_t index, size_t count, const RECT& area) {
  size_t columns = count > 1 ? 2 : 1;
  size_t rows = (count + columns - 1) / columns;
  int width = area.right - area.left, height = area.bottom - area.top;
  int w = (width - kGroupMargin) / static_cast<int>(columns) - kGroupMargin;
  int h = (height - kGroupMargin) / static_cast<int>(rows ? rows : 1) - kGroupMargin;
  int x = area.left + kGroupMargin + static_cast<int>(index % columns) * (w + kGroupMargin);
  int y = area.top + kGroupMargin + static_cast<int>(index / columns) * (h + kGroupMargin);
  RECT r;
  SetRect(&r, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
          static_cast<int16_t>(y + h));
  return r;
}

void PaintGroup(HDC hdc, const ProgmanGroup& g, const RECT& r, bool active) {
  DrawWindowFrame(hdc, r, kGroupStyle, active);
  int frame = FrameThickness(kGroupStyle);
  RECT caption;
  SetRect(&caption, static_cast<int16_t>(r.left + frame), static_cast<int16_t>(r.top + frame),
          static_cast<int16_t>(r.right - frame), static_cast<int16_t>(r.top + frame + kCaptionHeight));
  DrawCaptionBar(hdc, caption, g.name.c_str(), active);
  DrawCaptionBoxes(hdc, caption, kGroupStyle);
  RECT inside;
  SetRect(&inside, caption.left, caption.bottom, caption.right, static_cast<int16_t>(r.bottom - frame));
  FillRect(hdc, &inside, GetSysColorBrush(COLOR_WINDOW));
  SetBkMode(hdc, 1);  // TRANSPARENT
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  for (const ProgmanItem& item : g.items) {
    int x = inside.left + item.pos.x;
    int y = inside.top + item.pos.y;
    if (y + kIconSize > inside.bottom || x + kIconSize > inside.right) continue;
    DrawIconImage(hdc, x, y, item.icon);
    RECT label;
    SetRect(&label, static_cast<int16_t>(x + kIconSize / 2 - kItemCellWidth / 2),
            static_cast<int16_t>(y + kIconSize + 2),
            static_cast<int16_t>(x + kIconSize / 2 + kItemCellWidth / 2),
            static_cast<int16_t>(y + kItemCellHeight - 2));
    if (label.bottom > inside.bottom) label.bottom = inside.bottom;
    DrawText(hdc, item.caption.c_str(), static_cast<int16_t>(item.caption.size()), &label,
             DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  }
}

}  // namespace

void ProgmanPaint(HWND window, HDC hdc) {
  ProgmanState& s = Progman();
  RECT client;
  GetClientRect(window, &client);
  PaintMenuBar(hdc, client);
  RECT area = client;
  area.top = static_cast<int16_t>(client.top + kProgmanMenuHeight);
  FillRect(hdc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
  size_t n = s.groups.size();
  // The active group is drawn last, over the others.
  for (size_t i = 0; i < n; ++i)
    if (static_cast<int>(i) != s.front) PaintGroup(hdc, s.groups[i], GroupRect(i, n, area), false);
  if (s.front >= 0 && static_cast<size_t>(s.front) < n)
    PaintGroup(hdc, s.groups[static_cast<size_t>(s.front)], GroupRect(static_cast<size_t>(s.front), n, area),
               true);
}
