// The language runtime of the machine: number conversion and formatting
// independent of the host's locale, and buffered binary file streams over
// the DOS services.
#pragma once

#include <cstdint>

#include "platform/win16.h"

// C-library conversions as the old runtime did them ("C" locale always).
int16_t RtAtoi(const char* text);
double RtAtof(const char* text);
// snprintf for one double with "%.Nf" (decimals), never locale-dependent.
int RtFormatFixed(char* buf, int size, double value, int decimals);

// A buffered binary stream on a DOS file ("rb", "wb", "rb+", "ab").
struct RtStream;
RtStream* RtOpen(const char* dos_path, const char* mode);
// Returns 0 on success; EOF (-1) when a pending write could not be flushed
// or the close failed.
int RtClose(RtStream* s);
uint32_t RtRead(void* buf, uint32_t size, uint32_t count, RtStream* s);
uint32_t RtWrite(const void* buf, uint32_t size, uint32_t count, RtStream* s);
int RtGetc(RtStream* s);  // -1 at the end of the file or on error
int RtPutc(int c, RtStream* s);
int RtSeek(RtStream* s, int32_t offset, int origin);  // 0 on success
int32_t RtTell(RtStream* s);
int RtFlush(RtStream* s);  // 0 on success
bool RtEof(RtStream* s);
bool RtError(RtStream* s);
// The DOS handle under the stream (for the date and time services).
int RtHandle(RtStream* s);
// A stream on a DOS handle that is already open (fdopen); the stream owns
// the handle from then on, and RtClose closes it.
RtStream* RtAttach(int handle, const char* mode);
// Sets the size of the stream's buffer (setvbuf); only before the first
// read or write. 0 on success.
int RtSetBuffer(RtStream* s, uint32_t size);
// Closes every open stream without flushing it (tests, repeated runs).
void RtReset();
