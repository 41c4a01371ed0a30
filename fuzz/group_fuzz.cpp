// libFuzzer target for Program Manager's group file reader. The input is
// taken as a group file's bytes; a file that reads is written back, and
// what is written must read again to the same group and write back to the
// same bytes, its tags kept item by item.  An item the file gave no icon
// is written with the picture it was shown with.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/progman/progman.h"

namespace {

bool SameTags(const std::vector<GroupTag>& a, const std::vector<GroupTag>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].data != b[i].data) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ProgmanGroup group;
  std::string error, name;
  if (!DecodeGroupFile(bytes, &group, &error, &name)) return 0;
  std::vector<uint8_t> written = EncodeGroupFile(group);
  if (written.empty()) return 0;  // too large for 64K, or an icon it cannot make
  ProgmanGroup again;
  if (!DecodeGroupFile(written, &again, &error)) std::abort();
  if (again.name != group.name || name != group.name || again.items.size() != group.items.size() ||
      again.tagged != group.tagged || !SameTags(again.group_tags, group.group_tags))
    std::abort();
  for (size_t i = 0; i < group.items.size(); ++i) {
    const ProgmanItem& a = group.items[i];
    const ProgmanItem& b = again.items[i];
    if (a.caption != b.caption || a.command != b.command || a.icon_path != b.icon_path ||
        a.icon_index != b.icon_index || !SameTags(a.tags, b.tags))
      std::abort();
    if (a.icon_header.empty() && a.icon_and.empty() && a.icon_xor.empty()) {
      // An item whose file held no icon is written with the picture it was
      // shown with; that picture is what must read again.
      if (b.icon_header.empty() || b.icon.and_mask != a.icon.and_mask || b.icon.color != a.icon.color)
        std::abort();
    } else if (a.icon_and != b.icon_and || a.icon_xor != b.icon_xor || a.icon_header != b.icon_header) {
      std::abort();
    }
  }
  if (EncodeGroupFile(again) != written) std::abort();
  return 0;
}
