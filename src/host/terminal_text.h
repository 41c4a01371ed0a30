// Text the host prints, made safe for the user's terminal: names from an
// archive, a disk or a group file may hold bytes that steer a terminal
// (ESC sequences, bells, a carriage return that hides what came before).
// Such bytes are shown as \xNN.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace terminal_text {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
inline size_t Utf8Length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(i + 1);
  if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) || (b == 0xF0 && second < 0x90) ||
      (b == 0xF4 && second > 0x8F))
    return 0;
  return n;
}

// text with every C0 control byte (a newline too, unless keep_newlines)
// and DEL written as \xNN; for a terminal also the C1 controls, both as
// lone bytes 0x80-0x9F (what an 8-bit terminal obeys) and as their UTF-8
// form (U+0080-U+009F). Other UTF-8 text passes unchanged.
inline std::string Escaped(std::string_view text, bool terminal, bool keep_newlines = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\n' && keep_newlines) {
      out += '\n';
    } else if (b < 0x20 || b == 0x7F) {
      escape(b);
    } else if (b < 0x80 || !terminal) {
      out += static_cast<char>(b);
    } else if (size_t n = Utf8Length(text, i)) {
      unsigned char second = static_cast<unsigned char>(text[i + 1]);
      if (b == 0xC2 && second <= 0x9F) {
        escape(b);
        escape(second);
      } else {
        out.append(text.substr(i, n));
      }
      i += n - 1;
    } else if (b <= 0x9F) {
      escape(b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

inline bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// text as it may be printed on stream.
inline std::string For(std::FILE* stream, std::string_view text, bool keep_newlines = false) {
  return Escaped(text, IsTerminal(stream), keep_newlines);
}

// The command line parser's own output (help, errors naming arguments),
// shown as above with its lines kept.
template <class App, class Error>
int ExitShown(App& app, const Error& e) {
  std::ostringstream out, err;
  int rc = app.exit(e, out, err);
  std::fputs(For(stdout, out.str(), true).c_str(), stdout);
  std::fputs(For(stderr, err.str(), true).c_str(), stderr);
  return rc;
}

}  // namespace terminal_text
