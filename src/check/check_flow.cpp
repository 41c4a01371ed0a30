// The loop over the sections: [Goto], the labels jumps find, the headers
// that are no section, which sections a path reaches and the variables
// every path to a section has entered.
#include <algorithm>
#include <cstring>

#include "check/checker.h"
#include "run/text_ids.h"

namespace checker {

namespace {

// Suggests the keyword a header most likely meant.
std::string Suggestion(const std::string& name) {
  // Case and blanks are dropped on both sides, so "Get  Data" and "getdata" are at distance 0.
  std::string squeezed;
  for (char c : Lower(name))
    if (c != ' ' && c != '\t') squeezed += c;
  std::string best;
  // Only a strictly smaller distance wins, so a keyword may be at most two edits away and the
  // earlier one keeps a tie. If none is that close, the result is empty and CheckHeaders leaves
  // the hint out.
  size_t best_distance = 3;
  for (const SectionKeyword& entry : kSectionKeywords) {
    std::string keyword = Keyword(entry.keyword);
    std::string k;
    for (char c : Lower(keyword))
      if (c != ' ') k += c;
    // Edit distance between the squeezed texts.
    std::vector<size_t> row(k.size() + 1);
    // Before any character of the name is taken, reaching the first j characters of the keyword
    // costs j insertions.
    for (size_t j = 0; j <= k.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= squeezed.size(); ++i) {
      // One row serves for the whole table. diagonal saves the previous row's value at j - 1,
      // which has been overwritten by the time it is needed.
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= k.size(); ++j) {
        size_t up = row[j];
        // The three choices are dropping a character of the name, inserting one of the keyword,
        // and replacing one, which is free if they agree. "verfy" against "verify" ends at 1.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (squeezed[i - 1] == k[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    if (row[k.size()] < best_distance) {
      best_distance = row[k.size()];
      best = keyword;
    }
  }
  return best;
}

}  // namespace

void Checker::CheckGoto(const Header& h, SectionFacts& f) {
  LineRef first = h.first;
  if (std::strlen(first) > kGotoLabelLimit) {
    Error(first, "too-long",
          "a [Goto] label has at most " + std::to_string(kGotoLabelLimit) + " characters; this one has " +
              std::to_string(std::strlen(first)) + ": the run ends with " + TooFewText(IDS_GOTO));
    // Returning before the jump is recorded keeps CheckLabels from looking for this label and
    // CheckFlow from following it.
    return;
  }
  f.jumps.push_back({first, first});
  LostBlanks(first, "the label");
}

// Reports repeated labels, then resolves every recorded jump. It also sets the jumped_to marks
// that CheckHeaders reads, so it has to run before CheckHeaders.
void Checker::CheckLabels() {
  std::map<std::string, int> first_with;
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Header& h = headers_[i];
    if (!h.has_label) continue;
    // insert leaves an existing entry alone, so a third header with the same label is also
    // compared with the first one.
    auto [it, fresh] = first_with.insert({Lower(h.label), static_cast<int>(i)});
    if (!fresh)
      Warning(h.line, "duplicate-label",
              "the label " + h.label + " is also on line " +
                  std::to_string(FileLine(headers_[it->second].line)) + ": jumps to it reach only that one");
  }
  for (const SectionFacts& f : facts_) {
    for (const Jump& jump : f.jumps) {
      LineRef found = nullptr;
      // Two answers come back: found is the header line whose label matched, target the place to
      // go on from. Neither means no such label; found without target means a section that has no
      // lines.
      LineRef target = LookUpLabelLine(nullptr, jump.label.c_str(), &found);
      // The mark is set even if the section is empty, so that CheckHeaders does not also call the
      // header unknown.
      if (found) headers_[HeaderIndex(found)].jumped_to = true;
      if (!found) {
        Error(jump.line, "missing-label",
              "the label " + jump.label + " does not exist: the run ends with \"The label " + jump.label +
                  " does not exist\"");
        continue;
      }
      const Header& hit = headers_[HeaderIndex(found)];
      if (!target) {
        Error(jump.line, "missing-label",
              "the label " + jump.label + " is on a section without lines (line " +
                  std::to_string(FileLine(found)) + "), so it counts as missing and the run ends");
        continue;
      }
      if (SameText(hit.label, jump.label)) continue;
      for (const Header& other : headers_)
        if (other.has_label && SameText(other.label, jump.label)) {
          // The exactly named header is marked too, which spares it an unknown-section warning,
          // although CheckFlow follows the jump to the other one.
          headers_[HeaderIndex(other.line)].jumped_to = true;
          Warning(jump.line, "shadowed-label",
                  "the label " + jump.label + " finds [" + hit.name + "]:" + hit.label + " on line " +
                      std::to_string(FileLine(found)) +
                      " first (a label is found by its beginning), not the one on line " +
                      std::to_string(FileLine(other.line)));
          break;
        }
    }
  }
}

