// libFuzzer target for Program Manager's parser of DDE execute strings. The
// input is taken as an execute string; what parses is written back in the
// quoted form and must parse again to the same commands.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/progman/progman.h"

namespace {

// The commands as an execute string: quoted arguments where the text holds
// no quote, bare ones otherwise (they then hold no comma or parenthesis).
std::string Format(const std::vector<ProgmanCommand>& commands) {
  std::string out;
  for (const ProgmanCommand& c : commands) {
    out += "[" + c.name;
    if (!c.args.empty()) {
      out += "(";
      for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) out += ",";
        const std::string& a = c.args[i];
        out += a.find('"') == std::string::npos ? "\"" + a + "\"" : a;
      }
      out += ")";
    }
    out += "]";
  }
  return out;
}

bool Same(const ProgmanCommand& a, const ProgmanCommand& b) { return a.name == b.name && a.args == b.args; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ProgmanCommand> commands;
  if (!ProgmanParseCommands(text.c_str(), &commands)) return 0;
  if (commands.empty()) abort();  // an empty list is no command string
  std::string again = Format(commands);
  std::vector<ProgmanCommand> reparsed;
  if (!ProgmanParseCommands(again.c_str(), &reparsed) || reparsed.size() != commands.size()) abort();
  for (size_t i = 0; i < commands.size(); ++i)
    if (!Same(commands[i], reparsed[i])) abort();
  return 0;
}
