// The machine's standard controls (BUTTON, EDIT, STATIC), its message
// boxes, cursors and icons.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win16.h"

// Registers the BUTTON, EDIT and STATIC classes (the window manager calls it
// when the machine starts, after UserReset).
void RegisterStandardControls();
// The image behind a cursor or icon handle (LoadCursor, LoadIcon), or nullptr.
const IconImage* IconImageFromHandle(HANDLE handle);
void ControlsReset();
