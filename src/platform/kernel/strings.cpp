// wsprintf with Windows' format subset, and the ANSI case conversions.
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/user/user.h"

namespace {

constexpr size_t kWsprintfMax = 1024;  // Windows' output limit, terminator included

char AnsiUpperChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  return c;
}

char AnsiLowerChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  return c;
}

struct FormatField {
  bool left = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;
  bool is_long = false;
  char conv = 0;
};

void Pad(std::string& out, const std::string& body, const FormatField& sp, size_t prefix_len) {
  size_t w = sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
  if (body.size() >= w) {
    out += body;
  } else if (sp.left) {
    out += body;
    out.append(w - body.size(), ' ');
  } else if (sp.zero) {
    out += body.substr(0, prefix_len);
    out.append(w - body.size(), '0');
    out += body.substr(prefix_len);
  } else {
    out.append(w - body.size(), ' ');
    out += body;
  }
}

std::string Digits(unsigned long long v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string d;
  do {
    d.insert(d.begin(), set[v % base]);
    v /= base;
  } while (v);
  return d;
}

}  // namespace

LPSTR AnsiUpper(LPSTR s) {
  if (IS_INTRESOURCE(s)) {
    // A single character in the low word.
    char c = static_cast<char>(INTRESOURCE_ID(s) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(AnsiUpperChar(c))));
  }
  for (char* p = s; *p; ++p) *p = AnsiUpperChar(*p);
  return s;
}

LPSTR AnsiLower(LPSTR s) {
  if (IS_INTRESOURCE(s)) {
    char c = static_cast<char>(INTRESOURCE_ID(s) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(AnsiLowerChar(c))));
  }
  for (char* p = s; *p; ++p) *p = AnsiLowerChar(*p);
  return s;
}

// Integer arguments follow Win16 sizes: %d, %u, %x take a 16-bit value
// (the int passed is cut to 16 bits), %ld, %lu, %lx a 32-bit LONG/DWORD.
int16_t wvsprintf(LPSTR buf, LPCSTR format, va_list args) {
  if (!buf) return 0;
  std::string out;
  const char* f = format ? format : "";
  while (*f) {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    const char* start = f++;
    FormatField sp;
    for (;; ++f) {
      if (*f == '-') {
        sp.left = true;
      } else if (*f == '0') {
        sp.zero = true;
      } else if (*f == '#') {
        sp.alt = true;
      } else {
        break;
      }
    }
    while (*f >= '0' && *f <= '9') sp.width = sp.width * 10 + (*f++ - '0');
    if (*f == '.') {
      ++f;
      sp.precision = 0;
      while (*f >= '0' && *f <= '9') sp.precision = sp.precision * 10 + (*f++ - '0');
    }
    if (*f == 'l' || *f == 'L') {
      sp.is_long = true;
      ++f;
    }
    sp.conv = *f;
    if (!sp.conv) {
      out.append(start, f);
      break;
    }
    ++f;
    switch (sp.conv) {
      case 'd':
      case 'i': {
        long long v =
            sp.is_long ? static_cast<int32_t>(va_arg(args, int)) : static_cast<int16_t>(va_arg(args, int));
        std::string d = Digits(static_cast<unsigned long long>(v < 0 ? -v : v), 10, false);
        if (sp.precision >= 0 && d.size() < static_cast<size_t>(sp.precision)) {
          d.insert(0, static_cast<size_t>(sp.precision) - d.size(), '0');
        }
        std::string body = (v < 0 ? "-" : "") + d;
        Pad(out, body, sp, v < 0 ? 1 : 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long v = sp.is_long ? static_cast<uint32_t>(va_arg(args, unsigned))
                                          : static_cast<uint16_t>(va_arg(args, unsigned));
        unsigned base = sp.conv == 'u' ? 10 : 16;
        std::string d = Digits(v, base, sp.conv == 'X');
        if (sp.precision >= 0 && d.size() < static_cast<size_t>(sp.precision)) {
          d.insert(0, static_cast<size_t>(sp.precision) - d.size(), '0');
        }
        std::string prefix;
        if (sp.alt && base == 16 && v != 0) prefix = sp.conv == 'X' ? "0X" : "0x";
        Pad(out, prefix + d, sp, prefix.size());
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Pad(out, std::string(1, c), sp, 0);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        size_t n = std::strlen(s);
        if (sp.precision >= 0 && n > static_cast<size_t>(sp.precision)) n = static_cast<size_t>(sp.precision);
        FormatField text = sp;
        text.zero = false;
        Pad(out, std::string(s, n), text, 0);
        break;
      }
      default:
        // "%%" and anything unknown: the character itself.
        out += sp.conv;
        break;
    }
    if (out.size() >= kWsprintfMax) break;
  }
  if (out.size() > kWsprintfMax - 1) out.resize(kWsprintfMax - 1);
  std::memcpy(buf, out.data(), out.size());
  buf[out.size()] = 0;
  return static_cast<int16_t>(out.size());
}

int16_t wsprintf(LPSTR buf, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int16_t n = wvsprintf(buf, format, args);
  va_end(args);
  return n;
}
