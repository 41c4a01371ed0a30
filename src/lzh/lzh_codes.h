// Result codes of the LZH archive reader. Extraction entry points return
// LZH_OK or LZH_NOTHING; every failure is negative.
#pragma once

#include <cstdint>

constexpr int16_t LZH_OK = 1;              // success
constexpr int16_t LZH_NOTHING = 0;         // member not found / no member with that number
constexpr int16_t LZH_E_OPEN = -2;         // the archive cannot be opened
constexpr int16_t LZH_E_CREATE = -3;       // the output file cannot be created
constexpr int16_t LZH_E_WRITE = -5;        // writing the output, or setting its attributes/date, failed
constexpr int16_t LZH_E_READ = -8;         // seek failed, header incomplete, member data ended early
constexpr int16_t LZH_E_HEADER = -9;       // header checksum mismatch, or a method other than -lh0-/-lh1-
constexpr int16_t LZH_E_NOMEM = -10;       // no memory for a member header
constexpr int16_t LZH_E_DAMAGED = -11;     // CRC mismatch, or the last match runs past the original size
constexpr int16_t LZH_E_BAD_FIELDS = -12;  // header size below 20, or the name runs past the header
constexpr int16_t LZH_E_PATH_LONG = -13;   // output path longer than LZH_MAX_PATH characters
constexpr int16_t LZH_E_BAD_NAME = -14;    // file-name part empty, "." or ".."; (writing) not a DOS path
constexpr int16_t LZH_E_TOO_LARGE =
    -15;  // (writing) the archive would pass 2 GiB, which no reader seeks past

// Longest output path, in characters (without the terminating NUL).
constexpr int LZH_MAX_PATH = 79;

// A short English description of a result code, for messages.
const char* LzhResultText(int code);
