// The Program Manager task: its window, its DDE server and the execute
// commands creategroup, deletegroup, showgroup, additem and exitprogman.
#include "programs/progman/progman.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

namespace {

constexpr const char* kProgramName = "PROGMAN";
constexpr const char* kClassName = "Progman";
constexpr const char* kTitle = "Program Manager";
constexpr const char* kService = "PROGMAN";
constexpr WORD kAckPositive = 0x8000;
constexpr int kMaxArguments = 8;
// How long the program waits, after it ended the conversation on exit,
// for the client's answering terminate.
constexpr UINT kExitTimerId = 1;
constexpr UINT kExitWaitMs = 2000;

// Layout of the window.
constexpr int16_t kWindowX = 40;
constexpr int16_t kWindowY = 30;
constexpr int16_t kWindowWidth = 560;
constexpr int16_t kWindowHeight = 400;
constexpr int kGroupMargin = 8;
constexpr int kItemTop = 6;

ProgmanState& State() {
  static ProgmanState state;
  return state;
}

void DdeEvent(const char* message, HWND from, HWND to, bool posted, const char* text, int status) {
  nlohmann::json e = {{"event", "dde"}, {"message", message}, {"from", from}, {"to", to}, {"posted", posted}};
  if (text) e["text"] = text;
  if (status >= 0) e["status"] = status;
  TranscriptEvent(e);
}

bool SameText(const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) == 0; }

// A group whose file could not be taken in is left alone: no command
// changes it or makes another of its name.
bool LeftAlone(const std::string& name) {
  for (const LeftOutGroup& l : State().left_out)
    if (!l.name.empty() && SameText(l.name, name)) {
      TranscriptNote("Program Manager: group " + name + " left alone: " + l.file + ": " + l.why);
      return true;
    }
  return false;
}

