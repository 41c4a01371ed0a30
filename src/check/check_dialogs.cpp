// The text and dialog sections: [message], [inform], [verify], [exit],
// [get data], [Ask], [options], [lang-opts], the caption of [dialog], and
// their Y and N jump lines.
#include <cctype>
#include <cstring>

#include "check/checker.h"
#include "run/text_ids.h"

namespace checker {

namespace {

// The last line of a section.
LineRef LastLine(LineRef first) {
  LineRef last = first;
  for (LineRef line = first; line; line = NextLine(line)) last = line;
  return last;
}

// Steps a dialog section's reading on to the next line; true, with
// `y_line` set, when that line is its Y line.
bool StepToY(LineRef* line, LineRef* y_line) {
  *line = NextLine(*line);
  // The step comes before the test, so a section's first line is never taken for its Y line here.
  // After a false result a null *line means the section has ended; otherwise it is the next line
  // to read. Only a capital Y counts.
  if (!*line || **line != 'Y') return false;
  *y_line = *line;
  return true;
}

}  // namespace

// Records the jump of the Y line and then that of the line right after it. That second line is
// taken by position, whatever letter it begins with; `button` and `role` only word the messages.
void Checker::YAndNextLine(LineRef y_line, const char* button, const char* role, UINT section,
                           SectionFacts& f) {
  JumpLine(y_line, "Y", section, f);
  LineRef n_line = NextLine(y_line);
  if (!n_line) {
    Error(y_line, "missing-field",
          std::string("no line follows the Y line: ") + button + " ends the run with " + TooFewText(section));
    return;
  }
  JumpLine(n_line, role, section, f);
}

void Checker::JumpLine(LineRef line, const char* role, UINT section, SectionFacts& f) {
  // The label is field 2: "Y,done" jumps to "done".
  std::optional<std::string> label = Field(line, 2);
  if (!label) {
    Error(line, "missing-field",
          std::string("the ") + role + " line has no field 2 (the label): the run ends with " +
              TooFewText(section));
    return;
  }
  // Only a line with a label adds a jump, so one missing its label is reported once and leaves no
  // target behind.
  f.jumps.push_back({line, *label});
  LostBlanks(line, "the line");
}

void Checker::LowerCaseJumpLine(LineRef line, const char* meaning) {
  // Requires a separator or the line's end after the letter, so a line such as "yes please" is not
  // taken for a mistyped jump line. Reading line[1] is in bounds because line[0] is a letter and
  // so not the terminator.
  if ((line[0] == 'y' || line[0] == 'n') && (line[1] == ',' || line[1] == '=' || line[1] == '\0'))
    Warning(line, "lower-case-yn",
            std::string("only a capital ") + static_cast<char>(line[0] - 0x20) + " line " + meaning +
                "; this line begins with " + Quote(std::string(1, line[0])));
}

void Checker::CheckMessage(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  // Starting at -1 leaves the section's first line out of the count of text rows: the second line
  // is row 0. With N rows shown, the warning therefore comes on line N + 2.
  int row = -1;
  for (LineRef line = h.first; line; line = NextLine(line), ++row) {
    std::string text = QuotedText(line);
    if (*line != '"')
      Warning(line, "unquoted-text",
              "the text is not in double quotes: it loses its first character and reads " + Quote(text));
    // Both forms are measured: the line as it stands, quotes included, and further down the text
    // once its references are replaced. Either can be over the limit while the other fits.
    LengthLimit(line, "the line", line, kTextLimit, "the run ends with " + SectionErrorText(IDS_MESSAGE));
    // The text is recorded with its references still in place; the assumed values serve only for
    // measuring.
    f.expansions.push_back({line, text});
    LengthLimit(line, "the expanded text", Assume(text), kTextLimit,
                "the run ends with " + SectionErrorText(IDS_MESSAGE));
    // Equality, not "at least", so that the warning is given once, on the first row too many.
    if (row == kMessageRows)
      Warning(line, "too-many-rows",
              "the message window shows " + std::to_string(kMessageRows) +
                  " text lines: this line and the ones after it are not shown");
  }
}

void Checker::CheckInform(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  // An About box takes only its product name from the section, so the lines after the first are
  // not looked at.
  if (IsAboutBoxLine(h.first)) {
    std::optional<std::string> product = Field(h.first, 2);
    if (!product)
      Warning(h.first, "missing-field",
              "field 2 (the product name) is missing: the About box shows no welcome line and does not close "
              "by itself");
    else if (product->size() > kProductNameLimit)
      Warning(
          h.first, "too-long",
          "the product name has more than " + std::to_string(kProductNameLimit) + " characters and is cut");
    return;
  }
  int rows = 0;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    // The box ends at the first line beginning with either case of N. Only quoted lines after it
    // are worth a warning, since other lines would not have been shown anyway.
    if (*line == 'N' || *line == 'n') {
      for (LineRef rest = NextLine(line); rest; rest = NextLine(rest))
        if (*rest == '"')
          Warning(rest, "ignored-line",
                  "the information box stops at the line that begins with " + Quote(std::string(1, *line)) +
                      " on " + At(line) + ": this text is never shown");
      break;
    }
    if (*line != '"') {
      Warning(line, "ignored-line", "the line is no quoted text: the information box passes over it");
      continue;
    }
    // Counts quoted lines only, as passed-over lines take no row. The warning below fires on the
    // first quoted line beyond kInformRows and not again.
    ++rows;
    std::string text = Field(line, 1).value_or("");
    LengthLimit(line, "the text", text, kTextLimit, "the run ends with " + SectionErrorText(IDS_INFORM));
    f.expansions.push_back({line, text});
    LengthLimit(line, "the expanded text", Assume(text), kTextLimit,
                "the run ends with " + SectionErrorText(IDS_INFORM));
    if (rows == kInformRows + 1)
      Warning(line, "too-many-rows",
              "the information box shows " + std::to_string(kInformRows) +
                  " text lines: this line and the ones after it are not shown");
  }
}