// A text a dialog shows of the form SECTION.KEY is replaced by that key's
// value in the script when the dialog is placed: the section is read so.
void Checker::MarkDottedSections() {
  const SectionKind shown_in_dialogs[] = {kSectionInform,  kSectionVerify,  kSectionAsk,
                                          kSectionGetData, kSectionOptions, kSectionLangOpts};
  // headers_ and facts_ run in parallel: index i is the same section in both.
  for (size_t i = 0; i < headers_.size(); ++i) {
    if (std::find(std::begin(shown_in_dialogs), std::end(shown_in_dialogs), headers_[i].kind) ==
        std::end(shown_in_dialogs))
      continue;
    for (const Expansion& e : facts_[i].expansions) {
      std::string text = Assume(e.text).substr(0, kSharedTextSize - 1);
      // The last dot divides the text, so "A.B.KEY" asks for the section "A.B".
      size_t dot = text.rfind('.');
      if (dot == std::string::npos) continue;
      // The call gets its own zero-ended copy; text is needed unchanged for the section name
      // below.
      std::vector<char> buffer(text.begin(), text.end());
      buffer.push_back('\0');
      char value[kSharedTextSize];
      if (!ResolveDottedRef(value, sizeof value, buffer.data())) continue;
      LineRef first = FindSection(nullptr, text.substr(0, dot).c_str());
      // The test of first matters: headers without lines have a null first as well, and a failed
      // lookup would otherwise mark all of them.
      for (Header& h : headers_)
        if (first && h.first == first) h.dotted = true;
    }
  }
}

void Checker::CheckHeaders() {
  // The dotted marks must be complete before the loop, which reads them to decide whether an
  // unknown header is in use.
  MarkDottedSections();
  for (const Header& h : headers_) {
    if (h.kind != kSectionNone) {
      if (!h.first)
        Error(h.line, "empty-section",
              "[" + h.name +
                  "] has no lines: when the loop reaches it, the run ends here as at the end of the script");
      continue;
    }
    if (h.jumped_to || h.group_section || h.dotted || SameText(h.name, "dialog")) continue;
    std::string message =
        "[" + h.name + "] is no section keyword and no jump target: it is passed over with its lines";
    std::string suggestion = Suggestion(h.name);
    if (!suggestion.empty()) message += " (did you mean [" + suggestion + "]?)";
    Warning(h.line, "unknown-section", message);
  }
}

// Each reference gets at most one report. defined holds the names entered on every path to this
// expansion, as CheckFlow worked them out.
void Checker::CheckReferences(const Expansion& e, const std::vector<std::string>& defined) {
  for (const Reference& r : References(e.text)) {
    std::string matched;
    // The first match is kept, so the built-in names take precedence over entered variables that
    // match as well.
    for (UINT id : {IDS_WINDIR, IDS_DISKDRIVE})
      if (matched.empty() && NameMatches(r.name, Keyword(id))) matched = Keyword(id);
    for (const std::string& name : defined)
      if (matched.empty() && NameMatches(r.name, name)) matched = name;
    if (!matched.empty()) {
      if (!SameText(matched, r.name))
        Warning(e.line, "abbreviated-reference",
                "&" + r.name + " reaches the variable " + matched + " only by abbreviation");
      continue;
    }
    if (r.name.empty() || !IsLetter(r.name[0])) {
      Error(e.line, "literal-ampersand",
            "'&' always starts a variable reference: " + Quote(e.text) + " refers to the variable " +
                Quote(r.name) +
                ", which is not defined, and the run ends (a text cannot hold a literal '&')");
      continue;
    }
    bool somewhere = false;
    // The name is not in defined; if variables_ has it, some section enters it but not on every
    // path, which deserves a different message from a name nobody enters.
    for (const auto& v : variables_) somewhere = somewhere || NameMatches(r.name, v.first);
    if (somewhere)
      Error(e.line, "undefined-on-path",
            "the variable " + r.name +
                " is not defined on every way to this line: a path reaches it before a [get data] enters " +
                r.name);
    else
      Error(e.line, "undefined-variable",
            "the variable " + r.name + " is not defined: no [get data] enters it");
  }
}

