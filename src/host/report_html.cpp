#include "host/report_html.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/terminal_text.h"
#include "platform/blockdev/file_io.h"

namespace {

uint32_t Crc32(const unsigned char* p, size_t n) {
  dos::Crc32 crc;
  crc.Add(p, n);
  return crc.Value();
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #111; background: #fff; }
h1 { font-size: 1.5em; margin-bottom: .2em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #999; margin-top: 1.6em; }
.ending { font-weight: bold; padding: .4em .6em; background: #eef; display: inline-block; }
.ending.bad { background: #fdd; }
.figures { color: #444; }
ol.timeline { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 12px; }
ol.timeline > li { width: 220px; border: 1px solid #bbb; padding: 6px; background: #f8f8f8; }
ol.timeline h3 { font-size: 1em; margin: .3em 0; }
ol.timeline .kind { color: #666; font-size: .85em; }
ol.timeline ul { padding-left: 1.1em; margin: .2em 0; font-size: .9em; }
figure.shot { margin: 0; }
figure.shot img { width: 208px; image-rendering: pixelated; border: 1px solid #777; display: block; }
figure.shot .close { display: none; }
figure.shot:target { position: fixed; inset: 0; background: rgba(0, 0, 0, .85); z-index: 10;
  display: flex; align-items: center; justify-content: center; }
figure.shot:target img { width: auto; max-width: 96vw; max-height: 92vh; }
figure.shot:target .close { display: block; position: fixed; inset: 0; z-index: 11; color: #fff;
  text-align: right; padding: 8px 16px; text-decoration: none; font-size: 1.4em; }
figure.shot figcaption { font-size: .8em; color: #555; word-break: break-all; }
figure.shot:target figcaption { display: none; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #dde4f0; }
td.size { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fdd; }
tr.deleted td { color: #777; }
pre.diff { background: #f6f6f6; border: 1px solid #ccc; padding: 6px; margin: .3em 0 1em; }
pre.diff .section { color: #05a; font-weight: bold; }
pre.diff del { color: #a00; background: #fee; text-decoration: none; display: block; }
pre.diff ins { color: #060; background: #efe; text-decoration: none; display: block; }
ul.items { list-style: none; padding-left: .5em; }
ul.items li { display: flex; align-items: center; gap: 10px; margin: 4px 0; }
ul.items img { width: 32px; height: 32px; image-rendering: pixelated; }
ul.items .noicon { width: 32px; height: 32px; border: 1px dashed #aaa; display: inline-block; }
.command { font-family: monospace; color: #444; }
)";

void Element(std::string& out, const char* tag, const std::string& text, const char* cls = nullptr) {
  out += "<";
  out += tag;
  if (cls) {
    out += " class=\"";
    out += cls;
    out += "\"";
  }
  out += ">" + HtmlEscape(text) + "</" + tag + ">";
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Rewritten(int times) {
  return times == 1 ? "rewritten once" : "rewritten " + std::to_string(times) + " times";
}

std::string Value(const std::optional<std::string>& v) { return v ? *v : std::string(); }

void Screens(std::string& out, const RunReport& r) {
  out += "<section id=\"timeline\"><h2>Screens</h2>\n";
  if (r.screens.empty()) out += "<p>No screen was shown.</p>\n";
  out += "<ol class=\"timeline\">\n";
  int number = 0;
  for (const ReportScreen& s : r.screens) {
    ++number;
    std::string id = "shot-" + std::to_string(number);
    out += "<li class=\"screen\" id=\"screen-" + std::to_string(number) + "\">";
    if (!s.shot_png.empty()) {
      out += "<figure class=\"shot\" id=\"" + id + "\"><a class=\"thumb\" href=\"#" + id +
             "\"><img src=\"data:image/png;base64," + Base64(s.shot_png) + "\" alt=\"" +
             HtmlEscape(s.caption) + "\"></a>";
      out += "<a class=\"close\" href=\"#screen-" + std::to_string(number) + "\">close &#x2715;</a>";
      out += "<figcaption>" + HtmlEscape(s.shot_file) + "</figcaption></figure>";
    } else if (!s.shot_file.empty()) {
      out += "<p class=\"kind\">screenshot " + HtmlEscape(s.shot_file) + " not found</p>";
    }
    Element(out, "h3", std::to_string(number) + ". " + (s.caption.empty() ? "(no caption)" : s.caption));
    Element(out, "p", s.kind, "kind");
    if (!s.texts.empty() || !s.answer.empty()) {
      out += "<ul>";
      for (const std::string& t : s.texts) Element(out, "li", t);
      if (!s.answer.empty()) Element(out, "li", "answered: " + s.answer);
      out += "</ul>";
    }
    out += "</li>\n";
  }
  out += "</ol></section>\n";
}

void Answers(std::string& out, const RunReport& r) {
  if (r.answers.empty()) return;
  out +=
      "<section id=\"answers\"><h2>Answers given</h2><table><thead><tr><th>Line</th><th>Action</th></tr>"
      "</thead><tbody>\n";
  for (const ReportAnswer& a : r.answers)
    out += "<tr><td class=\"size\">" + std::to_string(a.line) + "</td><td>" + HtmlEscape(a.action) +
           "</td></tr>\n";
  out += "</tbody></table></section>\n";
}

void Files(std::string& out, const RunReport& r) {
  out += "<section id=\"files\"><h2>Files</h2>";
  Element(out, "p",
          Plural(r.FilesWritten(), "file written", "files written") + ", " + std::to_string(r.FilesFailed()) +
              " failed",
          "figures");
  out +=
      "<table id=\"file-table\"><thead><tr><th>File</th><th>Size (bytes)</th><th>Result</th></tr></thead>"
      "<tbody>\n";
  for (const ReportFile& f : r.files) {
    const char* cls = !f.failures.empty() ? "failed" : f.deleted ? "deleted" : "written";
    std::string size = f.size ? std::to_string(*f.size) : "";
    std::string result;
    for (const std::string& failure : f.failures) result += (result.empty() ? "" : "; ") + failure;
    if (result.empty()) {
      result = f.deleted ? "deleted" : f.created ? "created" : "written";
      if (f.rewrites) result += ", " + Rewritten(f.rewrites);
    }
    out += std::string("<tr class=\"") + cls + "\"><td>" + HtmlEscape(f.path) + "</td><td class=\"size\">" +
           HtmlEscape(size) + "</td><td>" + HtmlEscape(result) + "</td></tr>\n";
  }
  out += "</tbody></table>";
  if (!r.directories.empty()) {
    out += "<h3>Directories</h3><table id=\"directory-table\"><tbody>\n";
    for (const ReportDirectory& d : r.directories)
      out += std::string("<tr") + (d.result ? " class=\"failed\"" : "") + "><td>" + HtmlEscape(d.path) +
             "</td><td>" + (d.result ? "not made: " + DosErrorWithNumber(d.result) : std::string("made")) +
             "</td></tr>\n";
    out += "</tbody></table>";
  }
  out += "</section>\n";
}

void IniChanges(std::string& out, const RunReport& r) {
  out += "<section id=\"ini\"><h2>INI changes</h2>\n";
  if (r.ini_files.empty()) out += "<p>No INI entry was changed.</p>\n";
  for (const ReportIniFile& f : r.ini_files) {
    Element(out, "h3", f.path);
    out += "<pre class=\"diff ini-diff\">";
    for (const ReportIniSection& s : f.sections) {
      out += "<span class=\"section\">[" + HtmlEscape(s.name) + "]</span>\n";
      if (s.removed) out += "<del>- (the whole section was removed)</del>";
      for (const ReportIniKey& k : s.keys) {
        if (k.old_value) out += "<del>-" + HtmlEscape(k.key + "=" + Value(k.old_value)) + "</del>";
        if (k.new_value) out += "<ins>+" + HtmlEscape(k.key + "=" + Value(k.new_value)) + "</ins>";
      }
    }
    out += "</pre>\n";
  }
  out += "</section>\n";
}

void Groups(std::string& out, const RunReport& r) {
  if (r.groups.empty() && r.refused_commands.empty()) return;
  out += "<section id=\"groups\"><h2>Program Manager groups</h2>\n";
  for (const ReportGroup& g : r.groups) {
    Element(out, "h3", g.name);
    out += "<ul class=\"items\">";
    for (const ReportItem& item : g.items) {
      out += "<li>";
      if (!item.icon_png.empty())
        out += "<img src=\"data:image/png;base64," + Base64(item.icon_png) + "\" alt=\"\">";
      else
        out += "<span class=\"noicon\"></span>";
      Element(out, "span", item.caption);
      Element(out, "span", item.command, "command");
      out += "</li>";
    }
    out += "</ul>\n";
  }
  if (!r.refused_commands.empty()) {
    out += "<p>Commands Program Manager did not carry out:</p><ul>";
    for (const std::string& c : r.refused_commands) Element(out, "li", c, "command");
    out += "</ul>\n";
  }
  out += "</section>\n";
}

void Problems(std::string& out, const RunReport& r) {
  if (!r.failures.empty()) {
    out += "<section id=\"failures\"><h2>Failures</h2><ul>";
    for (const ReportFailure& f : r.failures) Element(out, "li", f.text);
    out += "</ul></section>\n";
  }
  if (!r.not_found.empty()) {
    out += "<section id=\"not-found\"><h2>Not found</h2><ul>";
    for (const std::string& path : r.not_found) Element(out, "li", MissingLine(path));
    out += "</ul></section>\n";
  }
}

void Rest(std::string& out, const RunReport& r) {
  if (!r.programs.empty()) {
    out += "<section id=\"programs\"><h2>Programs started</h2><ul>";
    for (const ReportProgram& p : r.programs)
      out += "<li><span class=\"command\">" + HtmlEscape(p.command) + "</span> " +
             (p.started() ? std::string("started") : "not started (" + std::to_string(p.result) + ")") +
             "</li>";
    out += "</ul></section>\n";
  }
  if (!r.notes.empty()) {
    out += "<section id=\"notes\"><h2>Notes</h2><ul>";
    for (const std::string& n : r.notes) Element(out, "li", n);
    out += "</ul></section>\n";
  }
  if (!r.other_events.empty()) {
    out += "<section id=\"other\"><h2>Other events</h2><ul>";
    for (const auto& [kind, count] : r.other_events) Element(out, "li", kind + ": " + std::to_string(count));
    out += "</ul></section>\n";
  }
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string safe = terminal_text::Escaped(text, false);
  std::string out;
  out.reserve(safe.size());
  for (char c : safe) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = at(i) << 16;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string ReportHtml(const RunReport& r, const std::string& title) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  // Nothing on the page may come from elsewhere: no script at all, and
  // pictures only from the page itself.
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\">\n";
  out += "<title>" + HtmlEscape("infsetup report: " + title) + "</title>\n<style>" + kStyle +
         "</style></head>\n<body>\n";
  Element(out, "h1", "What the run of " + title + " did");
  bool good = r.exit_code && *r.exit_code == 1 && r.stopped.empty() && r.FilesFailed() == 0;
  out += std::string("<p id=\"ending\" class=\"ending") + (good ? "" : " bad") + "\">" +
         HtmlEscape(r.Ending()) + "</p>\n";
  Element(out, "p", Plural(r.screens.size(), "screen", "screens") + ", " + SummaryFigures(r.tally),
          "figures");
  Screens(out, r);
  Answers(out, r);
  Problems(out, r);
  Files(out, r);
  IniChanges(out, r);
  Groups(out, r);
  Rest(out, r);
  out += "</body></html>\n";
  return out;
}

size_t PngLength(const std::string& data) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (data.size() < 8 || data.compare(0, 8, kSignature, 8) != 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t at = 8;
  bool first = true;
  while (data.size() - at >= 12) {
    uint32_t length = BigEndian32(bytes + at);
    const unsigned char* type = bytes + at + 4;
    if (length > data.size() - at - 12) return 0;
    for (int i = 0; i < 4; ++i)
      if (!std::isalpha(type[i])) return 0;
    if (BigEndian32(type + 4 + length) != Crc32(type, 4 + size_t{length})) return 0;
    bool ihdr = std::memcmp(type, "IHDR", 4) == 0;
    if (first != ihdr || (ihdr && length != 13)) return 0;
    first = false;
    at += 12 + size_t{length};
    if (std::memcmp(type, "IEND", 4) == 0) return length == 0 ? at : 0;
  }
  return 0;
}
