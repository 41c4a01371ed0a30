// Whole runs of small scripts through the headless machine: titles, message
// boxes in order, exit codes, label jumps and quitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/installer_run.h"

namespace {

using Boxes = std::vector<std::string>;

std::string MainWindowTitle(const MachineRun& run) {
  for (const auto& e : run.Of("show"))
    if (e.value("kind", "") == "window") return e.value("caption", "");
  return "<no window>";
}

TEST(SectionLoop, MainWindowTitle) {
  struct Case {
    const char* script;
    const char* title;
  };
  const Case cases[] = {
      {"[dialog]\r\ncaption = \"Demo Setup\"\r\n", "Demo Setup"},
      {"[dialog]\r\ncaptions=x\r\n", "dialog.caption"},
      {"[other]\r\nx=1\r\n", "dialog.caption"},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(c.script);
    EXPECT_EQ(MainWindowTitle(run), c.title) << c.script;
    EXPECT_EQ(run.code, 1) << "no recognised section: the script ran to its end";
    EXPECT_EQ(run.Boxes(), Boxes{});
  }
}

TEST(SectionLoop, ErrorsAndEndings) {
  struct Case {
    const char* what;
    std::string script;
    int code;
    Boxes boxes;
    RunEnding ending = RunEnding::kSectionError;  // what the run tells its host
  };
  const Case cases[] = {
      {"goto to a missing label",
       "[Goto]\r\nnowhere\r\n[exit]\r\n\"x\"\r\n",
       0,
       {"Warning: The label nowhere does not exist", "QUIT: There was an error in the GOTO section"}},
      {"goto line over 20 characters",
       "[Goto]\r\nabcdefghijklmnopqrstu\r\n[x]:abcdefghijklmnopqrstu\r\ny\r\n",
       0,
       {"QUIT: There were either too few, or invalid parameters in section [GOTO]",
        "QUIT: There was an error in the GOTO section"}},
      {"goto line of 20 characters",
       "[Goto]\r\nabcdefghijklmnopqrst\r\n[x]:abcdefghijklmnopqrst\r\ny\r\n",
       1,
       {},
       RunEnding::kFinished},
      {"exit",
       "[exit]\r\n\"Setup is complete.\"\r\n\"Restart Windows.\"\r\n[Goto]\r\nx\r\n",
       0,
       {"Exit Install: \nSetup is complete.\nRestart Windows."},
       RunEnding::kExit},
      {"exit line without quotes loses its first character",
       "[EXIT]\r\nDone\r\n",
       0,
       {"Exit Install: \none"},
       RunEnding::kExit},
      {"undefined variable stops the exit box",
       "[exit]\r\n\"In &Targets\"\r\n",
       0,
       {"QUIT: The variable Targets has not been defined!"}},
      {"a literal & is a reference",
       "[exit]\r\n\"Smith & Sons\"\r\n",
       0,
       {"QUIT: The variable  Sons has not been defined!"}},
      {"section without lines ends the run", "[Goto]\r\n[exit]\r\n\"x\"\r\n", 1, {}, RunEnding::kFinished},
      {"unrecognised sections are skipped",
       "[get  data]\r\nx\r\n[ dos]\r\ny\r\n",
       1,
       {},
       RunEnding::kFinished},
      {"no script",
       "",
       0,
       {": Cannot find the .INF file necessary to run the installation program. The file must be on the "
        "default "
        "path."},
       RunEnding::kStartupFailed},
      {"verify without its argument",
       "[verify]\r\nf\r\n",
       0,
       {"QUIT: There were either too few, or invalid parameters in section [VERIFY]"}},
      {"verify jump line without a label",
       "[verify]\r\nv,3\r\nY\r\n",
       0,
       {"QUIT: There were either too few, or invalid parameters in section [VERIFY]"}},
      {"verify d test without a path",
       "[verify]\r\nd,100\r\nY,x\r\n",
       0,
       {"QUIT: There were either too few, or invalid parameters in section [VERIFY]"}},
      {"message line over 150 characters",
       ("[message]\r\n\"cap\"\r\n\"" + std::string(151, 'x') + "\"\r\n"),
       0,
       {"QUIT: There was an error in the MESSAGE section"}},
      {"inform text over 150 characters",
       ("[inform]\r\n\"" + std::string(151, 'x') + "\"\r\n"),
       0,
       {"QUIT: There was an error in the INFORM section"}},
      {"exit line over 150 characters",
       ("[exit]\r\n\"" + std::string(151, 'x') + "\"\r\n"),
       0,
       {"QUIT: There was an error in the EXIT section"}},
  };
  for (const Case& c : cases) {
    MachineRun run = RunInstaller(c.script);
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.Boxes(), c.boxes) << c.what;
    EXPECT_FALSE(run.watchdog) << c.what;
    EXPECT_EQ(Installer.ending, c.ending) << c.what;
  }
}

