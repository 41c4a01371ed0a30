#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../platform/dos_test_util.h"
#include "platform/dos/dos_faults.h"
#include "programs/progman/progman.h"
#include "win31_groups.h"

namespace {

WORD W(const std::vector<uint8_t>& b, size_t at) { return static_cast<WORD>(b[at] | (b[at + 1] << 8)); }

std::string TextAt(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at));
}

// An icon with every colour of the palette, a transparent corner and an
// inverted one.
IconImage PatternIcon() {
  IconImage icon;
  icon.and_mask.assign(kIconSize * kIconSize, 0);
  icon.color.assign(kIconSize * kIconSize, 0);
  icon.xor_mask.assign(kIconSize * kIconSize, 0);
  for (int i = 0; i < kIconSize * kIconSize; ++i) icon.color[i] = VgaColor((i / 3) % 16);
  icon.and_mask[0] = 1;
  icon.and_mask[1] = 1;
  icon.xor_mask[1] = 1;
  icon.color[0] = icon.color[1] = 0;
  return icon;
}

ProgmanGroup MakeGroup(const std::string& name, int items) {
  ProgmanGroup g;
  g.name = name;
  g.show = 1;
  SetRect(&g.normal, 8, 8, 280, 200);
  g.min.x = 3;
  g.min.y = 4;
  for (int i = 0; i < items; ++i) {
    ProgmanItem item;
    item.caption = "Item " + std::string(static_cast<size_t>(i + 1), 'x');  // odd and even lengths
    item.command = "C:\\APP\\PROG" + std::to_string(i) + ".EXE /a";
    item.icon_path = i % 2 ? "" : "C:\\APP\\ICONS.DLL";
    item.icon_index = static_cast<int16_t>(i - 1);
    item.pos.x = static_cast<int16_t>(22 + 76 * i);
    item.pos.y = 6;
    item.icon = PatternIcon();
    g.items.push_back(item);
  }
  return g;
}

TEST(GroupFile, LayoutChecksumOffsetsAndRoundTrip) {
  for (int items : {0, 1, 3}) {
    SCOPED_TRACE(items);
    ProgmanGroup g = MakeGroup("Accessories", items);
    std::vector<uint8_t> b = EncodeGroupFile(g);
    ASSERT_GE(b.size(), kGroupHeaderSize);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PMCC");
    EXPECT_EQ(GroupFileWordSum(b), 0);
    EXPECT_EQ(b.size() % 2, 0u);
    EXPECT_EQ(W(b, 6), b.size());  // cbGroup: the whole file, no tag data after it
    EXPECT_EQ(W(b, 8), 1);
    EXPECT_EQ(W(b, 24), 96);
    EXPECT_EQ(b[28], 1);  // bits per pixel
    EXPECT_EQ(b[29], 4);  // planes
    EXPECT_EQ(W(b, 30), 0);
    EXPECT_EQ(TextAt(b, W(b, 22)), "Accessories");
    ASSERT_EQ(W(b, 32), items);
    for (int i = 0; i < items; ++i) {
      size_t rec = W(b, kGroupHeaderSize + 2 * i);
      ASSERT_LT(rec + kItemDataSize, b.size());
      EXPECT_EQ(static_cast<int16_t>(W(b, rec)), g.items[i].pos.x);
      EXPECT_EQ(static_cast<int16_t>(W(b, rec + 4)), g.items[i].icon_index);
      EXPECT_EQ(W(b, rec + 6), kIconHeaderSize);
      EXPECT_EQ(W(b, rec + 8), kAndMaskBytes);
      EXPECT_EQ(W(b, rec + 10), kXorMaskBytes);
      size_t header = W(b, rec + 12);
      EXPECT_EQ(W(b, header + 4), 32);  // cx
      EXPECT_EQ(W(b, header + 6), 32);  // cy
      EXPECT_EQ(W(b, rec + 14), header + kIconHeaderSize);
      EXPECT_EQ(W(b, rec + 16), W(b, rec + 14) + kAndMaskBytes);
      EXPECT_EQ(TextAt(b, W(b, rec + 18)), g.items[i].caption);
      EXPECT_EQ(TextAt(b, W(b, rec + 20)), g.items[i].command);
      EXPECT_EQ(TextAt(b, W(b, rec + 22)), g.items[i].icon_path);
    }
    ProgmanGroup back;
    std::string error;
    ASSERT_TRUE(DecodeGroupFile(b, &back, &error)) << error;
    EXPECT_EQ(back.name, g.name);
    EXPECT_EQ(back.normal.right, 280);
    EXPECT_EQ(back.min.y, 4);
    ASSERT_EQ(back.items.size(), g.items.size());
    for (size_t i = 0; i < g.items.size(); ++i) {
      EXPECT_EQ(back.items[i].caption, g.items[i].caption);
      EXPECT_EQ(back.items[i].command, g.items[i].command);
      EXPECT_EQ(back.items[i].icon_path, g.items[i].icon_path);
      EXPECT_EQ(back.items[i].icon_index, g.items[i].icon_index);
      EXPECT_EQ(back.items[i].pos.x, g.items[i].pos.x);
      EXPECT_EQ(back.items[i].icon.and_mask, g.items[i].icon.and_mask);
      EXPECT_EQ(back.items[i].icon.color, g.items[i].icon.color);
      EXPECT_EQ(back.items[i].icon.xor_mask, g.items[i].icon.xor_mask);
    }
  }
}

