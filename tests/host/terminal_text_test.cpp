// What the host prints of names it did not make: bytes that steer a
// terminal are shown as \xNN, the rest of the text as it is.
#include "host/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalText, EscapesAsATable) {
  struct Case {
    const char* what;
    std::string text;
    bool terminal;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "SETUP.EXE", false, "SETUP.EXE"},
      {"an ESC sequence", "A\x1b[2JB", false, "A\\x1b[2JB"},
      {"bell, carriage return, newline, tab", "\a\r\n\t", false, "\\x07\\x0d\\x0a\\x09"},
      {"DEL", "X\x7fY", true, "X\\x7fY"},
      {"a lone C1 byte into a pipe passes",
       "X\x9b"
       "1m",
       false,
       "X\x9b"
       "1m"},
      {"a lone C1 byte to a terminal",
       "X\x9b"
       "1m",
       true, "X\\x9b1m"},
      {"C1 control as UTF-8 to a terminal",
       "X\xc2\x9b"
       "1m",
       true, "X\\xc2\\x9b1m"},
      {"UTF-8 letters stay (continuation bytes in 0x80-0x9F)", "\xc5\x91 \xc3\xa9 \xe2\x82\xac", true,
       "\xc5\x91 \xc3\xa9 \xe2\x82\xac"},
      {"a code page byte above the C1 range stays", "\xe9t\xe9", true, "\xe9t\xe9"},
      {"a cut UTF-8 sequence: its C1 byte is escaped", "\xe2\x82", true, "\xe2\\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_text::Escaped(c.text, c.terminal), c.shown) << c.what;
}

TEST(TerminalText, NewlinesKeptOnlyWhenAsked) {
  EXPECT_EQ(terminal_text::Escaped("usage\n\x1b[0m\n", false, true), "usage\n\\x1b[0m\n");
  EXPECT_EQ(terminal_text::Escaped("usage\n", false), "usage\\x0a");
}

}  // namespace