int FindGroup(const std::string& name) {
  ProgmanState& s = State();
  for (size_t i = 0; i < s.groups.size(); ++i)
    if (SameText(s.groups[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string WindowsDir() {
  char dir[DOS_MAX_PATH];
  GetWindowsDirectory(dir, sizeof dir);
  std::string path = dir;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

bool FileTaken(const std::string& path) {
  for (const ProgmanGroup& g : State().groups)
    if (SameText(g.file, path)) return true;
  uint8_t attr = 0;
  return DosGetAttributes(path.c_str(), &attr) == DOS_OK;
}

// A new group's file in the Windows directory: the name's first letters
// and digits as an 8.3 name, numbered when taken.
std::string NewGroupFile(const std::string& name) {
  std::string stem;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) && stem.size() < 8)
      stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem.empty()) stem = "GROUP";
  std::string path = WindowsDir() + stem + ".GRP";
  for (int n = 1; FileTaken(path) && n < 1000; ++n) {
    std::string number = std::to_string(n);
    path = WindowsDir() + stem.substr(0, 8 - number.size()) + number + ".GRP";
  }
  return path;
}

POINT NextItemPlace(const ProgmanGroup& g) {
  int per_row = 4;
  int n = static_cast<int>(g.items.size());
  POINT p;
  p.x = static_cast<int16_t>((n % per_row) * kItemCellWidth + (kItemCellWidth - kIconSize) / 2);
  p.y = static_cast<int16_t>((n / per_row) * kItemCellHeight + kItemTop);
  return p;
}

void Repaint() {
  if (State().window) InvalidateRect(State().window, nullptr, TRUE);
}

// Writes the groups and PROGMAN.INI; false (and a note) when they could
// not be written: the command that changed them then fails, so the client
// learns of it from its acknowledgement.
bool Save() {
  if (SaveProgmanGroups(State().groups, State().front, State().left_out)) return true;
  TranscriptNote("Program Manager: the groups could not be saved; the files on the disk stay as they were");
  return false;
}

// --- Commands -----------------------------------------------------------------------------

using Command = ProgmanCommand;

}  // namespace

bool ProgmanParseCommands(const char* text, std::vector<ProgmanCommand>* out) {
  const char* p = text;
  auto skip_blanks = [&] {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  };
  for (;;) {
    skip_blanks();
    if (!*p) return !out->empty();
    if (*p++ != '[') return false;
    skip_blanks();
    Command c;
    while (std::isalpha(static_cast<unsigned char>(*p))) c.name += static_cast<char>(std::tolower(*p++));
    if (c.name.empty()) return false;
    skip_blanks();
    if (*p == '(') {
      ++p;
      for (;;) {
        skip_blanks();
        std::string arg;
        if (*p == '"') {
          ++p;
          while (*p && *p != '"') arg += *p++;
          if (*p++ != '"') return false;
          skip_blanks();
        } else {
          while (*p && *p != ',' && *p != ')') arg += *p++;
          while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.pop_back();
        }
        if (arg.size() > kMaxProgmanText || c.args.size() >= kMaxArguments) return false;
        c.args.push_back(arg);
        if (*p == ',') {
          ++p;
          continue;
        }
        if (*p++ != ')') return false;
        break;
      }
      if (c.args.size() == 1 && c.args[0].empty()) c.args.clear();
    }
    skip_blanks();
    if (*p++ != ']') return false;
    out->push_back(std::move(c));
  }
}

namespace {

bool Number(const std::string& text, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < -32768 || v > 32767) return false;
  *out = static_cast<int>(v);
  return true;
}

bool CreateGroup(const Command& c) {
  ProgmanState& s = State();
  if (c.args.empty() || c.args.size() > 2 || c.args[0].empty()) return false;
  if (LeftAlone(c.args[0])) {
    // No group is active then, so that its items go nowhere else.
    s.front = -1;
    Repaint();
    return false;
  }
  int found = FindGroup(c.args[0]);
  if (found >= 0) {
    // An existing group comes to the front as it is.
    s.front = found;
    Repaint();
    return true;
  }
  if (static_cast<int>(s.groups.size()) >= kMaxGroups) return false;
  ProgmanGroup g;
  g.name = c.args[0];
  g.key = NewGroupKey(s.groups, s.left_out);
  if (c.args.size() == 2 && !c.args[1].empty()) {
    std::string file = c.args[1];
    if (file.find_first_of("\\:") == std::string::npos) file = WindowsDir() + file;
    std::optional<std::string> full = DosFullPath(file.c_str());
    for (const LeftOutGroup& l : s.left_out)
      if (std::optional<std::string> theirs = DosFullPath(l.file.c_str());
          SameText(l.file, file) || (full && theirs && SameText(*full, *theirs))) {
        TranscriptNote("Program Manager: group " + g.name + " not made in " + file +
                       ", a file it left alone (" + l.why + ")");
        return false;
      }
    g.file = file;
  } else {
    g.file = NewGroupFile(g.name);
  }
  SetRect(&g.normal, kGroupMargin, kGroupMargin, kWindowWidth / 2, kWindowHeight / 2);
  s.groups.push_back(std::move(g));
  s.front = static_cast<int>(s.groups.size()) - 1;
  bool saved = Save();
  Repaint();
  return saved;
}

bool DeleteGroup(const Command& c) {
  ProgmanState& s = State();
  if (c.args.size() != 1) return false;
  if (LeftAlone(c.args[0])) return false;
  int found = FindGroup(c.args[0]);
  if (found < 0) return false;
  std::string file = s.groups[static_cast<size_t>(found)].file;
  s.groups.erase(s.groups.begin() + found);
  if (s.front == found)
    s.front = s.groups.empty() ? -1 : 0;
  else if (s.front > found)
    s.front--;
  // The group's file goes once PROGMAN.INI no longer names it.
  bool saved = Save();
  if (saved) DosDeleteFile(file.c_str());
  Repaint();
  return saved;
}

bool ShowGroup(const Command& c) {
  ProgmanState& s = State();
  int how = 0;
  if (c.args.size() != 2 || !Number(c.args[1], &how)) return false;
  if (LeftAlone(c.args[0])) return false;
  int found = FindGroup(c.args[0]);
  if (found < 0) return false;
  ProgmanGroup& g = s.groups[static_cast<size_t>(found)];
  g.show = static_cast<int16_t>(how);
  // Shown normally (1), maximized (3) or restored: it becomes the active one.
  if (how == 1 || how == 3 || how == 9) s.front = found;
  bool saved = Save();
  Repaint();
  return saved;
}

// The icon of an item: from the icon file, else from the program.
void TakeIcon(ProgmanItem* item) {
  std::string source = item->icon_path;
  if (source.empty()) {
    size_t end = item->command.find_first_of(" \t");
    source = item->command.substr(0, end);
  }
  OFSTRUCT of;
  if (!source.empty() && OpenFile(source.c_str(), &of, OF_EXIST) != HFILE_ERROR &&
      IconFromExecutable(of.szPathName, item->icon_index, &item->icon)) {
    if (item->icon_path.empty()) item->icon_path = of.szPathName;
    return;
  }
  item->icon = DefaultItemIcon();
}

}  // namespace

