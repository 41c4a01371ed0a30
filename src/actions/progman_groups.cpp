#include "actions/progman_groups.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "actions/file_copy.h"
#include "actions/run_failures.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "script/sections.h"
#include "ui/display.h"
#include "ui/progress_window.h"

DdeClientState Dde;

namespace {

constexpr const char* kDdeClassName = "ddeClass";
constexpr const char* kProgmanName = "PROGMAN";
constexpr UINT kSegmentOfData = 0xFFFF;  // LockSegment(-1): the data segment

void ResetDdeState() { Dde = DdeClientState{}; }

void DdeEvent(const char* message, HWND from, HWND to, bool posted, const char* text = nullptr,
              int status = -1) {
  nlohmann::json e = {{"event", "dde"}, {"message", message}, {"from", from}, {"to", to}, {"posted", posted}};
  if (text) e["text"] = text;
  if (status >= 0) e["status"] = status;
  TranscriptEvent(e);
}

void PostTerminate(HWND to) {
  DdeEvent("terminate", Dde.DdeClientWindow, to, true);
  PostMessage(to, WM_DDE_TERMINATE, Dde.DdeClientWindow, 0);
}

void KeepAbandonedBlock(HGLOBAL block) {
  for (HGLOBAL& slot : Dde.abandoned)
    if (!slot) {
      slot = block;
      return;
    }
  // Full: the oldest one goes.
  GlobalFree(Dde.abandoned[0]);
  std::memmove(&Dde.abandoned[0], &Dde.abandoned[1], sizeof(HGLOBAL) * (kMaxAbandonedBlocks - 1));
  Dde.abandoned[kMaxAbandonedBlocks - 1] = block;
}

bool ReleaseAbandonedBlock(HGLOBAL block) {
  for (HGLOBAL& slot : Dde.abandoned)
    if (block && slot == block) {
      GlobalFree(slot);
      slot = 0;
      return true;
    }
  return false;
}

void BroadcastInitiate(ATOM application, ATOM topic) {
  Dde.initiating = true;
  DdeEvent("initiate", Dde.DdeClientWindow, HWND_BROADCAST, false);
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, Dde.DdeClientWindow, MAKELPARAM(application, topic));
  Dde.initiating = false;
}

// Takes one message of the DDE range out of the queue and dispatches it;
// true when it answers the execute waited for.
bool HandleDdeMessage(const MSG& msg, HWND server, BOOL* result) {
  TranslateMessage(&msg);
  DispatchMessage(&msg);
  if (msg.wParam != server) return false;
  if (msg.message == WM_DDE_ACK && Dde.pending_acked) {
    *result = (Dde.ack_status & kDdeAckPositive) ? TRUE : FALSE;
    return true;
  }
  if (msg.message == WM_DDE_DATA) {
    *result = TRUE;
    return true;
  }
  return false;
}

// A command text formed into `out`; false (and a note) when it does not fit.
bool FormCommand(char* out, size_t size, const char* what, const char* format, const char* a,
                 const char* b = nullptr, const char* c = nullptr, int d = 0) {
  int n = b ? std::snprintf(out, size, format, a, b, c, d) : std::snprintf(out, size, format, a);
  if (n >= 0 && static_cast<size_t>(n) < size) return true;
  out[0] = 0;
  TranscriptNote(std::string("[progman.groups]: ") + what + " does not fit the " + std::to_string(size) +
                 "-byte command text; it is skipped");
  return false;
}

// Sends a command in the open conversation; nothing without one. Every
// command is sent in turn whatever became of the ones before. A refusal is
// noted beside the server's negative answer, unless its outcome does not
// count (deleting a group that is not there is refused); a command that
// could not be sent or got no answer is a failure of the run.
void SendToProgman(const char* command, bool counts = true) {
  if (!Dde.ProgmanWindow) return;
  Dde.pending_acked = false;
  Dde.timed_out = false;
  if (ProgmanExecute(Dde.ProgmanWindow, command)) return;
  if (Dde.pending_acked) {
    if (counts) TranscriptNote(std::string("[progman.groups]: Program Manager did not carry out ") + command);
  } else {
    TranscriptFailure(
        "progman.groups", "",
        std::string("Program Manager ") + (Dde.timed_out ? "gave no answer to " : "was not sent ") + command);
  }
}