// Works in three steps: the test line and its argument, then the texts and stray lower-case
// letters of all following lines, then a walk in the handler's own order to find which jump lines
// are reached. Only reached lines add to f.jumps.
void Checker::CheckVerify(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  LineRef first = h.first;
  // The test letter is accepted in either case, unlike the Y and N of the jump lines.
  char test = static_cast<char>(std::tolower(static_cast<unsigned char>(*first)));
  if (test != 'f' && test != 'v' && test != 'o' && test != 'd')
    Warning(first, "unknown-test",
            Quote(std::string(1, *first)) + " is no test letter (f, v, o, d): the result is always false");
  std::optional<std::string> argument = Field(first, 2);
  // Field 2 is required whatever the test letter, even an unknown one. Without it the run ends at
  // this line, so the lines below are not checked.
  if (!argument) {
    NeedField(first, 2, "the test's argument", IDS_VERIFY);
    return;
  }
  if (test == 'f') {
    f.expansions.push_back({first, *argument});
    // The limit applies to the path with its references replaced, since a short "&" name may stand
    // for a long directory.
    LengthLimit(first, "the path " + Assume(*argument), Assume(*argument), kVerifyPathLimit,
                "the run ends with " + TooFewText(IDS_VERIFY));
  } else if (test == 'd') {
    // This test takes its path from field 3; field 2 must be there too, but is not examined
    // further.
    std::optional<std::string> path = Field(first, 3);
    if (!path) {
      NeedField(first, 3, "the path of the drive", IDS_VERIFY);
      return;
    }
    f.expansions.push_back({first, *path});
    LengthLimit(first, "the path " + Assume(*path), Assume(*path), kVerifyPathLimit,
                "the run ends with " + TooFewText(IDS_VERIFY));
  } else if (test == 'o') {
    bool named = false;
    // The comparison uses the argument's length, so an argument naming just the beginning of an
    // option counts as naming it.
    for (const std::string& name : option_names_)
      named = named ||
              PrefixCompare(name.c_str(), argument->c_str(), static_cast<int16_t>(argument->size())) == 0;
    if (!named)
      Warning(first, "unknown-option",
              "no [options] line names an option that begins with " + Quote(*argument) +
                  ": the test is always false");
  }
  // This pass looks at each line once, whatever the order of reading, so texts that the walk below
  // jumps over are measured as well.
  for (LineRef line = NextLine(first); line; line = NextLine(line)) {
    if (*line == '"') {
      std::string text = Field(line, 1).value_or("");
      f.expansions.push_back({line, text});
      LengthLimit(line, "the text", text, kTextLimit, "the run ends with " + SectionErrorText(IDS_INFORM));
    } else if (*line != 'Y' && *line != 'N') {
      LowerCaseJumpLine(line, "is a jump line; this one is passed over");
    }
  }
  // The way the handler reads on: a text line shows the information dialog,
  // which walks on to the first line that begins with N or n and hands
  // back the last text line before it; the handler goes on after that one.
  // Without such a line the dialog ends the section.
  auto never_tested = [&](LineRef line, const std::string& why) {
    // Other lines that are passed over lose nothing, so only capital Y and N lines are reported.
    if (*line == 'Y' || *line == 'N')
      Warning(line, "ignored-line",
              std::string("the ") + *line + " line is never tested: " + why + "; its jump is never made");
  };
  // Take the lines "one"; Y,a; "two"; N,b. At "one" the inner walk moves last_text to "two" and
  // stops at N. The Y line between them is reported as never tested, and reading resumes after
  // "two", where N,b is recorded as a jump. With the lines "one"; Y,a; N,b, last_text stays at
  // "one" and both jumps are recorded.
  for (LineRef line = NextLine(first); line;) {
    if (*line == 'Y' || *line == 'N') JumpLine(line, *line == 'Y' ? "Y" : "N", IDS_VERIFY, f);
    if (*line != '"') {
      line = NextLine(line);
      continue;
    }
    LineRef last_text = line;
    LineRef stop = nullptr;
    // The walk ends at the first N or n line, so last_text cannot move past it.
    for (LineRef walk = NextLine(line); walk && !stop; walk = NextLine(walk)) {
      if (*walk == '"') last_text = walk;
      if (*walk == 'N' || *walk == 'n') stop = walk;
    }
    // With no line to stop at, the section ends inside the dialog. Any jump line still ahead must
    // then be a Y line, because an N would have been the stop.
    if (!stop) {
      for (LineRef rest = NextLine(line); rest; rest = NextLine(rest))
        never_tested(rest, "the information dialog of the text on " + At(line) +
                               " finds no line that begins with N after it and ends the section");
      return;
    }
    // When the dialog shows a single text, last_text equals line and nothing was passed. Without
    // that test the loop would start behind last_text, never meet it, and report every later jump
    // line.
    for (LineRef passed = NextLine(line); last_text != line && passed && passed != last_text;
         passed = NextLine(passed))
      never_tested(passed, "the information dialog of the text on " + At(line) + " shows the texts up to " +
                               At(last_text) + " and the section goes on after that one");
    // Resumes after the last text shown, not after the stop line, so Y and N lines between the two
    // are still tested.
    line = NextLine(last_text);
  }
}

