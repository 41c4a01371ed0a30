// Group files and PROGMAN.INI.
//
// A group file is a header ("PMCC", the checksum word that makes the 16-bit
// words of the file sum to 0, the file's size, the group window's show
// command, normal rectangle and icon position, the offset of the group's
// name, the icons' resolution and bitmap format, the item count and the
// offsets of the items), then per item a record of offsets and sizes
// followed by its icon header, AND mask, colour planes and texts. The 3.0
// layout ends there; Windows 3.1 adds tag data after the group's own size:
// records of kind, item number and size, the first a "PMCC" tag and the
// last an end tag of kind 0xFFFF.
#include <cctype>
#include <cstring>

#include "platform/bytes.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "programs/progman/progman.h"

namespace {

constexpr const char kGroupMagic[4] = {'P', 'M', 'C', 'C'};
constexpr const char* kIniName = "PROGMAN.INI";
constexpr const char* kGroupsSection = "Groups";
constexpr size_t kIniKeysSize = 4096;

// Offsets of the header's fields.
constexpr size_t kOffChecksum = 4;
constexpr size_t kOffSize = 6;
constexpr size_t kOffShow = 8;
constexpr size_t kOffNormal = 10;
constexpr size_t kOffMin = 18;
constexpr size_t kOffName = 22;
constexpr size_t kOffLogPixelsX = 24;
constexpr size_t kOffLogPixelsY = 26;
constexpr size_t kOffBitsPerPixel = 28;
constexpr size_t kOffPlanes = 29;
constexpr size_t kOffReserved = 30;
constexpr size_t kOffItemCount = 32;

// Offsets in an item record.
constexpr size_t kItemPos = 0;
constexpr size_t kItemIconIndex = 4;
constexpr size_t kItemResourceBytes = 6;
constexpr size_t kItemAndBytes = 8;
constexpr size_t kItemXorBytes = 10;
constexpr size_t kItemHeader = 12;
constexpr size_t kItemAnd = 14;
constexpr size_t kItemXor = 16;
constexpr size_t kItemName = 18;
constexpr size_t kItemCommand = 20;
constexpr size_t kItemIconPath = 22;

// A tag: its kind, its item and its size (with these 6 bytes), then its data.
constexpr size_t kTagHeaderSize = 6;

// Every field is written and read inside the ranges the encoder has sized
// and the decoder has checked.
void PutWord(std::vector<uint8_t>& b, size_t at, WORD v) { StoreLE16(b, at, v); }

WORD GetWord(const std::vector<uint8_t>& b, size_t at) { return LE16At(b, at); }

size_t Append(std::vector<uint8_t>& b, const void* data, size_t n) {
  size_t at = b.size();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + n);
  return at;
}

size_t AppendText(std::vector<uint8_t>& b, const std::string& s) {
  size_t at = b.size();
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return at;
}

// A NUL-terminated text at an offset; false when it runs past the end.
bool TextAt(const std::vector<uint8_t>& b, size_t at, size_t limit, std::string* out) {
  if (at == 0 || at >= limit) return false;
  const void* nul = std::memchr(b.data() + at, 0, limit - at);
  if (!nul) return false;
  out->assign(reinterpret_cast<const char*>(b.data() + at),
              static_cast<const uint8_t*>(nul) - (b.data() + at));
  return true;
}