const char* ProgmanItemArgumentsRefusal(const ProgmanCommand& c) {
  if (c.args.empty() || c.args[0].empty()) return "it has no command line";
  int number = 0;
  if (c.args.size() > 3 && !c.args[3].empty() && !Number(c.args[3], &number))
    return "its icon index is no number";
  if (c.args.size() > 4 && (c.args.size() != 6 || !Number(c.args[4], &number) || !Number(c.args[5], &number)))
    return "its place is not two numbers";
  return nullptr;
}

namespace {

bool AddItem(const Command& c) {
  ProgmanState& s = State();
  if (c.args.empty() || c.args[0].empty() || s.front < 0) return false;
  ProgmanGroup& g = s.groups[static_cast<size_t>(s.front)];
  if (static_cast<int>(g.items.size()) >= kMaxItemsPerGroup) return false;
  if (g.format.planes != kIconPlanes || g.format.bits_per_pixel != kIconBitsPerPixel) {
    // Its icons are in another display's format, which this Program
    // Manager does not make.
    TranscriptNote("Program Manager: no item added to " + g.name + ", its icons are in a format of " +
                   std::to_string(g.format.planes) + " planes of " + std::to_string(g.format.bits_per_pixel) +
                   " bits");
    return false;
  }
  ProgmanItem item;
  item.command = c.args[0];
  if (c.args.size() > 1) item.caption = c.args[1];
  if (item.caption.empty()) {
    // The program's file name without its extension.
    std::string program = item.command.substr(0, item.command.find_first_of(" \t"));
    size_t slash = program.find_last_of("\\/:");
    std::string file = slash == std::string::npos ? program : program.substr(slash + 1);
    item.caption = file.substr(0, file.find('.'));
  }
  if (c.args.size() > 2) item.icon_path = c.args[2];
  int number = 0;
  if (ProgmanItemArgumentsRefusal(c)) return false;
  if (c.args.size() > 3 && !c.args[3].empty()) {
    Number(c.args[3], &number);
    item.icon_index = static_cast<int16_t>(number);
  }
  item.pos = NextItemPlace(g);
  if (c.args.size() > 4) {
    int x = 0, y = 0;
    Number(c.args[4], &x);
    Number(c.args[5], &y);
    item.pos.x = static_cast<int16_t>(x);
    item.pos.y = static_cast<int16_t>(y);
  }
  TakeIcon(&item);
  g.items.push_back(std::move(item));
  bool saved = Save();
  Repaint();
  return saved;
}

bool ExitProgman(const Command& c) {
  ProgmanState& s = State();
  int save = 0;
  if (c.args.size() > 1 || (c.args.size() == 1 && !Number(c.args[0], &save))) return false;
  // The program ends either way; a save that failed fails the command.
  bool saved = !save || Save();
  s.exiting = true;
  return saved;
}

bool RunCommand(const Command& c) {
  if (c.name == "creategroup") return CreateGroup(c);
  if (c.name == "deletegroup") return DeleteGroup(c);
  if (c.name == "showgroup") return ShowGroup(c);
  if (c.name == "additem") return AddItem(c);
  if (c.name == "exitprogman") return ExitProgman(c);
  return false;
}

// --- DDE ------------------------------------------------------------------------------------

bool IsOurName(ATOM atom) {
  if (atom == 0) return true;  // any application or topic
  char name[32];
  GlobalGetAtomName(atom, name, sizeof name);
  return lstrcmpi(name, kService) == 0;
}

void Initiate(HWND window, HWND client, LPARAM lp) {
  ProgmanState& s = State();
  if (!IsOurName(LOWORD(static_cast<DWORD>(lp))) || !IsOurName(HIWORD(static_cast<DWORD>(lp)))) return;
  if (s.exiting) {
    // A new conversation before the window went: the program stays.
    s.exiting = false;
    KillTimer(window, kExitTimerId);
  }
  s.partner = client;
  DdeEvent("ack", window, client, false, nullptr, -1);
  SendMessage(client, WM_DDE_ACK, window, MAKELPARAM(GlobalAddAtom(kService), GlobalAddAtom(kService)));
}

void Execute(HWND window, HWND client, LPARAM lp) {
  HGLOBAL block = HIWORD(static_cast<DWORD>(lp));
  std::string text;
  if (const char* p = static_cast<const char*>(GlobalLock(block))) {
    size_t n = strnlen(p, GlobalSize(block));
    text.assign(p, n);
    GlobalUnlock(block);
  }
  bool ok = !text.empty() && ProgmanRunCommands(text.c_str());
  WORD status = ok ? kAckPositive : 0;
  DdeEvent("ack", window, client, true, nullptr, status);
  PostMessage(client, WM_DDE_ACK, window, MAKELPARAM(status, block));
  if (State().exiting) {
    // The exit command ends the conversation; the window goes once the
    // client has answered (or after a while).
    DdeEvent("terminate", window, client, true, nullptr, -1);
    PostMessage(client, WM_DDE_TERMINATE, window, 0);
    State().awaiting_terminate = client;
    SetTimer(window, kExitTimerId, kExitWaitMs, nullptr);
  }
}

}  // namespace

