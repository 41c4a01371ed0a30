// Cursors and icons: the machine's standard ones, those of a module's
// resources, their handles, the current cursor and DrawIcon.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/display/display.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

namespace {

// Draws the standard cursors and icons as characters on a 32 x 32 canvas, decodes them like a
// module's resource images, and keeps the results in the shared Controls().images table. A handle
// is kImageHandleBase plus the entry's index there, so entries must keep their positions once a
// handle has been given out. Loading looks in the table first, then among the standard drawings
// for instance 0 or the module's resources otherwise. SetCursor and DrawIcon turn a handle back
// into its entry, and a handle outside the table counts as no image.
constexpr int kImageSize = 32;

// A 32 x 32 drawing in the characters of an ImageTemplate.
struct Canvas {
  std::array<std::string, kImageSize> rows;
  // Null until Template fills them. They point into `rows` of this same object, so a copied Canvas
  // would still point at the original's rows.
  std::array<const char*, kImageSize> row_pointers{};
  Canvas() {
    for (auto& row : rows) row.assign(kImageSize, '.');
  }
  // Points outside the canvas are dropped, so the shapes need no clipping of their own.
  void Set(int x, int y, char c) {
    if (x >= 0 && y >= 0 && x < kImageSize && y < kImageSize)
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
  }
  // Copies a picture whose '.' are left alone; other characters are mapped
  // through `colors` ("XYZ=123": X becomes 1, ...) or kept.
  void Paste(int left, int top, std::initializer_list<const char*> picture, const char* from,
             const char* to) {
    int y = top;
    for (const char* line : picture) {
      for (int x = 0; line[x]; ++x) {
        char c = line[x];
        if (c == '.') continue;
        // The character's position in `from` picks its replacement in `to`, which must be at least
        // as long. With "BW" and "0F", 'W' is at index 1 and becomes 'F'.
        const char* found = std::strchr(from, c);
        Set(left + x, y, found ? to[found - from] : c);
      }
      ++y;
    }
  }
  // Measures from pixel centres and leaves a ring about one pixel wide. With centre 16 and radius
  // 15, pixel (1, 16) is 14.51 away and gets the edge, (2, 16) is 13.51 away and gets the fill,
  // and (0, 16) stays untouched.
  void Disc(double cx, double cy, double radius, char fill, char edge) {
    for (int y = 0; y < kImageSize; ++y) {
      for (int x = 0; x < kImageSize; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= radius - 1.0) {
          Set(x, y, fill);
        } else if (d <= radius) {
          Set(x, y, edge);
        }
      }
    }
  }
  // A regular octagon standing on a flat side.
  void Octagon(int left, int top, int size, int corner, char fill, char edge) {
    // Tests a square shrunk by `inset` with a triangle cut off at each corner. With left and top
    // 1, size 30 and corner 9, the top row runs from x = 10 to 21. Pixels inside at inset 0 but
    // not at inset 1 form the edge.
    auto inside = [&](int x, int y, int inset) {
      int l = left + inset, t = top + inset, r = left + size - 1 - inset, b = top + size - 1 - inset;
      int c = corner;
      if (x < l || x > r || y < t || y > b) return false;
      return (x - l) + (y - t) >= c && (r - x) + (y - t) >= c && (x - l) + (b - y) >= c &&
             (r - x) + (b - y) >= c;
    };
    for (int y = 0; y < kImageSize; ++y) {
      for (int x = 0; x < kImageSize; ++x) {
        if (inside(x, y, 1)) {
          Set(x, y, fill);
        } else if (inside(x, y, 0)) {
          Set(x, y, edge);
        }
      }
    }
  }
  // The result borrows this canvas's rows, so it must be decoded before the canvas goes away or is
  // drawn on again.
  ImageTemplate Template(uint16_t id, int16_t hot_x, int16_t hot_y) {
    for (size_t i = 0; i < rows.size(); ++i) row_pointers[i] = rows[i].c_str();
    return ImageTemplate{id, hot_x, hot_y, row_pointers.data()};
  }
};

// Colours: '0' black, '1' dark blue, '2' dark green, '9' blue, 'C' red,
// 'E' yellow, 'F' white.

void DrawArrow(Canvas& c) {
  c.Paste(0, 0,
          {"B", "BB", "BWB", "BWWB", "BWWWB", "BWWWWB", "BWWWWWB", "BWWWWWWB", "BWWWWWWWB", "BWWWWWWWWB",
           "BWWWWWBBBBB", "BWWBWWB", "BWB.BWWB", "BB..BWWB", "B....BWWB", ".....BWWB", "......BWWB",
           "......BWWB", ".......BB"},
          "BW", "0F");
}

// Both mapping strings are empty, so '~' reaches the canvas unchanged. The stem falls on x = 12 +
// 3 = 15, the column of the hot spot in kStandardImages.
void DrawIbeam(Canvas& c) {
  c.Paste(12, 7,
          {"~~~.~~~", "...~", "...~", "...~", "...~", "...~", "...~", "...~", "...~", "...~", "...~", "...~",
           "...~", "...~", "...~", "...~", "...~", "~~~.~~~"},
          "", "");
}