TEST(GroupFile, BadFilesAreRefused) {
  const std::vector<uint8_t> good = EncodeGroupFile(MakeGroup("Main", 2));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "PMCC"},
      {"one byte changed", [](std::vector<uint8_t>& b) { b[b.size() - 3] ^= 0x40; }, "checksum"},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }, "size"},
      {"too short for a header", [](std::vector<uint8_t>& b) { b.resize(20); }, "PMCC"},
      {"item past the end",
       [](std::vector<uint8_t>& b) {
         // An item offset past the end, the checksum made good again.
         b[kGroupHeaderSize] = 0xF0;
         b[kGroupHeaderSize + 1] = 0xFF;
         b[4] = b[5] = 0;
         WORD fix = static_cast<WORD>(0u - GroupFileWordSum(b));
         b[4] = static_cast<uint8_t>(fix & 0xFF);
         b[5] = static_cast<uint8_t>(fix >> 8);
       },
       "past its end"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.spoil(b);
    ProgmanGroup g;
    std::string error;
    EXPECT_FALSE(DecodeGroupFile(b, &g, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  // Bytes after the group's own size are not part of it.
  std::vector<uint8_t> longer = good;
  longer.insert(longer.end(), {1, 2, 3});
  ProgmanGroup g;
  EXPECT_TRUE(DecodeGroupFile(longer, &g, nullptr));
  EXPECT_EQ(g.items.size(), 2u);
}

win31::Item Win31Item(const std::string& name, std::optional<std::string> dir, std::optional<uint16_t> key,
                      bool minimized, uint8_t fill) {
  win31::Item it;
  it.name = name;
  it.command = "C:\\" + name + "\\" + name + ".EXE /x";
  it.icon_file = "C:\\" + name + "\\" + name + ".ICO";
  it.x = static_cast<int16_t>(fill);
  it.y = 7;
  it.icon_index = 2;
  it.work_dir = std::move(dir);
  it.hot_key = key;
  it.minimized = minimized;
  it.fill = fill;
  return it;
}

// Windows 3.1 groups of every kind of tag data, read, written back and read
// again by this Program Manager and by a second reader: every item keeps its
// tags, its icon bytes and its texts; cbGroup is where the tags begin, and
// the checksum covers what the file's covered.
TEST(GroupFile, Windows31TagsKeptWhenWrittenBack) {
  struct Case {
    const char* what;
    win31::Group group;
  };
  win31::Group all{
      "Main",
      {Win31Item("EDIT", "C:\\DOCS", 0x0645, true, 1),
       Win31Item("CALC", std::nullopt, std::nullopt, false, 2),
       Win31Item("TERM", "D:\\", std::nullopt, false, 3), Win31Item("CLOCK", std::nullopt, 0x0743, false, 4),
       Win31Item("GAME", std::nullopt, std::nullopt, true, 5)}};
  win31::Group slot = all;
  slot.empty_slot_first = true;
  win31::Group summed = all;
  summed.sum_over_tags = true;
  win31::Group colours = all;
  colours.planes = 1;
  colours.bits_per_pixel = 8;
  win31::Group bare{"Empty", {}};
  win31::Group odd{"Odd", {Win31Item("A", "C:\\AB", 0x0241, false, 6)}};  // an odd cbGroup
  const Case cases[] = {{"tags of every kind", all},
                        {"an empty slot before the items", slot},
                        {"checksum over the tags", summed},
                        {"256-colour icons", colours},
                        {"no items", bare},
                        {"odd sizes", odd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> original = win31::Build(c.group);
    ProgmanGroup g;
    std::string error;
    ASSERT_TRUE(DecodeGroupFile(original, &g, &error)) << error;
    EXPECT_TRUE(g.tagged);
    ASSERT_EQ(g.items.size(), c.group.items.size());
    for (size_t i = 0; i < g.items.size(); ++i) {
      const win31::Item& want = c.group.items[i];
      const GroupTag* dir = FindItemTag(g.items[i], kTagWorkingDir);
      const GroupTag* key = FindItemTag(g.items[i], kTagHotKey);
      EXPECT_EQ(dir != nullptr, want.work_dir.has_value()) << i;
      if (dir && want.work_dir) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir->data.data())), *want.work_dir);
      }
      EXPECT_EQ(key != nullptr, want.hot_key.has_value()) << i;
      if (key && want.hot_key) {
        EXPECT_EQ(W(key->data, 0), *want.hot_key);
      }
      EXPECT_EQ(FindItemTag(g.items[i], kTagRunMinimized) != nullptr, want.minimized) << i;
    }

    std::vector<uint8_t> written = EncodeGroupFile(g);
    ASSERT_FALSE(written.empty());
    size_t own = W(written, 6);
    ASSERT_LT(own + 10, written.size());
    EXPECT_EQ(W(written, own), 0x8000);  // the tag data begins at cbGroup
    EXPECT_EQ(std::string(written.begin() + own + 6, written.begin() + own + 10), "PMCC");
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 6, written.end()),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(win31::Sum(written, c.group.sum_over_tags ? written.size() : own), 0);
    EXPECT_EQ(W(written, 28), W(original, 28));  // the icons' format
    EXPECT_EQ(written[29], original[29]);

    win31::ReadGroup second, first;
    std::string why;
    ASSERT_TRUE(win31::Scan(original, &first, &why)) << why;
    ASSERT_TRUE(win31::Scan(written, &second, &why)) << why;
    EXPECT_EQ(second.name, first.name);
    ASSERT_EQ(second.items.size(), first.items.size());
    for (size_t i = 0; i < first.items.size(); ++i) {
      SCOPED_TRACE(first.items[i].name);
      EXPECT_EQ(second.items[i].name, first.items[i].name);
      EXPECT_EQ(second.items[i].command, first.items[i].command);
      EXPECT_EQ(second.items[i].icon_file, first.items[i].icon_file);
      EXPECT_EQ(second.items[i].work_dir, first.items[i].work_dir);
      EXPECT_EQ(second.items[i].hot_key, first.items[i].hot_key);
      EXPECT_EQ(second.items[i].minimized, first.items[i].minimized);
    }

    ProgmanGroup again;
    ASSERT_TRUE(DecodeGroupFile(written, &again, &error)) << error;
    ASSERT_EQ(again.items.size(), g.items.size());
    for (size_t i = 0; i < g.items.size(); ++i) {
      EXPECT_EQ(again.items[i].icon_and, g.items[i].icon_and);
      EXPECT_EQ(again.items[i].icon_xor, g.items[i].icon_xor);
      EXPECT_EQ(again.items[i].icon_xor.size(), win31::XorBytes(c.group));
      EXPECT_EQ(again.items[i].icon_index, 2);
      EXPECT_EQ(again.items[i].pos.x, c.group.items[i].x);
    }
    // Written again, it is the same file.
    EXPECT_EQ(EncodeGroupFile(again), written);
  }
}

