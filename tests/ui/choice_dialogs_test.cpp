// The [options] and [lang-opts] dialogs: the keyword tests and figures, and
// whole scripts on the headless machine (640 x 480: system font 8 x 16,
// tmAveCharWidth 7, caption 20), read back from the transcript.
#include "ui/choice_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/installer_run.h"
#include "ui/dialogs.h"

namespace {

using nlohmann::json;
using Boxes = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr int kChoiceBx = 8;
constexpr int kCw = 7;
constexpr int kRow = 20;  // trunc(by * 1.25)
constexpr uint64_t kCapacity = 12345678;

const std::string kBadOptions = "QUIT: There were either too few, or invalid parameters in section [OPTIONS]";
const std::string kBadLanguages =
    "QUIT: There were either too few, or invalid parameters in section [LANG-OPTS]";
const std::string kRequired = "Disk space required for selected options: ";
const std::string kAvailable = "Available space on your hard disk: ";

// RunInstaller with drive C: given a capacity; every answer must be used.
MachineRun RunWithCapacity(const MachineSetup& setup, uint64_t capacity = kCapacity) {
  auto dir = ScratchDirectory();
  std::ofstream(dir / "disk" / "INSTALL.INF", std::ios::binary) << setup.script;
  MachineResult result =
      RunMachine(ScratchMachineConfig(dir, setup.answers, capacity),
                 [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
                   RegisterModuleResources(instance, &kInstallerResources);
                   return InstallerMain(instance, previous, cmdline, show);
                 });
  MachineRun run;
  ReadMachineRun(dir, result, &run);
  EXPECT_EQ(result.unused_answers, 0);
  std::filesystem::remove_all(dir);
  return run;
}

json ChoiceControlOf(const json& shown, int id) {
  for (const auto& control : shown["controls"])
    if (control.value("id", 0) == id) return control;
  return nullptr;
}

// A control's rectangle in the client area, against the first choice row
// (check box 301 at 2 bx, 3 rows down; radio button 321 at 2 bx, 1 row down).
json ChoiceClientRect(const json& shown, int id) {
  bool options = shown.value("template", 0) == static_cast<int>(kOptionsTemplate);
  json first = ChoiceControlOf(shown, options ? kFirstOptionBox : kFirstLanguageButton)["rect"];
  int x0 = first[0].get<int>() - 2 * kChoiceBx;
  int y0 = first[1].get<int>() - (options ? 3 : 1) * kRow;
  json rect = ChoiceControlOf(shown, id)["rect"];
  return {rect[0].get<int>() - x0, rect[1].get<int>() - y0, rect[2], rect[3]};
}

// The texts of every information box, in order.
Texts InformTexts(const MachineRun& run) {
  Texts out;
  for (const auto& e : run.Of("show"))
    if (e.value("template", 0) == static_cast<int>(kInformTemplate))
      out.push_back(ChoiceControlOf(e, 4001)["text"]);
  return out;
}

// Sections that show "NAME on" for every checked option, then "end".
std::string ReportOptions(const Texts& names) {
  std::string s;
  for (size_t k = 0; k < names.size(); ++k)
    s += "[verify]:r" + std::to_string(k) + "\r\no," + names[k] + "\r\nN,r" + std::to_string(k + 1) +
         "\r\n\"" + names[k] + " on\"\r\n";
  return s + "[inform]:r" + std::to_string(names.size()) + "\r\n\"end\"\r\n";
}

std::string Options(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s += "P" + std::to_string(k) + ",Part" + std::to_string(k) + ",1,K,1000,\r\n";
  return s;
}

// --- Keywords and figures ----------------------------------------------------------

TEST(ChoiceKeywords, CheckedAndDefault) {
  struct Case {
    const char* field;
    bool checked;
    bool default_mark;
  };
  const Case cases[] = {
      {"Checked", true, false},  {"CHECKED", true, false},  {"Checked-by-default", true, false},
      {"Check", false, false},   {"", false, false},        {"Default", false, true},
      {"default", false, true},  {"Defaults", false, true}, {"Defaul", false, false},
      {"Checkes", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCheckedKeyword(c.field), c.checked) << c.field;
    EXPECT_EQ(IsDefaultKeyword(c.field), c.default_mark) << c.field;
  }
}

TEST(ChoiceKeywords, SelectAllOverTheNamesLength) {
  struct Case {
    const char* name;
    bool match;
  };
  const Case cases[] = {{"SelectAll", true}, {"selectall", true},       {"Select", true}, {"S", true},
                        {"", false},         {"SelectAllFiles", false}, {"Selekt", false}};
  std::vector<bool> seen;
  RunOnMachine(MachineSetup{}, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetInstallerState();
    Installer.instance = instance;
    for (const Case& c : cases) seen.push_back(IsSelectAllName(c.name));
    return 1;
  });
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], cases[k].match) << cases[k].name;
}