void DrawHourglass(Canvas& c) {
  c.Paste(8, 3,
          {"BBBBBBBBBBBBBBBB", "BWWWWWWWWWWWWWWB", "BBBBBBBBBBBBBBBB", ".BWWWWWWWWWWWWB", ".BWWWWWWWWWWWWB",
           ".BWBBBBBBBBBBWB",  "..BWBBBBBBBBWB",   "...BWBBBBBBWB",    "....BWBBBBWB",    ".....BWBBWB",
           "......BWWB",       "......BWWB",       ".....BWWWWB",      "....BWWBWWWB",    "...BWWWWWWWWB",
           "..BWWWWBWWWWWB",   ".BWWWWWWWWWWWWB",  ".BWWWWBBBBWWWWB",  ".BWWBBBBBBBBWWB", "BBBBBBBBBBBBBBBB",
           "BWWWWWWWWWWWWWWB", "BBBBBBBBBBBBBBBB"},
          "BW", "0F");
}

void DrawCross(Canvas& c) {
  for (int i = 4; i < 29; ++i) {
    // Leaves a gap around (16, 16), so the pixel under the hot spot stays visible.
    if (i >= 14 && i <= 18) continue;
    c.Set(16, i, '~');
    c.Set(i, 16, '~');
  }
}

void DrawApplicationIcon(Canvas& c) {
  for (int y = 3; y < 29; ++y) {
    for (int x = 1; x < 31; ++x) {
      // Row 8 is an edge line too: it parts the '1' band in rows 4 to 7 from the 'F' area below.
      bool edge = x == 1 || x == 30 || y == 3 || y == 28 || y == 8;
      c.Set(x, y, edge ? '0' : (y < 8 ? '1' : 'F'));
    }
  }
}

// The order matters, since each octagon paints over the one before. The second has its slanted
// white edge on x + y = 14 and 15 at the top left; the third starts at 15 and thins that edge to a
// single step.
void DrawStopIcon(Canvas& c) {
  c.Octagon(1, 1, 30, 9, 'C', '0');
  c.Octagon(3, 3, 26, 8, 'C', 'F');
  c.Octagon(4, 4, 24, 7, 'C', 'C');
  const char* s[] = {".###", "#...", "#...", ".##.", "...#", "...#", "###."};
  const char* t[] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
  const char* o[] = {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."};
  const char* p[] = {"###.", "#..#", "#..#", "###.", "#...", "#...", "#..."};
  const char* const* letters[] = {s, t, o, p};
  int widths[] = {4, 5, 4, 4};
  int x = 6;
  for (int l = 0; l < 4; ++l) {
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; letters[l][row][col]; ++col) {
        if (letters[l][row][col] == '#') c.Set(x + col, 13 + row, 'F');
      }
    }
    // One blank column follows each letter, so they start at x = 6, 11, 17 and 22. `widths` must
    // match the letter pictures.
    x += widths[l] + 1;
  }
}

void DrawExclamationIcon(Canvas& c) {
  c.Disc(16, 16, 15, 'E', '0');
  c.Paste(14, 5,
          {"###", "###", "###", "###", "###", "###", "###", "###", "###", ".#.", ".#.", "...", "...", "###",
           "###", "###"},
          "#", "0");
}

void DrawQuestionIcon(Canvas& c) {
  c.Disc(16, 16, 15, 'F', '0');
  c.Paste(11, 6,
          {"..#####.", ".##...##", "##.....##", ".......##", "......##", ".....##", "....##", "....##",
           "....##", "........", "........", "....##", "....##"},
          "#", "2");
}

void DrawInformationIcon(Canvas& c) {
  c.Disc(16, 16, 15, 'F', '0');
  c.Paste(13, 6,
          {".###", ".###", "....", "....", "####", ".###", ".###", ".###", ".###", ".###", ".###", ".###",
           "#####"},
          "#", "9");
}

void DrawUpArrow(Canvas& c) {
  for (int y = 4; y < 14; ++y) {
    // The head widens by one pixel on either side per row, from the tip at (16, 4), which is the
    // hot spot, to x = 7 to 25 at y = 13.
    int half = y - 4;
    for (int x = 16 - half; x <= 16 + half; ++x)
      c.Set(x, y, (x == 16 - half || x == 16 + half || y == 13) ? '0' : 'F');
  }
  // Starts on the head's last row, so that white replaces the black base line between x = 14 and
  // 18 and joins head and shaft.
  for (int y = 13; y < 28; ++y) {
    for (int x = 13; x <= 19; ++x) c.Set(x, y, (x == 13 || x == 19 || y == 27) ? '0' : 'F');
  }
}

