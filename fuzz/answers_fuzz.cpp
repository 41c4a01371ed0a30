// libFuzzer target for the answers-file parser: the input is taken as the
// text of an answers file. A text that parses has a count of actions; one
// that does not names the line of its fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/answers/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  AnswersReset();
  std::string error;
  if (AnswersParse(text, &error)) {
    if (!error.empty() || AnswersUnused().size() != AnswersCount()) abort();  // none taken yet
  } else if (error.rfind("line ", 0) != 0) {
    abort();  // every parse error names its line
  }
  AnswersReset();
  return 0;
}