TEST(ChoiceFigures, FormatMegabytes) {
  struct Case {
    const char* format;
    double bytes;
    size_t size;
    const char* text;
  };
  const Case cases[] = {
      {"Available space on your hard disk: %.1fM", 1500000.0, 150, "Available space on your hard disk: 1.5M"},
      {"%.1fM", 0.0, 150, "0.0M"},
      {"%.1fM", 123456789.0, 150, "123.5M"},
      {"%.1fM", 2147483647.0, 150, "2147.5M"},
      {"%.1fM", -1.0, 150, "-0.0M"},  // a drive that DOS rejects
      {"[%.1f] left", 49999.0, 150, "[0.0] left"},
      {"no figure", 1.0, 150, "no figure"},
      {"Free: %.1fM", 1500000.0, 8, "Free: 1"},  // cut at the buffer
  };
  for (const Case& c : cases) {
    char out[160];
    std::memset(out, 'x', sizeof out);
    FormatMegabytes(out, c.size, c.format, c.bytes);
    EXPECT_STREQ(out, c.text) << c.format << " " << c.bytes;
    EXPECT_EQ(out[c.size], 'x') << "written past the buffer";
  }
}

// --- [options] -------------------------------------------------------------------

TEST(OptionsDialog, RowsAndSize) {
  const std::string caption70(70, 'c');
  const std::string label45(45, 'x');
  struct Case {
    std::string what;
    std::string head;     // before [options]
    std::string options;  // the option lines (and the Y and N lines)
    int boxes;            // check boxes placed
    int rows;             // i
    int width;
    Boxes boxes_seen;  // message boxes
  };
  const Case cases[] = {
      // The figure line is the longest text: 46 + 4, then m = 54.
      {"three options", "", Options(3) + "Y,r0\r\nN,r0\r\n", 3, 3, 54 * kCw, {}},
      {"ten options", "", Options(10) + "Y,r0\r\nN,r0\r\n", 10, 10, 54 * kCw, {}},
      {"eleven options: no Y line", "", Options(11) + "Y,r0\r\nN,r0\r\n", 10, 11, 54 * kCw, {kBadOptions}},
      {"a label cut at 59 characters",
       "",
       "Long,\"" + label45 + "\",1500,K,1000,\r\nY,r0\r\nN,r0\r\n",
       1,
       1,
       63 * kCw,
       {}},
      {"a caption measured in 60 bytes",
       "[dialog]\r\ncaption=\"" + caption70 + "\"\r\n",
       Options(1) + "Y,r0\r\nN,r0\r\n",
       1,
       1,
       63 * kCw,
       {}},
  };
  for (const Case& c : cases) {
    MachineRun run = RunWithCapacity({c.head + "[options]\r\n&WinDir\r\n" + c.options + ReportOptions({})});
    json shown = run.Shown(kOptionsTemplate);
    ASSERT_FALSE(shown.is_null()) << c.what;
    for (int k = 0; k < c.boxes; ++k)
      EXPECT_EQ(ChoiceClientRect(shown, kFirstOptionBox + k),
                json({2 * kChoiceBx, (k + 3) * kRow, 60 * kChoiceBx, 16}))
          << c.what;
    if (c.boxes < kOptionCount) {
      EXPECT_LT(ChoiceControlOf(shown, kFirstOptionBox + c.boxes)["rect"][1].get<int>(),
                shown["rect"][1].get<int>())
          << c.what << ": an unused box stays out of sight";
    }
    int m = c.width / kCw;
    EXPECT_EQ(ChoiceClientRect(shown, IDOK), json({(m - 21) / 3 * kCw, (c.rows + 4) * kRow, 10 * kCw, 24}))
        << c.what;
    EXPECT_EQ(ChoiceClientRect(shown, IDCANCEL),
              json({((2 * m - 42) / 3 + 10) * kCw, (c.rows + 4) * kRow, 10 * kCw, 24}))
        << c.what;
    EXPECT_EQ(shown["rect"][2], c.width) << c.what;
    EXPECT_EQ(shown["rect"][3], (c.rows + 6) * kRow + 20) << c.what;
    EXPECT_EQ(run.Boxes(), c.boxes_seen) << c.what;
    if (!c.head.empty()) {
      EXPECT_EQ(shown["caption"], caption70);
    }
  }
  MachineRun cut = RunWithCapacity({"[options]\r\n&WinDir\r\nLong,\"" + label45 +
                                    "\",1500,K,1000,\r\nY,x\r\nN,x\r\n"
                                    "[inform]:x\r\n\"x\"\r\n"});
  EXPECT_EQ(ChoiceControlOf(cut.Shown(kOptionsTemplate), kFirstOptionBox)["text"],
            label45 + " [1500 Kbyte(s");
}