struct StandardImage {
  WORD id;
  // Part of the key: cursors and icons share id values, as IDC_ARROW and IDI_APPLICATION do.
  bool cursor;
  int16_t hot_x, hot_y;
  void (*draw)(Canvas&);
};

constexpr StandardImage kStandardImages[] = {
    {IDC_ARROW, true, 0, 0, DrawArrow},
    {IDC_IBEAM, true, 15, 16, DrawIbeam},
    {IDC_WAIT, true, 15, 14, DrawHourglass},
    {IDC_CROSS, true, 16, 16, DrawCross},
    {IDC_UPARROW, true, 16, 4, DrawUpArrow},
    {IDI_APPLICATION, false, 0, 0, DrawApplicationIcon},
    {IDI_HAND, false, 0, 0, DrawStopIcon},
    {IDI_QUESTION, false, 0, 0, DrawQuestionIcon},
    {IDI_EXCLAMATION, false, 0, 0, DrawExclamationIcon},
    {IDI_ASTERISK, false, 0, 0, DrawInformationIcon},
};

// Accepts an integer resource or its text form "#123". Other names and id 0 give false.
bool ParseResourceName(LPCSTR name, WORD* id) {
  if (IS_INTRESOURCE(name)) {
    *id = INTRESOURCE_ID(name);
    return *id != 0;
  }
  if (!name || name[0] != '#') return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(name + 1, &end, 10);
  // Refuses "#" without digits, trailing characters as in "#12x", zero, and values such as
  // "#70000" that do not fit a WORD.
  if (!end || *end != '\0' || end == name + 1 || value == 0 || value > 0xFFFF) return false;
  *id = static_cast<WORD>(value);
  return true;
}

HANDLE FindLoaded(HINSTANCE instance, WORD id, bool cursor) {
  const auto& images = Controls().images;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].instance == instance && images[i].id == id && images[i].cursor == cursor) {
      return static_cast<HANDLE>(kImageHandleBase + i);
    }
  }
  return 0;
}

HANDLE AddLoaded(HINSTANCE instance, WORD id, bool cursor, IconImage image) {
  auto& images = Controls().images;
  // A full table makes new loads fail with 0, while images already in it are still found.
  if (images.size() >= kMaxLoadedImages) return 0;
  images.push_back(LoadedImage{instance, id, cursor, std::move(image)});
  return static_cast<HANDLE>(kImageHandleBase + images.size() - 1);
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, bool cursor) {
  WORD id = 0;
  if (!ParseResourceName(name, &id)) return 0;
  // Repeated loads get the same handle and take no further entry.
  if (HANDLE loaded = FindLoaded(instance, id, cursor)) return loaded;
  if (instance == 0) {
    for (const StandardImage& standard : kStandardImages) {
      if (standard.id != id || standard.cursor != cursor) continue;
      // Must outlive the decoding below, because the template points into it.
      Canvas canvas;
      standard.draw(canvas);
      return AddLoaded(0, id, cursor,
                       DecodeImageTemplate(canvas.Template(id, standard.hot_x, standard.hot_y)));
    }
    return 0;
  }
  const ImageTemplate* image = cursor ? FindCursorResource(instance, id) : FindIconResource(instance, id);
  if (!image) return 0;
  return AddLoaded(instance, id, cursor, DecodeImageTemplate(*image));
}

const LoadedImage* FindImage(HANDLE handle) {
  const auto& images = Controls().images;
  // The lower bound is tested first, so the subtraction cannot go below zero and pass as a large
  // index.
  if (handle < kImageHandleBase || static_cast<size_t>(handle - kImageHandleBase) >= images.size())
    return nullptr;
  return &images[handle - kImageHandleBase];
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) { return LoadImage(instance, name, true); }

HICON LoadIcon(HINSTANCE instance, LPCSTR name) { return LoadImage(instance, name, false); }

// The result points at the table's own entry, not at a copy.
const IconImage* IconImageFromHandle(HANDLE handle) {
  const LoadedImage* loaded = FindImage(handle);
  return loaded ? &loaded->image : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  ControlsState& s = Controls();
  HCURSOR previous = s.cursor;
  // Setting the same cursor again reaches neither the display nor the transcript.
  if (cursor == previous) return previous;
  s.cursor = cursor;
  const LoadedImage* loaded = FindImage(cursor);
  // Handle 0 or an unknown one gives the display a null image and the transcript id 0, yet it is
  // still stored as the current cursor.
  if (Display* display = CurrentDisplay()) display->SetCursorImage(loaded ? &loaded->image : nullptr);
  // The busy cursor sets a cursor for every block copied.
  TranscriptRecord("cursor").Add("cursor", loaded ? loaded->id : 0).Write();
  return previous;
}

HCURSOR GetCursor() { return Controls().cursor; }

BOOL DrawIcon(HDC hdc, int16_t x, int16_t y, HICON icon) {
  const IconImage* image = IconImageFromHandle(icon);
  if (!hdc || !image) return FALSE;
  DrawIconImage(hdc, x, y, *image);
  return TRUE;
}
