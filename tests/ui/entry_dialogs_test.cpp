// The [get data] and [Ask] dialogs run by whole scripts on the headless
// machine (640 x 480: system font 8 x 16, caption 20), read back from the
// transcript.
#include "ui/entry_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/installer_run.h"
#include "actions/file_copy.h"
#include "ui/dialogs.h"

namespace {

using nlohmann::json;
using Boxes = std::vector<std::string>;

constexpr int kEntryBx = 8;
constexpr int kBy = 16;

const std::string kBadGetData =
    "QUIT: There were either too few, or invalid parameters in section [GET DATA]";
const std::string kBadAsk = "QUIT: There were either too few, or invalid parameters in section [ASK]";

std::string EntryLines(int n, const std::string& prefix = "line ") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "\"" + prefix + std::to_string(i) + "\"\r\n";
  return s;
}

json EntryControlOf(const json& shown, int id) {
  for (const auto& control : shown["controls"])
    if (control.value("id", 0) == id) return control;
  return nullptr;
}

// A control's rectangle in the dialog's client area, taking text line 4001
// (always at bx, 0) as the reference.
json EntryClientRect(const json& shown, int id) {
  json line = EntryControlOf(shown, 4001)["rect"];
  json rect = EntryControlOf(shown, id)["rect"];
  int x0 = line[0].get<int>() - kEntryBx;
  int y0 = line[1].get<int>();
  return {rect[0].get<int>() - x0, rect[1].get<int>() - y0, rect[2], rect[3]};
}

int RowOf(const json& shown, int id) { return EntryClientRect(shown, id)[1].get<int>() / kBy; }

std::string Truncated83(std::string path) {
  TruncateTo83(path.data());
  return path.c_str();
}

// --- [get data] ------------------------------------------------------------------

TEST(GetDataDialog, RowsAndSize) {
  const std::string sixty(60, 'w');
  const std::string caption70(70, 'c');
  struct Case {
    std::string what;
    std::string script;
    std::vector<std::string> shown;  // texts of 4001 to 4005
    int entry_row;
    int button_row;
    int width;
    int height;
  };
  const Case cases[] = {
      {"three lines",
       "[get data]\r\n\"Line one\"\r\n\"Line two is "
       "here\"\r\n\"Three\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n",
       {"Line one", "Line two is here", "Three", "", ""},
       4,
       6,
       49 * kEntryBx,
       (3 * 2 + 11) * kBy / 2 + 20},
      {"six lines, the sixth the longest",
       "[get data]\r\n" + EntryLines(5) + "\"" + sixty + "\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n",
       {"line 1", "line 2", "line 3", "line 4", "line 5"},
       7,
       9,
       (60 + 4) * kEntryBx,
       (6 * 2 + 11) * kBy / 2 + 20},
      {"seven lines: the seventh is not measured",
       "[get data]\r\n" + EntryLines(6) + "\"" + sixty + "\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n",
       {"line 1", "line 2", "line 3", "line 4", "line 5"},
       8,
       10,
       49 * kEntryBx,
       (7 * 2 + 11) * kBy / 2 + 20},
      {"a caption longer than sixty characters",
       "[dialog]\r\ncaption=\"" + caption70 +
           "\"\r\n[get data]\r\n\"One\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n",
       {"One", "", "", "", ""},
       2,
       4,
       (70 + 4) * kEntryBx,
       (1 * 2 + 11) * kBy / 2 + 20},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(c.script + "[inform]:go\r\n\"done\"\r\n");
    json shown = run.Shown(kGetDataTemplate);
    ASSERT_FALSE(shown.is_null()) << c.what;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(EntryControlOf(shown, 4001 + k).value("text", ""), c.shown[k]) << c.what << " line " << k;
      if (!c.shown[k].empty()) {
        int length = static_cast<int>(c.shown[k].size());
        EXPECT_EQ(EntryClientRect(shown, 4001 + k), json({kEntryBx, k * kBy, (length + 2) * kEntryBx, kBy}))
            << c.what;
      }
    }
    EXPECT_EQ(EntryClientRect(shown, kEntryFieldId),
              json({4 * kEntryBx, c.entry_row * kBy, 40 * kEntryBx, 24}))
        << c.what;
    EXPECT_EQ(EntryControlOf(shown, kEntryFieldId).value("text", ""), "C:\\APP") << c.what;
    EXPECT_EQ(RowOf(shown, IDOK), c.button_row) << c.what;
    EXPECT_EQ(RowOf(shown, IDCANCEL), c.button_row) << c.what;
    EXPECT_EQ(shown["rect"][2], c.width) << c.what;
    EXPECT_EQ(shown["rect"][3], c.height) << c.what;
    EXPECT_EQ(run.code, 1) << c.what;
  }
}

