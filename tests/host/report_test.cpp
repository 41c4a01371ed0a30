// The account of a run gathered from its transcript, and its HTML page:
// small transcripts, each with what the account must say of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/report_html.h"
#include "host/report_model.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

RunReport ReportOf(const std::vector<std::string>& lines) {
  RunReportBuilder builder;
  for (const std::string& line : lines) builder.Add(nlohmann::json::parse(line));
  return builder.Finish();
}

// The INI changes as "FILE [SECTION] KEY: OLD -> NEW" lines ("[SECTION]
// removed" for a section that went).
std::vector<std::string> IniLines(const RunReport& r) {
  std::vector<std::string> out;
  for (const ReportIniFile& f : r.ini_files)
    for (const ReportIniSection& s : f.sections) {
      if (s.removed) out.push_back(f.path + " [" + s.name + "] removed");
      for (const ReportIniKey& k : s.keys)
        out.push_back(f.path + " [" + s.name + "] " + k.key + ": " + k.old_value.value_or("-") + " -> " +
                      k.new_value.value_or("-"));
    }
  return out;
}

// The files as "PATH SIZE [rewritten N] [deleted] [failures]".
std::vector<std::string> FileLines(const RunReport& r) {
  std::vector<std::string> out;
  for (const ReportFile& f : r.files) {
    std::string line = f.path + " " + (f.size ? std::to_string(*f.size) : "?");
    if (f.rewrites) line += " rewritten " + std::to_string(f.rewrites);
    if (f.deleted) line += " deleted";
    for (const std::string& failure : f.failures) line += " [" + failure + "]";
    out.push_back(line);
  }
  return out;
}

struct ReportCase {
  const char* name;
  std::vector<std::string> events;
  std::function<void(const RunReport&)> check;
};

const char* kCreateA = R"({"event":"file","op":"create","path":"C:\\APP\\A.TXT","result":0})";
const char* kWriteA = R"({"event":"file","op":"write","path":"C:\\APP\\A.TXT","bytes":85,"result":0})";