int NearestVga(uint32_t rgb) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    uint32_t c = VgaColor(i);
    long dr = static_cast<long>((c >> 16) & 0xFF) - static_cast<long>((rgb >> 16) & 0xFF);
    long dg = static_cast<long>((c >> 8) & 0xFF) - static_cast<long>((rgb >> 8) & 0xFF);
    long db = static_cast<long>(c & 0xFF) - static_cast<long>(rgb & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

std::string WindowsDirectoryFile(const char* name) {
  char dir[DOS_MAX_PATH];
  GetWindowsDirectory(dir, sizeof dir);
  std::string path = dir;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + name;
}

// Writes `size` bytes to a new file beside `dos_path` and names it in
// `temp`; the caller puts it in place (DosReplaceFile). False when it could
// not be made whole; nothing is then left beside the file.
bool WriteBeside(const char* dos_path, const void* data, size_t size, char* temp, int temp_size) {
  int handle = -1;
  if (DosCreateReplacement(dos_path, DOS_ATTR_NORMAL, temp, temp_size, &handle) != DOS_OK) return false;
  uint32_t done = 0;
  bool ok =
      size == 0 || (DosWrite(handle, data, static_cast<uint32_t>(size), &done) == DOS_OK && done == size);
  if (DosClose(handle) != DOS_OK) ok = false;
  if (!ok) DosDiscardReplacement(temp);
  return ok;
}

// A file's whole content; false when it is there but cannot be read (a
// file that is not there reads as empty).
bool ReadAll(const char* dos_path, std::string* out) {
  out->clear();
  int handle = -1;
  int rc = DosOpen(dos_path, DOS_OPEN_READ, &handle);
  if (rc == DOS_ENOENT) return true;
  if (rc != DOS_OK) return false;
  char buf[4096];
  bool ok = true;
  for (;;) {
    uint32_t got = 0;
    if (DosRead(handle, buf, sizeof buf, &got) != DOS_OK) {
      ok = false;
      break;
    }
    if (got == 0) break;
    out->append(buf, got);
  }
  DosClose(handle);
  return ok;
}

}  // namespace

void IconToPlanes(const IconImage& icon, uint8_t* and_mask, uint8_t* xor_planes) {
  std::memset(and_mask, 0, kAndMaskBytes);
  std::memset(xor_planes, 0, kXorMaskBytes);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      size_t at = static_cast<size_t>(y * kIconSize + x);
      bool through = at < icon.and_mask.size() && icon.and_mask[at];
      int index = 0;
      if (through) {
        index = (at < icon.xor_mask.size() && icon.xor_mask[at]) ? 15 : 0;
      } else {
        index = NearestVga(at < icon.color.size() ? icon.color[at] : 0);
      }
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      if (through) and_mask[y * kIconRowBytes + x / 8] |= bit;
      for (int plane = 0; plane < kIconPlanes; ++plane)
        if (index & (1 << plane)) xor_planes[(y * kIconPlanes + plane) * kIconRowBytes + x / 8] |= bit;
    }
}

IconImage IconFromPlanes(const uint8_t* and_mask, const uint8_t* xor_planes) {
  IconImage icon;
  icon.and_mask.assign(kIconSize * kIconSize, 0);
  icon.color.assign(kIconSize * kIconSize, 0);
  icon.xor_mask.assign(kIconSize * kIconSize, 0);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      size_t at = static_cast<size_t>(y * kIconSize + x);
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      int index = 0;
      for (int plane = 0; plane < kIconPlanes; ++plane)
        if (xor_planes[(y * kIconPlanes + plane) * kIconRowBytes + x / 8] & bit) index |= 1 << plane;
      if (and_mask[y * kIconRowBytes + x / 8] & bit) {
        icon.and_mask[at] = 1;
        icon.xor_mask[at] = index != 0;
      } else {
        icon.color[at] = VgaColor(index);
      }
    }
  return icon;
}

namespace {

// The 16-bit sum of the first n bytes' words.
WORD WordSum(const std::vector<uint8_t>& bytes, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 2) {
    uint16_t word = bytes[i];  // a last odd byte is a word with a zero upper byte
    if (i + 1 < n) LoadLE16(bytes, i, &word);
    sum += word;
  }
  return static_cast<WORD>(sum & 0xFFFF);
}