ProgmanState& Progman() { return State(); }

void ProgmanReset() { State() = ProgmanState{}; }

bool ProgmanRunCommands(const char* text) {
  std::vector<Command> commands;
  if (!ProgmanParseCommands(text, &commands)) return false;
  for (const Command& c : commands)
    if (!RunCommand(c)) return false;
  return true;
}

LRESULT ProgmanWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ProgmanState& s = State();
  switch (message) {
    case WM_DDE_INITIATE:
      Initiate(window, wparam, lparam);
      return 0;
    case WM_DDE_EXECUTE:
      Execute(window, wparam, lparam);
      return 0;
    case WM_DDE_TERMINATE:
      if (wparam == s.awaiting_terminate) {
        // The answer to the terminate of the exit command.
        s.awaiting_terminate = 0;
        if (s.exiting) DestroyWindow(window);
        return 0;
      }
      DdeEvent("terminate", window, wparam, true, nullptr, -1);
      PostMessage(wparam, WM_DDE_TERMINATE, window, 0);
      if (wparam == s.partner) s.partner = 0;
      return 0;
    case WM_TIMER:
      if (wparam == kExitTimerId && s.exiting) DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(window, &ps);
      ProgmanPaint(window, hdc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE:
      Save();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kExitTimerId);
      if (window == s.window) s.window = 0;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

int ProgmanMain(HINSTANCE instance, const char* /*args*/, int16_t show) {
  ProgmanState& s = State();
  s = ProgmanState{};
  s.instance = instance;
  std::vector<std::string> problems;
  s.groups = LoadProgmanGroups(&problems, &s.left_out);
  for (const std::string& p : problems) TranscriptNote("Program Manager: group file left out: " + p);
  s.front = s.groups.empty() ? -1 : static_cast<int>(s.groups.size()) - 1;

  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ProgmanWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClass(&wc)) return 0;
  s.window = CreateWindow(kClassName, kTitle,
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                              WS_MAXIMIZEBOX | WS_CLIPCHILDREN,
                          kWindowX, kWindowY, kWindowWidth, kWindowHeight, 0, 0, instance, nullptr);
  if (!s.window) return 0;
  ShowWindow(s.window, show);
  UpdateWindow(s.window);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  UnregisterClass(kClassName, instance);
  return static_cast<int>(msg.wParam);
}

MachineProgram ProgramManagerProgram(bool start) {
  MachineProgram program;
  program.name = kProgramName;
  program.main = &ProgmanMain;
  program.reset = &ProgmanReset;
  program.start = start;
  return program;
}
