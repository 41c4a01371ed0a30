// The [progman.groups] section: Program Manager groups and items built
// through DDE, with the hidden "ddeClass" client window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16.h"
#include "run/limits.h"
#include "script/script.h"

// Working strings of the section hold this many characters; their buffers
// are two bytes larger, so that a text cut at the buffer's end still reads
// as too long.
constexpr size_t kGroupTextLength = 149;
constexpr size_t kGroupTextSize = kGroupTextLength + 3;

// How long an execute may wait for its acknowledgement, in machine time,
// and how often the wait looks at the clock.
constexpr DWORD kDdeReplyTimeoutMs = 5000;
constexpr UINT kDdeWaitTickMs = 100;
constexpr UINT kDdeWaitTimerId = 1;
// Command blocks of executes that timed out, kept for a server that may
// still read them; freed when their late acknowledgement comes.
constexpr int kMaxAbandonedBlocks = 16;

constexpr WORD kDdeAckPositive = 0x8000;  // fAck of the status word

struct DdeClientState {
  HWND DdeClientWindow = 0;
  HWND ProgmanWindow = 0;
  HWND DdePartner = 0;
  bool initiating = false;
  WORD ack_status = 0;
  // The command block of the execute being waited for, and whether the
  // server's acknowledgement of exactly that block has come.
  HGLOBAL pending_block = 0;
  bool pending_acked = false;
  bool timed_out = false;  // the last wait ended on the time limit
  HGLOBAL abandoned[kMaxAbandonedBlocks] = {};
};
extern DdeClientState Dde;
void ResetDdeClient();

// Registers "ddeClass" (without a previous instance) and creates the hidden
// client window; none when the class cannot be registered.
HWND RegisterDdeClient(HINSTANCE instance, HINSTANCE previous);
// Builds the groups of the section; nonzero when done, 0 only when given no
// line. A group Program Manager could not be reached for, and a command not
// sent or refused, are told (transcript) and the section goes on.
BOOL RunProgmanGroupsSection(LineRef first, HWND owner);
// Opens a conversation with the application and topic; the server window,
// or none.
HWND ConnectDdeServer(const char* application, const char* topic);
// Posts one execute command and waits for its answer: nonzero for a
// positive acknowledgement or a data message.
BOOL ProgmanExecute(HWND server, const char* command);
BOOL WaitForDdeReply(HWND server);
// The command an item gets: the bare file name when the platform's search
// finds it, else the whole command line. Bounded by `size`.
void ResolveItemCommand(const char* command_line, char* out, size_t size);
LRESULT DDEWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