enum class Text { Ok, Missing, TooLong, Ending };

// Field n of a line into a working string, expanded when asked.
Text TakeText(LineRef line, int16_t n, char* out, bool expand) {
  if (!GetField(line, n, out, kGroupTextSize)) {
    out[0] = 0;
    return Text::Missing;
  }
  if (expand && !ExpandVariables(out, kGroupTextSize)) return Text::Ending;
  return std::strlen(out) > kGroupTextLength ? Text::TooLong : Text::Ok;
}

void NoteSkipped(const char* what, const char* name) {
  TranscriptNote(std::string("[progman.groups]: ") + what + " \"" + name +
                 "\" is longer than its working string; it is skipped");
}

// Adds the items of the group's section; false when the run is ending.
bool AddItems(const char* group) {
  LineRef items = FindSection(FirstScriptLine(), group);
  for (LineRef line = items; line && Dde.ProgmanWindow; line = NextLineUnlessEnding(line)) {
    char icon_file[kGroupTextSize];
    char caption[kGroupTextSize];
    char command_line[kGroupTextSize];
    char resolved[kGroupTextSize];
    Text icon = TakeText(line, 3, icon_file, true);
    if (icon == Text::Ending) return false;
    int16_t index = GroupItemIconIndex(line);
    Text cap = TakeText(line, 1, caption, true);
    if (cap == Text::Ending) return false;
    Text cmd = TakeText(line, 2, command_line, true);
    if (cmd == Text::Ending) return false;
    if (icon == Text::TooLong || cap == Text::TooLong || cmd == Text::TooLong) {
      NoteSkipped("the item", caption);
      continue;
    }
    ResolveItemCommand(command_line, resolved, sizeof resolved);
    char command[kItemCommandSize];
    if (FormCommand(command, sizeof command, (std::string("the item \"") + caption + "\"").c_str(),
                    "[additem(%s,\"%s\",%s,%d)]", resolved, caption, icon_file, index))
      SendToProgman(command);
  }
  return true;
}

// Opens the conversation when there is none; the server window or none.
HWND OpenConversation() {
  if (Dde.ProgmanWindow) return Dde.ProgmanWindow;
  HWND server = ConnectDdeServer(kProgmanName, kProgmanName);
  if (!server) return 0;
  Dde.ProgmanWindow = server;
  BringWindowToTop(server);
  ShowWindow(server, SW_SHOWNORMAL);
  EnableWindow(server, FALSE);
  return server;
}

// Builds one group line; false when the run is ending.
bool BuildGroup(LineRef line) {
  char group[kGroupTextSize];
  Text t = TakeText(line, 1, group, false);
  SetProgressText(kProgressLine2, group);
  if (!OpenConversation()) {
    TranscriptFailure("progman.groups", "",
                      std::string("Program Manager could not be reached for the group ") + group +
                          "; the group was not built");
    return true;
  }
  if (t != Text::TooLong && !ExpandVariables(group, kGroupTextSize)) return false;
  if (t == Text::TooLong || std::strlen(group) > kGroupTextLength) {
    NoteSkipped("the group", group);
    return true;
  }
  char remove[kGroupCommandSize];
  char create[kGroupCommandSize];
  std::string what = std::string("the group \"") + group + "\"";
  if (!FormCommand(remove, sizeof remove, what.c_str(), "[deletegroup(%s)]", group) ||
      !FormCommand(create, sizeof create, what.c_str(), "[creategroup(%s)]", group))
    return true;
  SendToProgman(remove, false);
  SendToProgman(create);
  return AddItems(group);
}

