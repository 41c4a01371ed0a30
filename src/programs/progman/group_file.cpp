// The Windows 3.0 group file and PROGMAN.INI.
//
// A group file is a header ("PMCC", the checksum word that makes the 16-bit
// words of the file sum to 0, the file's size, the group window's show
// command, normal rectangle and icon position, the offset of the group's
// name, the icons' resolution and bitmap format, the item count and the
// offsets of the items), then per item a record of offsets and sizes
// followed by its icon header, AND mask, colour planes and texts. The 3.0
// layout has no tag data after it.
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

WORD GroupFileWordSum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint16_t word = bytes[i];  // a last odd byte is a word with a zero upper byte
    LoadLE16(bytes, i, &word);
    sum += word;
  }
  return static_cast<WORD>(sum & 0xFFFF);
}

std::vector<uint8_t> EncodeGroupFile(const ProgmanGroup& group) {
  std::vector<uint8_t> b(kGroupHeaderSize + 2 * group.items.size(), 0);
  std::memcpy(b.data(), kGroupMagic, sizeof kGroupMagic);
  PutWord(b, kOffShow, static_cast<WORD>(group.show));
  PutWord(b, kOffNormal, static_cast<WORD>(group.normal.left));
  PutWord(b, kOffNormal + 2, static_cast<WORD>(group.normal.top));
  PutWord(b, kOffNormal + 4, static_cast<WORD>(group.normal.right));
  PutWord(b, kOffNormal + 6, static_cast<WORD>(group.normal.bottom));
  PutWord(b, kOffMin, static_cast<WORD>(group.min.x));
  PutWord(b, kOffMin + 2, static_cast<WORD>(group.min.y));
  PutWord(b, kOffLogPixelsX, kGroupLogPixels);
  PutWord(b, kOffLogPixelsY, kGroupLogPixels);
  b[kOffBitsPerPixel] = kIconBitsPerPixel;
  b[kOffPlanes] = kIconPlanes;
  PutWord(b, kOffItemCount, static_cast<WORD>(group.items.size()));
  PutWord(b, kOffName, static_cast<WORD>(AppendText(b, group.name)));
  for (size_t i = 0; i < group.items.size(); ++i) {
    const ProgmanItem& item = group.items[i];
    if (b.size() % 2) b.push_back(0);
    size_t rec = b.size();
    PutWord(b, kGroupHeaderSize + 2 * i, static_cast<WORD>(rec));
    b.resize(b.size() + kItemDataSize, 0);
    uint8_t header[kIconHeaderSize] = {};
    header[4] = kIconSize;  // cx
    header[6] = kIconSize;  // cy
    header[8] = kIconRowBytes;
    header[10] = kIconPlanes;
    header[11] = kIconBitsPerPixel;
    uint8_t and_mask[kAndMaskBytes];
    uint8_t planes[kXorMaskBytes];
    IconToPlanes(item.icon, and_mask, planes);
    size_t at_header = Append(b, header, sizeof header);
    size_t at_and = Append(b, and_mask, sizeof and_mask);
    size_t at_xor = Append(b, planes, sizeof planes);
    size_t at_name = AppendText(b, item.caption);
    size_t at_command = AppendText(b, item.command);
    size_t at_path = AppendText(b, item.icon_path);
    if (b.size() > kMaxGroupFileBytes) return {};
    PutWord(b, rec + kItemPos, static_cast<WORD>(item.pos.x));
    PutWord(b, rec + kItemPos + 2, static_cast<WORD>(item.pos.y));
    PutWord(b, rec + kItemIconIndex, static_cast<WORD>(item.icon_index));
    PutWord(b, rec + kItemResourceBytes, kIconHeaderSize);
    PutWord(b, rec + kItemAndBytes, kAndMaskBytes);
    PutWord(b, rec + kItemXorBytes, kXorMaskBytes);
    PutWord(b, rec + kItemHeader, static_cast<WORD>(at_header));
    PutWord(b, rec + kItemAnd, static_cast<WORD>(at_and));
    PutWord(b, rec + kItemXor, static_cast<WORD>(at_xor));
    PutWord(b, rec + kItemName, static_cast<WORD>(at_name));
    PutWord(b, rec + kItemCommand, static_cast<WORD>(at_command));
    PutWord(b, rec + kItemIconPath, static_cast<WORD>(at_path));
  }
  // An even size, so that the file is whole words.
  if (b.size() % 2) b.push_back(0);
  if (b.size() > kMaxGroupFileBytes) return {};
  PutWord(b, kOffSize, static_cast<WORD>(b.size()));
  PutWord(b, kOffChecksum, static_cast<WORD>(0u - GroupFileWordSum(b)));
  return b;
}