void AppendTag(std::vector<uint8_t>& b, WORD id, WORD item, const std::vector<uint8_t>& data) {
  size_t at = b.size();
  b.resize(at + kTagHeaderSize, 0);
  PutWord(b, at, id);
  PutWord(b, at + 2, item);
  PutWord(b, at + 4, static_cast<WORD>(kTagHeaderSize + data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

bool IsVgaFormat(const GroupIconFormat& f) {
  return f.planes == kIconPlanes && f.bits_per_pixel == kIconBitsPerPixel;
}

}  // namespace

WORD GroupFileWordSum(const std::vector<uint8_t>& bytes) { return WordSum(bytes, bytes.size()); }

const GroupTag* FindItemTag(const ProgmanItem& item, WORD id) {
  for (const GroupTag& t : item.tags)
    if (t.id == id) return &t;
  return nullptr;
}

std::vector<uint8_t> EncodeGroupFile(const ProgmanGroup& group) {
  const GroupIconFormat& format = group.format;
  std::vector<uint8_t> b(kGroupHeaderSize + 2 * group.items.size(), 0);
  std::memcpy(b.data(), kGroupMagic, sizeof kGroupMagic);
  PutWord(b, kOffShow, static_cast<WORD>(group.show));
  PutWord(b, kOffNormal, static_cast<WORD>(group.normal.left));
  PutWord(b, kOffNormal + 2, static_cast<WORD>(group.normal.top));
  PutWord(b, kOffNormal + 4, static_cast<WORD>(group.normal.right));
  PutWord(b, kOffNormal + 6, static_cast<WORD>(group.normal.bottom));
  PutWord(b, kOffMin, static_cast<WORD>(group.min.x));
  PutWord(b, kOffMin + 2, static_cast<WORD>(group.min.y));
  PutWord(b, kOffLogPixelsX, format.log_pixels_x);
  PutWord(b, kOffLogPixelsY, format.log_pixels_y);
  b[kOffBitsPerPixel] = format.bits_per_pixel;
  b[kOffPlanes] = format.planes;
  PutWord(b, kOffReserved, format.reserved);
  PutWord(b, kOffItemCount, static_cast<WORD>(group.items.size()));
  PutWord(b, kOffName, static_cast<WORD>(AppendText(b, group.name)));
  for (size_t i = 0; i < group.items.size(); ++i) {
    const ProgmanItem& item = group.items[i];
    if (b.size() % 2) b.push_back(0);
    size_t rec = b.size();
    PutWord(b, kGroupHeaderSize + 2 * i, static_cast<WORD>(rec));
    b.resize(b.size() + kItemDataSize, 0);
    size_t at_header = 0, at_and = 0, at_xor = 0;
    size_t header_bytes = 0, and_bytes = 0, xor_bytes = 0;
    if (!item.icon_header.empty() || !item.icon_and.empty() || !item.icon_xor.empty()) {
      // The icon as the file had it, in whatever format its display gave.
      at_header = Append(b, item.icon_header.data(), item.icon_header.size());
      at_and = Append(b, item.icon_and.data(), item.icon_and.size());
      at_xor = Append(b, item.icon_xor.data(), item.icon_xor.size());
      header_bytes = item.icon_header.size();
      and_bytes = item.icon_and.size();
      xor_bytes = item.icon_xor.size();
    } else {
      if (!IsVgaFormat(format)) return {};
      uint8_t header[kIconHeaderSize] = {};
      header[4] = kIconSize;  // cx
      header[6] = kIconSize;  // cy
      header[8] = kIconRowBytes;
      header[10] = kIconPlanes;
      header[11] = kIconBitsPerPixel;
      uint8_t and_mask[kAndMaskBytes];
      uint8_t planes[kXorMaskBytes];
      IconToPlanes(item.icon, and_mask, planes);
      at_header = Append(b, header, sizeof header);
      at_and = Append(b, and_mask, sizeof and_mask);
      at_xor = Append(b, planes, sizeof planes);
      header_bytes = kIconHeaderSize;
      and_bytes = kAndMaskBytes;
      xor_bytes = kXorMaskBytes;
    }
    size_t at_name = AppendText(b, item.caption);
    size_t at_command = AppendText(b, item.command);
    size_t at_path = AppendText(b, item.icon_path);
    if (b.size() > kMaxGroupFileBytes) return {};
    PutWord(b, rec + kItemPos, static_cast<WORD>(item.pos.x));
    PutWord(b, rec + kItemPos + 2, static_cast<WORD>(item.pos.y));
    PutWord(b, rec + kItemIconIndex, static_cast<WORD>(item.icon_index));
    PutWord(b, rec + kItemResourceBytes, static_cast<WORD>(header_bytes));
    PutWord(b, rec + kItemAndBytes, static_cast<WORD>(and_bytes));
    PutWord(b, rec + kItemXorBytes, static_cast<WORD>(xor_bytes));
    PutWord(b, rec + kItemHeader, static_cast<WORD>(at_header));
    PutWord(b, rec + kItemAnd, static_cast<WORD>(at_and));
    PutWord(b, rec + kItemXor, static_cast<WORD>(at_xor));
    PutWord(b, rec + kItemName, static_cast<WORD>(at_name));
    PutWord(b, rec + kItemCommand, static_cast<WORD>(at_command));
    PutWord(b, rec + kItemIconPath, static_cast<WORD>(at_path));
  }
  // An even size, so that the group's own bytes are whole words.
  if (b.size() % 2) b.push_back(0);
  if (b.size() > kMaxGroupFileBytes) return {};
  size_t own = b.size();
  PutWord(b, kOffSize, static_cast<WORD>(own));
  if (group.tagged) {
    // Tag data after the group's own bytes: the format tag, the group's
    // tags, each item's tags under its number, and the end tag.
    AppendTag(b, kTagFormat, kTagNoItem, std::vector<uint8_t>(kGroupMagic, kGroupMagic + 4));
    for (const GroupTag& t : group.group_tags) AppendTag(b, t.id, kTagNoItem, t.data);
    for (size_t i = 0; i < group.items.size(); ++i)
      for (const GroupTag& t : group.items[i].tags) AppendTag(b, t.id, static_cast<WORD>(i), t.data);
    AppendTag(b, kTagEnd, kTagNoItem, {});
    PutWord(b, b.size() - 2, 0);  // the end tag has no size
    if (b.size() > kMaxGroupFileBytes) return {};
  }
  size_t summed = group.tagged && group.checksum_over_tags ? b.size() : own;
  PutWord(b, kOffChecksum, static_cast<WORD>(0u - WordSum(b, summed)));
  return b;
}

bool DecodeGroupFile(const std::vector<uint8_t>& bytes, ProgmanGroup* group, std::string* error,
                     std::string* name) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (bytes.size() < kGroupHeaderSize || std::memcmp(bytes.data(), kGroupMagic, sizeof kGroupMagic) != 0)
    return fail("not a group file (no PMCC header)");
  size_t size = GetWord(bytes, kOffSize);
  if (size < kGroupHeaderSize || size > bytes.size()) return fail("the size in its header is wrong");
  ProgmanGroup g;
  if (!TextAt(bytes, GetWord(bytes, kOffName), size, &g.name)) return fail("its name is not in the file");
  if (name) *name = g.name;

  // Tag data follows the group's own bytes when they begin with the format
  // tag; other bytes past the group's size are not part of it.
  size_t whole = size;
  std::vector<std::pair<WORD, GroupTag>> tags;
  if (bytes.size() >= size + kTagHeaderSize + sizeof kGroupMagic && GetWord(bytes, size) == kTagFormat &&
      std::memcmp(bytes.data() + size + kTagHeaderSize, kGroupMagic, sizeof kGroupMagic) == 0) {
    g.tagged = true;
    size_t at = size;
    bool first = true;
    for (;;) {
      if (at + kTagHeaderSize > bytes.size()) return fail("its tag data has no end tag");
      WORD id = GetWord(bytes, at);
      WORD item = GetWord(bytes, at + 2);
      size_t cb = GetWord(bytes, at + 4);
      if (id == kTagEnd) {
        whole = at + kTagHeaderSize;
        break;
      }
      if (cb < kTagHeaderSize || at + cb > bytes.size()) return fail("a tag runs past its end");
      if (!first || id != kTagFormat) {
        GroupTag t;
        t.id = id;
        t.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + kTagHeaderSize),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + cb));
        tags.emplace_back(item, std::move(t));
      }
      first = false;
      at += cb;
    }
  }
  // Windows sums the group's own words; a sum over the tag data as well is
  // taken too, and kept when the group is written back.
  if (WordSum(bytes, size) != 0) {
    if (!g.tagged || WordSum(bytes, whole) != 0) return fail("its checksum is wrong");
    g.checksum_over_tags = true;
  }
  size_t count = GetWord(bytes, kOffItemCount);
  if (kGroupHeaderSize + 2 * count > size) return fail("its item offsets run past its end");
  g.show = static_cast<int16_t>(GetWord(bytes, kOffShow));
  g.normal.left = static_cast<int16_t>(GetWord(bytes, kOffNormal));
  g.normal.top = static_cast<int16_t>(GetWord(bytes, kOffNormal + 2));
  g.normal.right = static_cast<int16_t>(GetWord(bytes, kOffNormal + 4));
  g.normal.bottom = static_cast<int16_t>(GetWord(bytes, kOffNormal + 6));
  g.min.x = static_cast<int16_t>(GetWord(bytes, kOffMin));
  g.min.y = static_cast<int16_t>(GetWord(bytes, kOffMin + 2));
  g.format.log_pixels_x = GetWord(bytes, kOffLogPixelsX);
  g.format.log_pixels_y = GetWord(bytes, kOffLogPixelsY);
  g.format.bits_per_pixel = bytes[kOffBitsPerPixel];
  g.format.planes = bytes[kOffPlanes];
  g.format.reserved = GetWord(bytes, kOffReserved);
  bool planar = IsVgaFormat(g.format);
  // Tags name items by their slot, empty slots counted.
  std::vector<int> item_of_slot(count, -1);
  auto range = [&](size_t at, size_t n, std::vector<uint8_t>* out) {
    if (n == 0) return true;
    if (at == 0 || at + n > size) return false;
    out->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    size_t rec = GetWord(bytes, kGroupHeaderSize + 2 * i);
    if (rec == 0) continue;  // an empty slot
    if (rec + kItemDataSize > size) return fail("an item record runs past its end");
    ProgmanItem item;
    item.pos.x = static_cast<int16_t>(GetWord(bytes, rec + kItemPos));
    item.pos.y = static_cast<int16_t>(GetWord(bytes, rec + kItemPos + 2));
    item.icon_index = static_cast<int16_t>(GetWord(bytes, rec + kItemIconIndex));
    if (!TextAt(bytes, GetWord(bytes, rec + kItemName), size, &item.caption) ||
        !TextAt(bytes, GetWord(bytes, rec + kItemCommand), size, &item.command) ||
        !TextAt(bytes, GetWord(bytes, rec + kItemIconPath), size, &item.icon_path))
      return fail("an item's texts are not in the file");
    size_t and_bytes = GetWord(bytes, rec + kItemAndBytes);
    size_t xor_bytes = GetWord(bytes, rec + kItemXorBytes);
    if (!range(GetWord(bytes, rec + kItemHeader), GetWord(bytes, rec + kItemResourceBytes),
               &item.icon_header) ||
        !range(GetWord(bytes, rec + kItemAnd), and_bytes, &item.icon_and) ||
        !range(GetWord(bytes, rec + kItemXor), xor_bytes, &item.icon_xor))
      return fail("an item's icon runs past its end");
    bool masks = planar && and_bytes == kAndMaskBytes && xor_bytes == kXorMaskBytes;
    item.icon = masks ? IconFromPlanes(item.icon_and.data(), item.icon_xor.data()) : DefaultItemIcon();
    item_of_slot[i] = static_cast<int>(g.items.size());
    g.items.push_back(std::move(item));
  }
  // A tag of a slot without an item belongs to nothing and is not kept.
  for (auto& [item, tag] : tags) {
    if (item == kTagNoItem)
      g.group_tags.push_back(std::move(tag));
    else if (item < count && item_of_slot[item] >= 0)
      g.items[static_cast<size_t>(item_of_slot[item])].tags.push_back(std::move(tag));
  }
  *group = std::move(g);
  return true;
}

