// What every layer of the installer shares about the run: the instance, the
// main window, the kind of display, whether the run is ending, and the Quit
// button with the poll for a click on it during long work.
#pragma once

#include <cstdint>

#include "platform/win16.h"

// Commands of the main window (WM_COMMAND identifiers).
constexpr WPARAM CMD_QUIT = 7;
constexpr WPARAM CMD_EXIT = 8;

// How a run ended, for whoever ran the installer: the first cause that
// ended it early wins.
enum class RunEnding : int16_t {
  kFinished,       // the script ran to its end (or is still running)
  kStartupFailed,  // the script could not be found or loaded, or a window not made
  kSectionError,   // a section error, a missing label, an undefined variable
  kQuit,           // the user confirmed quitting
  kExit,           // an [exit] section
  kStopped,        // the machine stopped the run (watchdog, signal, transcript limit)
};

struct RunState {
  HINSTANCE instance = 0;
  HWND MainWindow = 0;
  int16_t MonochromeDisplay = 0;
  // Set once the run is ending (a fatal error, Quit confirmed, [exit], a
  // stop of the machine): nothing more is acted on.
  int16_t AbortFlag = 0;
  int16_t QuitRequested = 0;
  HWND QuitButton = 0;
  RunEnding ending = RunEnding::kFinished;
};
extern RunState Installer;
void ResetRunState();
// Records why the run is ending, unless it is ending already.
void SetRunEnding(RunEnding ending);
// Resets the run state, the texts and the archive reader below.
void ResetRunLayer();

// The owner for message boxes of the run: MainWindow while it exists.
HWND MainWindowOwner();
// Takes a click on the Quit button waiting in the queue, if there is one,
// and hands it to the main window as CMD_QUIT; true when it did.
bool PollQuitClick();
