// The module resource registry: which table belongs to which instance, and
// the lookups LoadString, DialogBox, CreateDialog, LoadCursor and LoadIcon
// go through.
#include <cstring>

#include "platform/resources/resource.h"
#include "platform/user/user.h"

namespace {

constexpr int kImageSize = 32;
constexpr int kMaxModules = 16;

struct ModuleBinding {
  HINSTANCE instance = 0;
  const ResourceTable* table = nullptr;
};

struct ResourceState {
  ModuleBinding modules[kMaxModules];
  int module_count = 0;
};

ResourceState g_resources;

// 0-9 and A-F (or a-f) give the colour index; anything else is -1.
int ColorIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void ResourcesReset() { g_resources = ResourceState{}; }

void RegisterModuleResources(HINSTANCE instance, const ResourceTable* table) {
  ResourceState& s = g_resources;
  for (int i = 0; i < s.module_count; ++i) {
    if (s.modules[i].instance != instance) continue;
    if (table) {
      s.modules[i].table = table;
    } else {
      s.modules[i] = s.modules[s.module_count - 1];
      --s.module_count;
    }
    return;
  }
  if (!table || s.module_count >= kMaxModules) return;
  s.modules[s.module_count++] = ModuleBinding{instance, table};
}

const ResourceTable* FindResourceTable(HINSTANCE instance) {
  const ResourceState& s = g_resources;
  for (int i = 0; i < s.module_count; ++i) {
    if (s.modules[i].instance == instance) return s.modules[i].table;
  }
  return nullptr;
}

const ResourceString* FindStringResource(HINSTANCE instance, uint16_t id) {
  const ResourceTable* t = FindResourceTable(instance);
  if (!t) return nullptr;
  for (uint16_t i = 0; i < t->string_count; ++i) {
    if (t->strings[i].id == id) return &t->strings[i];
  }
  return nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, uint16_t id) {
  const ResourceTable* t = FindResourceTable(instance);
  if (!t) return nullptr;
  for (uint16_t i = 0; i < t->dialog_count; ++i) {
    if (t->dialogs[i].id == id) return &t->dialogs[i];
  }
  return nullptr;
}

namespace {

const ImageTemplate* FindImage(const ImageTemplate* images, uint16_t count, uint16_t id) {
  for (uint16_t i = 0; i < count; ++i) {
    if (images[i].id == id) return &images[i];
  }
  return nullptr;
}

}  // namespace

const ImageTemplate* FindCursorResource(HINSTANCE instance, uint16_t id) {
  const ResourceTable* t = FindResourceTable(instance);
  return t ? FindImage(t->cursors, t->cursor_count, id) : nullptr;
}

const ImageTemplate* FindIconResource(HINSTANCE instance, uint16_t id) {
  const ResourceTable* t = FindResourceTable(instance);
  return t ? FindImage(t->icons, t->icon_count, id) : nullptr;
}

bool ResourceIdFromName(LPCSTR name, uint16_t* id) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *id = INTRESOURCE_ID(name);
    return true;
  }
  if (name[0] != '#' || name[1] == '\0') return false;
  uint32_t value = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value > 0xFFFF) return false;
  }
  *id = static_cast<uint16_t>(value);
  return true;
}

uint32_t VgaColor(int index) {
  // The sixteen colours of the VGA palette in the order of the colour
  // index: dark colours 0-7, bright colours 8-15.
  static constexpr uint32_t kPalette[16] = {
      0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
      0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
  };
  if (index < 0 || index > 15) return 0;
  return kPalette[index];
}

IconImage DecodeImageTemplate(const ImageTemplate& image) {
  IconImage out;
  out.width = kImageSize;
  out.height = kImageSize;
  out.hot_x = image.hot_x;
  out.hot_y = image.hot_y;
  const size_t pixels = static_cast<size_t>(kImageSize) * kImageSize;
  out.and_mask.assign(pixels, 1);
  out.xor_mask.assign(pixels, 0);
  out.color.assign(pixels, 0);
  if (!image.rows) return out;
  for (int y = 0; y < kImageSize; ++y) {
    const char* row = image.rows[y];
    if (!row) continue;
    for (int x = 0; x < kImageSize && row[x]; ++x) {
      const size_t at = static_cast<size_t>(y) * kImageSize + x;
      const char c = row[x];
      const int index = ColorIndex(c);
      if (index >= 0) {
        out.and_mask[at] = 0;
        out.color[at] = VgaColor(index);
      } else if (c == '~') {
        out.xor_mask[at] = 1;
      }
    }
  }
  return out;
}

int16_t LoadString(HINSTANCE instance, UINT id, LPSTR buf, int16_t size) {
  if (!buf || size <= 0) return 0;
  const ResourceString* s = FindStringResource(instance, id);
  if (!s || !s->text) {
    buf[0] = '\0';
    return 0;
  }
  const size_t limit = static_cast<size_t>(size) - 1;
  size_t n = 0;
  while (n < limit && s->text[n]) {
    buf[n] = s->text[n];
    ++n;
  }
  buf[n] = '\0';
  return static_cast<int16_t>(n);
}
