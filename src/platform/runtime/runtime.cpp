// The language runtime: locale-independent number conversion and
// formatting, and buffered binary streams on DOS handles.
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/dos/dos.h"

namespace {

constexpr uint32_t kDefaultBuffer = 512;
constexpr uint32_t kMaxBuffer = 65536;
constexpr int kMaxDecimals = 40;
constexpr size_t kFixedScratch = 400;  // digits of the largest double plus decimals

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

struct RtStream {
  int handle = -1;
  bool can_read = false;
  bool can_write = false;
  bool append = false;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kDefaultBuffer);
  uint32_t pos = 0;      // next byte in the buffer
  uint32_t len = 0;      // bytes of read data in the buffer
  bool writing = false;  // the buffer holds pending writes [0, pos)
  bool started = false;
  bool eof = false;
  bool error = false;
};

namespace {

struct RuntimeState {
  std::set<RtStream*> open;
};

RuntimeState& R() {
  static RuntimeState state;
  return state;
}

int FlushWrites(RtStream* s) {
  if (!s->writing || s->pos == 0) {
    s->writing = false;
    s->pos = 0;
    return 0;
  }
  if (s->append) DosSeek(s->handle, 0, 2, nullptr);
  uint32_t done = 0;
  int rc = DosWrite(s->handle, s->buf.data(), s->pos, &done);
  bool ok = rc == DOS_OK && done == s->pos;
  s->pos = 0;
  s->writing = false;
  if (!ok) {
    s->error = true;
    return -1;
  }
  return 0;
}

// Drops read-ahead data, moving the file position back to the stream's.
void DropReadAhead(RtStream* s) {
  if (!s->writing && s->pos < s->len) {
    DosSeek(s->handle, -static_cast<int32_t>(s->len - s->pos), 1, nullptr);
  }
  if (!s->writing) {
    s->pos = 0;
    s->len = 0;
  }
}

bool ParseMode(const char* mode, bool* read, bool* write, bool* append, bool* create, bool* truncate) {
  if (!mode || !*mode) return false;
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      *read = true;
      *write = plus;
      *append = *create = *truncate = false;
      return true;
    case 'w':
      *write = true;
      *read = plus;
      *create = *truncate = true;
      *append = false;
      return true;
    case 'a':
      *write = *append = *create = true;
      *read = plus;
      *truncate = false;
      return true;
    default:
      return false;
  }
}

RtStream* NewStream(int handle, bool read, bool write, bool append) {
  RtStream* s = new RtStream;
  s->handle = handle;
  s->can_read = read;
  s->can_write = write;
  s->append = append;
  R().open.insert(s);
  return s;
}

}  // namespace

