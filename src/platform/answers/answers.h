// The answers file: scripted input for unattended runs and tests.
// See docs/answers.md for the syntax.
#pragma once

#include <string>
#include <vector>

// Loads the file; false and a message when it cannot be read or parsed.
bool AnswersLoad(const std::string& host_path, std::string* error);
// Parses answers from text (tests).
bool AnswersParse(const std::string& text, std::string* error);
void AnswersReset();
// Called by the window manager when every task waits for input and no timer
// is due. Returns true when it put input into the queue.
bool AnswersOnIdle();
// Answers that never found their moment, for the end-of-run report.
std::vector<std::string> AnswersUnused();
