// A control's text as a person reads it, for the answers and their
// recording alike.
#include "platform/answers/answers_controls.h"

#include <gtest/gtest.h>

namespace {

TEST(AnswersControls, TextsReadWithoutTheirMnemonics) {
  struct Case {
    const char* text;
    const char* read;
  };
  const Case cases[] = {
      {"", ""},
      {"&Continue", "Continue"},
      {"E&xit", "Exit"},
      {"Fish && Chips", "Fish & Chips"},
      {"&&&Go", "&Go"},
      {"Go&", "Go"},
      {"&&", "&"},
      {"a&&b&c", "a&bc"},
      {"no mark", "no mark"},
  };
  for (const Case& c : cases) EXPECT_EQ(DropMnemonics(c.text), c.read) << c.text;
}

}  // namespace