const std::vector<ReportCase> kReportCases = {
    {"a copied file has the size of its first write",
     {kCreateA, R"({"event":"file","op":"date","path":"C:\\APP\\A.TXT","result":0})", kWriteA},
     [](const RunReport& r) {
       EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\A.TXT 85"));
       EXPECT_EQ(r.FilesWritten(), 1u);
       EXPECT_EQ(r.FilesFailed(), 0u);
     }},
    {"a file rewritten has the size of its last write, and its rewrites are counted apart",
     {kCreateA, kWriteA, R"({"event":"file","op":"write","path":"C:\\app\\a.txt","bytes":7,"result":0})",
      R"({"event":"file","op":"write","path":"C:\\APP\\A.TXT","bytes":66,"result":0})"},
     [](const RunReport& r) { EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\A.TXT 66 rewritten 2")); }},
    {"a file created again starts over",
     {kCreateA, kWriteA, kCreateA,
      R"({"event":"file","op":"write","path":"C:\\APP\\A.TXT","bytes":9,"result":0})"},
     [](const RunReport& r) { EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\A.TXT 9")); }},
    {"an INI file written in place has the bytes written into it, whatever the tense of its operations",
     {R"({"event":"file","op":"written","path":"C:\\WINDOWS\\WIN.INI","bytes":40,"result":0})",
      R"({"event":"file","op":"created","path":"C:\\APP\\APP.INI","result":0})",
      R"({"event":"file","op":"written","path":"C:\\APP\\APP.INI","bytes":12,"result":0})"},
     [](const RunReport& r) {
       EXPECT_THAT(FileLines(r), ElementsAre("C:\\WINDOWS\\WIN.INI 40 rewritten 1", "C:\\APP\\APP.INI 12"));
       EXPECT_EQ(r.FilesWritten(), 2u);
     }},
    {"failed creates and writes are failures, with their DOS errors",
     {R"({"event":"file","op":"create","path":"D:\\WIDGET\\A.EXE","result":15})",
      R"({"event":"file","op":"create","path":"C:\\B.TXT","result":0})",
      R"({"event":"file","op":"write","path":"C:\\B.TXT","bytes":3,"result":39})"},
     [](const RunReport& r) {
       EXPECT_THAT(FileLines(r), ElementsAre("D:\\WIDGET\\A.EXE ? [create: invalid drive (DOS error 15)]",
                                             "C:\\B.TXT 3 [write: disk full (DOS error 39)]"));
       EXPECT_EQ(r.FilesFailed(), 2u);
       EXPECT_EQ(r.FilesWritten(), 0u);
     }},
    {"deleting a file that is not there is no failure; a deleted file says so",
     {R"({"event":"file","op":"delete","path":"C:\\WINDOWS\\WIN.BAK","result":2})", kCreateA, kWriteA,
      R"({"event":"file","op":"delete","path":"C:\\APP\\A.TXT","result":0})"},
     [](const RunReport& r) {
       EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\A.TXT 85 deleted"));
       EXPECT_EQ(r.FilesFailed(), 0u);
     }},
    {"directories made and not made",
     {R"({"event":"file","op":"mkdir","path":"C:\\APP","result":0})",
      R"({"event":"file","op":"mkdir","path":"D:\\WIDGET","result":15})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.directories.size(), 2u);
       EXPECT_EQ(r.directories[0].result, 0);
       EXPECT_EQ(r.directories[1].path, "D:\\WIDGET");
       EXPECT_EQ(r.directories[1].result, 15);
     }},
    {"an entry changed twice goes from its first old value to its last new one",
     {R"({"event":"profile","file":"C:\\WINDOWS\\WIN.INI","section":"windows","key":"load","old":"A","new":"B"})",
      R"({"event":"profile","file":"C:\\WINDOWS\\win.ini","section":"Windows","key":"LOAD","old":"B","new":"C"})",
      R"({"event":"profile","file":"C:\\WINDOWS\\WIN.INI","section":"x","key":"k","old":null,"new":"1"})",
      R"({"event":"profile","file":"C:\\WINDOWS\\WIN.INI","section":"x","key":"gone","old":"7","new":null})"},
     [](const RunReport& r) {
       EXPECT_THAT(IniLines(r), ElementsAre("C:\\WINDOWS\\WIN.INI [windows] load: A -> C",
                                            "C:\\WINDOWS\\WIN.INI [x] k: - -> 1",
                                            "C:\\WINDOWS\\WIN.INI [x] gone: 7 -> -"));
     }},
    {"an entry set back to what it was is no change",
     {R"({"event":"profile","file":"C:\\A.INI","section":"s","key":"k","old":"1","new":"2"})",
      R"({"event":"profile","file":"C:\\A.INI","section":"s","key":"k","old":"2","new":"1"})"},
     [](const RunReport& r) { EXPECT_TRUE(r.ini_files.empty()); }},
    {"a section erased by [merge] lists the entries it held",
     {R"({"event":"note","kind":"merge-old","file":"C:\\A.INI","section":"Trial","key":null,"old":{"DaysLeft":"30"},"text":"[merge] before erasing [Trial]"})",
      R"({"event":"profile","file":"C:\\A.INI","section":"Trial","key":null,"old":null,"new":null})"},
     [](const RunReport& r) {
       EXPECT_THAT(IniLines(r),
                   ElementsAre("C:\\A.INI [Trial] removed", "C:\\A.INI [Trial] DaysLeft: 30 -> -"));
       EXPECT_TRUE(r.notes.empty());
     }},
    {"a section removed and written again is a change of its entries only",
     {R"({"event":"profile","file":"C:\\WINDOWS\\PROGMAN.INI","section":"Groups","key":"Group1","old":null,"new":"C:\\WINDOWS\\A.GRP"})",
      R"({"event":"profile","file":"C:\\WINDOWS\\PROGMAN.INI","section":"Groups","key":null,"old":null,"new":null})",
      R"({"event":"profile","file":"C:\\WINDOWS\\PROGMAN.INI","section":"Groups","key":"Group1","old":null,"new":"C:\\WINDOWS\\A.GRP"})"},
     [](const RunReport& r) {
       EXPECT_THAT(IniLines(r),
                   ElementsAre("C:\\WINDOWS\\PROGMAN.INI [Groups] Group1: - -> C:\\WINDOWS\\A.GRP"));
     }},
    {"groups and items come from the commands Program Manager carried out",
     {R"({"event":"dde","message":"execute","from":9,"to":4,"text":"[deletegroup(Tools)]"})",
      R"({"event":"dde","message":"ack","from":4,"to":9,"status":0})",
      R"({"event":"dde","message":"execute","from":9,"to":4,"text":"[creategroup(Tools)][additem(C:\\T\\A.EXE,\"Tool A\",,0)]"})",
      R"({"event":"dde","message":"ack","from":4,"to":9,"status":32768})",
      R"({"event":"dde","message":"execute","from":9,"to":4,"text":"[additem(C:\\T\\B.EXE B.TXT,,C:\\T\\ICONS.EXE,2)]"})",
      R"({"event":"dde","message":"ack","from":4,"to":9,"status":32768})",
      R"({"event":"dde","message":"execute","from":9,"to":4,"text":"[creategroup(Gone)][deletegroup(gone)]"})",
      R"({"event":"dde","message":"ack","from":4,"to":9,"status":32768})",
      R"({"event":"dde","message":"execute","from":9,"to":4,"text":"[additem(NOPE.EXE)]"})",
      R"({"event":"dde","message":"ack","from":4,"to":9,"status":0,"posted":true})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.groups.size(), 1u);
       EXPECT_EQ(r.groups[0].name, "Tools");
       ASSERT_EQ(r.groups[0].items.size(), 2u);
       EXPECT_EQ(r.groups[0].items[0].caption, "Tool A");
       EXPECT_EQ(r.groups[0].items[0].command, "C:\\T\\A.EXE");
       EXPECT_EQ(r.groups[0].items[1].caption, "B.EXE");
       EXPECT_EQ(r.groups[0].items[1].icon_path, "C:\\T\\ICONS.EXE");
       EXPECT_EQ(r.groups[0].items[1].icon_index, 2);
       // (Deleting a group not there before it is built is no refusal.)
       EXPECT_THAT(r.refused_commands, ElementsAre("[additem(NOPE.EXE)]"));
       EXPECT_EQ(r.tally.commands_refused, 1);
     }},
    {"a screen keeps the texts it ended with until the next one is shown",
     {R"({"event":"show","window":5,"kind":"dialog","caption":"Setup","controls":[
          {"id":1,"class":"STATIC","text":"#1000"},{"id":2,"class":"stext","text":"Hello"},
          {"id":3,"class":"EDIT","text":"C:\\APP"},{"id":4,"class":"BUTTON","text":"Backup","checked":1},
          {"id":5,"class":"BUTTON","text":"Tools","checked":0},{"id":6,"class":"PRO","text":"Text"},
          {"id":7,"class":"BUTTON","text":""},{"id":8,"class":"BUTTON","text":"Text","checked":0,"hidden":1},
          {"id":9,"class":"BUTTON","text":"Moved away","rect":[100,33,50,20],"checked":0},
          {"id":10,"class":"BUTTON","text":"Edge","rect":[100,50,500,20]}],"rect":[100,50,200,100]})",
      R"({"event":"text","window":5,"control":2,"text":"Hello again"})",
      R"({"event":"text","window":5,"control":3,"text":"D:\\WIDGET"})",
      R"({"event":"show","window":8,"kind":"window","caption":"Next","controls":[]})",
      R"({"event":"text","window":5,"control":2,"text":"too late"})",
      R"({"event":"text","window":8,"text":"Next, renamed"})",
      R"({"event":"show","window":9,"kind":"dialog","caption":"","controls":[]})",
      R"({"event":"messagebox","caption":"Error","text":"Cannot find the .INF file\n\nTry again","style":16,"answer":"ok"})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.screens.size(), 3u);
       EXPECT_EQ(r.screens[0].caption, "Setup");
       EXPECT_THAT(r.screens[0].texts,
                   ElementsAre("Hello again", "[D:\\WIDGET]", "(x) Backup", "( ) Tools", "Edge"));
       EXPECT_EQ(r.screens[1].caption, "Next, renamed");
       EXPECT_EQ(r.screens[2].kind, "message box");
       EXPECT_THAT(r.screens[2].texts, ElementsAre("Cannot find the .INF file", "Try again"));
       EXPECT_EQ(r.screens[2].answer, "ok");
     }},
    {"a screenshot belongs to the last screen of its window",
     {R"({"event":"show","window":5,"kind":"dialog","caption":"One","controls":[]})",
      R"({"event":"show","window":6,"kind":"dialog","caption":"Two","controls":[]})",
      R"({"event":"screenshot","window":5,"file":"001-One.png","path":"/s/001-One.png"})",
      R"({"event":"show","window":5,"kind":"dialog","caption":"One again","controls":[]})",
      R"({"event":"screenshot","window":5,"file":"002-One_again.png","path":"/s/002-One_again.png"})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.screens.size(), 3u);
       EXPECT_EQ(r.screens[0].shot_file, "001-One.png");
       EXPECT_EQ(r.screens[0].shot_path, "/s/001-One.png");
       EXPECT_EQ(r.screens[1].shot_file, "");
       EXPECT_EQ(r.screens[2].shot_file, "002-One_again.png");
     }},
    {"a reused message window shows the texts it had when each picture was taken",
     {// Shown small, filled in, moved to its place (its lines with it), then pictured.
      R"({"event":"show","window":7,"kind":"window","caption":"","rect":[0,20,8,28],"controls":[
          {"id":4001,"class":"stext","text":"Text","rect":[9,24,480,16]},
          {"id":4002,"class":"stext","text":"Text","rect":[9,24,480,16]}]})",
      R"({"event":"text","window":7,"control":4001,"text":""})",
      R"({"event":"text","window":7,"control":4002,"text":""})",
      R"({"event":"text","window":7,"text":"Welcome"})",
      R"({"event":"move","window":7,"rect":[16,412,608,62]})",
      R"({"event":"text","window":7,"control":4001,"text":"This disk shows the screens."})",
      R"({"event":"text","window":7,"control":4002,"text":"Setup was started from drive A:"})",
      R"({"event":"screenshot","window":7,"file":"001-Welcome.png","path":"/s/001-Welcome.png"})",
      R"({"event":"show","window":8,"kind":"dialog","caption":"Setup","controls":[]})",
      R"({"event":"screenshot","window":8,"file":"002-Setup.png","path":"/s/002-Setup.png"})",
      R"({"event":"hide","window":7})",
      // Shown again with the previous message, at no size, then the next one.
      R"({"event":"show","window":7,"kind":"window","caption":"Welcome","rect":[0,0,0,0],"controls":[
          {"id":4001,"class":"stext","text":"This disk shows the screens.","rect":[12,24,640,16]},
          {"id":4002,"class":"stext","text":"Setup was started from drive A:","rect":[12,40,640,16]}]})",
      R"({"event":"text","window":7,"control":4001,"text":""})",
      R"({"event":"text","window":7,"control":4002,"text":""})",
      R"({"event":"text","window":7,"text":"Checking"})",
      R"({"event":"move","window":7,"rect":[16,428,608,46]})",
      R"({"event":"text","window":7,"control":4001,"text":"Windows directory: C:\\WINDOWS"})",
      R"({"event":"screenshot","window":7,"file":"003-Checking.png","path":"/s/003-Checking.png"})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.screens.size(), 3u);
       EXPECT_EQ(r.screens[0].caption, "Welcome");
       EXPECT_THAT(r.screens[0].texts,
                   ElementsAre("This disk shows the screens.", "Setup was started from drive A:"));
       EXPECT_EQ(r.screens[2].caption, "Checking");
       EXPECT_EQ(r.screens[2].shot_file, "003-Checking.png");
       EXPECT_THAT(r.screens[2].texts, ElementsAre("Windows directory: C:\\WINDOWS"));
     }},
    {"a button a little larger than its small window, moved into view, is seen",
     {R"({"event":"show","window":4,"kind":"dialog","caption":"","rect":[1500,-143,56,26],"controls":[
          {"id":1,"class":"BUTTON","text":"Quit","rect":[1498,-145,59,29]}]})",
      R"({"event":"move","window":4,"rect":[570,31,56,26]})",
      R"({"event":"screenshot","window":4,"file":"001-Quit.png","path":"/s/001-Quit.png"})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.screens.size(), 1u);
       EXPECT_THAT(r.screens[0].texts, ElementsAre("Quit"));
     }},
    {"each picture of a changing dialog has the texts of its moment",
     {R"({"event":"show","window":5,"kind":"dialog","caption":"Copying","controls":[{"id":4,"class":"stext","text":""}]})",
      R"({"event":"text","window":5,"control":4,"text":"Copying: A.TXT"})",
      R"({"event":"screenshot","window":5,"file":"001-Copying.png","path":"/s/001-Copying.png"})",
      R"({"event":"text","window":5,"control":4,"text":"Copying: B.TXT"})",
      R"({"event":"screenshot","window":5,"file":"002-Copying.png","path":"/s/002-Copying.png"})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.screens.size(), 2u);
       EXPECT_THAT(r.screens[0].texts, ElementsAre("Copying: A.TXT"));
       EXPECT_THAT(r.screens[1].texts, ElementsAre("Copying: B.TXT"));
     }},
    {"the figures are the summary line's: the machine's own start of Program Manager is not counted",
     {R"({"event":"exec","command":"PROGMAN","result":1088,"machine":true})",
      R"({"event":"exec","command":"C:\\WINDOWS\\README.EXE","result":33})",
      R"({"event":"failure","command":"copy","path":"C:\\APP\\B.DAT","text":"cannot copy A:\\B.DAT: cut short"})",
      R"({"event":"failure","command":"progman.groups","path":"","text":"Program Manager could not be reached"})",
      R"({"event":"missing","command":"copy","path":"A:\\WIDGET.HLP"})"},
     [](const RunReport& r) {
       EXPECT_EQ(r.tally.programs_started, 1);
       EXPECT_EQ(r.tally.files_failed, 2);
       EXPECT_EQ(r.tally.not_found, 1);
       ASSERT_EQ(r.failures.size(), 2u);
       EXPECT_EQ(r.failures[1].text, "Program Manager could not be reached");
       EXPECT_THAT(r.not_found, ElementsAre("A:\\WIDGET.HLP"));
       EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\B.DAT ? [cannot copy A:\\B.DAT: cut short]"));
     }},
    {"answers and programs",
     {R"({"event":"answer","line":3,"action":"click Continue"})",
      R"({"event":"exec","command":"C:\\APP\\A.EXE /x","result":33})",
      R"({"event":"exec","command":"NOPE.EXE","result":2})"},
     [](const RunReport& r) {
       ASSERT_EQ(r.answers.size(), 1u);
       EXPECT_EQ(r.answers[0].line, 3);
       EXPECT_EQ(r.answers[0].action, "click Continue");
       ASSERT_EQ(r.programs.size(), 2u);
       EXPECT_TRUE(r.programs[0].started());
       EXPECT_FALSE(r.programs[1].started());
     }},
    {"kinds of events and file operations it does not know are counted, not refused",
     {R"({"event":"frobnicate","x":1})", R"({"event":"frobnicate"})", R"({"seq":4})", R"({"event":7})",
      R"({"event":"file","op":"unarc","path":"C:\\APP\\DOC.TXT","result":5})",
      R"({"event":"file","op":"copy","path":"C:\\APP\\OK.TXT","result":0})"},
     [](const RunReport& r) {
       EXPECT_EQ(r.other_events.at("frobnicate"), 2);
       EXPECT_EQ(r.other_events.at("(no kind)"), 2);
       EXPECT_THAT(FileLines(r), ElementsAre("C:\\APP\\DOC.TXT ? [unarc: access denied (DOS error 5)]",
                                             "C:\\APP\\OK.TXT ?"));
     }},
};

