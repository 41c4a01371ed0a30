// KERNEL services of the machine: files, memory, profiles, programs,
// version and module resources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "platform/win16.h"

// --- Files -------------------------------------------------------------------

// Search order for a bare name: current directory, Windows directory,
// Windows system directory, the program's directory, then the machine's
// DOS PATH. Fills `of->szPathName` with the full DOS path.
HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style);
HFILE _lopen(LPCSTR path, int16_t mode);
HFILE _lcreat(LPCSTR path, int16_t attr);
UINT _lread(HFILE file, LPVOID buf, UINT count);        // (UINT)-1 on error
UINT _lwrite(HFILE file, const void* buf, UINT count);  // (UINT)-1 on error
LONG _llseek(HFILE file, LONG offset, int16_t origin);  // -1 on error
HFILE _lclose(HFILE file);                              // 0, or HFILE_ERROR

// --- Memory ------------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);  // 0 on success, the handle on failure
DWORD GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem);
DWORD GlobalCompact(DWORD min_free);
HLOCAL LocalAlloc(UINT flags, UINT bytes);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
HLOCAL LocalFree(HLOCAL mem);
UINT LocalSize(HLOCAL mem);

// Test hooks: refuse allocations. FailAllocationNumber(n): the n-th global or
// local allocation from now on is refused (1 = the next one).
// FailAllocationsAbove(bytes): every allocation larger than bytes is
// refused (0 turns it off). ResetAllocationFailures() clears both.
void FailAllocationNumber(int n);
void FailAllocationsAbove(DWORD bytes);
void ResetAllocationFailures();
int LiveGlobalBlocks();

// --- System ------------------------------------------------------------------

UINT GetWindowsDirectory(LPSTR buf, UINT size);
UINT GetSystemDirectory(LPSTR buf, UINT size);
DWORD GetVersion();  // low byte major (3), next byte minor (0 or 10)

// --- Profiles ------------------------------------------------------------------

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size, LPCSTR file);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);  // WIN.INI
int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size);

// --- Programs --------------------------------------------------------------------

// Starts a program; never waits for it and never runs a shell. Returns a
// value above 32 when started, 2 when the program file is not found, 0 when
// out of memory.
UINT WinExec(LPCSTR command_line, UINT show);
// WinExec for the machine's own start of one of its programs, before the
// first task's code runs: its exec event says so ("machine": true), and it
// is not counted as a start of the installer's.
UINT MachineWinExec(LPCSTR command_line, UINT show);

// A built-in program: the machine runs it as a task of its own when
// WinExec names it (e.g. "PROGMAN" or "PROGMAN.EXE").
// (BuiltinProgram is declared with the machine's config.)
void RegisterBuiltinProgram(const std::string& name, BuiltinProgram entry);
// The window manager starts built-in programs as tasks: WinExec hands the
// program over and returns what the starter returns (a value above 32, or 0).
// (BuiltinTaskStarter is declared with the machine's config.)
void SetBuiltinTaskStarter(BuiltinTaskStarter starter);

// --- Machine set-up ------------------------------------------------------------------

// Takes the Windows directory, version, DOS PATH, program directory and
// launcher from the config. KernelReset frees every block, closes every
// file and forgets built-in programs.
void KernelConfigure(const MachineConfig& config);
void KernelReset();

// --- Modules and procedure instances -----------------------------------------------

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
// Test hook: the next MakeProcInstance returns nullptr.
void FailNextProcInstance();
void FreeProcInstance(FARPROC proc);
HANDLE LockSegment(UINT segment);
void UnlockSegment(UINT segment);

// Text and atom helpers.
int16_t lstrcmpi(LPCSTR a, LPCSTR b);
int16_t lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);

// Forgets every global atom (GlobalAddAtom and its relatives in user.h).
void AtomsReset();