TEST(GetDataDialog, ButtonsOfTheMinimumWidth) {
  MachineRun run =
      RunInstaller("[get data]\r\n\"Where?\"\r\nTarget,C:\\APP\r\nY,go\r\nN,go\r\n[inform]:go\r\n\"x\"\r\n");
  json shown = run.Shown(kGetDataTemplate);
  ASSERT_FALSE(shown.is_null());
  // m = 49: x1 = (28 / 3) bx, x2 = (56 / 3 + 10) bx.
  EXPECT_EQ(EntryClientRect(shown, IDOK), json({9 * kEntryBx, 4 * kBy, 10 * kEntryBx, 24}));
  EXPECT_EQ(EntryClientRect(shown, IDCANCEL), json({28 * kEntryBx, 4 * kBy, 10 * kEntryBx, 24}));
  EXPECT_EQ(EntryControlOf(shown, IDOK).value("text", ""), "Continue");
  EXPECT_EQ(EntryControlOf(shown, IDCANCEL).value("text", ""), "Cancel");
}

TEST(GetDataDialog, ButtonsJumpAndContinueStoresTheText) {
  const std::string script =
      "[get data]\r\n\"Where?\"\r\nTarget,C:\\APP\r\nY,yes,Install\r\nN,no,Skip\r\n"
      "[exit]:yes\r\n\"yes &Target\"\r\n[exit]:no\r\n\"no &Target\"\r\n";
  struct Case {
    std::string answers;
    std::string box;
    std::string typed;  // the entry field's last text, "" when nothing was typed
  };
  const Case cases[] = {
      {"", "Exit Install: \nyes C:\\APP", ""},
      {"type c:\\my programs\\tools\nclick Install\n",
       "Exit Install: \nyes " + Truncated83("C:\\MY PROGRAMS\\TOOLS"), "C:\\MY PROGRAMS\\TOOLS"},
      // The caret stands after the default with nothing selected.
      {"key x\nclick Install\n", "Exit Install: \nyes C:\\APPX", "C:\\APPX"},
      // Cancel leaves the entry this run added empty.
      {"type d:\\other\nclick Skip\n", "Exit Install: \nno ", "D:\\OTHER"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(MachineSetup{script, c.answers});
    json shown = run.Shown(kGetDataTemplate);
    ASSERT_FALSE(shown.is_null()) << c.answers;
    EXPECT_EQ(EntryControlOf(shown, IDOK).value("text", ""), "Install");
    EXPECT_EQ(EntryControlOf(shown, IDCANCEL).value("text", ""), "Skip");
    std::string typed;
    for (const auto& e : run.Of("text"))
      if (e.value("control", 0) == kEntryFieldId) typed = e.value("text", "");
    EXPECT_EQ(typed, c.typed) << c.answers;
    EXPECT_EQ(run.Boxes(), Boxes{c.box}) << c.answers;
  }
}

TEST(GetDataDialog, EntriesReusedAndLastEntry) {
  struct Case {
    std::string what;
    std::string script;
    std::string answers;
    Boxes boxes;
  };
  const Case cases[] = {
      {"asking for Path again drops Name, added after it",
       "[get data]\r\n\"a\"\r\nPath,C:\\ONE\r\nY,n1\r\nN,n1\r\n"
       "[get data]:n1\r\n\"b\"\r\nName,JOE\r\nY,again\r\nN,again\r\n"
       "[get data]:again\r\n\"c\"\r\nPath,&Path\\TWO\r\nY,show\r\nN,show\r\n"
       "[inform]:show\r\n\"&Path\"\r\n\"&Name\"\r\n",
       "",
       {"QUIT: The variable Name has not been defined!"}},
      {"a section without an entry line stores into the last entry",
       "[get data]\r\n\"first\"\r\nTarget,C:\\APP\r\nY,again\r\nN,again\r\n"
       "[get data]:again\r\n\"Type again\"\r\nY,show\r\nN,show\r\n[exit]:show\r\n\"&Target\"\r\n",
       "in \"Type again\": type d:\\x\n",
       {"Exit Install: \nD:\\X"}},
      {"without an entry line and with an empty table nothing is stored",
       "[get data]\r\n\"Type\"\r\nY,show\r\nN,show\r\n[exit]:show\r\n\"done\"\r\n",
       "type d:\\x\n",
       {"Exit Install: \ndone"}},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(MachineSetup{c.script, c.answers});
    EXPECT_EQ(run.Boxes(), c.boxes) << c.what;
    EXPECT_EQ(run.code, 0) << c.what;
  }
  // The re-asked dialog offered the stored value with the new tail.
  MachineRun run = RunInstaller(MachineSetup{cases[0].script, ""});
  std::vector<std::string> defaults;
  for (const auto& e : run.Of("show"))
    if (e.value("template", 0) == kGetDataTemplate)
      defaults.push_back(EntryControlOf(e, kEntryFieldId)["text"]);
  EXPECT_EQ(defaults, (std::vector<std::string>{"C:\\ONE", "JOE", "C:\\ONE\\TWO"}));
}

TEST(GetDataDialog, BadParameters) {
  struct Case {
    std::string what;
    std::string body;
    std::string answers;
  };
  const Case cases[] = {
      {"entry line without a default", "\"a\"\r\nTarget\r\nY,go\r\nN,go\r\n", ""},
      {"Continue without a Y line", "\"a\"\r\nTarget,C:\\\r\n", ""},
      {"Y line without a label", "\"a\"\r\nTarget,C:\\\r\nY\r\nN,go\r\n", ""},
      {"Cancel without a line after the Y line", "\"a\"\r\nTarget,C:\\\r\nY,go\r\n", "click Cancel\n"},
      {"Cancel with an N line without a label", "\"a\"\r\nTarget,C:\\\r\nY,go\r\nN\r\n", "click Cancel\n"},
  };
  for (const Case& c : cases) {
    MachineRun run =
        RunInstaller(MachineSetup{"[get data]\r\n" + c.body + "[exit]:go\r\n\"reached\"\r\n", c.answers});
    EXPECT_EQ(run.Boxes(), Boxes{kBadGetData}) << c.what;
    EXPECT_EQ(run.code, 0) << c.what;
  }
}

// --- [Ask] -------------------------------------------------------------------------

TEST(AskDialog, RowsAndSize) {
  const std::string caption70(70, 'c');
  struct Case {
    std::string what;
    std::string script;
    int shown;  // text lines with a text
    int width;
    int height;
  };
  const Case cases[] = {
      {"two short lines", "[Ask]\r\n\"Install now?\"\r\n\"Choose\"\r\n", 2, 29 * kEntryBx,
       (2 * 2 + 7) * kBy / 2 + 20},
      {"a line of 40", "[Ask]\r\n\"" + std::string(40, 'q') + "\"\r\n", 1, 44 * kEntryBx,
       (1 * 2 + 7) * kBy / 2 + 20},
      {"eleven lines: ten shown", "[Ask]\r\n" + EntryLines(11), 10, 29 * kEntryBx,
       (10 * 2 + 7) * kBy / 2 + 20},
      {"a caption longer than sixty characters",
       "[dialog]\r\ncaption=\"" + caption70 + "\"\r\n[Ask]\r\n\"q\"\r\n", 1, 74 * kEntryBx,
       (1 * 2 + 7) * kBy / 2 + 20},
  };
  for (const Case& c : cases) {
    MachineRun run =
        RunInstaller(c.script + "Y,yes\r\nN,no\r\n[exit]:no\r\n\"no\"\r\n[inform]:yes\r\n\"took yes\"\r\n");
    json shown = run.Shown(kAskTemplate);
    ASSERT_FALSE(shown.is_null()) << c.what;
    int texts = 0;
    for (int id = 4001; id <= 4010; ++id)
      if (!EntryControlOf(shown, id).value("text", "").empty()) ++texts;
    EXPECT_EQ(texts, c.shown) << c.what;
    EXPECT_EQ(shown["rect"][2], c.width) << c.what;
    EXPECT_EQ(shown["rect"][3], c.height) << c.what;
    int m = c.width / kEntryBx;
    EXPECT_EQ(EntryClientRect(shown, IDOK),
              json({(m - 21) / 3 * kEntryBx, (c.shown + 1) * kBy, 10 * kEntryBx, 24}))
        << c.what;
    EXPECT_EQ(EntryClientRect(shown, IDCANCEL),
              json({((2 * m - 42) / 3 + 10) * kEntryBx, (c.shown + 1) * kBy, 10 * kEntryBx, 24}))
        << c.what;
    // The Y line was found past the passed-over lines: the default YES jumped.
    EXPECT_FALSE(run.Shown(kInformTemplate).is_null()) << c.what;
    EXPECT_EQ(run.code, 1) << c.what;
  }
}

TEST(AskDialog, ButtonsJumpToTheirLabels) {
  struct Case {
    std::string lines;
    std::string answers;
    std::string yes_text, no_text;
    std::string box;
  };
  const Case cases[] = {
      {"Y,yes\r\nN,no\r\n", "", "YES", "NO", "Exit Install: \nyes"},
      {"Y,yes\r\nN,no\r\n", "click NO\n", "YES", "NO", "Exit Install: \nno"},
      {"Y,yes,Sure\r\nN,no,Never\r\n", "click Never\n", "Sure", "Never", "Exit Install: \nno"},
      {"Y,yes,Sure\r\nN,no,Never\r\n", "click Sure\n", "Sure", "Never", "Exit Install: \nyes"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(MachineSetup{
        "[Ask]\r\n\"Install the tools?\"\r\n" + c.lines + "[exit]:yes\r\n\"yes\"\r\n[exit]:no\r\n\"no\"\r\n",
        c.answers});
    json shown = run.Shown(kAskTemplate);
    ASSERT_FALSE(shown.is_null()) << c.answers;
    EXPECT_EQ(EntryControlOf(shown, IDOK).value("text", ""), c.yes_text);
    EXPECT_EQ(EntryControlOf(shown, IDCANCEL).value("text", ""), c.no_text);
    EXPECT_EQ(run.Boxes(), Boxes{c.box}) << c.lines << c.answers;
  }
}

TEST(AskDialog, LastShownLineDecidesTheBeep) {
  struct Case {
    std::string lines;
    size_t beeps;
  };
  const Case cases[] = {
      {"\"a\"\r\n\"b\",Beep\r\n", 1},
      {"\"a\",Beep\r\n\"b\"\r\n", 0},
      {"\"a\",be\r\n", 1},
      {"\"a\",Beeps\r\n", 0},
      {EntryLines(10) + "\"passed over\",Beep\r\n", 0},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller("[Ask]\r\n" + c.lines + "Y,end\r\nN,end\r\n[inform]:end\r\n\"x\"\r\n");
    EXPECT_EQ(run.Of("beep").size(), c.beeps) << c.lines;
    EXPECT_EQ(run.code, 1) << c.lines;
  }
}

TEST(AskDialog, BadParameters) {
  struct Case {
    std::string what;
    std::string lines;
    std::string answers;
  };
  const Case cases[] = {
      {"lower-case y line, YES", "y,end\r\nN,end\r\n", ""},
      {"lower-case y line, NO", "y,end\r\nN,end\r\n", "click NO\n"},
      {"Y line without a label", "Y\r\nN,end\r\n", ""},
      {"NO without a line after the Y line", "Y,end\r\n", "click NO\n"},
      {"N line without a label", "Y,end\r\nN\r\n", "click NO\n"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(
        MachineSetup{"[Ask]\r\n\"q\"\r\n" + c.lines + "[exit]:end\r\n\"reached\"\r\n", c.answers});
    EXPECT_EQ(run.Boxes(), Boxes{kBadAsk}) << c.what;
    EXPECT_EQ(run.code, 0) << c.what;
  }
}

TEST(AskDialog, RefusesTheTaskList) {
  MachineRun run = RunInstaller(
      MachineSetup{"[Ask]\r\n\"q\"\r\nY,end\r\nN,end\r\n[inform]:end\r\n\"x\"\r\n", "key Ctrl+Esc\n"});
  EXPECT_EQ(run.Of("tasklist").size(), 0u);
  EXPECT_EQ(run.code, 1);
}

}  // namespace