void Checker::CheckExit(const Header& h, SectionFacts& f) {
  f.ends_run = true;
  size_t total = 0;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    // The raw line is measured, quotes included. A line over the limit ends the run, so the lines
    // after it are not checked.
    if (std::strlen(line) > kTextLimit) {
      Error(line, "too-long",
            "the line has " + std::to_string(std::strlen(line)) + " characters, more than the " +
                std::to_string(kTextLimit) + " it may have: the run ends with " + SectionErrorText(IDS_EXIT));
      return;
    }
    std::string text = QuotedText(line);
    if (*line != '"')
      Warning(line, "unquoted-text",
              "the text is not in double quotes: it loses its first character and reads " + Quote(text));
    f.expansions.push_back({line, text});
    // The box holds the texts with their references replaced, so the assumed length is what counts
    // toward its limit.
    size_t length = Assume(text).size();
    // Each text costs one character more than its length: texts of 10 and 5 characters bring the
    // total to 11 and then 17. A text that does not fit is not added, so a shorter one after it
    // can still find room.
    if (total + 1 + length > kExitTextLimit)
      Warning(
          line, "too-long",
          "the closing box holds " + std::to_string(kExitTextLimit) + " characters: this line is left out");
    else
      total += 1 + length;
  }
}

void Checker::CheckGetData(const Header& h, SectionFacts& f) {
  int row = 0;
  int entries = 0;
  LineRef y_line = nullptr;
  // A line is handled before StepToY looks at the next one, so the section's first line is read as
  // text or entry even if it begins with Y.
  for (LineRef line = h.first; line;) {
    if (*line == '"') {
      std::string text = QuotedText(line);
      f.expansions.push_back({line, text});
      LengthLimit(line, "the text", Assume(text), kShownTextLimit, "it does not fit the dialog's line");
      // Rows count from 0 and entry lines count too. Row kGetDataRows is thus the first that is
      // not shown, and the next is not even measured; later ones give no further warning.
      if (row == kGetDataRows + 1)
        Warning(line, "too-many-rows",
                "the dialog shows " + std::to_string(kGetDataRows) +
                    " text lines: this line is neither shown nor measured");
      else if (row == kGetDataRows)
        Warning(line, "too-many-rows",
                "the dialog shows " + std::to_string(kGetDataRows) +
                    " text lines: this sixth one is measured but not shown");
    } else {
      LowerCaseJumpLine(line, "ends the entry lines; this one is read as an entry line");
      // Equality keeps this to one warning, at the second entry line, even if more follow.
      if (++entries == 2)
        Warning(line, "second-entry-line",
                "a second entry line: the dialog enters this name too, and Continue stores the text under "
                "this one");
      std::optional<std::string> name = Field(line, 1);
      if (!name) {
        NeedField(line, 1, "the variable's name", IDS_GET_DATA);
      } else {
        // The first entry line's name is kept as what the section defines; later ones do not
        // replace it.
        if (f.defines.empty()) f.defines = *name;
        if (name->size() > kVariableNameLimit)
          Error(line, "too-long",
                "the variable's name " + Quote(*name) + " has more than " +
                    std::to_string(kVariableNameLimit) + " characters");
        std::optional<std::string> value = Field(line, 2);
        if (!value) {
          NeedField(line, 2, "the default value", IDS_GET_DATA);
        } else {
          f.expansions.push_back({line, *value});
          LengthLimit(line, "the default value", Assume(*value), kShownTextLimit,
                      "it does not fit the variable's value");
          std::string assumed = Assume(*value);
          std::string stored = Prepared(*value);
          // Compares the default with its references replaced against the form Prepared gives it,
          // so a default that is already in short form gives no warning.
          if (stored != assumed)
            Warning(line, "shortened-path",
                    "Continue shortens what the field holds to 8.3: the default " + assumed +
                        " is stored as " + stored);
        }
      }
    }
    // Moves on to the next line; leaving the loop here is the only way y_line gets set, so a null
    // y_line afterwards means the lines ran out.
    if (StepToY(&line, &y_line)) break;
    ++row;
  }
  // Independent of the Y line check below: a section lacking both gets both findings.
  if (entries == 0)
    Warning(h.first, "no-entry-line",
            "the section has no entry line (one that does not begin with a double quote): Continue stores "
            "the text in whatever variable was entered last");
  if (!y_line) {
    // There is no line to point at, so the section's last line, where the Y line would be
    // expected, carries the finding.
    Error(LastLine(h.first), "missing-field",
          "the section has no Y line: Continue and Cancel end the run with " + TooFewText(IDS_GET_DATA));
    return;
  }
  YAndNextLine(y_line, "Cancel", "Cancel (the line after the Y line)", IDS_GET_DATA, f);
}

