// Icons of items: taken from a Windows executable's resources (the NE
// format: the resource table's group icons, RT_GROUP_ICON, name the icon
// images, RT_ICON, kept as device-independent bitmaps with an AND mask),
// else the default icon drawn here.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/kernel/kernel.h"
#include "programs/progman/progman.h"

namespace {

constexpr size_t kMaxExecutableBytes = 4u * 1024 * 1024;
constexpr size_t kNeOffsetField = 0x3C;
constexpr size_t kNeResourceTableField = 0x24;
constexpr WORD kTypeIcon = 0x8000 | 3;
constexpr WORD kTypeGroupIcon = 0x8000 | 14;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kBitmapInfoSize = 40;

struct Resource {
  WORD type = 0;
  WORD id = 0;
  size_t offset = 0;
  size_t length = 0;
};

// Fields past the end of the file read as 0 (a double word whose upper
// half is past the end keeps its lower half).
WORD Word(const std::vector<uint8_t>& b, size_t at) { return LE16At(b, at); }

DWORD Dword(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<DWORD>(LE16At(b, at)) | static_cast<DWORD>(LE16At(b, at + 2)) << 16;
}

bool ReadWholeFile(const char* dos_path, std::vector<uint8_t>* out) {
  HFILE f = _lopen(dos_path, OF_READ);
  if (f == HFILE_ERROR) return false;
  out->clear();
  uint8_t chunk[8192];
  for (;;) {
    UINT got = _lread(f, chunk, sizeof chunk);
    if (got == static_cast<UINT>(-1)) {
      _lclose(f);
      return false;
    }
    if (got == 0) break;
    out->insert(out->end(), chunk, chunk + got);
    if (out->size() > kMaxExecutableBytes) break;
  }
  _lclose(f);
  return true;
}

// The resources of an NE executable in table order.
std::vector<Resource> ExecutableResources(const std::vector<uint8_t>& b) {
  std::vector<Resource> out;
  if (b.size() < kNeOffsetField + 4 || b[0] != 'M' || b[1] != 'Z') return out;
  size_t ne = Dword(b, kNeOffsetField);
  if (ne + 0x40 > b.size() || b[ne] != 'N' || b[ne + 1] != 'E') return out;
  size_t table = ne + Word(b, ne + kNeResourceTableField);
  if (table + 2 > b.size()) return out;
  unsigned shift = Word(b, table);
  if (shift > 16) return out;
  size_t at = table + 2;
  while (at + 8 <= b.size()) {
    WORD type = Word(b, at);
    if (type == 0) break;
    WORD count = Word(b, at + 2);
    at += 8;
    for (WORD i = 0; i < count && at + 12 <= b.size(); ++i, at += 12) {
      Resource r;
      r.type = type;
      r.offset = static_cast<size_t>(Word(b, at)) << shift;
      r.length = static_cast<size_t>(Word(b, at + 2)) << shift;
      r.id = Word(b, at + 6);
      if (r.offset < b.size()) out.push_back(r);
    }
  }
  return out;
}

// Decodes an icon image (BITMAPINFOHEADER, palette, colour bits, AND mask;
// rows bottom-up) into a 32 x 32 image, scaling other sizes.
bool DecodeIconImage(const std::vector<uint8_t>& b, size_t at, size_t length, IconImage* icon) {
  size_t end = std::min(b.size(), at + length);
  if (at + kBitmapInfoSize > end || Dword(b, at) != kBitmapInfoSize) return false;
  int width = static_cast<int>(Dword(b, at + 4));
  int height = static_cast<int>(Dword(b, at + 8)) / 2;
  int bits = Word(b, at + 14);
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return false;
  if (bits != 1 && bits != 4 && bits != 8) return false;
  size_t colours = Dword(b, at + 32);
  if (colours == 0) colours = size_t{1} << bits;
  size_t palette = at + kBitmapInfoSize;
  size_t xor_row = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t and_row = ((static_cast<size_t>(width) + 31) / 32) * 4;
  size_t xor_at = palette + 4 * colours;
  size_t and_at = xor_at + xor_row * height;
  if (and_at + and_row * height > end) return false;
  IconImage out;
  out.and_mask.assign(kIconSize * kIconSize, 0);
  out.color.assign(kIconSize * kIconSize, 0);
  out.xor_mask.assign(kIconSize * kIconSize, 0);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      int sx = x * width / kIconSize;
      int sy = height - 1 - y * height / kIconSize;  // bottom-up rows
      size_t row = xor_at + xor_row * static_cast<size_t>(sy);
      size_t index = 0;
      if (bits == 8) {
        index = b[row + sx];
      } else if (bits == 4) {
        uint8_t v = b[row + sx / 2];
        index = (sx % 2) ? (v & 0x0F) : (v >> 4);
      } else {
        index = (b[row + sx / 8] >> (7 - sx % 8)) & 1;
      }
      bool through = (b[and_at + and_row * static_cast<size_t>(sy) + sx / 8] >> (7 - sx % 8)) & 1;
      uint32_t rgb = 0;
      if (index < colours) {
        // Blue, green, red, reserved: the low three bytes are the colour.
        rgb = LE32At(b, palette + 4 * index) & 0xFFFFFF;
      }
      size_t to = static_cast<size_t>(y * kIconSize + x);
      if (through) {
        out.and_mask[to] = 1;
        out.xor_mask[to] = rgb != 0;
      } else {
        out.color[to] = rgb;
      }
    }
  *icon = std::move(out);
  return true;
}

}  // namespace

bool IconFromExecutable(const char* dos_path, int index, IconImage* icon) {
  std::vector<uint8_t> b;
  if (index < 0 || !ReadWholeFile(dos_path, &b)) return false;
  std::vector<Resource> resources = ExecutableResources(b);
  int n = 0;
  for (const Resource& group : resources) {
    if (group.type != kTypeGroupIcon || n++ != index) continue;
    // The group's entry closest to 32 x 32 with 16 colours.
    size_t at = group.offset;
    WORD count = Word(b, at + 4);
    WORD best_id = 0;
    int best_score = -1;
    for (WORD i = 0; i < count; ++i) {
      size_t e = at + 6 + kGroupEntrySize * i;
      if (e + kGroupEntrySize > b.size()) break;
      int w = b[e] ? b[e] : 256;
      int colours = b[e + 2];
      int score = 1000 - std::abs(w - kIconSize) * 4 - (colours == 16 ? 0 : 1);
      if (score > best_score) {
        best_score = score;
        best_id = Word(b, e + 12);
      }
    }
    for (const Resource& image : resources)
      if (image.type == kTypeIcon && (image.id & 0x7FFF) == best_id)
        return DecodeIconImage(b, image.offset, image.length, icon);
    return false;
  }
  return false;
}

IconImage DefaultItemIcon() {
  // A window: a frame with a blue caption bar and a white client area.
  IconImage icon;
  icon.and_mask.assign(kIconSize * kIconSize, 1);
  icon.color.assign(kIconSize * kIconSize, 0);
  icon.xor_mask.assign(kIconSize * kIconSize, 0);
  for (int y = 4; y < 28; ++y)
    for (int x = 2; x < 30; ++x) {
      size_t at = static_cast<size_t>(y * kIconSize + x);
      icon.and_mask[at] = 0;
      bool frame = y == 4 || y == 27 || x == 2 || x == 29;
      bool caption = y > 4 && y < 10;
      icon.color[at] = frame ? VgaColor(0) : caption ? VgaColor(1) : VgaColor(15);
    }
  return icon;
}