// An item added to a Windows 3.1 group gets no tags; the items before it
// keep theirs under their own numbers.
TEST(GroupFile, ItemAddedToWindows31GroupLeavesTheOthersTags) {
  win31::Group w{
      "Main", {Win31Item("EDIT", "C:\\DOCS", 0x0645, true, 1), Win31Item("CALC", "C:\\", 0x0643, false, 2)}};
  w.empty_slot_first = true;
  ProgmanGroup g;
  ASSERT_TRUE(DecodeGroupFile(win31::Build(w), &g, nullptr));
  ProgmanGroup made = MakeGroup("x", 1);
  g.items.push_back(made.items[0]);
  std::vector<uint8_t> b = EncodeGroupFile(g);
  win31::ReadGroup r;
  std::string why;
  ASSERT_TRUE(win31::Scan(b, &r, &why)) << why;
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].work_dir, "C:\\DOCS");
  EXPECT_EQ(r.items[0].hot_key, 0x0645);
  EXPECT_TRUE(r.items[0].minimized);
  EXPECT_EQ(r.items[1].work_dir, "C:\\");
  EXPECT_EQ(r.items[1].hot_key, 0x0643);
  EXPECT_FALSE(r.items[1].minimized);
  EXPECT_EQ(r.items[2].command, made.items[0].command);
  EXPECT_EQ(r.items[2].work_dir, "");
  EXPECT_EQ(r.items[2].hot_key, 0);
  // A group in another display's icon format takes no icon it would have
  // to make in that format.
  win31::Group colours = w;
  colours.planes = 1;
  colours.bits_per_pixel = 8;
  ASSERT_TRUE(DecodeGroupFile(win31::Build(colours), &g, nullptr));
  g.items.push_back(made.items[0]);
  EXPECT_TRUE(EncodeGroupFile(g).empty());
}

