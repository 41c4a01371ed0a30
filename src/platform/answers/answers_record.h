// Recording answers (--save-answers): what a person does in the dialogs of
// a run, written as answers-file lines that replay it (docs/answers.md).
//
// A tick or a choice the person makes is written when it is made
// (`check`, `uncheck`, `choose`, with the state the control then has). When
// a push button of a dialog is pressed by input (a click, Enter, Esc, a
// mnemonic), the text of every edit field the person changed since the
// dialog's first input (or its last button) is written (`type`), then the
// button itself; a message box's button becomes `answer WORD`, the
// floating Quit button `quit`. Every line is tied to its dialog with an `in "TEXT":` condition,
// TEXT the longest text the dialog shows (or its caption).
#pragma once

#include <string>

#include "platform/win16.h"

// Starts recording into `host_path`: the lines go to a new file beside it,
// flushed line by line, which AnswersRecordFinish puts in its place. False
// and a message when that file cannot be made.
bool AnswersRecordStart(const std::string& host_path, std::string* error);
// Puts the recording in place; false and a message when it cannot be.
// Nothing happens when no recording runs.
bool AnswersRecordFinish(std::string* error);
// Drops a recording that was not finished (its file is removed).
void AnswersRecordReset();
bool AnswersRecording();

// The machine's hooks (see MachineHooks).
void AnswersRecordInput(HWND target);
void AnswersRecordDialogCommand(HWND dialog, WPARAM id, HWND control, bool after);
void AnswersRecordMouseDown(HWND target);

// The lines recorded so far (tests).
const std::string& AnswersRecordedText();