bool WriteGroupFile(const char* dos_path, const ProgmanGroup& group) {
  std::vector<uint8_t> bytes = EncodeGroupFile(group);
  if (bytes.empty()) return false;
  // Written beside the old file, which it replaces only once it is whole.
  char temp[DOS_MAX_PATH];
  if (!WriteBeside(dos_path, bytes.data(), bytes.size(), temp, sizeof temp)) return false;
  if (DosReplaceFile(temp, dos_path) == DOS_OK) return true;
  DosDiscardReplacement(temp);
  return false;
}

bool ReadGroupFile(const char* dos_path, ProgmanGroup* group, std::string* error, std::string* name) {
  HFILE f = _lopen(dos_path, OF_READ);
  if (f == HFILE_ERROR) {
    if (error) *error = "cannot be opened";
    return false;
  }
  std::vector<uint8_t> bytes(kMaxGroupFileBytes + 1);
  UINT got = _lread(f, bytes.data(), static_cast<UINT>(kMaxGroupFileBytes));
  _lclose(f);
  if (got == static_cast<UINT>(-1)) {
    if (error) *error = "cannot be read";
    return false;
  }
  bytes.resize(got);
  if (!DecodeGroupFile(bytes, group, error, name)) return false;
  group->file = dos_path;
  return true;
}

