// The script store's own reports, on the headless machine: a missing label
// and an undefined (or endless) variable end the run with their message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/machine_run.h"
#include "run/run_state.h"
#include "script/script.h"

namespace {

// Loads the disk's script and runs `body` with the run's state set up as
// the section loop has it.
MachineRun WithScript(const std::string& script, const std::function<void()>& body) {
  return RunOnMachine(MachineSetup{script}, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetScriptLayer();
    Installer.instance = instance;
    if (!OpenScript("A:\\INSTALL.INF") || !AllocateDataTable(1)) return -1;
    strcpy(Variables.WinDirValue, "C:\\WINDOWS");
    strcpy(Variables.DiskDriveValue, "A:");
    body();
    return static_cast<int>(Installer.AbortFlag);
  });
}

TEST(ScriptErrors, MissingLabels) {
  const std::string script =
      "[dos]:empty\r\n[exit]:last\r\n\"x\"\r\n[message]:starting\r\n\"m\"\r\n[dos]:final\r\n";
  struct Case {
    const char* label;
    bool found;
  };
  const Case cases[] = {
      {"start", true},    {"LAST", true}, {"empty", false},  // its header is followed by another header
      {"final", false},                                      // on the last line of the script
      {"nowhere", false},
  };
  for (const Case& c : cases) {
    LineRef line = nullptr;
    MachineRun run = WithScript(script, [&] { line = FindLabelLine(nullptr, c.label); });
    EXPECT_EQ(line != nullptr, c.found) << c.label;
    EXPECT_EQ(run.code, c.found ? 0 : 1) << c.label << ": AbortFlag";
    std::vector<std::string> boxes;
    if (!c.found) boxes.push_back(std::string("Warning: The label ") + c.label + " does not exist");
    EXPECT_EQ(run.Boxes(), boxes) << c.label;
  }
}

TEST(ScriptErrors, UndefinedVariables) {
  struct Case {
    const char* text;
    const char* name;  // in the message
    const char* left;  // the text afterwards, the reference removed
  };
  const Case cases[] = {
      {"&Targets\\BIN", "Targets", "\\BIN"},
      {"&Target\\&Nothing\\X", "Nothing", "C:\\APP\\\\X"},  // the first was replaced
      {"Smith & Sons", " Sons", "Smith "},
      {"end&", "", "end"},
      {"&Loop", "Loop", ""},  // Loop is "&Loop": stopped, then reported
  };
  for (const Case& c : cases) {
    char text[kLineBufferSize];
    bool expanded = true;
    MachineRun run = WithScript("[x]\r\ny\r\n", [&] {
      AddDataEntry("Target");
      SetLastDataValue("C:\\APP");
      AddDataEntry("Loop");
      SetLastDataValue("&Loop");
      strcpy(text, c.text);
      expanded = ExpandVariables(text, sizeof text);
    });
    EXPECT_FALSE(expanded) << c.text;
    EXPECT_STREQ(text, c.left) << c.text;
    EXPECT_EQ(run.code, 1) << c.text << ": AbortFlag";
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{std::string("QUIT: The variable ") + c.name +
                                                    " has not been defined!"})
        << c.text;
    EXPECT_EQ(run.Of("messagebox").at(0).value("style", -1), MB_OK | MB_ICONHAND);
  }
}

}  // namespace