TEST(RunReport, GathersWhatTheRunDid) {
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.name);
    c.check(ReportOf(c.events));
  }
}

TEST(RunReport, TakesEventsWithFieldsOfTheWrongKind) {
  // Every field the account reads, with a value of another kind: each
  // event is taken without a fault, and the page is still written.
  const std::vector<std::string> kinds = {"show",    "text", "messagebox", "screenshot", "answer", "file",
                                          "profile", "dde",  "exec",       "note",       "exit"};
  const std::vector<std::string> fields = {
      "window",  "kind",   "caption", "controls", "control", "text",    "answer", "file", "path",
      "line",    "action", "op",      "bytes",    "result",  "section", "key",    "old",  "new",
      "message", "from",   "to",      "status",   "command", "code",    "seq"};
  const std::vector<nlohmann::json> values = {
      nullptr, 7, -1, 3.5, "x", true, nlohmann::json::array({1, "a"}), nlohmann::json::object({{"k", 1}})};
  for (const nlohmann::json& value : values) {
    RunReportBuilder builder;
    for (const std::string& kind : kinds) {
      nlohmann::json e = {{"event", kind}};
      for (const std::string& field : fields) e[field] = value;
      EXPECT_NO_THROW(builder.Add(e)) << kind << " " << value.dump();
      nlohmann::json show = {{"event", "show"}, {"window", 1}, {"controls", nlohmann::json::array({value})}};
      EXPECT_NO_THROW(builder.Add(show)) << value.dump();
    }
    RunReport report = builder.Finish();
    EXPECT_NO_THROW(ReportHtml(report, "t")) << value.dump();
  }
}