// Showing and the front group, from the first [progman.groups] section.
void ShowGroups() {
  char name[kSharedTextSize];
  LineRef section = FindSection(FirstScriptLine(), LoadText(IDS_PROGMAN_GROUPS, name));
  LineRef front = nullptr;
  for (LineRef line = section; line && Dde.ProgmanWindow; line = NextLineUnlessEnding(line)) {
    char group[kGroupTextSize];
    char mark[kGroupTextSize];
    bool has_mark = GetField(line, 2, mark, sizeof mark);
    if (has_mark && !front) front = line;
    if (has_mark && mark[0]) continue;
    Text t = TakeText(line, 1, group, true);
    if (t == Text::Ending) return;
    char command[kGroupCommandSize];
    if (t == Text::TooLong) {
      NoteSkipped("the group", group);
    } else if (FormCommand(command, sizeof command, (std::string("the group \"") + group + "\"").c_str(),
                           "[showgroup(%s,1)]", group)) {
      SendToProgman(command);
    }
  }
  if (!front || Installer.AbortFlag) return;
  char group[kGroupTextSize];
  Text t = TakeText(front, 1, group, true);
  if (t == Text::Ending) return;
  char command[kGroupCommandSize];
  if (t == Text::TooLong) {
    NoteSkipped("the group", group);
  } else if (FormCommand(command, sizeof command, (std::string("the group \"") + group + "\"").c_str(),
                         "[creategroup(%s)]", group)) {
    SendToProgman(command);
  }
}

}  // namespace

void ResetDdeClient() { ResetDdeState(); }

HWND RegisterDdeClient(HINSTANCE instance, HINSTANCE previous) {
  if (!previous) {
    WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = &DDEWNDPROC;
    wc.hInstance = instance;
    wc.lpszClassName = kDdeClassName;
    if (!RegisterClass(&wc)) return 0;
  }
  Dde.DdeClientWindow = CreateWindow(kDdeClassName, "", 0, 0, 0, 0, 0, 0, 0, instance, nullptr);
  return Dde.DdeClientWindow;
}

BOOL RunProgmanGroupsSection(LineRef first, HWND owner) {
  if (!first) return 0;
  OpenProgressWindow(owner, 0);
  char text[kSharedTextSize];
  LoadText(IDS_BUILDING_GROUPS, text);
  FormatProgressText(kProgressLine1, text);
  SetProgressRange(static_cast<WORD>(CountLines(first)));
  bool ending = false;
  for (LineRef line = first; line && !ending; line = NextLineUnlessEnding(line)) {
    ending = !BuildGroup(line);
    AdvanceProgress(1);
  }
  if (Dde.ProgmanWindow) {
    if (!ending && !Installer.AbortFlag) ShowGroups();
    // The conversation may have ended on a time limit meanwhile.
    if (Dde.ProgmanWindow) {
      EnableWindow(Dde.ProgmanWindow, TRUE);
      SendToProgman("[exitprogman(1)]");
    }
    Dde.ProgmanWindow = 0;
    Dde.DdePartner = 0;
  }
  // What could not be built has been told; the section is done.
  return CloseProgressWindow();
}

HWND ConnectDdeServer(const char* application, const char* topic) {
  ATOM app = GlobalAddAtom(application);
  ATOM top = GlobalAddAtom(topic);
  Dde.DdePartner = 0;
  BroadcastInitiate(app, top);
  if (!Dde.DdePartner) {
    if (WinExec(application, SW_SHOWNORMAL) != 0) BroadcastInitiate(app, top);
  }
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(top);
  return Dde.DdePartner;
}

BOOL ProgmanExecute(HWND server, const char* command) {
  size_t length = std::strlen(command);
  HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, static_cast<DWORD>(length + 1));
  if (!block) return 0;
  char* text = static_cast<char*>(GlobalLock(block));
  if (!text) {
    GlobalFree(block);
    return 0;
  }
  std::memcpy(text, command, length + 1);
  GlobalUnlock(block);
  Dde.pending_block = block;
  Dde.pending_acked = false;
  DdeEvent("execute", Dde.DdeClientWindow, server, true, command);
  PostMessage(server, WM_DDE_EXECUTE, Dde.DdeClientWindow, MAKELPARAM(0, block));
  BOOL result = WaitForDdeReply(server);
  Dde.pending_block = 0;
  if (Dde.timed_out) {
    // The server may still read the block: it stays until its late answer.
    KeepAbandonedBlock(block);
  } else {
    GlobalFree(block);
  }
  return result;
}

