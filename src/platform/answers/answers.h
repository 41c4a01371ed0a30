// The answers file: scripted input for unattended runs and tests.
// See docs/answers.md for the syntax.
//
// Actions run in file order. Each waits for its moment: its condition holds
// ("in" a dialog, "after" a transcript event) and the control it names is on
// the screen. Input is real input: clicks at the centre of the part of the
// control that is on the screen (its rectangle within its parents' client
// areas and the screen) and key events, posted with PostInputEvent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Loads the file; false and a message when it cannot be read or parsed.
bool AnswersLoad(const std::string& host_path, std::string* error);
// Parses answers from text (tests). Messages name the line: "line 3: ...".
bool AnswersParse(const std::string& text, std::string* error);
void AnswersReset();
// Called by the window manager when every task waits for input and no timer
// is due. Returns true when it put input into the queue or moved the
// virtual clock ("wait" on a headless machine), so the manager looks at the
// queue and the timers again; false when the next action's moment has not
// come (the manager then gives the default answer or waits for real input,
// calling again later: a "wait" on a real clock ends on a later call).
bool AnswersOnIdle();
// Called by PeekMessage when it finds nothing: a program that polls for
// input between pieces of work (a click on Quit during a copy) never lets
// the machine go idle. Only the next action, and only when its "after"
// condition holds, is taken here; returns true when it put input into the
// queue. No default answer is ever given here.
bool AnswersOnPoll();
// Answers that never found their moment, for the end-of-run report
// ("line 4: click Continue").
std::vector<std::string> AnswersUnused();
// How many actions were loaded.
size_t AnswersCount();
