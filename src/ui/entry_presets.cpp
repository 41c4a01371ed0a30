#include "ui/entry_presets.h"

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

// Selects the whole text of an edit field (start 0, end past any text).
constexpr WORD kSelectAllEnd = 0x7FFF;

struct EntryPreset {
  std::string name;
  std::string value;
  bool used = false;
};

std::vector<EntryPreset>& Presets() {
  static std::vector<EntryPreset> presets;
  return presets;
}

}  // namespace

void SetEntryPreset(const std::string& name, const std::string& value) {
  for (EntryPreset& p : Presets()) {
    if (lstrcmpi(p.name.c_str(), name.c_str()) == 0) {
      p.value = value;
      return;
    }
  }
  Presets().push_back({name, value, false});
}

void ClearEntryPresets() { Presets().clear(); }

bool TypeEntryPreset(const char* name, HWND field) {
  for (EntryPreset& p : Presets()) {
    if (lstrcmpi(p.name.c_str(), name) != 0) continue;
    p.used = true;
    // As the keyboard would: the field's text selected, then each
    // character, so that the field's own rules (capitals, its limit) apply.
    SendMessage(field, EM_SETSEL, 0, MAKELPARAM(0, kSelectAllEnd));
    if (p.value.empty()) SendMessage(field, WM_KEYDOWN, VK_DELETE, 1);
    for (char ch : p.value) SendMessage(field, WM_CHAR, static_cast<uint8_t>(ch), 1);
    return true;
  }
  return false;
}

std::vector<std::string> UnusedEntryPresets() {
  std::vector<std::string> out;
  for (const EntryPreset& p : Presets())
    if (!p.used) out.push_back(p.name + "=" + p.value);
  return out;
}