// Tag data that is not whole, and icons outside the file: the file is in a
// layout this Program Manager does not know, and not read.
TEST(GroupFile, BrokenTagDataIsRefused) {
  win31::Group w{"Main", {Win31Item("EDIT", "C:\\DOCS", 0x0645, true, 1)}};
  const std::vector<uint8_t> good = win31::Build(w);
  auto fix_sum = [](std::vector<uint8_t>& b) {
    win31::Word(b, 4, 0);
    win31::Word(b, 4, static_cast<uint16_t>(0u - win31::Sum(b, win31::Word(b, 6))));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"no end tag", [](std::vector<uint8_t>& b) { b.resize(b.size() - 6); }, "no end tag"},
      {"a tag past the end", [](std::vector<uint8_t>& b) { win31::Word(b, win31::Word(b, 6) + 14, 0x4000); },
       "past its end"},
      {"a tag shorter than its header",
       [](std::vector<uint8_t>& b) { win31::Word(b, win31::Word(b, 6) + 14, 2); }, "past its end"},
      {"an icon outside the group",
       [&](std::vector<uint8_t>& b) {
         size_t rec = win31::Word(b, 34);
         win31::Word(b, rec + 16, static_cast<uint16_t>(win31::Word(b, 6) - 10));
         fix_sum(b);
       },
       "icon"},
      {"checksum wrong both ways", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 1; }, "checksum"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.spoil(b);
    ProgmanGroup g;
    std::string error, name;
    EXPECT_FALSE(DecodeGroupFile(b, &g, &error, &name)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(name, "Main") << c.what;
  }
}