BOOL WaitForDdeReply(HWND server) {
  LockSegment(kSegmentOfData);
  Dde.timed_out = false;
  DWORD start = GetCurrentTime();
  // The timer only wakes the wait so that it can look at the clock; it
  // stays out of the DDE range and so is never dispatched.
  SetTimer(Dde.DdeClientWindow, kDdeWaitTimerId, kDdeWaitTickMs, nullptr);
  BOOL result = FALSE;
  bool answered = false;
  bool run_ended = false;  // the wait gave up because the run is ending, not on the time limit
  MSG msg;
  while (!answered) {
    if (PeekMessage(&msg, 0, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE)) {
      answered = HandleDdeMessage(msg, server, &result);
      continue;
    }
    if (GetCurrentTime() - start >= kDdeReplyTimeoutMs) break;
    // Waits for a message of the client window between WM_TIMER and the
    // last DDE message: its DDE messages and the wake-up timer.
    if (!GetMessage(&msg, Dde.DdeClientWindow, WM_TIMER, WM_DDE_LAST)) {
      run_ended = true;
      break;
    }
    if (msg.message >= WM_DDE_FIRST && msg.message <= WM_DDE_LAST)
      answered = HandleDdeMessage(msg, server, &result);
  }
  KillTimer(Dde.DdeClientWindow, kDdeWaitTimerId);
  if (answered) {
    // What the server sent right after its answer (its terminate after the
    // exit command) is taken now too.
    while (PeekMessage(&msg, 0, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE | PM_NOYIELD)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  } else {
    Dde.timed_out = true;
    if (run_ended)
      TranscriptNote(
          "[progman.groups]: the run ended while waiting for the DDE server; the command counts as "
          "not acknowledged");
    else
      TranscriptNote("[progman.groups]: no answer from the DDE server within " +
                     std::to_string(kDdeReplyTimeoutMs) + " ms; the command counts as not acknowledged");
    if (server == Dde.ProgmanWindow) {
      EnableWindow(server, TRUE);
      PostTerminate(server);
      Dde.ProgmanWindow = 0;
      if (Dde.DdePartner == server) Dde.DdePartner = 0;
    }
  }
  UnlockSegment(kSegmentOfData);
  return result;
}

void ResolveItemCommand(const char* command_line, char* out, size_t size) {
  if (size == 0) return;
  const char* name = FileNamePart(command_line);
  OFSTRUCT of;
  // A file that is found but cannot be opened just now is still found.
  bool found = *name && (OpenFile(name, &of, OF_EXIST) != HFILE_ERROR ||
                         (of.nErrCode != DOS_ENOENT && of.nErrCode != DOS_ENOPATH));
  const char* chosen = found ? name : command_line;
  std::snprintf(out, size, "%s", chosen);
}

LRESULT DDEWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DDE_TERMINATE:
      PostTerminate(wparam);
      if (wparam == Dde.DdePartner) Dde.DdePartner = 0;
      return 0;
    case WM_DDE_ACK:
      if (Dde.initiating) {
        Dde.DdePartner = wparam;
        GlobalDeleteAtom(LOWORD(static_cast<DWORD>(lparam)));
        GlobalDeleteAtom(HIWORD(static_cast<DWORD>(lparam)));
        return 0;
      }
      {
        HGLOBAL block = HIWORD(static_cast<DWORD>(lparam));
        if (Dde.pending_block && block == Dde.pending_block) {
          Dde.ack_status = LOWORD(static_cast<DWORD>(lparam)) & kDdeAckPositive;
          Dde.pending_acked = true;
        } else {
          // A late answer to a command whose wait ended: never the answer
          // to the command waited for now.
          ReleaseAbandonedBlock(block);
          TranscriptNote("[progman.groups]: a late acknowledgement was ignored");
        }
      }
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}
