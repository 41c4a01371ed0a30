// The installer's compiled resources: every string the installer loads,
// every dialog template with its controls, the busy cursor frames and the
// icon.
#include "resources/installer_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources/resource.h"
#include "platform/user/user.h"

namespace {

// Looks up the compiled installer table through the registry calls, under a made-up module handle,
// and compares what comes back with rows of expected values. The fixture binds the table before
// each test and clears the registry after it, so each test starts from the same single binding.
// For strings and dialogs two checks work together: each expected row must be found, and the
// table's own count must equal the number of rows, so an added or removed resource fails until the
// rows change too. Controls are compared by position, and images by properties of their pixels
// instead of pixel by pixel.
constexpr HINSTANCE kInstance = 0x100;

class InstallerResources : public ::testing::Test {
 protected:
  // Bindings outlive the test that made them, so the registry is emptied before binding as well as
  // in TearDown.
  void SetUp() override {
    ResourcesReset();
    RegisterModuleResources(kInstance, &kInstallerResources);
  }
  void TearDown() override { ResourcesReset(); }
};

// The ids have gaps (500 is followed by 502), so rows are looked up by id and their order here
// does not matter.
TEST_F(InstallerResources, EveryStringTheInstallerLoads) {
  struct Case {
    uint16_t id;
    const char* text;
  } cases[] = {
      {500, "QUIT"},
      {502, "dos"},
      {503, "merge"},
      {504, "get data"},
      {505, "erase"},
      {506, "add"},
      {507, "copy"},
      {508, "del"},
      {509, "message"},
      {510, "inform"},
      {511, "exit"},
      {512, "md"},
      {513, "verify"},
      {514, "options"},
      {515, "Ask"},
      {516, "cd"},
      {517, "unarc"},
      {518, "WinDir"},
      {519, "DiskDrive"},
      {523, "Install is unarcing files from:"},
      {525, "lang-opts"},
      {526, "Disk space required for selected options: %.1fM"},
      {531,
       "Cannot find the .INF file necessary to run the installation program. The file must be on the default "
       "path."},
      {532,
       "Insufficient memory to run Setup; close one or more Windows applications to increase available "
       "memory "
       "and try again."},
      {534, "Install is copying files to:"},
      {535, "          Copying:   %s"},
      {537, "progman.groups"},
      {538, "Building Program Manager Groups..."},
      {539, "Exit Install"},
      {542, "install.inf"},
      {544, "The label %s does not exist"},
      {545, "There were either too few, or invalid parameters in section [%s]"},
      {546, "There was an error in the %s section"},
      {547, "The variable %s has not been defined!"},
      {548, "Goto"},
      {549, "SelectAll"},
      {560, "Application installation is not yet complete.\nAre you sure you want to exit Install ?"},
      {562, "Error Unarchiving Files(s)"},
      {563, "byte(s)"},
      {564, "Welcome to the %s installation"},
      {565, "Available space on your hard disk: %.1fM"},
      {600, "Warning"},
      {601, "ERROR"},
      {602, "TEST"},
  };
  for (const Case& c : cases) {
    // The size passed includes the terminator, so a text of 150 characters or more would come back
    // cut to 149 and fail the comparison; a longer string needs a larger buffer.
    char buf[150];
    const int16_t n = LoadString(kInstance, c.id, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.id;
    // The return value counts characters without the terminator: "QUIT" gives 4. A missing id
    // gives 0 and an empty text, so it fails both checks.
    EXPECT_EQ(n, static_cast<int16_t>(std::strlen(c.text))) << c.id;
  }
  // The loop proves that each row exists in the table; equal counts then prove that the table
  // holds nothing else. This needs the ids in the rows to be distinct.
  EXPECT_EQ(kInstallerResources.string_count, std::size(cases)) << "a string without a test row";
}

// One expected control. The id comes first here, while DialogControlTemplate starts with the class
// name and the text, so rows cannot be pasted from one form to the other.
struct ControlRow {
  uint16_t id;
  const char* class_name;
  const char* text;
  int16_t x, y, cx, cy;
  uint32_t style;
};

// Compares by index, so the order of the rows is part of what is tested: in a dialog the template
// order is also the tab order. It returns void because ASSERT_EQ leaves the function with a plain
// return.
void ExpectControls(const DialogTemplate& d, const std::vector<ControlRow>& rows) {
  // Stops before the loop on a mismatch, because the loop indexes both lists with one counter.
  // Only this helper is left; the calling test goes on to its next dialog.
  ASSERT_EQ(d.control_count, rows.size()) << "dialog " << d.id;
  for (size_t i = 0; i < rows.size(); ++i) {
    const DialogControlTemplate& c = d.controls[i];
    const ControlRow& r = rows[i];
    // The expectations below carry no message of their own, so this trace is what tells which
    // dialog and control failed.
    SCOPED_TRACE("dialog " + std::to_string(d.id) + " control " + std::to_string(i));
    EXPECT_EQ(c.id, r.id);
    EXPECT_STREQ(c.class_name, r.class_name);
    EXPECT_STREQ(c.text, r.text);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.cx, r.cx);
    EXPECT_EQ(c.cy, r.cy);
    EXPECT_EQ(c.style, r.style);
  }
}

// Ten text lines 4001-4010 at one rectangle.
std::vector<ControlRow> TextLines(int16_t x, int16_t y, int16_t cx, uint32_t style) {
  std::vector<ControlRow> rows;
  // The counter is a uint16_t because brace initialisation of the row's id rejects narrowing from
  // an int variable.
  for (uint16_t id = 4001; id <= 4010; ++id) rows.push_back({id, "stext", "Text", x, y, cx, 10, style});
  return rows;
}

// Has no WS_VISIBLE, so a dialog with this style is not shown merely by being created. DS_SETFONT
// obliges the template to carry a font face and size.
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
constexpr uint32_t kLine = WS_CHILD | WS_VISIBLE;
// A line style plus WS_TABSTOP, 0x50010000 in all; the button kind is added for each control.
constexpr uint32_t kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Font and style have to agree: each row with a font has the DS_SETFONT bit, 0x40, and dialog 475,
// the one without it, has a null face and 0 points. The literal 0x90000040 of dialog 460 is
// WS_POPUP, WS_VISIBLE and DS_SETFONT, so it has no caption bar or modal frame.
TEST_F(InstallerResources, DialogHeaders) {
  struct Case {
    uint16_t id;
    uint32_t style;
    int16_t x, y, cx, cy;
    const char* caption;
    const char* font;  // nullptr: the system font
    int16_t points;
  } cases[] = {
      {400, kModal, 52, 30, 276, 84, "dialog.caption", "Helv", 8},
      {440, kModal, 0, 0, 0, 0, "", "Helv", 8},
      {445, kModal, 21, 36, 234, 102, "dialog.caption", "Helv", 8},
      {450, kModal, 21, 36, 234, 58, "dialog.caption", "Helv", 8},
      {455, kModal, 75, 32, 141, 140, "dialog.caption", "Helv", 8},
      {460, 0x90000040, 1000, -100, 37, 16, "", "Helv", 4},
      {470, kModal, 21, 36, 234, 58, "dialog.caption", "Helv", 8},
      {475, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 82, 50, 145, 110, "dialog.caption", nullptr,
       0},
      {480, kModal, 75, 32, 141, 140, "dialog.caption", "Helv", 8},
  };
  for (const Case& c : cases) {
    const DialogTemplate* d = FindDialogTemplate(kInstance, c.id);
    // Ends the test on a missing dialog, since the lines below dereference the pointer.
    ASSERT_NE(d, nullptr) << c.id;
    EXPECT_EQ(d->style, c.style) << c.id;
    EXPECT_EQ(d->x, c.x) << c.id;
    EXPECT_EQ(d->y, c.y) << c.id;
    EXPECT_EQ(d->cx, c.cx) << c.id;
    EXPECT_EQ(d->cy, c.cy) << c.id;
    EXPECT_STREQ(d->caption, c.caption) << c.id;
    if (c.font) {
      EXPECT_STREQ(d->font_face, c.font) << c.id;
    } else {
      // The face must be a null pointer; an empty string would fail here.
      EXPECT_EQ(d->font_face, nullptr) << c.id;
    }
    EXPECT_EQ(d->font_points, c.points) << c.id;
  }
  EXPECT_EQ(kInstallerResources.dialog_count, std::size(cases));
}

TEST_F(InstallerResources, DialogControls) {
  ExpectControls(*FindDialogTemplate(kInstance, 400),
                 {
                     {401, "PRO", "Text", 48, 59, 180, 15, kLine},
                     {4001, "stext", "Text", 3, 12, 230, 10, kLine | 0x80},
                     {4002, "stext", "Text", 3, 22, 230, 10, kLine | 0x80},
                     {4003, "stext", "Text", 3, 32, 230, 10, kLine | 0x80},
                     {4004, "stext", "Text", 3, 36, 230, 10, kLine | 0x80},
                 });
  // A y of -12 with a height of 10 ends at -2, so as the template stands these lines lie wholly
  // above the dialog's top edge. The same holds for the other controls placed at -12 or -25: a
  // button 12 high at -12 ends at 0.
  ExpectControls(*FindDialogTemplate(kInstance, 440), TextLines(3, -12, 320, kLine | 0x80));
  ExpectControls(*FindDialogTemplate(kInstance, 445),
                 {
                     {4001, "stext", "Text", 12, 4, 260, 10, kLine},
                     {4002, "stext", "Text", 12, 14, 260, 10, kLine},
                     {4003, "stext", "Text", 12, 24, 260, 10, kLine},
                     {4004, "stext", "Text", 12, 34, 260, 10, kLine},
                     {4005, "stext", "Text", 12, 54, 260, 10, kLine},
                     {200, "EDIT", "", 58, 64, 202, 12, kButton | WS_BORDER | ES_UPPERCASE},
                     {1, "BUTTON", "Continue", 48, 84, 42, 12, kButton | BS_DEFPUSHBUTTON},
                     {2, "BUTTON", "Cancel", 138, 84, 42, 12, kButton},
                 });
  // The rows are built in template order: the text lines first, then the button.
  std::vector<ControlRow> info = TextLines(12, -12, 230, kLine);
  info.push_back({1, "BUTTON", "Continue", 96, -12, 42, 12, kButton | BS_DEFPUSHBUTTON});
  ExpectControls(*FindDialogTemplate(kInstance, 450), info);

  std::vector<ControlRow> options = {{4001, "stext", "Text", 8, 4, 230, 10, kLine},
                                     {4002, "stext", "Text", 8, 16, 230, 10, kLine}};
  // Ten check boxes, 301 to 310, share one rectangle, so they differ only in id. They stand
  // between the two text lines and the two buttons, which makes 14 controls.
  for (uint16_t id = 301; id <= 310; ++id) {
    options.push_back({id, "BUTTON", "Text", 8, -25, 130, 12, kButton | BS_AUTOCHECKBOX});
  }
  options.push_back({1, "BUTTON", "Continue", 48, -25, 42, 12, kButton | BS_DEFPUSHBUTTON});
  options.push_back({2, "BUTTON", "Cancel", 138, -25, 42, 12, kButton});
  ExpectControls(*FindDialogTemplate(kInstance, 455), options);

  // 0x50010001 is kButton with BS_DEFPUSHBUTTON. At 39 by 18 from -1, -1 the button covers the
  // whole 37 by 16 dialog with one unit to spare on each side.
  ExpectControls(*FindDialogTemplate(kInstance, 460), {{1, "BUTTON", "Quit", -1, -1, 39, 18, 0x50010001}});

  std::vector<ControlRow> ask = TextLines(12, -12, 230, kLine);
  // Unlike the text lines, both buttons have their place in the template: 40 plus 12 ends at 52,
  // inside the dialog's height of 58.
  ask.push_back({1, "BUTTON", "YES", 48, 40, 42, 12, kButton | BS_DEFPUSHBUTTON});
  ask.push_back({2, "BUTTON", "NO", 138, 40, 42, 12, kButton});
  ExpectControls(*FindDialogTemplate(kInstance, 470), ask);

  std::vector<ControlRow> languages;
  // Seven radio buttons, 321 to 327, and then a single button: this dialog has no Cancel control.
  for (uint16_t id = 321; id <= 327; ++id) {
    languages.push_back({id, "BUTTON", "Text", 8, -25, 130, 12, kButton | BS_RADIOBUTTON});
  }
  languages.push_back({1, "BUTTON", "Continue", 48, -25, 42, 12, kButton | BS_DEFPUSHBUTTON});
  ExpectControls(*FindDialogTemplate(kInstance, 480), languages);
}

TEST_F(InstallerResources, AboutBoxControls) {
  const DialogTemplate* d = FindDialogTemplate(kInstance, 475);
  ASSERT_NE(d, nullptr);
  struct Case {
    uint16_t id;
    uint32_t kind;
    int16_t x, y, cx, cy;
  } cases[] = {
      {103, SS_ICON, 8, 30, 23, 18},   {4001, SS_CENTER, 2, 10, 140, 8}, {104, SS_CENTER, 31, 28, 87, 8},
      {105, SS_CENTER, 35, 37, 81, 8}, {106, SS_CENTER, 30, 46, 90, 8},  {107, SS_CENTER, 38, 56, 77, 10},
      {108, SS_CENTER, 40, 73, 69, 9}, {110, SS_CENTER, 28, 82, 100, 9}, {109, SS_CENTER, 26, 91, 108, 10},
  };
  ASSERT_EQ(d->control_count, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DialogControlTemplate& c = d->controls[i];
    EXPECT_EQ(c.id, cases[i].id);
    EXPECT_STREQ(c.class_name, "STATIC");
    EXPECT_EQ(c.style, WS_CHILD | WS_VISIBLE | cases[i].kind) << c.id;
    EXPECT_EQ(c.x, cases[i].x) << c.id;
    EXPECT_EQ(c.y, cases[i].y) << c.id;
    EXPECT_EQ(c.cx, cases[i].cx) << c.id;
    EXPECT_EQ(c.cy, cases[i].cy) << c.id;
    if (c.id == 4001) {
      EXPECT_STREQ(c.text, "") << "the welcome line is set at run time";
    }
  }
  // The icon control names icon 1000.
  uint16_t icon = 0;
  // For an SS_ICON control the text names a resource and is not a caption. ResourceIdFromName
  // takes either an integer name or a "#1000" form, so the test does not depend on which one the
  // table uses.
  ASSERT_TRUE(ResourceIdFromName(d->controls[0].text, &icon));
  EXPECT_EQ(icon, 1000);
  EXPECT_NE(FindIconResource(kInstance, icon), nullptr);
}

// Black pixels strictly inside the glass: a '0' with white glass on its row
// to the left and to the right of it.
int SandPixels(const ImageTemplate& frame, int first_row, int last_row) {
  int n = 0;
  for (int y = first_row; y <= last_row; ++y) {
    const std::string row = frame.rows[y];
    const size_t left = row.find_first_of('0'), right = row.find_last_of('0');
    // Without a '0' both positions are npos; left + 1 would wrap to 0 and the loop would run off
    // the end of the row. A single '0' needs no such check, because left equals right and the loop
    // is empty.
    if (left == std::string::npos) continue;
    for (size_t x = left + 1; x < right; ++x) n += row[x] == '0';
  }
  return n;
}

TEST_F(InstallerResources, BusyCursorSandRunsDown) {
  // Start values that the first frame must beat: eleven rows of 32 pixels stay far below 1 << 30,
  // and a count of 0 is still above -1.
  int previous_top = 1 << 30, previous_bottom = -1;
  for (uint16_t id = 500; id <= 507; ++id) {
    const ImageTemplate* frame = FindCursorResource(kInstance, id);
    ASSERT_NE(frame, nullptr) << id;
    EXPECT_EQ(frame->hot_x, 16);
    EXPECT_EQ(frame->hot_y, 16);
    for (int y = 0; y < 32; ++y) {
      ASSERT_EQ(std::strlen(frame->rows[y]), 32u);
      // strspn stops at the first character outside the set, so 32 means the whole row consists of
      // transparent, inverted, black and white pixels. Colour digits that an icon may use fail
      // here.
      EXPECT_EQ(std::strspn(frame->rows[y], ".~0F"), 32u) << "cursor " << id << " row " << y;
    }
    // Rows 5-15 hold the upper bulb, 16-26 the lower one, between the caps.
    const int top = SandPixels(*frame, 5, 15), bottom = SandPixels(*frame, 16, 26);
    // Both comparisons are strict: from one frame to the next the top must lose at least one pixel
    // and the bottom gain at least one. The two amounts need not be equal.
    EXPECT_LT(top, previous_top) << "cursor " << id;
    EXPECT_GT(bottom, previous_bottom) << "cursor " << id;
    previous_top = top;
    previous_bottom = bottom;
    const IconImage img = DecodeImageTemplate(*frame);
    // Row 16, column 16 is index 528. A 0 in the AND mask means an opaque pixel.
    EXPECT_EQ(img.and_mask[16 * 32 + 16], 0) << "the hot spot is on the glass";
  }
  // With the eight ids found above, this rules out a further cursor outside 500 to 507.
  EXPECT_EQ(kInstallerResources.cursor_count, 8);
}

TEST_F(InstallerResources, IconIsAColourImage) {
  const ImageTemplate* icon = FindIconResource(kInstance, 1000);
  ASSERT_NE(icon, nullptr);
  const IconImage img = DecodeImageTemplate(*icon);
  std::vector<uint32_t> colours;
  int opaque = 0;
  for (size_t i = 0; i < img.color.size(); ++i) {
    // Skips transparent and inverted pixels, whose colour entry is 0 and would otherwise be
    // counted as black.
    if (img.and_mask[i]) continue;
    ++opaque;
    if (std::find(colours.begin(), colours.end(), img.color[i]) == colours.end())
      colours.push_back(img.color[i]);
  }
  // These are lower limits, so a redrawn icon passes while more than 300 of its 1024 pixels are
  // opaque and use at least five colours.
  EXPECT_GT(opaque, 300);
  EXPECT_GE(colours.size(), 5u);
  EXPECT_EQ(kInstallerResources.icon_count, 1);
}

}  // namespace