namespace {

constexpr const char* kSettingsSection = "Settings";
constexpr const char* kOrderKey = "Order";
constexpr size_t kOrderSize = 512;

// The number of a key GroupN; 0 for any other key.
int GroupNumber(const std::string& key) {
  if (key.size() < 6 || lstrcmpi(key.substr(0, 5).c_str(), "Group") != 0) return 0;
  int n = 0;
  for (size_t i = 5; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i])) || n > 9999) return 0;
    n = n * 10 + (key[i] - '0');
  }
  return n;
}

bool SameKey(const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) == 0; }

std::vector<std::string> IniKeys(const char* section, const std::string& ini) {
  std::vector<char> keys(kIniKeysSize);
  GetPrivateProfileString(section, nullptr, "", keys.data(), static_cast<int16_t>(keys.size()), ini.c_str());
  std::vector<std::string> out;
  for (const char* k = keys.data(); *k; k += std::strlen(k) + 1) out.emplace_back(k);
  return out;
}

// The numbers of Order=, as Windows reads them: decimal numbers between blanks.
std::vector<int> OrderNumbers(const std::string& ini) {
  char text[kOrderSize];
  GetPrivateProfileString(kSettingsSection, kOrderKey, "", text, sizeof text, ini.c_str());
  std::vector<int> out;
  for (const char* p = text; *p;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    int n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && n <= 9999) n = n * 10 + (*p++ - '0');
    out.push_back(n);
  }
  return out;
}