// A minimal NE executable with `count` group icons, each naming one 32 x 32
// icon of 16 colours whose pixels are colour (index + 1) with the left half
// transparent.
std::string MakeNeExecutable(int count) {
  std::vector<uint8_t> f(0x80, 0);
  f[0] = 'M';
  f[1] = 'Z';
  f[0x3C] = 0x40;
  f[0x40] = 'N';
  f[0x41] = 'E';
  f[0x40 + 0x24] = 0x40;  // the resource table right after the NE header
  auto word = [&](WORD v) {
    f.push_back(static_cast<uint8_t>(v & 0xFF));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto dword = [&](DWORD v) {
    word(static_cast<WORD>(v & 0xFFFF));
    word(static_cast<WORD>(v >> 16));
  };
  const size_t image_size = 40 + 16 * 4 + 16 * 32 + 4 * 32;
  const size_t group_size = 6 + 14;
  const size_t table_size = 2 + 2 * (8 + 12 * count) + 2;
  size_t data = 0x80 + table_size;
  word(0);  // alignment shift
  word(0x800E);
  word(static_cast<WORD>(count));
  dword(0);
  for (int i = 0; i < count; ++i) {
    word(static_cast<WORD>(data + group_size * i));
    word(static_cast<WORD>(group_size));
    word(0);
    word(static_cast<WORD>(0x8000 | (10 + i)));
    dword(0);
  }
  word(0x8003);
  word(static_cast<WORD>(count));
  dword(0);
  for (int i = 0; i < count; ++i) {
    word(static_cast<WORD>(data + group_size * count + image_size * i));
    word(static_cast<WORD>(image_size));
    word(0);
    word(static_cast<WORD>(0x8000 | (20 + i)));
    dword(0);
  }
  word(0);
  for (int i = 0; i < count; ++i) {
    word(0);
    word(1);
    word(1);
    f.insert(f.end(), {32, 32, 16, 0});
    word(1);
    word(4);
    dword(static_cast<DWORD>(image_size));
    word(static_cast<WORD>(20 + i));
  }
  for (int i = 0; i < count; ++i) {
    dword(40);
    dword(32);
    dword(64);
    word(1);
    word(4);
    for (int k = 0; k < 6; ++k) dword(0);
    for (int c = 0; c < 16; ++c) {
      uint32_t rgb = VgaColor(c);
      f.insert(f.end(), {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                         static_cast<uint8_t>(rgb >> 16), 0});
    }
    uint8_t pair = static_cast<uint8_t>(((i + 1) << 4) | (i + 1));
    for (int k = 0; k < 16 * 32; ++k) f.push_back(pair);
    for (int row = 0; row < 32; ++row) f.insert(f.end(), {0xFF, 0xFF, 0x00, 0x00});
  }
  return std::string(f.begin(), f.end());
}

class ProgmanFilesTest : public DosTest {};

TEST_F(ProgmanFilesTest, IconsComeFromTheExecutableAtTheirIndex) {
  Put(root_ + "/APP.EXE", MakeNeExecutable(2));
  Put(root_ + "/PLAIN.EXE", "MZ just a DOS program");
  IconImage icon;
  for (int index : {0, 1}) {
    ASSERT_TRUE(IconFromExecutable("C:\\APP.EXE", index, &icon)) << index;
    EXPECT_EQ(icon.and_mask[0], 1);   // left half transparent
    EXPECT_EQ(icon.and_mask[31], 0);  // right half coloured
    EXPECT_EQ(icon.color[31], VgaColor(index + 1));
    EXPECT_EQ(icon.color[31 * 32 + 16], VgaColor(index + 1));
  }
  EXPECT_FALSE(IconFromExecutable("C:\\APP.EXE", 2, &icon));
  EXPECT_FALSE(IconFromExecutable("C:\\PLAIN.EXE", 0, &icon));
  EXPECT_FALSE(IconFromExecutable("C:\\MISSING.EXE", 0, &icon));
}

TEST_F(ProgmanFilesTest, GroupsSavedAndLoadedThroughProgmanIni) {
  std::filesystem::create_directories(root_ + "/WINDOWS");
  MachineConfig config;
  KernelConfigure(config);
  ProgmanGroup a = MakeGroup("Main", 2);
  a.file = "C:\\WINDOWS\\MAIN.GRP";
  ProgmanGroup b = MakeGroup("Games", 0);
  b.file = "C:\\WINDOWS\\GAMES.GRP";
  ASSERT_TRUE(SaveProgmanGroups({a, b}));
  std::string ini = Get(root_ + "/WINDOWS/PROGMAN.INI");
  EXPECT_NE(ini.find("[Groups]"), std::string::npos);
  EXPECT_NE(ini.find("Group1=C:\\WINDOWS\\MAIN.GRP"), std::string::npos);
  EXPECT_NE(ini.find("Group2=C:\\WINDOWS\\GAMES.GRP"), std::string::npos);
  EXPECT_NE(ini.find("[Settings]\r\nOrder=1 2\r\n"), std::string::npos) << ini;
  // A group file that went bad is left out and named.
  Put(root_ + "/WINDOWS/GAMES.GRP", "PMCC garbage");
  std::vector<std::string> problems;
  std::vector<ProgmanGroup> groups = LoadProgmanGroups(&problems);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "Main");
  EXPECT_EQ(groups[0].file, "C:\\WINDOWS\\MAIN.GRP");
  EXPECT_EQ(groups[0].items.size(), 2u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("GAMES.GRP"), std::string::npos);
  // Saving fewer groups leaves no stale entry behind.
  ASSERT_TRUE(SaveProgmanGroups({a}));
  EXPECT_EQ(Get(root_ + "/WINDOWS/PROGMAN.INI").find("Group2"), std::string::npos);
  EXPECT_NE(Get(root_ + "/WINDOWS/PROGMAN.INI").find("Order=1\r\n"), std::string::npos);
}

