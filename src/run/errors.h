// How the run ends on an error: the section error box, the fatal box of the
// script store, and AbortInstallation, which runs once.
#pragma once

#include "platform/win16.h"

// Shows the section error `message` (a resource string whose %s is the
// section's keyword in capitals) under "QUIT" and ends the run; nothing for
// message 0.
void SectionError(UINT message, UINT section);
// Shows the resource string `format` with its %s filled by `argument` under
// the resource string `caption`, owned by the main window, and ends the run.
void ShowFatalBox(UINT format, const char* argument, UINT caption);
// Ends the run once: sets AbortFlag, runs the clean-up the shell registered
// (what it made: the data table, the Quit button, the message window) and
// destroys the main window.
void AbortInstallation();
// The clean-up AbortInstallation runs before it destroys the main window.
void SetAbortCleanup(void (*cleanup)());

void ShowArrowCursor();