TEST(SectionLoop, BoxStyles) {
  MachineRun run = RunInstaller("[Goto]\r\nnowhere\r\n");
  auto boxes = run.Of("messagebox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].value("style", -1), MB_OK | MB_ICONHAND);
  EXPECT_EQ(boxes[1].value("style", -1), MB_OK | MB_ICONHAND);
  run = RunInstaller("[exit]\r\n\"bye\"\r\n");
  ASSERT_EQ(run.Of("messagebox").size(), 1u);
  EXPECT_EQ(run.Of("messagebox")[0].value("style", -1), MB_OK);
}

TEST(SectionLoop, VerifyJumps) {
  struct Case {
    const char* test;
    uint8_t win_minor;
    const char* branch;
  };
  const Case cases[] = {
      {"v,3", 0, "yes"},
      {"V,3", 10, "yes"},
      {"v,3.0", 0, "no"},
      {"v,3.0", 10, "yes"},
      {"v,3.10", 10, "no"},
      {"v,4", 0, "no"},
      {"f,&WinDir\\WIN.INI", 0, "yes"},
      {"F,&WinDir", 0, "yes"},
      {"f,&WinDir\\NONE.INI", 0, "no"},
      {"d,1000,C:\\", 0, "yes"},
      {"d,lots,c:\\", 0, "yes"},
      {"d,1,Q:\\", 0, "no"},
      {"d,1,\\", 0, "no"},
      {"o,Tutorial", 0, "no"},
      {"x,anything", 0, "no"},
  };
  for (const Case& c : cases) {
    std::string script = std::string("[verify]\r\n") + c.test +
                         "\r\ny,small\r\nY,yes\r\nN,no\r\n[exit]:yes\r\n\"yes\"\r\n[exit]:no\r\n\"no\"\r\n";
    MachineSetup setup{script};
    setup.win_minor = c.win_minor;
    MachineRun run = RunInstaller(setup);
    EXPECT_EQ(run.Boxes(), Boxes{std::string("Exit Install: \n") + c.branch})
        << c.test << " 3." << +c.win_minor;
  }
}

TEST(SectionLoop, VerifyWithoutJumpGoesOnAfterItself) {
  MachineRun run = RunInstaller("[verify]\r\nv,3\r\nN,no\r\n[exit]\r\n\"after\"\r\n[exit]:no\r\n\"no\"\r\n");
  EXPECT_EQ(run.Boxes(), Boxes{"Exit Install: \nafter"});
}

TEST(SectionLoop, VerifyTextLinesShowTheInformationDialog) {
  // The dialog shows the text lines up to the N line; the Y line between two
  // text lines is never tested, the N line after them is.
  MachineRun run = RunInstaller(
      "[verify]\r\nv,4\r\n\"one\"\r\nY,yes\r\n\"two\"\r\nN,no\r\n"
      "[exit]:yes\r\n\"yes\"\r\n[exit]:no\r\n\"no\"\r\n");
  auto shown = run.Shown(450);
  ASSERT_FALSE(shown.is_null());
  std::vector<std::string> texts;
  for (const auto& control : shown["controls"])
    if (control.value("id", 0) >= 4001 && control.value("id", 0) <= 4002) texts.push_back(control["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(run.Boxes(), Boxes{"Exit Install: \nno"});
}

TEST(SectionLoop, LabelJumpsSkipSections) {
  MachineRun run = RunInstaller(
      "[Goto]\r\nend\r\n[exit]\r\n\"skipped\"\r\n[somewhere]:ending\r\nx=1\r\n[exit]\r\n\"reached\"\r\n");
  EXPECT_EQ(run.Boxes(), Boxes{"Exit Install: \nreached"});
}

TEST(Quit, ButtonPlace) {
  MachineRun run = RunInstaller("[other]\r\nx\r\n");
  auto shown = run.Shown(460);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(run.Rects(shown["window"]).back(), nlohmann::json({570, 31, 56, 26}));
  EXPECT_EQ(QuitButtonPosition(640, 56, 26).x, 570);
  EXPECT_EQ(QuitButtonPosition(640, 56, 26).y, 31);
  EXPECT_EQ(QuitButtonPosition(800, 57, 27).x, 728);  // 728.75 truncated
}

TEST(Quit, DuringADialog) {
  const char* script = "[inform]\r\n\"Press Quit\"\r\n[exit]\r\n\"after\"\r\n";
  // Yes ends the run: the dialog goes with the main window, nothing after it runs.
  MachineRun yes = RunInstaller(MachineSetup{script, "quit\nin \"Exit Install\": answer yes\n"});
  EXPECT_EQ(yes.code, 0);
  ASSERT_EQ(yes.Boxes().size(), 1u);
  EXPECT_EQ(
      yes.Boxes()[0],
      "Exit Install: Application installation is not yet complete.\nAre you sure you want to exit Install ?");
  EXPECT_EQ(yes.Of("messagebox")[0].value("style", -1),
            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL);
  EXPECT_EQ(yes.Of("messagebox")[0].value("answer", ""), "yes");
  EXPECT_EQ(Installer.ending, RunEnding::kQuit);

  // No (the default button) leaves the run where it was.
  MachineRun no = RunInstaller(MachineSetup{script, "quit\nkey Enter\nclick Continue\n"});
  EXPECT_EQ(no.Of("messagebox").at(0).value("answer", ""), "no");
  EXPECT_EQ(no.Boxes().back(), "Exit Install: \nafter");
  EXPECT_EQ(Installer.ending, RunEnding::kExit) << "the [exit] after it ends the run";
}

}  // namespace