void Checker::CheckAsk(const Header& h, SectionFacts& f) {
  int shown = 0;
  LineRef y_line = nullptr;
  LineRef stop = nullptr;
  for (LineRef line = h.first; line;) {
    // The texts must come one after another: the first line that is neither quoted nor the Y line
    // ends the search. A section that opens with its Y line also stops here, because StepToY looks
    // only at lines after a quoted one.
    if (*line != '"') {
      stop = line;
      break;
    }
    std::string text = Field(line, 1).value_or("");
    f.expansions.push_back({line, text});
    LengthLimit(line, "the text", Assume(text), kShownTextLimit, "it does not fit the dialog's line");
    // The count goes up for each quoted line, so the comparison is true once, on the first text
    // beyond kAskRows.
    if (++shown == kAskRows + 1)
      Warning(line, "too-many-rows",
              "the dialog shows " + std::to_string(kAskRows) +
                  " text lines: this line and the ones after it are passed over");
    if (StepToY(&line, &y_line)) break;
  }
  if (!y_line) {
    // Points at the line that broke off the search, or at the last line when the quoted texts ran
    // to the section's end.
    LineRef at = stop ? stop : LastLine(h.first);
    if (stop) LowerCaseJumpLine(stop, "ends the question's texts and names YES's label");
    Error(at, "missing-field",
          "the dialog finds no Y line (a capital Y right after the quoted lines): YES and NO end the run "
          "with " +
              TooFewText(IDS_ASK));
    return;
  }
  YAndNextLine(y_line, "NO", "N", IDS_ASK, f);
}