// A Windows 3.1 PROGMAN.INI: groups open in Order's window order, each
// change is one profile edit per key, and every other line stays.
TEST_F(ProgmanFilesTest, Windows31ProgmanIniKeptKeyByKey) {
  std::filesystem::create_directories(root_ + "/WINDOWS");
  MachineConfig config;
  KernelConfigure(config);
  const std::string head =
      "[Settings]\r\nWindow=60 28 565 388 1\r\nSaveSettings=1\r\nMinOnRun=0\r\nAutoArrange=1\r\n"
      "Startup=Main\r\n";
  const std::string groups =
      "\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
      "Group3=C:\\WINDOWS\\GONE.GRP\r\n";
  const std::string tail = "[Other]\r\nx=1\r\n";
  Put(root_ + "/WINDOWS/PROGMAN.INI", head + "Order= 2 1\r\n" + groups + tail);
  win31::Group main{"Main", {Win31Item("EDIT", "C:\\DOCS", 0x0645, true, 1)}};
  win31::Group acc{"Accessories", {Win31Item("CALC", std::nullopt, 0x0643, false, 2)}};
  std::vector<uint8_t> main_bytes = win31::Build(main), acc_bytes = win31::Build(acc);
  Put(root_ + "/WINDOWS/MAIN.GRP", std::string(main_bytes.begin(), main_bytes.end()));
  Put(root_ + "/WINDOWS/ACCESSOR.GRP", std::string(acc_bytes.begin(), acc_bytes.end()));

  std::vector<LeftOutGroup> left_out;
  std::vector<ProgmanGroup> loaded = LoadProgmanGroups(nullptr, &left_out);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].name, "Accessories");  // Order's window order: Main on top
  EXPECT_EQ(loaded[0].key, "Group2");
  EXPECT_EQ(loaded[1].name, "Main");
  ASSERT_EQ(left_out.size(), 1u);
  EXPECT_EQ(left_out[0].key, "Group3");

  struct Step {
    const char* what;
    std::function<int(std::vector<ProgmanGroup>&)> change;  // gives the front group
    std::string order;                                      // the Order line after it
    std::string groups;                                     // the [Groups] section after it
    std::vector<std::string> edits;                         // section/key of each profile edit
  };
  const Step steps[] = {
      {"saved unchanged", [](std::vector<ProgmanGroup>&) { return 1; }, "Order= 2 1\r\n", groups, {}},
      {"a new group on top",
       [&](std::vector<ProgmanGroup>& g) {
         ProgmanGroup n = MakeGroup("Games", 1);
         n.file = "C:\\WINDOWS\\GAMES.GRP";
         n.key = NewGroupKey(g, left_out);
         g.push_back(n);
         return 2;
       },
       "Order=2 1 4\r\n",
       groups + "Group4=C:\\WINDOWS\\GAMES.GRP\r\n",
       {"Groups/Group4", "Settings/Order"}},
      {"Main deleted",
       [](std::vector<ProgmanGroup>& g) {
         g.erase(g.begin() + 1);
         return 0;
       },
       "Order=4 2\r\n",
       "\r\n[Groups]\r\nGroup2=C:\\WINDOWS\\ACCESSOR.GRP\r\nGroup3=C:\\WINDOWS\\GONE.GRP\r\n"
       "Group4=C:\\WINDOWS\\GAMES.GRP\r\n",
       {"Settings/Order", "Groups/Group1"}},
  };
  std::vector<ProgmanGroup> current = loaded;
  size_t seen = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    int front = step.change(current);
    ASSERT_TRUE(SaveProgmanGroups(current, front, left_out));
    EXPECT_EQ(Get(root_ + "/WINDOWS/PROGMAN.INI"), head + step.order + step.groups + tail);
    std::vector<nlohmann::json> edits = EventsOf("profile");
    std::vector<std::string> got;
    for (size_t i = seen; i < edits.size(); ++i) {
      EXPECT_FALSE(edits[i]["key"].is_null()) << "a whole section was removed";
      got.push_back(edits[i]["section"].get<std::string>() + "/" + edits[i].value("key", ""));
    }
    seen = edits.size();
    EXPECT_EQ(got, step.edits);
    // The Windows 3.1 groups still have their tags.
    std::string a = Get(root_ + "/WINDOWS/ACCESSOR.GRP");
    win31::ReadGroup r;
    std::string why;
    ASSERT_TRUE(win31::Scan(std::vector<uint8_t>(a.begin(), a.end()), &r, &why)) << why;
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].hot_key, 0x0643);
  }
}

