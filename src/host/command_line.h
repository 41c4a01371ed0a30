// What the host's commands share: their command line read with its
// mistakes told in one line, and figures as they print them.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/terminal_text.h"

namespace command_line {

// Parses argv into app's options. nullopt when the command is to go on;
// else the status to exit with: after the help or the version was shown
// (0), or after a mistake, told by fail as one line (its newlines made
// spaces), fail's own.
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv,
                                const std::function<int(const std::string&)>& fail) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return terminal_text::ExitShown(app, e);
  } catch (const CLI::CallForVersion& e) {
    return terminal_text::ExitShown(app, e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    for (char& c : what)
      if (c == '\n') c = ' ';
    return fail(what);
  }
  return std::nullopt;
}

// "1234567" as "1,234,567".
inline std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace command_line