void Checker::CheckOptions(const Header& h, SectionFacts& f) {
  LineRef first = h.first;
  // The whole first line is the target, not one of its fields, so it is recorded and expanded
  // uncut.
  f.expansions.push_back({first, first});
  std::string target = Assume(first);
  // The test is made after expansion, so a target that begins with a reference passes if its value
  // begins with a letter.
  if (target.empty() || !IsLetter(target[0]))
    Warning(first, "no-drive", "the target line " + Quote(target) + " does not begin with a drive letter");
  LineRef y_line = nullptr;
  int options = 0;
  LineRef line = NextLine(first);
  // The line after the target is read as an option before any Y line is looked for, so a Y line
  // placed directly after the target counts as an option. The loop ends at the Y line, at the
  // section's end, or after kOptionRows lines.
  while (line && options < kOptionRows) {
    ++options;
    bool complete = true;
    // Indexed by field number; entry 0 only fills the place, as fields count from 1.
    const char* names[] = {"",         "the option's name", "the label",       "the count",
                           "the unit", "the multiplier",    "Checked or empty"};
    // Stops at the first missing field, so a cut-off line gives one finding. `complete` then
    // guards the fields dereferenced below.
    for (int n = 1; n <= 6 && complete; ++n)
      if (!Field(line, n)) {
        NeedField(line, n, names[n], IDS_OPTIONS);
        complete = false;
      }
    LowerCaseJumpLine(line, "ends the option lines; this one is read as an option");
    if (complete) {
      std::string name = *Field(line, 1);
      if (name.size() > kOptionNameLimit)
        Error(line, "too-long",
              "the option's name " + Quote(name) + " has more than " + std::to_string(kOptionNameLimit) +
                  " characters");
      // Fields 3 to 5, the count, the unit and the multiplier, share one length limit.
      for (int n = 3; n <= 5; ++n) {
        std::string figure = *Field(line, n);
        if (figure.size() > kOptionFigureLimit)
          Error(line, "too-long",
                std::string(names[n]) + " " + Quote(figure) + " has more than " +
                    std::to_string(kOptionFigureLimit) + " characters");
      }
      std::string label = *Field(line, 2);
      f.expansions.push_back({line, label});
      std::string shown = Assume(label);
      std::string count = *Field(line, 3);
      // Builds the label as the box shows it: label "Samples" with count "12" and unit "K" becomes
      // "Samples [12 K", the IDS_BYTES text and "]". An empty count adds nothing. The limit
      // applies to the whole, so a label that fits alone may be too long with its figures.
      if (!count.empty()) shown += " [" + count + " " + *Field(line, 4) + Keyword(IDS_BYTES) + "]";
      if (shown.size() > kChoiceLabelLimit)
        Error(line, "too-long",
              "the box's label " + Quote(shown) + " has more than " + std::to_string(kChoiceLabelLimit) +
                  " characters");
    }
    if (StepToY(&line, &y_line)) break;
  }
  if (!y_line) {
    // A line left over means kOptionRows options were read without reaching a Y line; none means
    // the section ended first. The two cases get different messages, as only the first names
    // Continue alone.
    LineRef at = line ? line : LastLine(first);
    Error(at, "missing-field",
          line
              ? "the dialog reads " + std::to_string(kOptionRows) +
                    " option lines and finds no Y line after them: Continue ends the run with " +
                    TooFewText(IDS_OPTIONS)
              : "the section has no Y line: Continue and Cancel end the run with " + TooFewText(IDS_OPTIONS));
    return;
  }
  YAndNextLine(y_line, "Cancel", "Cancel (the line after the Y line)", IDS_OPTIONS, f);
}

