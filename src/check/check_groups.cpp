// [progman.groups]: the groups, their items and what Program Manager
// makes of the additem command each item gives.
#include "check/checker.h"
#include "platform/dos/dos.h"
#include "programs/progman/progman.h"
#include "run/text_ids.h"

namespace checker {

void Checker::CheckGroups(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    std::string group = Field(line, 1).value_or("");
    f.expansions.push_back({line, group});
    std::string name = Assume(group);
    LengthLimit(line, "the group name", name, kGroupNameLimit, "its commands do not fit");
    LineRef items = FindSection(nullptr, name.c_str());
    for (Header& other : headers_)
      if (other.kind == kSectionNone && SameText(other.name, name)) other.group_section = true;
    if (!items) {
      Warning(line, "no-items",
              "no section [" + name + "] with lines holds the group's items: the group stays empty");
      continue;
    }
    int count = 0;
    for (LineRef item = items; item; item = NextLine(item)) {
      ++count;
      std::string caption = Field(item, 1).value_or("");
      std::string command = Field(item, 2).value_or("");
      std::string icon = Field(item, 3).value_or("");
      bool has_command = Field(item, 2).has_value();
      if (!has_command)
        Warning(item, "missing-field",
                "field 2 (the command line) is missing: Program Manager refuses an item without a command, "
                "and the item is not added");
      f.expansions.push_back({item, caption});
      f.expansions.push_back({item, command});
      f.expansions.push_back({item, icon});
      std::string assumed = Assume(command);
      if (Assume(caption).size() + assumed.size() + Assume(icon).size() > kItemTextsLimit)
        Warning(item, "too-long",
                "caption, command and icon file hold more than " + std::to_string(kItemTextsLimit) +
                    " characters together: the item's command does not fit");
      // The item's command is the part after the command line's last
      // separator when the search finds a file of that name (with
      // arguments, that part is an argument's); the search looks on the
      // disk too, where the installer was started.
      std::string bare = Upper(FileNamePart(assumed.c_str()));
      bool on_path = !bare.empty() && search_path_files_.count(bare) > 0;
      bool on_disk = false;
      if (!bare.empty() && !on_path) {
        DosFindData data;
        std::string at = std::string(1, setup_.disk_drive) + ":\\" + bare;
        on_disk = DosFindFirst(at.c_str(), 0x07, &data) == DOS_OK;
      }
      std::string resolved = on_path || on_disk ? std::string(FileNamePart(assumed.c_str())) : assumed;
      std::string program = assumed.substr(0, assumed.find(' '));
      std::string program_name = Upper(FileNamePart(program.c_str()));
      if (!bare.empty() && bare == program_name) {
        // A command without arguments keeps working by its bare name when
        // the program is on the search path; on the disk it does not, once
        // the disk is taken out.
        if (on_disk && Upper(assumed) != bare)
          Warning(item, "bare-name",
                  "the search finds " + bare + " on the distribution disk: the item's command becomes " +
                      bare + " instead of " + Quote(assumed) +
                      ", which does not start once the disk is gone");
      } else if (on_path || on_disk) {
        Warning(item, "bare-name",
                "the search for the command's last name finds " + bare +
                    (on_path ? " on the search path" : " on the distribution disk") +
                    ": the item's command becomes " + bare + " instead of " + Quote(assumed));
      }
      if (!has_command) continue;
      // What Program Manager makes of the additem command the item gives.
      std::string text = "[additem(" + resolved + ",\"" + Assume(caption) + "\"," + Assume(icon) + "," +
                         std::to_string(GroupItemIconIndex(item)) + ")]";
      std::vector<ProgmanCommand> parsed;
      const char* refusal = nullptr;
      if (!ProgmanParseCommands(text.c_str(), &parsed) || parsed.size() != 1)
        refusal = "it cannot read the command (a double quote in the caption, or a ')' or ']' outside one)";
      else
        refusal = ProgmanItemArgumentsRefusal(parsed.front());
      if (!refusal && count > kMaxItemsPerGroup) refusal = "a group holds no more items";
      if (refusal)
        Warning(item, "refused-item",
                "Program Manager refuses " + text + ": " + refusal + "; the item is not added");
    }
  }
}

}  // namespace checker
