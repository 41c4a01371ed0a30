// The machine's Program Manager: a built-in program (PROGMAN, PROGMAN.EXE)
// that runs as a task of its own, serves DDE for application and topic
// "PROGMAN", shows its groups and items in a window, and keeps them in the
// Windows directory as Windows 3.0 does: PROGMAN.INI [Groups] and one group
// file (.GRP) per group.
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
constexpr size_t kMaxGroupFileBytes = 65535;  // offsets in a group file are words
constexpr int kMaxGroups = 40;                // Group1 ... Group40 in PROGMAN.INI
constexpr int kMaxItemsPerGroup = 50;
constexpr size_t kMaxProgmanText = 255;  // a name, command line or icon path

struct ProgmanItem {
  std::string caption;
  std::string command;
  std::string icon_path;  // where the icon came from ("" for the default icon)
  int16_t icon_index = 0;
  POINT pos;  // the icon's place in the group window
  IconImage icon;
};

struct ProgmanGroup {
  std::string name;
  std::string file;  // full DOS path of its .GRP
  int16_t show = SW_SHOWNORMAL;
  RECT normal;  // the group window, in the Program Manager's client area
  POINT min;
  std::vector<ProgmanItem> items;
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

// The file's bytes; empty when the group does not fit 64K.
std::vector<uint8_t> EncodeGroupFile(const ProgmanGroup& group);
// Reads a group file's bytes; false and a reason when it is not one.
bool DecodeGroupFile(const std::vector<uint8_t>& bytes, ProgmanGroup* group, std::string* error);
// The 16-bit sum of the file's words (0 for a good file).
WORD GroupFileWordSum(const std::vector<uint8_t>& bytes);
// Through the machine's KERNEL file services, with DOS paths.
bool WriteGroupFile(const char* dos_path, const ProgmanGroup& group);
bool ReadGroupFile(const char* dos_path, ProgmanGroup* group, std::string* error);

// PROGMAN.INI [Groups] of the Windows directory and the group files it
// names, in its order. Unreadable files are left out with a reason each.
std::vector<ProgmanGroup> LoadProgmanGroups(std::vector<std::string>* problems);
// Rewrites [Groups] and every group file; false when a write failed.
bool SaveProgmanGroups(const std::vector<ProgmanGroup>& groups);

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
  int front = -1;               // the active group
  HWND partner = 0;             // the client of the open conversation
  bool exiting = false;         // exitprogman carried out: the window goes
  HWND awaiting_terminate = 0;  // the client whose answering terminate is due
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
// Carries out an execute string of one or more commands; true when every
// command was carried out.
bool ProgmanRunCommands(const char* text);
LRESULT ProgmanWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
