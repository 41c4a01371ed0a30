// The resource registry: binding tables to instances, the lookups,
// LoadString's bound, resource names, and decoding image templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/resources/resource.h"
#include "platform/user/user.h"

namespace {

// Binds two small hand-written tables to instances 1 and 2 and checks the registry's lookups,
// LoadString's copying, the forms of resource names, the palette and the decoding of images. Both
// tables have a string 1 with different texts, which shows that the instance chooses the table.
// The second table has strings only, so lookups of other kinds in it meet a null array with count
// 0. The registry keeps its bindings between calls, so the fixture resets it around each test,
// while the name, palette and decoding tests need no binding.
const std::string kLong(150, 'x');
// The last entry points into kLong, which must therefore be defined above it in this file and stay
// unchanged. Its id, 150, is also its length.
const ResourceString kStringsA[] = {{1, "one"}, {500, "QUIT"}, {150, kLong.c_str()}};
const ResourceString kStringsB[] = {{1, "other"}};
const DialogControlTemplate kControls[] = {{"BUTTON", "Quit", 1, -1, -1, 39, 18, 0x50010001}};
const DialogTemplate kDialogs[] = {{460, 0x90000040, 1000, -100, 37, 16, "", "Helv", 4, kControls, 1}};

// Pixels come in pairs in row 0: columns 0 and 1 are '.', 2 and 3 '~', 4 and 5 '0', and so on up
// to 'C' at 10 and 11. Then come the single lower-case digits at 12 and 13. The decoding test
// relies on these columns.
const char* const kRows[32] = {
    "..~~00FF99CCaf..................",  // row 0: one of each kind of pixel
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    "...............................7",  // row 31: the last pixel
};
const ImageTemplate kCursors[] = {{500, 16, 16, kRows}};
// Shares its rows with the cursor but has another id and an off-centre, unequal hot spot, so
// swapped x and y would be noticed.
const ImageTemplate kIcons[] = {{1000, 3, 4, kRows}};

const ResourceTable kTableA = {"A", kStringsA, 3, kDialogs, 1, kCursors, 1, kIcons, 1};
const ResourceTable kTableB = {"B", kStringsB, 1, nullptr, 0, nullptr, 0, nullptr, 0};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourcesReset();
    // The registry hands back this same pointer later, so a bound table has to outlive its
    // binding; these have static storage.
    RegisterModuleResources(1, &kTableA);
    RegisterModuleResources(2, &kTableB);
  }
  void TearDown() override { ResourcesReset(); }
};

TEST_F(Registry, LooksUpEachKindByInstanceAndNumber) {
  EXPECT_EQ(FindResourceTable(1), &kTableA);
  EXPECT_EQ(FindResourceTable(2), &kTableB);
  EXPECT_EQ(FindResourceTable(3), nullptr);
  EXPECT_STREQ(FindStringResource(1, 1)->text, "one");
  EXPECT_STREQ(FindStringResource(2, 1)->text, "other");
  EXPECT_EQ(FindStringResource(1, 2), nullptr);
  EXPECT_EQ(FindStringResource(3, 1), nullptr);
  // Compares addresses: the lookup returns the table's own entry, not a copy.
  EXPECT_EQ(FindDialogTemplate(1, 460), &kDialogs[0]);
  EXPECT_EQ(FindDialogTemplate(2, 460), nullptr);
  EXPECT_EQ(FindCursorResource(1, 500), &kCursors[0]);
  EXPECT_EQ(FindCursorResource(1, 1000), nullptr);  // cursors and icons are separate kinds
  EXPECT_EQ(FindIconResource(1, 1000), &kIcons[0]);
  EXPECT_EQ(FindIconResource(1, 500), nullptr);
  EXPECT_EQ(FindIconResource(2, 1000), nullptr);
}

TEST_F(Registry, RebindingReplacesAndANullTableUnbinds) {
  // Instance 1 now has the table of instance 2 as well. The old binding is replaced and not
  // searched as a second choice.
  RegisterModuleResources(1, &kTableB);
  EXPECT_STREQ(FindStringResource(1, 1)->text, "other");
  RegisterModuleResources(1, nullptr);
  EXPECT_EQ(FindResourceTable(1), nullptr);
  // Unbinding one instance leaves the other in place, even though both had been bound to the same
  // table.
  EXPECT_EQ(FindResourceTable(2), &kTableB);
  ResourcesReset();
  EXPECT_EQ(FindResourceTable(2), nullptr);
}

