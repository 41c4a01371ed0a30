#include <gtest/gtest.h>

#include <string>

#include "platform/answers/answers.h"

namespace {

struct ParseCase {
  const char* text;
  size_t actions;     // when it parses
  const char* error;  // nullptr: it parses
};

const ParseCase kCases[] = {
    {"", 0, nullptr},
    {"# only a comment\n\n   \n", 0, nullptr},
    {"click Continue\nclick #1\nclick \"Cancel\"\n", 3, nullptr},
    {"type C:\\APP\ntype \"  spaced  \"\ntype\n", 3, nullptr},
    {"check Make a backup\nuncheck Backup\nchoose Deutsch\n", 3, nullptr},
    {"key Enter\nkey Esc\nkey Tab\nkey Shift+Tab\nkey Ctrl+Esc\nkey Space\nkey F10\nkey y\n", 8, nullptr},
    {"answer yes\nanswer NO\nanswer ok\nquit\nwait 5000\n", 5, nullptr},
    {"in \"Exit Install\": answer yes\nin Welcome: click Continue\n", 2, nullptr},
    {"in \"a: b\": click OK\n", 1, nullptr},
    {"after file C:\\APP\\B.TXT written: quit\nafter file \"C:/APP/X\" made: wait 10\n", 2, nullptr},
    {"after show Welcome: key Enter\nafter note time-out: quit\n", 2, nullptr},
    {"after file C:\\A.TXT written: type \"x: y\"\n", 1, nullptr},
    {"clik OK\n", 0, "line 1: unknown action \"clik\""},
    {"click\n", 0, "line 1: click needs a control's text or #id"},
    {"\n# c\nkey Hyper\n", 0, "line 3: unknown key \"Hyper\""},
    {"key Ctrl+\n", 0, "line 1: unknown key \"Ctrl+\""},
    {"answer maybe\n", 0, "line 1: answer must be ok, yes, no, cancel, retry, abort or ignore"},
    {"wait\n", 0, "line 1: wait needs a number of milliseconds"},
    {"wait 5s\n", 0, "line 1: wait needs a number of milliseconds"},
    {"quit now\n", 0, "line 1: quit takes nothing after it"},
    {"check\n", 0, "line 1: check needs a control's text"},
    {"click \"OK\n", 0, "line 1: unterminated quote"},
    {"in Setup click OK\n", 0, "line 1: a condition must end in ':' and an action"},
    {"in \"Setup\":\n", 0, "line 1: missing action after the condition"},
    {"in \"\": click OK\n", 0, "line 1: in needs a caption or a text of the dialog"},
    {"after file C:\\A.TXT: quit\n", 0,
     "line 1: after file needs a path and one of created, written, deleted, made"},
    {"after boot done: quit\n", 0, "line 1: after must be followed by file, show or note"},
    {"after show Setup: dance\n", 0, "line 1: unknown action \"dance\""},
};

TEST(AnswersParse, GoodAndBadLines) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string error;
    bool ok = AnswersParse(c.text, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(AnswersCount(), 0u);
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(AnswersCount(), c.actions);
    }
    AnswersReset();
  }
}

TEST(AnswersParse, UnusedNamesTheLinesInOrder) {
  ASSERT_TRUE(AnswersParse("# header\nclick OK\n\nanswer yes\n", nullptr));
  EXPECT_EQ(AnswersUnused(), (std::vector<std::string>{"line 2: click OK", "line 4: answer yes"}));
  AnswersReset();
  EXPECT_TRUE(AnswersUnused().empty());
}

TEST(AnswersLoad, UnreadableFileNamesThePath) {
  std::string error;
  EXPECT_FALSE(AnswersLoad("/nonexistent/answers.txt", &error));
  EXPECT_EQ(error.rfind("cannot read /nonexistent/answers.txt", 0), 0u) << error;
}

}  // namespace
