/*
 * Translates file names between the host's UTF-8, code page 437 bytes and the space-padded
 * eleven-byte form in which DOS stores and matches them. Host names are decoded to code page bytes
 * before any length is checked, so limits count DOS characters and not UTF-8 bytes; the way back
 * uses the same table. One path cuts long parts as DOS does, the other refuses them, and names
 * read from directory entries must already be in normalized form. Nothing is kept between calls,
 * and a name that cannot be converted comes back as nullopt.
 */
#include "platform/fat/names.h"

#include <cstdint>
#include <cstring>

namespace dosnames {
namespace {

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough because no code point in the table exceeds 0xFFFF. Byte 0x80 maps to
// 0x00C7, which is written as C3 87.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8 into code page bytes; nullopt when a character has no byte.
std::optional<std::string> Utf8ToCodePage(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      // Stray continuation bytes and four-byte leads end here; a four-byte character lies above
      // 0xFFFF, so the table could not hold it.
      return std::nullopt;
    }
    // Must come before the loop below, which reads up to text[i + len - 1].
    if (i + len > text.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, found at
      // index 2 and so stored as byte 0x82.
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    // An overlong form is no spelling of its character: each DOS name has one
    // host spelling apart from the case of its letters.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800)) return std::nullopt;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128; ++k) {
      if (kCp437High[k] == cp) {
        found = k;
        break;
      }
    }
    if (found < 0) return std::nullopt;
    out += static_cast<char>(0x80 + found);
  }
  return out;
}

// Folds ASCII letters only, so code page bytes 0x82 and 0x90, small and capital e acute, stay
// different names.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Dot, space and the wildcards are not name characters, so callers must split at the dot and allow
// wildcards themselves. Lower case passes.
bool IsNameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also finds the string's terminator, so zero needs its own test.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Cuts long parts instead of failing: "readme.text" becomes "README.TEX", and "FOO." becomes
// "FOO". Characters are checked before the cut, so a bad one in the dropped tail still refuses the
// name. "." and ".." have an empty base and give nullopt.
std::optional<std::string> NormalizeComponent(const std::string& component, bool allow_wildcards) {
  size_t dot = component.find('.');
  std::string base = component.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : component.substr(dot + 1);
  if (base.empty()) return std::nullopt;
  if (ext.find('.') != std::string::npos) return std::nullopt;
  for (const std::string* part : {&base, &ext}) {
    for (char c : *part) {
      unsigned char u = static_cast<unsigned char>(c);
      bool wild = c == '*' || c == '?';
      if (!IsNameChar(u) && !(wild && allow_wildcards)) return std::nullopt;
    }
  }
  if (base.size() > kMaxBaseName) base.resize(kMaxBaseName);
  if (ext.size() > kMaxExtension) ext.resize(kMaxExtension);
  std::string out;
  for (char c : base) out += Upper(c);
  if (!ext.empty()) {
    out += '.';
    for (char c : ext) out += Upper(c);
  }
  return out;
}

// Refuses long parts, since cutting them could give two host files one DOS name. A second dot
// stays in the extension and fails the character check.
std::optional<std::string> HostToDos(const std::string& host_name) {
  std::optional<std::string> bytes = Utf8ToCodePage(host_name);
  if (!bytes) return std::nullopt;
  size_t dot = bytes->find('.');
  std::string base = bytes->substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : bytes->substr(dot + 1);
  if (base.empty() || base.size() > kMaxBaseName || ext.size() > kMaxExtension) return std::nullopt;
  // "FOO." would otherwise yield the same DOS name as "FOO".
  if (dot != std::string::npos && ext.empty()) return std::nullopt;
  std::string out;
  for (char c : base) {
    if (!IsNameChar(static_cast<unsigned char>(c))) return std::nullopt;
    out += Upper(c);
  }
  if (!ext.empty()) {
    out += '.';
    for (char c : ext) {
      if (!IsNameChar(static_cast<unsigned char>(c))) return std::nullopt;
      out += Upper(c);
    }
  }
  return out;
}

std::string DosToHost(const std::string& dos_name) {
  std::string out;
  for (char c : dos_name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, kCp437High[u - 0x80]);
    }
  }
  return out;
}

std::string ElevenForm(const std::string& name) {
  std::string out(kMaxBaseName + kMaxExtension, ' ');
  size_t dot = name.find('.');
  if (name == "." || name == "..") dot = std::string::npos;
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto fill = [&out](const std::string& part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        // A star fills only its own part, and what follows it there is ignored.
        for (size_t k = i; k < width; ++k) out[start + k] = '?';
        return;
      }
      out[start + i] = part[i];
    }
  };
  fill(base, 0, kMaxBaseName);
  fill(ext, kMaxBaseName, kMaxExtension);
  return out;
}

// The pattern must already be in ElevenForm's layout and upper case like the names. A '?' also
// matches padding, so "A*.C" finds "A.C".
bool MatchesPattern(const std::string& pattern_eleven, const std::string& name) {
  std::string n = ElevenForm(name);
  for (size_t i = 0; i < n.size(); ++i) {
    if (pattern_eleven[i] != '?' && pattern_eleven[i] != n[i]) return false;
  }
  return true;
}

std::optional<std::string> EntryName(const uint8_t* e) {
  uint8_t raw[11];
  std::memcpy(raw, e, 11);
  // 0xE5 in the first byte marks a deleted entry, so a name that really begins with it is stored
  // with 0x05.
  if (raw[0] == 0x05) raw[0] = 0xE5;
  std::string base(reinterpret_cast<const char*>(raw), 8);
  std::string ext(reinterpret_cast<const char*>(raw + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::string name = ext.empty() ? base : base + "." + ext;
  // Comparing with the normalized form refuses entries holding lower case, since "readme" would
  // come back as "README"; inner spaces fail the character check.
  std::optional<std::string> norm = NormalizeComponent(name, false);
  if (!norm || *norm != name) return std::nullopt;
  return name;
}

}  // namespace dosnames