TEST(OptionsDialog, FreeSpaceOfTheTargetDrive) {
  struct Case {
    std::string target;
    uint64_t capacity;
    std::string shown;
  };
  const Case cases[] = {
      {"&WinDir", kCapacity, "12.3M"},  // C:\WINDOWS: 24112 clusters of 512 bytes
      {"c:\\apps", kCapacity, "12.3M"},
      {"&WinDir", 2ull << 30, "1073.7M"},  // 65535 clusters of 16 KB
      {"Q:\\APP", kCapacity, "-0.0M"},     // no such drive
  };
  for (const Case& c : cases) {
    MachineRun run = RunWithCapacity(
        {"[options]\r\n" + c.target + "\r\n" + Options(1) + "Y,r0\r\nN,r0\r\n" + ReportOptions({})},
        c.capacity);
    json shown = run.Shown(kOptionsTemplate);
    ASSERT_FALSE(shown.is_null()) << c.target;
    EXPECT_EQ(ChoiceControlOf(shown, 4001)["text"], kAvailable + c.shown) << c.target;
  }
}

TEST(OptionsDialog, LabelsAndTheRequiredFigure) {
  const std::string script =
      "[options]\r\n&WinDir\r\nTutorial,\"Tutorial files\",1500,K,1000,Checked\r\nNotes,Readme,,K,1000,\r\n"
      "Help,\"Help files\",300,K,1000,\r\nY,r0\r\nN,r0\r\n" +
      ReportOptions({"Tutorial", "Notes", "Help"});
  MachineRun run = RunWithCapacity({script,
                                    "check Help files [300 Kbyte(s)]\n"
                                    "uncheck Tutorial files [1500 Kbyte(s)]\n"
                                    "check Readme\n"
                                    "click Continue\n"});
  json shown = run.Shown(kOptionsTemplate);
  ASSERT_FALSE(shown.is_null());
  struct Box {
    int id;
    std::string text;
    int checked;
  };
  for (const Box& b : {Box{301, "Tutorial files [1500 Kbyte(s)]", 1}, Box{302, "Readme", 0},
                       Box{303, "Help files [300 Kbyte(s)]", 0}}) {
    EXPECT_EQ(ChoiceControlOf(shown, b.id)["text"], b.text);
    EXPECT_EQ(ChoiceControlOf(shown, b.id)["checked"], b.checked) << b.text;
  }
  EXPECT_EQ(ChoiceControlOf(shown, 4002)["text"], kRequired + "1.5M");
  Texts figures;
  for (const auto& e : run.Of("text"))
    if (e.value("control", 0) == 4002) figures.push_back(e["text"]);
  // Each click changes the figure at once; a box of size 0 leaves it.
  EXPECT_EQ(figures, (Texts{kRequired + "1.8M", kRequired + "0.3M"}));
  EXPECT_EQ(InformTexts(run), (Texts{"Notes on", "Help on", "end"}));
}

