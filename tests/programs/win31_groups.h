// Group files as Windows 3.1's Program Manager wrote them, built from the
// format's description (header, item records, icons, then tag data after
// the group's own bytes), and a second reader of group files and
// PROGMAN.INI that goes the way another Program Manager does: the groups of
// [Settings] Order=, each file scanned item by item with its tags.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace win31 {

inline void Word(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void PushWord(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline size_t PushText(std::vector<uint8_t>& b, const std::string& s) {
  size_t at = b.size();
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return at;
}
inline uint16_t Sum(const std::vector<uint8_t>& b, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 2) sum += b[i] | (i + 1 < n ? b[i + 1] << 8 : 0);
  return static_cast<uint16_t>(sum);
}

struct Item {
  std::string name, command, icon_file;
  int16_t x = 0, y = 0;
  uint16_t icon_index = 0;
  std::optional<std::string> work_dir;  // tag 0x8101
  std::optional<uint16_t> hot_key;      // tag 0x8102
  bool minimized = false;               // tag 0x8103
  uint8_t fill = 0x5A;                  // the icon's bytes
};

struct Group {
  std::string name;
  std::vector<Item> items;
  uint8_t planes = 4, bits_per_pixel = 1;  // VGA; 1 and 8 for a 256-colour display
  bool empty_slot_first = false;           // an item slot with offset 0 before the items
  bool sum_over_tags = false;              // the checksum over the tag data as well
  bool no_tags = false;                    // the Windows 3.0 layout
  int16_t show = 1;
};

inline size_t XorBytes(const Group& g) { return 32 * 32 * g.planes * g.bits_per_pixel / 8; }

// The file's bytes, laid out as Windows 3.1 did: header and item offsets,
// the group's name, then per item its record, texts and icon; the tag data
// after cbGroup.
inline std::vector<uint8_t> Build(const Group& g) {
  size_t slots = g.items.size() + (g.empty_slot_first ? 1 : 0);
  std::vector<uint8_t> b(34 + 2 * slots, 0);
  b[0] = 'P', b[1] = 'M', b[2] = 'C', b[3] = 'C';
  Word(b, 8, static_cast<uint16_t>(g.show));
  Word(b, 10, 20), Word(b, 12, 30), Word(b, 14, 300), Word(b, 16, 200);  // rcNormal
  Word(b, 18, 5), Word(b, 20, 400);                                      // ptMin
  Word(b, 24, 96), Word(b, 26, 96);
  b[28] = g.bits_per_pixel;
  b[29] = g.planes;
  Word(b, 32, static_cast<uint16_t>(slots));
  Word(b, 22, static_cast<uint16_t>(PushText(b, g.name)));
  for (size_t i = 0; i < g.items.size(); ++i) {
    const Item& it = g.items[i];
    size_t slot = i + (g.empty_slot_first ? 1 : 0);
    size_t rec = b.size();
    Word(b, 34 + 2 * slot, static_cast<uint16_t>(rec));
    b.resize(rec + 24, 0);
    Word(b, rec, static_cast<uint16_t>(it.x));
    Word(b, rec + 2, static_cast<uint16_t>(it.y));
    Word(b, rec + 4, it.icon_index);
    Word(b, rec + 18, static_cast<uint16_t>(PushText(b, it.name)));
    Word(b, rec + 20, static_cast<uint16_t>(PushText(b, it.command)));
    Word(b, rec + 22, static_cast<uint16_t>(PushText(b, it.icon_file)));
    size_t header = b.size();
    b.resize(header + 12, 0);
    b[header + 4] = 32, b[header + 6] = 32;
    b[header + 8] = static_cast<uint8_t>(4 * g.bits_per_pixel);
    b[header + 10] = g.planes, b[header + 11] = g.bits_per_pixel;
    size_t and_at = b.size();
    b.insert(b.end(), 128, static_cast<uint8_t>(it.fill ^ 0xFF));
    size_t xor_at = b.size();
    for (size_t k = 0; k < XorBytes(g); ++k) b.push_back(static_cast<uint8_t>(it.fill + k));
    Word(b, rec + 6, 12), Word(b, rec + 8, 128), Word(b, rec + 10, static_cast<uint16_t>(XorBytes(g)));
    Word(b, rec + 12, static_cast<uint16_t>(header));
    Word(b, rec + 14, static_cast<uint16_t>(and_at));
    Word(b, rec + 16, static_cast<uint16_t>(xor_at));
  }
  size_t own = b.size();
  Word(b, 6, static_cast<uint16_t>(own));
  if (!g.no_tags) {
    auto tag = [&](uint16_t id, uint16_t item, const std::vector<uint8_t>& data) {
      PushWord(b, id);
      PushWord(b, item);
      PushWord(b, static_cast<uint16_t>(6 + data.size()));
      b.insert(b.end(), data.begin(), data.end());
    };
    tag(0x8000, 0xFFFF, {'P', 'M', 'C', 'C'});
    for (size_t i = 0; i < g.items.size(); ++i) {
      const Item& it = g.items[i];
      uint16_t slot = static_cast<uint16_t>(i + (g.empty_slot_first ? 1 : 0));
      if (it.work_dir) {
        std::vector<uint8_t> dir(it.work_dir->begin(), it.work_dir->end());
        dir.push_back(0);
        tag(0x8101, slot, dir);
      }
      if (it.hot_key)
        tag(0x8102, slot, {static_cast<uint8_t>(*it.hot_key & 0xFF), static_cast<uint8_t>(*it.hot_key >> 8)});
      if (it.minimized) tag(0x8103, slot, {});
    }
    PushWord(b, 0xFFFF);
    PushWord(b, 0xFFFF);
    PushWord(b, 0);
  }
  Word(b, 4, static_cast<uint16_t>(0u - Sum(b, g.sum_over_tags ? b.size() : own)));
  return b;
}

// --- The second reader ---------------------------------------------------------

struct ReadItem {
  std::string name, command, icon_file, work_dir;
  uint16_t hot_key = 0;
  bool minimized = false;
};
struct ReadGroup {
  std::string name;
  std::vector<ReadItem> items;
};

// Scans a group file as that reader does: the header's offsets within the
// file, each item's record, texts and icon within it, and the tags from
// cbGroup on, for each item the tags of its slot. False where that reader
// gives up on the file.
inline bool Scan(const std::vector<uint8_t>& b, ReadGroup* out, std::string* why) {
  auto fail = [&](const char* w) {
    *why = w;
    return false;
  };
  size_t size = b.size();
  if (size < 34 || b[0] != 'P' || b[1] != 'M' || b[2] != 'C' || b[3] != 'C') return fail("no PMCC");
  size_t ext = Word(b, 6);
  bool has_ext = ext != size;
  if (has_ext && ext + 6 > size) return fail("cbGroup leaves no room for tags");
  size_t name = Word(b, 22);
  if (name >= size) return fail("group name outside the file");
  auto text = [&](size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at),
                       strnlen(reinterpret_cast<const char*>(b.data() + at), size - at));
  };
  out->name = text(name);
  size_t count = Word(b, 32);
  if (34 + 2 * count > size) return fail("item offsets outside the file");
  for (size_t slot = 0; slot < count; ++slot) {
    size_t rec = Word(b, 34 + 2 * slot);
    if (rec + 24 > size) return fail("item record outside the file");
    if (rec == 0) continue;
    size_t and_n = Word(b, rec + 8), xor_n = Word(b, rec + 10);
    size_t header = Word(b, rec + 12), and_at = Word(b, rec + 14), xor_at = Word(b, rec + 16);
    if (header + 12 > size || and_at + and_n > size || xor_at + xor_n > size)
      return fail("icon outside the file");
    ReadItem item;
    size_t n = Word(b, rec + 18), c = Word(b, rec + 20), i = Word(b, rec + 22);
    if (n >= size || c >= size || i >= size) return fail("item text outside the file");
    item.name = text(n), item.command = text(c), item.icon_file = text(i);
    for (size_t p = ext; has_ext && p + 6 <= size;) {
      uint16_t id = Word(b, p), number = Word(b, p + 2), skip = Word(b, p + 4);
      if (number == slot) {
        if (id == 0x8000 &&
            (p + 10 > size || b[p + 6] != 'P' || b[p + 7] != 'M' || b[p + 8] != 'C' || b[p + 9] != 'C'))
          return fail("bad PMCC tag");
        if (id == 0x8101) item.work_dir = text(p + 6);
        if (id == 0x8102) {
          if (p + 8 > size) return fail("hot key tag outside the file");
          item.hot_key = Word(b, p + 6);
        }
        if (id == 0x8103) item.minimized = true;
      }
      if (!skip) break;
      p += skip;
    }
    out->items.push_back(item);
  }
  return true;
}

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// PROGMAN.INI's sections and keys (names in lower case), the first of each.
inline std::map<std::string, std::map<std::string, std::string>> ParseIni(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> ini;
  std::string section;
  size_t at = 0;
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\r"), z = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, z - a + 1);
  };
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = trim(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line[0] == '[') {
      section = Lower(trim(line.substr(1, line.find(']') - 1)));
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      ini[section].emplace(Lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
    }
  }
  return ini;
}

