// Module resources: string tables, dialog templates, cursors and icons,
// compiled at build time from a resource script (.rc in our own syntax,
// see tools/rc) into tables that LoadString, DialogBox, CreateDialog,
// LoadCursor and LoadIcon find by number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win16.h"

struct ResourceString {
  uint16_t id;
  const char* text;
};

struct DialogControlTemplate {
  const char* class_name;  // "BUTTON", "EDIT", "STATIC" or a registered class
  const char* text;
  uint16_t id;
  int16_t x, y, cx, cy;  // dialog units
  uint32_t style;
};

struct DialogTemplate {
  uint16_t id;
  uint32_t style;
  int16_t x, y, cx, cy;  // dialog units
  const char* caption;
  const char* font_face;  // with DS_SETFONT
  int16_t font_points;
  const DialogControlTemplate* controls;
  uint16_t control_count;
};

// A 32 x 32 image: one character a pixel, rows top to bottom.
//   '.' transparent (screen), '~' inverted screen (cursors),
//   '0'-'9', 'A'-'F' the 16 VGA colours (0 black, F white).
struct ImageTemplate {
  uint16_t id;
  int16_t hot_x, hot_y;
  const char* const* rows;  // 32 rows of 32 characters
};

struct ResourceTable {
  const char* module_name;
  const ResourceString* strings;
  uint16_t string_count;
  const DialogTemplate* dialogs;
  uint16_t dialog_count;
  const ImageTemplate* cursors;
  uint16_t cursor_count;
  const ImageTemplate* icons;
  uint16_t icon_count;
};

// Binds a module's table to its instance handle; FindResourceTable finds it.
void RegisterModuleResources(HINSTANCE instance, const ResourceTable* table);
const ResourceTable* FindResourceTable(HINSTANCE instance);
const ResourceString* FindStringResource(HINSTANCE instance, uint16_t id);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, uint16_t id);
const ImageTemplate* FindCursorResource(HINSTANCE instance, uint16_t id);
const ImageTemplate* FindIconResource(HINSTANCE instance, uint16_t id);
// The 16 VGA colours as 0x00RRGGBB.
uint32_t VgaColor(int index);
// Decodes a 32 x 32 image template into masks and colours: '.' and '~'
// set the AND mask (and '~' the XOR mask), colour characters clear it and
// give the pixel its VGA colour.
IconImage DecodeImageTemplate(const ImageTemplate& image);
// The number of a resource name: an integer name (MAKEINTRESOURCE) or a
// text "#N" (how a template names an icon, e.g. the SS_ICON control's text
// "#1000"). False for any other text.
bool ResourceIdFromName(LPCSTR name, uint16_t* id);
// Forgets every registered module.
void ResourcesReset();
