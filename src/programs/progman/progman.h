// The machine's Program Manager: a built-in program (PROGMAN, PROGMAN.EXE)
// that runs as a task of its own, serves DDE for application and topic
// "PROGMAN", shows its groups and items in a window, and keeps them in the
// Windows directory: PROGMAN.INI ([Groups] and [Settings] Order=) and one
// group file (.GRP) per group, in the Windows 3.0 layout for the groups it
// makes and in their own layout (with Windows 3.1's tag data) for the ones
// it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/win16.h"

// --- Groups and items ------------------------------------------------------------

constexpr int kIconSize = 32;
constexpr int kItemCellWidth = 76;  // the place of one item in a group window
constexpr int kItemCellHeight = 72;
constexpr size_t kMaxGroupFileBytes = 65535;  // offsets in a group file are words
constexpr int kMaxGroups = 40;                // Group1 ... Group40 in PROGMAN.INI
constexpr int kMaxItemsPerGroup = 50;
constexpr size_t kMaxProgmanText = 255;  // a name, command line or icon path

// A tag of the data Windows 3.1 keeps after a group's own bytes: its kind
// and its bytes (the record is 6 bytes longer: kind, item, size).
struct GroupTag {
  WORD id = 0;
  std::vector<uint8_t> data;
};
constexpr WORD kTagFormat = 0x8000;        // "PMCC": tag data follows
constexpr WORD kTagWorkingDir = 0x8101;    // the item's working directory
constexpr WORD kTagHotKey = 0x8102;        // the item's shortcut key, a word
constexpr WORD kTagRunMinimized = 0x8103;  // the item runs minimized
constexpr WORD kTagEnd = 0xFFFF;
constexpr WORD kTagNoItem = 0xFFFF;  // a tag of the group, not of one item

struct ProgmanItem {
  std::string caption;
  std::string command;
  std::string icon_path;  // where the icon came from ("" for the default icon)
  int16_t icon_index = 0;
  POINT pos;  // the icon's place in the group window
  IconImage icon;
  // The icon as a group file held it (resource header, AND mask, XOR
  // bits), written back unchanged; empty for an item made here, whose
  // icon is written from `icon`.
  std::vector<uint8_t> icon_header, icon_and, icon_xor;
  std::vector<GroupTag> tags;  // in the order the file had them
};

// The icons' resolution and format a group file gives (its header's bytes
// 24 to 31); new groups get the VGA format of this Program Manager.
struct GroupIconFormat {
  WORD log_pixels_x = 96;
  WORD log_pixels_y = 96;
  uint8_t bits_per_pixel = 1;
  uint8_t planes = 4;
  WORD reserved = 0;
};

struct ProgmanGroup {
  std::string name;
  std::string file;  // full DOS path of its .GRP
  int16_t show = SW_SHOWNORMAL;
  RECT normal;  // the group window, in the Program Manager's client area
  POINT min;
  std::vector<ProgmanItem> items;
  std::string key;  // its key in PROGMAN.INI [Groups] ("Group3"); "" until saved
  GroupIconFormat format;
  // Read from a file with tag data (Windows 3.1): written back with its
  // tags, its group tags and its checksum over what the file's covered.
  bool tagged = false;
  std::vector<GroupTag> group_tags;
  bool checksum_over_tags = false;
};

// A [Groups] entry whose file could not be taken in (missing, unreadable
// or in a layout this Program Manager does not know). Its key, its file and
// its place in Order stay as they are; `name` is the group's name when the
// file still gives one, so that commands for it can be refused.
struct LeftOutGroup {
  std::string key;
  std::string file;
  std::string name;
  std::string why;
};

// --- The group file ------------------------------------------------------------------

// Layout of the Windows 3.0 group file (all words little-endian).
constexpr size_t kGroupHeaderSize = 34;  // up to and without the item offsets
constexpr size_t kItemDataSize = 24;
constexpr size_t kIconHeaderSize = 12;
constexpr int kIconPlanes = 4;  // the VGA layout: four planes of one bit
constexpr int kIconBitsPerPixel = 1;
constexpr int kIconRowBytes = kIconSize / 8;  // per plane, word-aligned
constexpr size_t kAndMaskBytes = kIconRowBytes * kIconSize;
constexpr size_t kXorMaskBytes = kAndMaskBytes * kIconPlanes;
constexpr WORD kGroupLogPixels = 96;