int16_t RtAtoi(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint16_t value = 0;  // 16-bit arithmetic, wrapping as the old runtime did
  while (*text >= '0' && *text <= '9') {
    value = static_cast<uint16_t>(value * 10 + static_cast<uint16_t>(*text - '0'));
    ++text;
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

double RtAtof(const char* text) {
  if (!text) return 0.0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Only decimal notation: digits, a point, digits, an exponent.
  if (!((*text >= '0' && *text <= '9') || (*text == '.' && text[1] >= '0' && text[1] <= '9'))) return 0.0;
  double value = 0.0;
  const char* end = text + std::strlen(text);
  std::from_chars_result r = std::from_chars(text, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small gives 0, too large the largest magnitude, as strtod does.
    value = 0.0;
    const char* e = std::strpbrk(text, "eE");
    if (e && RtAtoi(e + 1) > 0) value = HUGE_VAL;
  } else if (r.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

int RtFormatFixed(char* buf, int size, double value, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  char scratch[kFixedScratch];
  std::to_chars_result r =
      std::to_chars(scratch, scratch + sizeof scratch - 1, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    if (buf && size > 0) buf[0] = 0;
    return -1;
  }
  *r.ptr = 0;
  int len = static_cast<int>(r.ptr - scratch);
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", scratch);
  return len;
}

RtStream* RtOpen(const char* dos_path, const char* mode) {
  bool read = false, write = false, append = false, create = false, truncate = false;
  if (!ParseMode(mode, &read, &write, &append, &create, &truncate)) return nullptr;
  int handle = -1;
  int rc;
  if (truncate) {
    rc = DosCreate(dos_path, DOS_ATTR_NORMAL, &handle);
  } else {
    rc = DosOpen(dos_path, write ? (read ? DOS_OPEN_READWRITE : DOS_OPEN_WRITE) : DOS_OPEN_READ, &handle);
    if (rc == DOS_ENOENT && create) rc = DosCreate(dos_path, DOS_ATTR_NORMAL, &handle);
  }
  if (rc != DOS_OK) return nullptr;
  if (append) DosSeek(handle, 0, 2, nullptr);
  return NewStream(handle, read, write, append);
}

RtStream* RtAttach(int handle, const char* mode) {
  bool read = false, write = false, append = false, create = false, truncate = false;
  if (!ParseMode(mode, &read, &write, &append, &create, &truncate)) return nullptr;
  if (DosSeek(handle, 0, 1, nullptr) != DOS_OK) return nullptr;
  return NewStream(handle, read, write, append);
}

int RtSetBuffer(RtStream* s, uint32_t size) {
  if (!s || s->started || size == 0 || size > kMaxBuffer) return -1;
  s->buf.assign(size, 0);
  return 0;
}

int RtClose(RtStream* s) {
  if (!s || !R().open.count(s)) return -1;
  int rc = 0;
  if (FlushWrites(s) != 0) rc = -1;
  if (DosClose(s->handle) != DOS_OK) rc = -1;
  R().open.erase(s);
  delete s;
  return rc;
}

uint32_t RtRead(void* buf, uint32_t size, uint32_t count, RtStream* s) {
  if (!s || !s->can_read || size == 0 || count == 0) return 0;
  s->started = true;
  if (s->writing && FlushWrites(s) != 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint64_t want = static_cast<uint64_t>(size) * count;
  uint64_t got = 0;
  while (got < want) {
    if (s->pos >= s->len) {
      s->pos = s->len = 0;
      uint32_t done = 0;
      if (DosRead(s->handle, s->buf.data(), static_cast<uint32_t>(s->buf.size()), &done) != DOS_OK) {
        s->error = true;
        break;
      }
      if (done == 0) {
        s->eof = true;
        break;
      }
      s->len = done;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(s->len - s->pos, want - got));
    std::memcpy(out + got, s->buf.data() + s->pos, n);
    s->pos += n;
    got += n;
  }
  return static_cast<uint32_t>(got / size);
}

uint32_t RtWrite(const void* buf, uint32_t size, uint32_t count, RtStream* s) {
  if (!s || !s->can_write || size == 0 || count == 0) return 0;
  s->started = true;
  if (!s->writing) {
    DropReadAhead(s);
    s->writing = true;
    s->pos = 0;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  uint64_t want = static_cast<uint64_t>(size) * count;
  uint64_t put = 0;
  while (put < want) {
    if (s->pos == s->buf.size()) {
      if (FlushWrites(s) != 0) break;
      s->writing = true;
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(s->buf.size() - s->pos, want - put));
    std::memcpy(s->buf.data() + s->pos, in + put, n);
    s->pos += n;
    put += n;
  }
  return static_cast<uint32_t>(put / size);
}

int RtGetc(RtStream* s) {
  uint8_t c = 0;
  return RtRead(&c, 1, 1, s) == 1 ? c : -1;
}

int RtPutc(int c, RtStream* s) {
  uint8_t b = static_cast<uint8_t>(c);
  return RtWrite(&b, 1, 1, s) == 1 ? b : -1;
}

int RtSeek(RtStream* s, int32_t offset, int origin) {
  if (!s || origin < 0 || origin > 2) return -1;
  if (!s->writing && s->len > 0 && origin != 2) {
    // A place inside the data read ahead is reached in the buffer.
    uint32_t at = 0;
    if (DosSeek(s->handle, 0, 1, &at) != DOS_OK) return -1;
    int64_t first = static_cast<int64_t>(at) - s->len;
    int64_t target = origin == 0 ? offset : first + s->pos + offset;
    if (target >= first && target <= at) {
      s->pos = static_cast<uint32_t>(target - first);
      s->eof = false;
      return 0;
    }
  }
  if (s->writing) {
    if (FlushWrites(s) != 0) return -1;
  } else if (origin == 1) {
    offset -= static_cast<int32_t>(s->len - s->pos);
  }
  s->pos = s->len = 0;
  s->writing = false;
  s->eof = false;
  return DosSeek(s->handle, offset, origin, nullptr) == DOS_OK ? 0 : -1;
}

int32_t RtTell(RtStream* s) {
  if (!s) return -1;
  uint32_t at = 0;
  if (DosSeek(s->handle, 0, 1, &at) != DOS_OK) return -1;
  if (s->writing) return static_cast<int32_t>(at + s->pos);
  return static_cast<int32_t>(at - (s->len - s->pos));
}

int RtFlush(RtStream* s) {
  if (!s) return -1;
  if (s->writing) return FlushWrites(s);
  return 0;
}

bool RtEof(RtStream* s) { return s && s->eof; }

bool RtError(RtStream* s) { return s && s->error; }

int RtHandle(RtStream* s) { return s ? s->handle : -1; }

void RtReset() {
  for (RtStream* s : R().open) {
    DosClose(s->handle);
    delete s;
  }
  R().open.clear();
}