// Order= as users' PROGMAN.INI files have it: the groups open in its
// order, and a save leaves in it only numbers that name an entry (a reader
// that goes by Order= stops at one that names none).
TEST_F(ProgmanFilesTest, OrderAsFilesHaveIt) {
  std::filesystem::create_directories(root_ + "/WINDOWS");
  MachineConfig config;
  KernelConfigure(config);
  std::vector<uint8_t> main = EncodeGroupFile(MakeGroup("Main", 1)),
                       games = EncodeGroupFile(MakeGroup("Games", 0));
  Put(root_ + "/WINDOWS/MAIN.GRP", std::string(main.begin(), main.end()));
  Put(root_ + "/WINDOWS/GAMES.GRP", std::string(games.begin(), games.end()));
  const std::string groups = "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\GAMES.GRP\r\n";
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> opened;
    std::string after;
  };
  const Case cases[] = {
      {"none (Windows 3.0)", groups, {"Main", "Games"}, groups + "\r\n[Settings]\r\nOrder=1 2\r\n"},
      {"a number without an entry",
       "[Settings]\r\nOrder=5 2 1\r\n" + groups,
       {"Games", "Main"},
       "[Settings]\r\nOrder=2 1\r\n" + groups},
      {"tabs and a number twice",
       "[Settings]\r\nOrder\t=\t2 2 1\r\n" + groups,
       {"Games", "Main"},
       "[Settings]\r\nOrder=2 1\r\n" + groups},
      {"a group it does not name",
       "[Settings]\r\nOrder= 2\r\n" + groups,
       {"Games", "Main"},
       "[Settings]\r\nOrder=2 1\r\n" + groups},
      {"already right",
       "[Settings]\r\nOrder= 1 2\r\n" + groups,
       {"Main", "Games"},
       "[Settings]\r\nOrder= 1 2\r\n" + groups},
      {"an entry not named GroupN",
       "[Settings]\r\nOrder=1\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nMine=C:\\WINDOWS\\GAMES.GRP\r\n",
       {"Main", "Games"},
       "[Settings]\r\nOrder=1\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nMine=C:\\WINDOWS\\GAMES."
       "GRP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(root_ + "/WINDOWS/PROGMAN.INI", c.before);
    std::vector<LeftOutGroup> left_out;
    std::vector<ProgmanGroup> loaded = LoadProgmanGroups(nullptr, &left_out);
    std::vector<std::string> names;
    for (const ProgmanGroup& g : loaded) names.push_back(g.name);
    EXPECT_EQ(names, c.opened);
    EXPECT_TRUE(left_out.empty());
    ASSERT_TRUE(SaveProgmanGroups(loaded, static_cast<int>(loaded.size()) - 1, left_out));
    EXPECT_EQ(Get(root_ + "/WINDOWS/PROGMAN.INI"), c.after);
  }
}

