#include "host/report_text.h"

#include <algorithm>
#include <string>

#include "host/run_summary.h"
#include "host/terminal_text.h"

void PrintReportChanges(std::FILE* out, const RunReport& r) {
  auto shown = [out](const std::string& text) { return terminal_text::For(out, text); };
  if (!r.directories.empty()) {
    std::fprintf(out, "\nDirectories (%zu):\n", r.directories.size());
    for (const ReportDirectory& d : r.directories)
      std::fprintf(out, "  %s  %s\n", shown(d.path).c_str(),
                   d.result ? ("not made: " + DosErrorWithNumber(d.result)).c_str() : "made");
  }
  if (!r.ini_files.empty()) {
    std::fprintf(out, "\nINI changes:\n");
    for (const ReportIniFile& f : r.ini_files) {
      std::fprintf(out, "  %s\n", shown(f.path).c_str());
      for (const ReportIniSection& s : f.sections) {
        if (s.removed) std::fprintf(out, "    [%s] removed\n", shown(s.name).c_str());
        for (const ReportIniKey& k : s.keys)
          std::fprintf(out, "    [%s] %s: %s -> %s\n", shown(s.name).c_str(), shown(k.key).c_str(),
                       shown(k.old_value.value_or("(none)")).c_str(),
                       k.new_value ? shown(*k.new_value).c_str() : "(removed)");
      }
    }
  }
  if (!r.groups.empty() || !r.refused_commands.empty()) {
    std::fprintf(out, "\nProgram Manager groups:\n");
    for (const ReportGroup& g : r.groups) {
      std::fprintf(out, "  %s (%zu item%s)\n", shown(g.name).c_str(), g.items.size(),
                   g.items.size() == 1 ? "" : "s");
      for (const ReportItem& item : g.items)
        std::fprintf(out, "    %s  %s\n", shown(item.caption).c_str(), shown(item.command).c_str());
    }
    for (const std::string& c : r.refused_commands)
      std::fprintf(out, "  not carried out: %s\n", shown(c).c_str());
  }
}

void PrintFileLines(std::FILE* out, const std::vector<FileLine>& files) {
  auto shown = [out](const std::string& text) { return terminal_text::For(out, text); };
  size_t width = 0;
  for (const FileLine& f : files) width = std::max(width, shown(f.path).size());
  for (const FileLine& f : files) {
    std::string what = f.what;
    for (const std::string& failure : f.failures) what += (what.empty() ? "" : ", ") + ("failed: " + failure);
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), shown(f.path).c_str(), shown(what).c_str());
  }
}

void PrintPrograms(std::FILE* out, const std::vector<ReportProgram>& programs, bool dry_run) {
  if (programs.empty()) return;
  std::fprintf(out, "\nPrograms:\n");
  for (const ReportProgram& p : programs) {
    std::string result = p.started() ? (dry_run ? "would start" : "started")
                                     : std::string(dry_run ? "would not start" : "not started") + " (" +
                                           std::to_string(p.result) + ")";
    std::fprintf(out, "  %s  %s\n", terminal_text::For(out, p.command).c_str(), result.c_str());
  }
}
