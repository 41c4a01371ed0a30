// A display whose every call runs on one thread of its own. SDL wants its
// video calls from one thread, and the machine's calls come from whichever
// task holds the baton: the SDL display is reached only through this.
#pragma once

#include <functional>
#include <memory>

#include "platform/display/display.h"

// Runs `work` on the display thread and returns when it is done. The thread
// is started on first use and stays for the life of the process, as SDL's
// video does once started.
void RunOnDisplayThread(const std::function<void()>& work);

// Makes the display on the display thread and hands back one whose calls
// (and whose destruction) run there; nullptr when `create` gives none.
std::unique_ptr<Display> CreateOnDisplayThread(const std::function<Display*()>& create);