TEST(RunReport, TellsHowTheRunEnded) {
  struct Ending {
    std::vector<std::string> events;
    std::string ending;
  };
  const std::vector<Ending> endings = {
      {{R"({"event":"exit","code":1})"}, "finished: the script ran to its end"},
      {{R"({"event":"exit","code":0})"}, "ended before the end of the script (exit code 0)"},
      {{R"({"event":"messagebox","caption":"QUIT","text":"There was an error in the DOS section\nmore","answer":"ok"})",
        R"({"event":"exit","code":0})"},
       "ended before the end of the script (exit code 0), after the message box \"QUIT: There was an error "
       "in the "
       "DOS section\""},
      {{R"({"event":"messagebox","caption":"Note","text":"x","answer":"ok"})",
        R"({"event":"show","window":1,"kind":"dialog","caption":"Later","controls":[]})",
        R"({"event":"exit","code":0})"},
       "ended before the end of the script (exit code 0)"},
      {{R"({"event":"note","text":"watchdog: 600000 ms passed"})", R"({"event":"exit","code":0})"},
       "stopped: watchdog: 600000 ms passed"},
      {{R"({"event":"note","text":"stopped by signal SIGTERM"})", R"({"event":"exit","code":0})"},
       "stopped: stopped by signal SIGTERM"},
      {{R"({"event":"show","window":1,"kind":"window","caption":"x","controls":[]})"},
       "unknown: the transcript ends before the run did"},
  };
  for (const Ending& e : endings) EXPECT_EQ(ReportOf(e.events).Ending(), e.ending) << e.events[0];
}