// A save with one file operation failing, each in turn (PROGMAN.INI not
// opened or read, its new copy or a group file not written or closed): a
// save that reports success has written everything, and one that fails
// cuts no file: PROGMAN.INI stays as the last good save left it, each group
// file is whole (as it was, or as the new save makes it), and nothing is
// left beside them.
TEST_F(ProgmanFilesTest, AFailedSaveCutsNoFile) {
  std::filesystem::create_directories(root_ + "/WINDOWS");
  MachineConfig config;
  KernelConfigure(config);
  ProgmanGroup a = MakeGroup("Main", 2);
  a.file = "C:\\WINDOWS\\MAIN.GRP";
  ProgmanGroup b = MakeGroup("Games", 1);
  b.file = "C:\\WINDOWS\\GAMES.GRP";
  ProgmanGroup bigger = MakeGroup("Main", 3);
  bigger.file = a.file;
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/WINDOWS"))
      out[e.path().filename().string()] = Get(e.path().string());
    return out;
  };
  auto fresh = [&] {
    std::filesystem::remove_all(root_ + "/WINDOWS");
    std::filesystem::create_directories(root_ + "/WINDOWS");
  };
  // What a good save leaves, before and after.
  fresh();
  ASSERT_TRUE(SaveProgmanGroups({a, b}));
  const std::map<std::string, std::string> saved = files();
  ASSERT_TRUE(SaveProgmanGroups({bigger, b}));
  const std::map<std::string, std::string> resaved = files();
  ASSERT_NE(saved, resaved);
  int failed = 0;
  for (DosFault kind : {DosFault::kOpen, DosFault::kRead, DosFault::kWrite, DosFault::kClose}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("operation kind " + std::to_string(static_cast<int>(kind)) + " #" + std::to_string(n));
      fresh();
      ASSERT_TRUE(SaveProgmanGroups({a, b}));
      DosFailOperation(kind, n);
      bool ok = SaveProgmanGroups({bigger, b});
      bool taken = DosFaultTaken(kind);
      DosResetFaults();
      if (!taken) break;
      std::map<std::string, std::string> now = files();
      if (ok) {
        EXPECT_TRUE(now == resaved) << "a save that reports success left other files";
        continue;
      }
      ++failed;
      std::vector<std::string> names, want_names;
      for (const auto& [name, data] : now) names.push_back(name);
      for (const auto& [name, data] : saved) want_names.push_back(name);
      EXPECT_EQ(names, want_names);
      for (const auto& [name, data] : now) {
        bool whole = data == saved.at(name) || (resaved.count(name) && data == resaved.at(name));
        EXPECT_TRUE(whole) << name << ": " << data.size() << " bytes";
      }
      EXPECT_TRUE(now["PROGMAN.INI"] == saved.at("PROGMAN.INI"));
    }
  }
  EXPECT_GT(failed, 0);
}

TEST(ProgmanCommands, ParsedAndCarriedOut) {
  ProgmanReset();
  struct Case {
    const char* text;
    bool ok;
  };
  // Without files at hand, the commands that change nothing on disk.
  const Case cases[] = {
      {"", false},
      {"[unknown()]", false},
      {"[showgroup(Nothing,1)]", false},
      {"[additem(x.exe)]", false},  // no group to add to
      {"[exitprogman(1", false},
      {"[exitprogman(0)] [exitprogman(0)]", true},
      {"  [ exitprogman ( 0 ) ]  ", true},
      {"[exitprogman(x)]", false},
      {"[exitprogman(\"0\")]", true},
      {"[exitprogman(\"0)]", false},
      {"[exitprogman(1)]", false},  // the save it asks for fails: there is no disk
      {"[exitprogman(\"1\")]", false},
  };
  for (const Case& c : cases) {
    ProgmanReset();
    EXPECT_EQ(ProgmanRunCommands(c.text), c.ok) << c.text;
  }
  ProgmanReset();
}

}  // namespace
