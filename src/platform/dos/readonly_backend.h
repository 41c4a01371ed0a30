// A write-protected drive made of any back-end: its reads pass through,
// every change answers DOS_EWRITEPROTECT as a write-protected floppy does
// (files open as on the disk below, and refuse only their writes).
#pragma once

#include <memory>

#include "platform/dos/dos_backend.h"

namespace dos {

std::shared_ptr<DriveBackend> WriteProtected(std::shared_ptr<DriveBackend> lower);

}  // namespace dos