TEST(ReportHtml, EncodesBase64) {
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {std::string("\xff\x00\x80", 3), "/wCA"}};
  for (const auto& [in, out] : vectors) EXPECT_EQ(Base64(in), out) << in;
}

// A picture is taken up to its IEND chunk, each chunk checked; anything
// that is not a whole PNG gives 0.
TEST(ReportHtml, TakesOnlyTheWholePngOfAPicture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA;
  const std::vector<uint8_t> pixels(3 * 2 * 4, 0x7F);
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string png(size, '\0');
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  const std::string iend = png.substr(png.size() - 12);
  ASSERT_EQ(iend.substr(4, 4), "IEND");
  std::string flipped = png;
  flipped[8 + 8 + 5] ^= 0x01;  // a byte of IHDR's data: its CRC no longer holds
  std::string huge = png;
  huge[8] = '\x7F';  // IHDR's length far past the end
  std::string no_iend = png.substr(0, png.size() - 12);
  struct Case {
    const char* what;
    std::string data;
    size_t length;
  };
  const Case cases[] = {
      {"a whole picture", png, png.size()},
      {"bytes after IEND", png + "secret text after the picture", png.size()},
      {"a second picture after IEND", png + png, png.size()},
      {"cut inside a chunk", png.substr(0, png.size() - 20), 0},
      {"no IEND", no_iend, 0},
      {"a CRC that does not hold", flipped, 0},
      {"a length past the end", huge, 0},
      {"IEND first", png.substr(0, 8) + iend, 0},
      {"the signature alone", png.substr(0, 8), 0},
      {"the signature and text", "\x89PNG\r\n\x1a\nnot really a picture", 0},
      {"no signature", "GIF89a" + png.substr(6), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PngLength(c.data), c.length) << c.what;
}

TEST(ReportHtml, EscapesEveryTextFromTheTranscript) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(HtmlEscape("bell\x07 esc\x1b[2J"), "bell\\x07 esc\\x1b[2J");
  // Hostile names in every part of the page.
  const std::string evil = "<script>alert(1)</script><img src=x onerror=alert(2)>";
  nlohmann::json show = {{"event", "show"},
                         {"window", 1},
                         {"kind", "dialog"},
                         {"caption", evil},
                         {"controls", {{{"id", 2}, {"class", "STATIC"}, {"text", evil}}}}};
  nlohmann::json shot = {{"event", "screenshot"}, {"window", 1}, {"file", evil}, {"path", "/x"}};
  RunReportBuilder builder;
  builder.Add(show);
  builder.Add(shot);
  builder.Add({{"event", "file"}, {"op", "create"}, {"path", "C:\\" + evil}, {"result", 0}});
  builder.Add({{"event", "profile"},
               {"file", evil},
               {"section", evil},
               {"key", evil},
               {"old", evil},
               {"new", evil + "2"}});
  builder.Add({{"event", "dde"},
               {"message", "execute"},
               {"from", 9},
               {"to", 4},
               {"text", "[creategroup(\"" + evil + "\")][additem(\"" + evil + "\",\"" + evil + "\")]"}});
  builder.Add({{"event", "dde"}, {"message", "ack"}, {"from", 4}, {"to", 9}, {"status", 0x8000}});
  builder.Add({{"event", "exec"}, {"command", evil}, {"result", 33}});
  builder.Add({{"event", "note"}, {"text", evil}});
  builder.Add({{"event", evil}});
  builder.Add({{"event", "answer"}, {"line", 1}, {"action", evil}});
  RunReport report = builder.Finish();
  ASSERT_EQ(report.groups.size(), 1u);
  report.screens.at(0).shot_png = "\x89PNG\r\n\x1a\nfake";
  std::string page = ReportHtml(report, evil);
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  // Nothing is fetched from elsewhere: the picture is in the page.
  EXPECT_THAT(page, Not(HasSubstr("http:")));
  EXPECT_THAT(page, Not(HasSubstr("https:")));
  EXPECT_THAT(page, HasSubstr("src=\"data:image/png;base64," + Base64(report.screens[0].shot_png) + "\""));
}