std::string LowestFreeKey(const std::vector<std::string>& taken) {
  for (int n = 1;; ++n) {
    std::string key = "Group" + std::to_string(n);
    bool used = false;
    for (const std::string& t : taken) used = used || SameKey(t, key);
    if (!used) return key;
  }
}

}  // namespace

std::string NewGroupKey(const std::vector<ProgmanGroup>& groups, const std::vector<LeftOutGroup>& left_out) {
  std::vector<std::string> taken;
  for (const ProgmanGroup& g : groups) taken.push_back(g.key);
  for (const LeftOutGroup& l : left_out) taken.push_back(l.key);
  return LowestFreeKey(taken);
}

std::vector<ProgmanGroup> LoadProgmanGroups(std::vector<std::string>* problems,
                                            std::vector<LeftOutGroup>* left_out) {
  std::vector<ProgmanGroup> groups;
  std::string ini = WindowsDirectoryFile(kIniName);
  std::vector<std::string> keys = IniKeys(kGroupsSection, ini);
  // Order's groups first, in its order, then the entries it does not name.
  std::vector<std::string> sequence;
  auto add = [&](const std::string& key) {
    for (const std::string& k : sequence)
      if (SameKey(k, key)) return;
    sequence.push_back(key);
  };
  for (int n : OrderNumbers(ini))
    for (const std::string& k : keys)
      if (GroupNumber(k) == n) add(k);
  for (const std::string& k : keys) add(k);
  for (const std::string& k : sequence) {
    char path[DOS_MAX_PATH];
    GetPrivateProfileString(kGroupsSection, k.c_str(), "", path, sizeof path, ini.c_str());
    ProgmanGroup g;
    std::string why;
    std::string name;
    bool read = path[0] && ReadGroupFile(path, &g, &why, &name);
    if (read && static_cast<int>(groups.size()) < kMaxGroups) {
      g.key = k;
      groups.push_back(std::move(g));
      continue;
    }
    if (!path[0])
      why = "names no file";
    else if (read)
      why = "more than " + std::to_string(kMaxGroups) + " groups";
    if (problems) problems->push_back(k + "=" + path + ": " + why);
    if (left_out) left_out->push_back(LeftOutGroup{k, path, name, why});
  }
  return groups;
}