void Checker::CheckLanguages(const Header& h, SectionFacts& f) {
  int rows = 0;
  bool has_default = false;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    // Rows are counted before the fields are checked, so an incomplete line still takes its place
    // among the buttons.
    ++rows;
    if (rows == kLanguageRows + 1) {
      Warning(line, "too-many-rows",
              "the dialog reads " + std::to_string(kLanguageRows) +
                  " language lines: this line and the ones after it are passed over");
      break;
    }
    // Lines past the buttons but within kLanguageRows are still read, so their fields are checked
    // as usual.
    if (rows == kLanguageButtons + 1)
      Warning(line, "too-many-rows",
              "the dialog has " + std::to_string(kLanguageButtons) + " buttons: lines " +
                  std::to_string(kLanguageButtons + 1) + " to " + std::to_string(kLanguageRows) +
                  " have no button to choose them");
    std::optional<std::string> code = Field(line, 1);
    std::optional<std::string> label = Field(line, 2);
    if (!code) {
      // An incomplete line is left before its third field is looked at, so its Default mark does
      // not count.
      NeedField(line, 1, "the language code", IDS_LANG_OPTS);
      continue;
    }
    if (!label) {
      NeedField(line, 2, "the language's label", IDS_LANG_OPTS);
      continue;
    }
    if (code->size() > kLanguageCodeLimit)
      Error(line, "too-long",
            "the code " + Quote(*code) + " has more than " + std::to_string(kLanguageCodeLimit) +
                " characters");
    f.expansions.push_back({line, *label});
    LengthLimit(line, "the label", Assume(*label), kChoiceLabelLimit, "it does not fit the dialog");
    std::optional<std::string> mark = Field(line, 3);
    // 7 is the length of "Default", so a mark that goes on after that word still counts.
    bool is_default = mark && PrefixCompare("Default", mark->c_str(), 7) == 0;
    // The code in field 1 doubles as the label jumped to, which is why it is recorded as a jump
    // below.
    has_default = has_default || is_default;
    // A line without a button is chosen only by its Default.
    if (rows <= kLanguageButtons || is_default) f.jumps.push_back({line, *code});
    LostBlanks(line, "the line");
  }
  // Reported at the section's first line, since no single line is at fault.
  if (!has_default)
    Warning(h.first, "no-default",
            "no line is marked Default: Continue without a click jumps to the empty label (or to the code an "
            "earlier [lang-opts] left)");
}

void Checker::CheckCaption() {
  char caption[kFieldSize];
  // Without a caption there is nothing to measure. The value is read through the key lookup, so
  // its length excludes the key.
  if (!GetSectionKeyValue(caption, sizeof caption, "caption", "dialog")) return;
  if (std::strlen(caption) <= kCaptionLimit) return;
  LineRef section = FindSection(nullptr, "dialog");
  LineRef at = section;
  // The lookup gives the value but not its line, so the line is searched for again by its first 7
  // characters, the length of "caption". The first match is used; if none is found, the finding
  // stays at the section.
  for (LineRef line = section; line; line = NextLine(line))
    if (PrefixCompare("caption", line, 7) == 0) {
      at = line;
      break;
    }
  Warning(at, "too-long",
          "the caption has " + std::to_string(std::strlen(caption)) +
              " characters: the information, option and language dialogs measure " +
              std::to_string(kCaptionLimit));
}

}  // namespace checker