TEST(OptionsDialog, SelectAll) {
  const std::string script =
      "[options]\r\n&WinDir\r\nSelectAll,Everything,,,,\r\nA,\"Part A\",100,K,1000,\r\n"
      "B,\"Part B\",200,K,1000,\r\nY,r0,Install\r\nN,r0\r\n" +
      ReportOptions({"SelectAll", "A", "B"});
  struct Case {
    std::string what;
    std::string answers;
    Texts on;
    std::string figure;  // the last required figure
  };
  const Case cases[] = {
      {"ticking it ticks every box",
       "check Everything\nclick Install\n",
       {"SelectAll on", "A on", "B on", "end"},
       "0.3M"},
      {"ticking it off leaves the others ticked",
       "check Everything\nuncheck Everything\nclick Install\n",
       {"A on", "B on", "end"},
       "0.3M"},
      {"while it is ticked, a cleared box is ticked again",
       "check Everything\nuncheck Part A [100 Kbyte(s)]\nclick Install\n",
       {"SelectAll on", "A on", "B on", "end"},
       "0.3M"},
      {"without it a box clears",
       "check Part A [100 Kbyte(s)]\ncheck Part B [200 Kbyte(s)]\nuncheck Part A [100 Kbyte(s)]\nclick "
       "Install\n",
       {"B on", "end"},
       "0.2M"},
      {"Cancel keeps what the boxes show",
       "check Everything\nclick Cancel\n",
       {"SelectAll on", "A on", "B on", "end"},
       "0.3M"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunWithCapacity({script, c.answers});
    EXPECT_EQ(InformTexts(run), c.on) << c.what;
    std::string figure;
    for (const auto& e : run.Of("text"))
      if (e.value("control", 0) == 4002) figure = e["text"];
    EXPECT_EQ(figure, kRequired + c.figure) << c.what;
    EXPECT_EQ(run.code, 1) << c.what;
  }
}

TEST(OptionsDialog, ButtonsJumpToTheirLabels) {
  struct Case {
    std::string lines;
    std::string answers;
    std::string continue_text, cancel_text;
    std::string box;
  };
  const Case cases[] = {
      {"Y,go\r\nN,skip\r\n", "", "Continue", "Cancel", "Exit Install: \ngo"},
      {"Y,go\r\nN,skip\r\n", "click Cancel\n", "Continue", "Cancel", "Exit Install: \nskip"},
      {"Y,go,Install\r\nN,skip,\"Not now\"\r\n", "click Not now\n", "Install", "Not now",
       "Exit Install: \nskip"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunWithCapacity({"[options]\r\n&WinDir\r\n" + Options(2) + c.lines +
                                          "[exit]:go\r\n\"go\"\r\n[exit]:skip\r\n\"skip\"\r\n",
                                      c.answers});
    json shown = run.Shown(kOptionsTemplate);
    ASSERT_FALSE(shown.is_null()) << c.lines;
    EXPECT_EQ(ChoiceControlOf(shown, IDOK)["text"], c.continue_text);
    EXPECT_EQ(ChoiceControlOf(shown, IDCANCEL)["text"], c.cancel_text);
    EXPECT_EQ(run.Boxes(), Boxes{c.box}) << c.lines << c.answers;
  }
}

TEST(OptionsDialog, BadParameters) {
  struct Case {
    std::string what;
    std::string lines;
    std::string answers;
  };
  const Case cases[] = {
      {"an option line of five fields", "A,\"Part A\",100,K,1000\r\nY,go\r\nN,go\r\n", ""},
      {"Continue after eleven option lines", Options(11) + "Y,go\r\nN,go\r\n", ""},
      {"Continue without a Y line", Options(2), ""},
      {"a Y line without a label", Options(2) + "Y\r\nN,go\r\n", ""},
      {"Cancel without a line after the Y line", Options(2) + "Y,go\r\n", "click Cancel\n"},
      {"Cancel with an N line without a label", Options(2) + "Y,go\r\nN\r\n", "click Cancel\n"},
  };
  for (const Case& c : cases) {
    MachineRun run =
        RunWithCapacity({"[options]\r\n&WinDir\r\n" + c.lines + "[exit]:go\r\n\"reached\"\r\n", c.answers});
    EXPECT_EQ(run.Boxes(), Boxes{kBadOptions}) << c.what;
    EXPECT_EQ(run.code, 0) << c.what;
  }
}

// --- [lang-opts] -----------------------------------------------------------------

std::string LanguageLines(int n, int default_line) {
  std::string s;
  for (int k = 1; k <= n; ++k)
    s += "L" + std::to_string(k) + ",Language" + std::to_string(k) + (k == default_line ? ",Default" : "") +
         "\r\n";
  return s;
}

TEST(LanguageDialog, RowsChecksAndJumps) {
  const std::string label70(70, 'l');
  struct Case {
    std::string what;
    std::string lines;
    std::string answers;
    Texts texts;               // of the radio buttons 321 to 327
    std::vector<int> checked;  // of the radio buttons 321 to 327
    int rows;
    int width;
    std::string box;
  };
  const Case cases[] = {
      {"a Default line",
       "ENG,English,Default\r\nFRA,French\r\n",
       "",
       {"English", "French"},
       {1, 0},
       2,
       29 * kCw,
       "\nENG"},
      // Tab moves to the second button, Space clicks it.
      {"a click on the other language",
       "ENG,English,Default\r\nFRA,French\r\n",
       "key Tab\nkey Space\nclick Continue\n",
       {"English", "French"},
       {1, 0},
       2,
       29 * kCw,
       "\nFRA"},
      {"a later Default overrides",
       "ENG,English,Default\r\nFRA,French,Default\r\n",
       "",
       {"English", "French"},
       {0, 1},
       2,
       29 * kCw,
       "\nFRA"},
      {"nine lines, seven buttons, Default on the ninth",
       LanguageLines(9, 9),
       "",
       {"Language1", "Language2", "Language3", "Language4", "Language5", "Language6", "Language7"},
       {0, 0, 0, 0, 0, 0, 0},
       9,
       29 * kCw,
       "\nL9"},
      {"a label cut at 59 characters",
       "LONG," + label70 + ",Default\r\n",
       "",
       {label70.substr(0, 59)},
       {1},
       1,
       (59 + 8) * kCw,
       "\nLONG"},
  };
  for (const Case& c : cases) {
    std::string exits;
    for (const char* code : {"ENG", "FRA", "L9", "LONG"})
      exits += "[exit]:" + std::string(code) + "\r\n\"" + code + "\"\r\n";
    MachineRun run = RunInstaller(MachineSetup{"[lang-opts]\r\n" + c.lines + exits, c.answers});
    json shown = run.Shown(kLanguageTemplate);
    ASSERT_FALSE(shown.is_null()) << c.what;
    for (size_t k = 0; k < c.texts.size(); ++k) {
      int id = kFirstLanguageButton + static_cast<int>(k);
      EXPECT_EQ(ChoiceControlOf(shown, id)["text"], c.texts[k]) << c.what;
      EXPECT_EQ(ChoiceControlOf(shown, id)["checked"], c.checked[k]) << c.what << " " << k;
      EXPECT_EQ(ChoiceClientRect(shown, id),
                json({2 * kChoiceBx, static_cast<int>(k + 1) * kRow, 60 * kChoiceBx, 16}))
          << c.what;
    }
    int m = c.width / kCw;
    EXPECT_EQ(ChoiceClientRect(shown, IDOK), json({(m - 10) / 2 * kCw, (c.rows + 2) * kRow, 10 * kCw, 24}))
        << c.what;
    EXPECT_EQ(shown["rect"][2], c.width) << c.what;
    EXPECT_EQ(shown["rect"][3], (c.rows + 4) * kRow + 20) << c.what;
    EXPECT_EQ(run.Boxes(), Boxes{"Exit Install: " + c.box}) << c.what;
  }
}

TEST(LanguageDialog, ChosenCodeKeptForALaterSection) {
  // The second section has no Default and gets no click: Continue jumps to
  // the code the first one chose.
  const std::string script =
      "[lang-opts]\r\nENG,English\r\nFRA,French,Default\r\n"
      "[Ask]:FRA\r\n\"French again?\"\r\nY,again\r\nN,done\r\n"
      "[lang-opts]:again\r\nDEU,Deutsch\r\nITA,Italiano\r\n"
      "[exit]:done\r\n\"done\"\r\n";
  MachineRun run = RunInstaller(MachineSetup{script, "after show Deutsch: click NO\n"});
  int asks = 0;
  for (const auto& e : run.Of("show")) asks += e.value("template", 0) == 470;
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(run.Boxes(), Boxes{"Exit Install: \ndone"});
}

TEST(LanguageDialog, BadParameters) {
  MachineRun run = RunInstaller("[lang-opts]\r\nENG,English\r\nFRA\r\n[exit]:ENG\r\n\"reached\"\r\n");
  EXPECT_EQ(run.Boxes(), Boxes{kBadLanguages});
  EXPECT_EQ(run.code, 0);
}

}  // namespace