bool SaveProgmanGroups(const std::vector<ProgmanGroup>& groups, int front,
                       const std::vector<LeftOutGroup>& left_out) {
  std::string ini = WindowsDirectoryFile(kIniName);
  // PROGMAN.INI is edited in a copy beside it, which takes its place once
  // every group file is written and every edit made: a save that fails on
  // the way leaves the old PROGMAN.INI.
  std::string old_ini;
  char draft_path[DOS_MAX_PATH];
  if (!ReadAll(ini.c_str(), &old_ini) ||
      !WriteBeside(ini.c_str(), old_ini.data(), old_ini.size(), draft_path, sizeof draft_path))
    return false;
  const std::string draft = draft_path;
  bool ok = true;
  // Each group's entry, under its own key (a new group under the lowest
  // free one), written only when it changes.
  std::vector<std::string> taken;
  for (const ProgmanGroup& g : groups) taken.push_back(g.key);
  for (const LeftOutGroup& l : left_out) taken.push_back(l.key);
  std::vector<std::string> keys;
  for (const ProgmanGroup& g : groups) {
    std::string key = g.key.empty() ? LowestFreeKey(taken) : g.key;
    taken.push_back(key);
    keys.push_back(key);
    if (!WriteGroupFile(g.file.c_str(), g)) ok = false;
    if (!WritePrivateProfileString(kGroupsSection, key.c_str(), g.file.c_str(), draft.c_str())) ok = false;
  }
  // Order=: the numbers it had that still name a group (or an entry left
  // out), then the new groups, the front group last (on top). An entry
  // left out keeps its place and is never added.
  int on_top = front >= 0 && static_cast<size_t>(front) < groups.size() ? GroupNumber(keys[front]) : 0;
  auto listed = [](const std::vector<int>& v, int n) {
    for (int m : v)
      if (m == n) return true;
    return false;
  };
  std::vector<int> mine, kept;
  for (const std::string& k : keys) mine.push_back(GroupNumber(k));
  for (const LeftOutGroup& l : left_out)
    if (!l.file.empty()) kept.push_back(GroupNumber(l.key));
  std::vector<int> order;
  for (int n : OrderNumbers(draft))
    if (n && n != on_top && (listed(mine, n) || listed(kept, n)) && !listed(order, n)) order.push_back(n);
  for (int n : mine)
    if (n && n != on_top && !listed(order, n)) order.push_back(n);
  if (on_top) order.push_back(on_top);
  std::string value;
  for (int n : order) value += (value.empty() ? "" : " ") + std::to_string(n);
  if (!WritePrivateProfileString(kSettingsSection, kOrderKey, value.c_str(), draft.c_str())) ok = false;
  // Entries of groups that are gone, each removed on its own.
  for (const std::string& k : IniKeys(kGroupsSection, draft)) {
    bool keep = false;
    for (const std::string& mine : keys) keep = keep || SameKey(mine, k);
    for (const LeftOutGroup& l : left_out) keep = keep || SameKey(l.key, k);
    if (!keep && !WritePrivateProfileString(kGroupsSection, k.c_str(), nullptr, draft.c_str())) ok = false;
  }
  if (ok && DosReplaceFile(draft.c_str(), ini.c_str()) == DOS_OK) return true;
  DosDiscardReplacement(draft.c_str());
  return false;
}