// The size includes the terminator and the count does not: "QUIT" with size 3 gives "QU" and 2,
// and the 150 characters need size 151 to arrive whole. A missing string or module gives 0 and
// still writes an empty string.
TEST_F(Registry, LoadStringCopiesAtMostSizeLessOneCharacters) {
  struct Case {
    HINSTANCE instance;
    UINT id;
    int16_t size;
    int16_t count;
    std::string text;
  } cases[] = {
      {1, 150, 150, 149, std::string(149, 'x')},
      {1, 150, 151, 150, kLong},
      {1, 150, 200, 150, kLong},
      {1, 500, 3, 2, "QU"},
      {1, 500, 1, 0, ""},
      {1, 2, 50, 0, ""},    // no such string
      {3, 500, 50, 0, ""},  // no such module
      {2, 1, 50, 5, "other"},
  };
  for (const Case& c : cases) {
    char buf[256];
    // The filler makes each write visible: an empty result proves that a terminator was stored,
    // and the '#' after it that nothing more was.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(LoadString(c.instance, c.id, buf, c.size), c.count) << c.id << " size " << c.size;
    EXPECT_EQ(std::string(buf), c.text) << c.id << " size " << c.size;
    EXPECT_EQ(buf[c.count + 1], '#') << "wrote past the terminator";
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  char untouched[4] = "abc";
  EXPECT_EQ(LoadString(1, 500, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
}

// An integer name carries the number in the pointer value itself and must be recognised before
// anything is read through it. After '#' the whole rest must be decimal and fit 16 bits. "#0" is
// valid, but a null pointer is not taken as number 0.
TEST(ResourceNames, IntegerNamesAndHashNumbers) {
  struct Case {
    LPCSTR name;
    bool ok;
    uint16_t id;
  } cases[] = {
      {MAKEINTRESOURCE(1000), true, 1000},
      {"#1000", true, 1000},
      {"#0", true, 0},
      {"#65535", true, 65535},
      {"#65536", false, 0},
      {"#", false, 0},
      {"#12a", false, 0},
      {"1000", false, 0},
      {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    // A start value that no row expects, so a success that stores nothing is noticed. After a
    // failure the value is not checked.
    uint16_t id = 7;
    EXPECT_EQ(ResourceIdFromName(c.name, &id), c.ok);
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(VgaPalette, SixteenColoursInIndexOrder) {
  // Red is in the high byte and blue in the low one: index 9, bright blue, is 0x0000FF. This is
  // the reverse of a Windows COLORREF.
  const uint32_t expected[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                 0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(VgaColor(i), expected[i]) << i;
  // An index outside 0 to 15 gives 0, the same value as black.
  EXPECT_EQ(VgaColor(-1), 0u);
  EXPECT_EQ(VgaColor(16), 0u);
}

TEST(DecodeImage, MasksAndColoursPerPixel) {
  const IconImage img = DecodeImageTemplate(kIcons[0]);
  ASSERT_EQ(img.width, 32);
  ASSERT_EQ(img.height, 32);
  EXPECT_EQ(img.hot_x, 3);
  EXPECT_EQ(img.hot_y, 4);
  // One entry per pixel, 32 times 32, and not packed bits.
  ASSERT_EQ(img.and_mask.size(), 1024u);
  ASSERT_EQ(img.xor_mask.size(), 1024u);
  ASSERT_EQ(img.color.size(), 1024u);
  struct Case {
    int x, y;
    // An AND of 1 keeps the screen pixel, and an XOR of 1 then inverts it. An AND of 0 means
    // opaque, with the colour taken from color; XOR stays 0 even for white.
    uint8_t and_bit, xor_bit;
    uint32_t color;
  } cases[] = {
      {0, 0, 1, 0, 0},           // '.' transparent
      {2, 0, 1, 1, 0},           // '~' inverted
      {4, 0, 0, 0, 0x000000},    // '0' black
      {6, 0, 0, 0, 0xFFFFFF},    // 'F' white
      {8, 0, 0, 0, 0x0000FF},    // '9' bright blue
      {10, 0, 0, 0, 0xFF0000},   // 'C' bright red
      {12, 0, 0, 0, 0x00FF00},   // 'a' as 'A'
      {13, 0, 0, 0, 0xFFFFFF},   // 'f' as 'F'
      {31, 31, 0, 0, 0xC0C0C0},  // '7' at the far corner
      {30, 31, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Row by row from the top: the far corner 31, 31 is index 31 * 32 + 31 = 1023.
    const size_t at = static_cast<size_t>(c.y) * 32 + c.x;
    EXPECT_EQ(img.and_mask[at], c.and_bit) << c.x << "," << c.y;
    EXPECT_EQ(img.xor_mask[at], c.xor_bit) << c.x << "," << c.y;
    EXPECT_EQ(img.color[at], c.color) << c.x << "," << c.y;
  }
}

// A null row array still gives masks of full size, so callers can index them without a special
// case.
TEST(DecodeImage, MissingRowsAreTransparent) {
  const ImageTemplate empty = {1, 0, 0, nullptr};
  const IconImage img = DecodeImageTemplate(empty);
  ASSERT_EQ(img.and_mask.size(), 1024u);
  for (size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(img.and_mask[i], 1);
    ASSERT_EQ(img.xor_mask[i], 0);
  }
}

}  // namespace