TEST(ReportHtml, HoldsTheTimelineTheFileTableAndTheIniDiff) {
  RunReport report = ReportOf({
      R"({"event":"show","window":1,"kind":"dialog","caption":"Welcome","controls":[]})",
      R"({"event":"screenshot","window":1,"file":"001-Welcome.png","path":"/s/001-Welcome.png"})",
      kCreateA,
      kWriteA,
      R"({"event":"profile","file":"C:\\WINDOWS\\WIN.INI","section":"windows","key":"load","old":"A","new":"B"})",
      R"({"event":"exit","code":1})",
  });
  report.screens.at(0).shot_png = "png";
  std::string page = ReportHtml(report, "log.jsonl");
  EXPECT_THAT(page, HasSubstr("<section id=\"timeline\">"));
  EXPECT_THAT(page, HasSubstr("<figure class=\"shot\" id=\"shot-1\"><a class=\"thumb\" href=\"#shot-1\">"));
  EXPECT_THAT(page, HasSubstr("<td>C:\\APP\\A.TXT</td><td class=\"size\">85</td>"));
  EXPECT_THAT(page, HasSubstr("<del>-load=A</del><ins>+load=B</ins>"));
  EXPECT_THAT(page, HasSubstr("finished: the script ran to its end"));
}

}  // namespace