inline std::string HostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A DOS path C:\... under the host directory of drive C:, names matched
// without regard to case.
inline std::filesystem::path HostPath(const std::filesystem::path& drive_c, const std::string& dos) {
  std::filesystem::path p = drive_c;
  size_t at = dos.size() > 2 && dos[1] == ':' ? 3 : 0;
  while (at < dos.size()) {
    size_t end = dos.find('\\', at);
    std::string part = dos.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? dos.size() : end + 1;
    std::filesystem::path next = p / part;
    if (std::filesystem::is_directory(p))
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (Lower(e.path().filename().string()) == Lower(part)) next = e.path();
    p = next;
  }
  return p;
}

// The groups that reader opens from the Windows directory: those of
// Order=, in its order. False, with a reason, where it opens nothing or
// would not get past an entry (a number of Order without its GroupN).
inline bool Load(const std::filesystem::path& drive_c, std::vector<ReadGroup>* groups, std::string* why) {
  auto ini = ParseIni(HostFile(drive_c / "WINDOWS" / "PROGMAN.INI"));
  auto settings = ini["settings"];
  if (!settings.count("order")) {
    *why = "no Order= in [Settings]";
    return false;
  }
  const std::string& order = settings["order"];
  for (size_t p = 0; p < order.size();) {
    while (p < order.size() && order[p] == ' ') ++p;
    if (p >= order.size()) break;
    if (!std::isdigit(static_cast<unsigned char>(order[p]))) {
      *why = "Order= holds " + order;
      return false;
    }
    int n = 0;
    while (p < order.size() && std::isdigit(static_cast<unsigned char>(order[p])))
      n = n * 10 + (order[p++] - '0');
    std::string path = ini["groups"]["group" + std::to_string(n)];
    if (path.empty()) {
      *why = "Order= names " + std::to_string(n) + " without a Group" + std::to_string(n) + "=";
      return false;
    }
    std::string bytes = HostFile(HostPath(drive_c, path));
    ReadGroup g;
    std::string fault;
    if (!Scan(std::vector<uint8_t>(bytes.begin(), bytes.end()), &g, &fault)) {
      *why = path + ": " + fault;
      return false;
    }
    groups->push_back(g);
  }
  return true;
}

}  // namespace win31