// The file's bytes; empty when the group does not fit 64K (or has an item
// without icon bytes in a format other than the VGA one).
std::vector<uint8_t> EncodeGroupFile(const ProgmanGroup& group);
// Reads a group file's bytes; false and a reason when it is not one, or
// when its tag data is not whole. `name`, when given, gets the group's name
// whenever the header still gives one.
bool DecodeGroupFile(const std::vector<uint8_t>& bytes, ProgmanGroup* group, std::string* error,
                     std::string* name = nullptr);
// The 16-bit sum of the file's words (0 for a good file).
WORD GroupFileWordSum(const std::vector<uint8_t>& bytes);
// Through the machine's KERNEL file services, with DOS paths.
bool WriteGroupFile(const char* dos_path, const ProgmanGroup& group);
bool ReadGroupFile(const char* dos_path, ProgmanGroup* group, std::string* error,
                   std::string* name = nullptr);
// The first tag of a kind an item has; null when it has none.
const GroupTag* FindItemTag(const ProgmanItem& item, WORD id);

// The group files PROGMAN.INI of the Windows directory names: in the
// window order of [Settings] Order= (the last one on top), then the
// [Groups] entries Order does not name, in their order. Files that cannot
// be taken in are left out with a reason each (and in `left_out`).
std::vector<ProgmanGroup> LoadProgmanGroups(std::vector<std::string>* problems,
                                            std::vector<LeftOutGroup>* left_out = nullptr);
// Writes every group file and brings PROGMAN.INI up to date key by key:
// each group's [Groups] entry, Order= (the groups in their window order,
// `front` the one on top) and the removal of entries of groups that are
// gone. The left-out entries keep their keys and their places in Order;
// every other key and section stays as it is. False when a write failed.
bool SaveProgmanGroups(const std::vector<ProgmanGroup>& groups, int front = -1,
                       const std::vector<LeftOutGroup>& left_out = {});
// The [Groups] key for a new group: the lowest GroupN none of them has.
std::string NewGroupKey(const std::vector<ProgmanGroup>& groups, const std::vector<LeftOutGroup>& left_out);

// --- Icons -----------------------------------------------------------------------------

// The icon at `index` (counting the group icons) of a Windows executable
// (NE) at a DOS path; false when it is none or has no such icon.
bool IconFromExecutable(const char* dos_path, int index, IconImage* icon);
// The icon of items whose program gives none.
IconImage DefaultItemIcon();
// Icons as the group file keeps them: AND mask and four colour planes.
void IconToPlanes(const IconImage& icon, uint8_t* and_mask, uint8_t* xor_planes);
IconImage IconFromPlanes(const uint8_t* and_mask, const uint8_t* xor_planes);

// --- The program -------------------------------------------------------------------------

struct ProgmanState {
  HINSTANCE instance = 0;
  HWND window = 0;
  std::vector<ProgmanGroup> groups;
  std::vector<LeftOutGroup> left_out;  // [Groups] entries it could not take in
  int front = -1;                      // the active group
  HWND partner = 0;                    // the client of the open conversation
  bool exiting = false;                // exitprogman carried out: the window goes
  HWND awaiting_terminate = 0;         // the client whose answering terminate is due
};
ProgmanState& Progman();
void ProgmanReset();

// Program Manager as a program of the machine (PROGMAN, PROGMAN.EXE),
// started with the first task when `start` is set.
MachineProgram ProgramManagerProgram(bool start);
int ProgmanMain(HINSTANCE instance, const char* args, int16_t show);
// A command of an execute string: its name in lower case and its arguments.
struct ProgmanCommand {
  std::string name;
  std::vector<std::string> args;
};
// Parses "[name(arg,...)]" repeated; quoted arguments keep commas and
// parentheses, unquoted ones keep their inner blanks. False when the text
// is not such a list (or is empty); `out` then holds the commands before
// the fault.
bool ProgmanParseCommands(const char* text, std::vector<ProgmanCommand>* out);
// Why an additem command is refused for its arguments alone (no command
// line, an icon index or a place that is no number, a place without both
// figures), or null when its arguments are accepted.
const char* ProgmanItemArgumentsRefusal(const ProgmanCommand& c);
// Carries out an execute string of one or more commands; true when every
// command was carried out.
bool ProgmanRunCommands(const char* text);
LRESULT ProgmanWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Draws the window's client area: the menu bar and the group windows with
// their items.
void ProgmanPaint(HWND window, HDC hdc);
// The menu bar's height at the top of the client area.
constexpr int kProgmanMenuHeight = 19;