// Follows the loop over the sections: which sections a path reaches, and
// which variables every path to each section has entered.
void Checker::CheckFlow() {
  using Table = std::vector<std::string>;
  // No value means that no path has reached the section; an empty table means that it is reached
  // with no variable entered. The two must stay distinct.
  std::vector<std::optional<Table>> entry(headers_.size());
  std::vector<int> work;
  // A section waits in the work list at most once: it is followed with its
  // entry table as it is when taken.
  std::vector<bool> queued(headers_.size(), false);
  auto enqueue = [&](int node) {
    if (queued[node]) return;
    queued[node] = true;
    work.push_back(node);
  };
  int start = NodeAt(nullptr);
  if (start >= 0) {
    entry[start] = Table{};
    enqueue(start);
  }
  // The first arrival brings its table along; later ones can only remove names. {user, dir} met by
  // {user} leaves {user}. A section is queued again only if its table changed, and since tables
  // only shrink, the loop comes to an end even when jumps form a cycle.
  auto merge = [&](int node, const Table& in) {
    if (node < 0) return;
    if (!entry[node]) {
      entry[node] = in;
      enqueue(node);
      return;
    }
    Table kept;
    for (const std::string& name : *entry[node])
      if (std::find(in.begin(), in.end(), name) != in.end()) kept.push_back(name);
    if (kept != *entry[node]) {
      entry[node] = kept;
      enqueue(node);
    }
  };
  while (!work.empty()) {
    int node = work.back();
    work.pop_back();
    queued[node] = false;
    const Header& h = headers_[node];
    const SectionFacts& f = facts_[node];
    // A section without lines or one that ends the run passes nothing on, so what follows it must
    // be reached some other way.
    if (!h.first || f.ends_run) continue;
    // This has to be a copy: the section's own definition must not enter its entry table, and a
    // jump back to itself can change that table during the merges.
    Table out = *entry[node];
    if (!f.defines.empty()) {
      // Entering a name again drops everything entered after it: {user, dir, drive} with dir
      // entered again becomes {user, dir}. A new name is appended. The order of the names
      // therefore matters, and merge preserves it.
      auto it = std::find_if(out.begin(), out.end(),
                             [&](const std::string& v) { return NameMatches(f.defines, v); });
      if (it != out.end())
        out.erase(it + 1, out.end());
      else
        out.push_back(f.defines);
    }
    if (f.falls_through) merge(NodeAt(h.first), out);
    for (const Jump& jump : f.jumps) {
      LineRef target = LookUpLabelLine(nullptr, jump.label.c_str());
      if (target) merge(NodeAt(target), out);
    }
  }
  // The reports wait until the work list is empty, because a table may still lose names before
  // that and a section would be reported once per visit.
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Header& h = headers_[i];
    if (h.kind == kSectionNone) continue;
    if (!entry[i]) {
      // An unreached section without lines is left out here, as CheckHeaders already reports it as
      // empty.
      if (h.first)
        Warning(
            h.line, "unreachable-section",
            "no path of the run reaches [" + h.name + "]" + (h.has_label ? ":" + h.label : std::string()));
      continue;
    }
    Table defined = *entry[i];
    const SectionFacts& f = facts_[i];
    for (const Expansion& e : f.expansions) {
      // A [get data] enters its variable before its default is expanded.
      Table here = defined;
      // Lines that begin with a quote get the table without the section's own variable, so a
      // reference to it there needs an earlier section to have entered it.
      if (!f.defines.empty() && *e.line != '"') here.push_back(f.defines);
      CheckReferences(e, here);
    }
  }
}

}  // namespace checker