bool DecodeGroupFile(const std::vector<uint8_t>& bytes, ProgmanGroup* group, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (bytes.size() < kGroupHeaderSize || std::memcmp(bytes.data(), kGroupMagic, sizeof kGroupMagic) != 0)
    return fail("not a group file (no PMCC header)");
  size_t size = GetWord(bytes, kOffSize);
  if (size < kGroupHeaderSize || size > bytes.size()) return fail("the size in its header is wrong");
  // Bytes past the group's own size are not part of it.
  std::vector<uint8_t> own(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  if (GroupFileWordSum(own) != 0) return fail("its checksum is wrong");
  size_t count = GetWord(own, kOffItemCount);
  if (kGroupHeaderSize + 2 * count > size) return fail("its item offsets run past its end");
  ProgmanGroup g;
  g.show = static_cast<int16_t>(GetWord(own, kOffShow));
  g.normal.left = static_cast<int16_t>(GetWord(own, kOffNormal));
  g.normal.top = static_cast<int16_t>(GetWord(own, kOffNormal + 2));
  g.normal.right = static_cast<int16_t>(GetWord(own, kOffNormal + 4));
  g.normal.bottom = static_cast<int16_t>(GetWord(own, kOffNormal + 6));
  g.min.x = static_cast<int16_t>(GetWord(own, kOffMin));
  g.min.y = static_cast<int16_t>(GetWord(own, kOffMin + 2));
  if (!TextAt(own, GetWord(own, kOffName), size, &g.name)) return fail("its name is not in the file");
  bool planar = own[kOffPlanes] == kIconPlanes && own[kOffBitsPerPixel] == kIconBitsPerPixel;
  for (size_t i = 0; i < count; ++i) {
    size_t rec = GetWord(own, kGroupHeaderSize + 2 * i);
    if (rec == 0) continue;  // an empty slot
    if (rec + kItemDataSize > size) return fail("an item record runs past its end");
    ProgmanItem item;
    item.pos.x = static_cast<int16_t>(GetWord(own, rec + kItemPos));
    item.pos.y = static_cast<int16_t>(GetWord(own, rec + kItemPos + 2));
    item.icon_index = static_cast<int16_t>(GetWord(own, rec + kItemIconIndex));
    if (!TextAt(own, GetWord(own, rec + kItemName), size, &item.caption) ||
        !TextAt(own, GetWord(own, rec + kItemCommand), size, &item.command) ||
        !TextAt(own, GetWord(own, rec + kItemIconPath), size, &item.icon_path))
      return fail("an item's texts are not in the file");
    size_t at_and = GetWord(own, rec + kItemAnd);
    size_t at_xor = GetWord(own, rec + kItemXor);
    bool masks = planar && GetWord(own, rec + kItemAndBytes) == kAndMaskBytes &&
                 GetWord(own, rec + kItemXorBytes) == kXorMaskBytes && at_and + kAndMaskBytes <= size &&
                 at_xor + kXorMaskBytes <= size;
    item.icon = masks ? IconFromPlanes(own.data() + at_and, own.data() + at_xor) : DefaultItemIcon();
    g.items.push_back(std::move(item));
  }
  *group = std::move(g);
  return true;
}

bool WriteGroupFile(const char* dos_path, const ProgmanGroup& group) {
  std::vector<uint8_t> bytes = EncodeGroupFile(group);
  if (bytes.empty()) return false;
  HFILE f = _lcreat(dos_path, 0);
  if (f == HFILE_ERROR) return false;
  UINT done = _lwrite(f, bytes.data(), static_cast<UINT>(bytes.size()));
  bool ok = done == bytes.size();
  if (_lclose(f) != 0) ok = false;
  return ok;
}

bool ReadGroupFile(const char* dos_path, ProgmanGroup* group, std::string* error) {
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
  if (!DecodeGroupFile(bytes, group, error)) return false;
  group->file = dos_path;
  return true;
}

std::vector<ProgmanGroup> LoadProgmanGroups(std::vector<std::string>* problems) {
  std::vector<ProgmanGroup> groups;
  std::string ini = WindowsDirectoryFile(kIniName);
  std::vector<char> keys(kIniKeysSize);
  GetPrivateProfileString(kGroupsSection, nullptr, "", keys.data(), static_cast<int16_t>(keys.size()),
                          ini.c_str());
  for (const char* k = keys.data(); *k; k += std::strlen(k) + 1) {
    char path[DOS_MAX_PATH];
    GetPrivateProfileString(kGroupsSection, k, "", path, sizeof path, ini.c_str());
    if (!path[0]) continue;
    ProgmanGroup g;
    std::string why;
    if (ReadGroupFile(path, &g, &why)) {
      if (static_cast<int>(groups.size()) < kMaxGroups) groups.push_back(std::move(g));
    } else if (problems) {
      problems->push_back(std::string(k) + "=" + path + ": " + why);
    }
  }
  return groups;
}

bool SaveProgmanGroups(const std::vector<ProgmanGroup>& groups) {
  std::string ini = WindowsDirectoryFile(kIniName);
  bool ok = true;
  WritePrivateProfileString(kGroupsSection, nullptr, nullptr, ini.c_str());
  int n = 0;
  for (const ProgmanGroup& g : groups) {
    if (!WriteGroupFile(g.file.c_str(), g)) ok = false;
    std::string key = "Group" + std::to_string(++n);
    if (!WritePrivateProfileString(kGroupsSection, key.c_str(), g.file.c_str(), ini.c_str())) ok = false;
  }
  return ok;
}
