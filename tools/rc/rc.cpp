// infsetup_rc: compiles a resource script (strings, dialog templates,
// cursors, icons; syntax in docs/resources.md) into a C++ source file that
// defines one `const ResourceTable` with static arrays.
//
//   infsetup_rc SCRIPT.rc OUTPUT.cpp SYMBOL
//
// The script is UTF-8; texts are stored as Windows-1252 bytes. Any error
// is reported as FILE:LINE: message, nothing is written and the exit status
// is 1 (2 for a usage error).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/platform/win16.h"

namespace rc {

constexpr int kImageSize = 32;
constexpr int kDefaultHotSpot = 16;

// --- The compiled script --------------------------------------------------------

struct Control {
  std::string text;
  std::string class_name;
  uint16_t id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  int line = 0;
};

struct Dialog {
  uint16_t id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  std::string caption;
  bool has_font = false;
  std::string font_face;
  int16_t font_points = 0;
  std::vector<Control> controls;
  int line = 0;
};

struct Image {
  uint16_t id = 0;
  int16_t hot_x = kDefaultHotSpot, hot_y = kDefaultHotSpot;
  std::vector<std::string> rows;
  int line = 0;
};

struct Script {
  std::string module_name;
  std::map<uint16_t, std::string> strings;  // id -> Windows-1252 bytes
  std::vector<Dialog> dialogs;
  std::vector<Image> cursors;
  std::vector<Image> icons;
};

// --- Named constants of style expressions -------------------------------------------

struct NamedConstant {
  const char* name;
  uint32_t value;
};

#define RC_CONSTANT(name) \
  { #name, static_cast < uint32_t>(name) }
constexpr NamedConstant kConstants[] = {
    RC_CONSTANT(WS_OVERLAPPED),     RC_CONSTANT(WS_POPUP),           RC_CONSTANT(WS_CHILD),
    RC_CONSTANT(WS_MINIMIZE),       RC_CONSTANT(WS_VISIBLE),         RC_CONSTANT(WS_DISABLED),
    RC_CONSTANT(WS_CLIPSIBLINGS),   RC_CONSTANT(WS_CLIPCHILDREN),    RC_CONSTANT(WS_MAXIMIZE),
    RC_CONSTANT(WS_CAPTION),        RC_CONSTANT(WS_BORDER),          RC_CONSTANT(WS_DLGFRAME),
    RC_CONSTANT(WS_VSCROLL),        RC_CONSTANT(WS_HSCROLL),         RC_CONSTANT(WS_SYSMENU),
    RC_CONSTANT(WS_THICKFRAME),     RC_CONSTANT(WS_GROUP),           RC_CONSTANT(WS_TABSTOP),
    RC_CONSTANT(WS_MINIMIZEBOX),    RC_CONSTANT(WS_MAXIMIZEBOX),     RC_CONSTANT(DS_ABSALIGN),
    RC_CONSTANT(DS_SYSMODAL),       RC_CONSTANT(DS_LOCALEDIT),       RC_CONSTANT(DS_SETFONT),
    RC_CONSTANT(DS_MODALFRAME),     RC_CONSTANT(DS_NOIDLEMSG),       RC_CONSTANT(BS_PUSHBUTTON),
    RC_CONSTANT(BS_DEFPUSHBUTTON),  RC_CONSTANT(BS_CHECKBOX),        RC_CONSTANT(BS_AUTOCHECKBOX),
    RC_CONSTANT(BS_RADIOBUTTON),    RC_CONSTANT(BS_3STATE),          RC_CONSTANT(BS_AUTO3STATE),
    RC_CONSTANT(BS_GROUPBOX),       RC_CONSTANT(BS_AUTORADIOBUTTON), RC_CONSTANT(BS_LEFTTEXT),
    RC_CONSTANT(ES_LEFT),           RC_CONSTANT(ES_CENTER),          RC_CONSTANT(ES_RIGHT),
    RC_CONSTANT(ES_MULTILINE),      RC_CONSTANT(ES_UPPERCASE),       RC_CONSTANT(ES_LOWERCASE),
    RC_CONSTANT(ES_PASSWORD),       RC_CONSTANT(ES_AUTOVSCROLL),     RC_CONSTANT(ES_AUTOHSCROLL),
    RC_CONSTANT(SS_LEFT),           RC_CONSTANT(SS_CENTER),          RC_CONSTANT(SS_RIGHT),
    RC_CONSTANT(SS_ICON),           RC_CONSTANT(SS_BLACKRECT),       RC_CONSTANT(SS_SIMPLE),
    RC_CONSTANT(SS_LEFTNOWORDWRAP), RC_CONSTANT(SS_NOPREFIX),
};
#undef RC_CONSTANT

std::optional<uint32_t> LookUpConstant(const std::string& name) {
  for (const NamedConstant& c : kConstants) {
    if (name == c.name) return c.value;
  }
  return std::nullopt;
}

// --- Text conversion ------------------------------------------------------------------

// The Windows-1252 byte for a code point, or -1 when the code page has none.
int Cp1252FromCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  static constexpr struct {
    uint32_t cp;
    uint8_t byte;
  } kHigh[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  };
  for (const auto& h : kHigh) {
    if (h.cp == cp) return h.byte;
  }
  return -1;
}

// Decodes one UTF-8 sequence at text[*pos]; false for a malformed one.
bool DecodeUtf8(const std::string& text, size_t* pos, uint32_t* cp) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(*pos);
  int extra = 0;
  uint32_t value = 0;
  if (b0 < 0x80) {
    *cp = b0;
    ++*pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    return false;
  }
  if (*pos + extra >= text.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = byte(*pos + i);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF) return false;
  *cp = value;
  *pos += static_cast<size_t>(extra) + 1;
  return true;
}

// The source text of a C++ string literal holding these bytes.
std::string CLiteral(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (b < 0x20 || b >= 0x7F || ch == '?') {
      // Octal escapes are at most three digits long, so the next character
      // can never be taken into the escape.
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// --- Tokens -----------------------------------------------------------------------------

enum class TokenKind { kWord, kNumber, kString, kComma, kBar, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // word; string bytes (Windows-1252)
  int64_t number = 0;
  int line = 0;
};

struct Error {
  int line = 0;
  std::string message;
};

class Lexer {
 public:
  explicit Lexer(const std::string& source) : src_(source) {}

  // Splits the whole source; false and the error at the first bad token.
  bool Run(std::vector<Token>* tokens, Error* error) {
    for (;;) {
      SkipBlanksAndComments();
      Token t;
      t.line = line_;
      if (pos_ >= src_.size()) {
        tokens->push_back(t);
        return true;
      }
      const char c = src_[pos_];
      if (c == ',') {
        t.kind = TokenKind::kComma;
        ++pos_;
      } else if (c == '|') {
        t.kind = TokenKind::kBar;
        ++pos_;
      } else if (c == '"') {
        if (!ReadString(&t, error)) return false;
      } else if (c == '-' || IsDigit(c)) {
        if (!ReadNumber(&t, error)) return false;
      } else if (IsWordStart(c)) {
        t.kind = TokenKind::kWord;
        while (pos_ < src_.size() && IsWordChar(src_[pos_])) t.text += src_[pos_++];
      } else {
        return Fail(error, std::string("unexpected character '") + c + "'");
      }
      tokens->push_back(t);
    }
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  static bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }
  static int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
  }

  bool Fail(Error* error, const std::string& message) const {
    error->line = line_;
    error->message = message;
    return false;
  }

  void SkipBlanksAndComments() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  bool ReadNumber(Token* t, Error* error) {
    bool negative = false;
    if (src_[pos_] == '-') {
      negative = true;
      ++pos_;
      if (pos_ >= src_.size() || !IsDigit(src_[pos_])) return Fail(error, "'-' must be followed by a number");
    }
    uint64_t value = 0;
    bool any = false;
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
      pos_ += 2;
      while (pos_ < src_.size() && IsHex(src_[pos_])) {
        value = value * 16 + static_cast<uint64_t>(HexValue(src_[pos_++]));
        any = true;
        if (value > 0xFFFFFFFFull) return Fail(error, "number too large");
      }
    } else {
      while (pos_ < src_.size() && IsDigit(src_[pos_])) {
        value = value * 10 + static_cast<uint64_t>(src_[pos_++] - '0');
        any = true;
        if (value > 0xFFFFFFFFull) return Fail(error, "number too large");
      }
    }
    if (!any) return Fail(error, "malformed number");
    if (pos_ < src_.size() && IsWordChar(src_[pos_])) return Fail(error, "malformed number");
    t->kind = TokenKind::kNumber;
    t->number = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return true;
  }

  bool ReadString(Token* t, Error* error) {
    t->kind = TokenKind::kString;
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') return Fail(error, "unterminated string");
      const char c = src_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (pos_ + 1 >= src_.size()) return Fail(error, "unterminated string");
        const char e = src_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case 'n':
            t->text += '\n';
            break;
          case 't':
            t->text += '\t';
            break;
          case 'r':
            t->text += '\r';
            break;
          case '"':
            t->text += '"';
            break;
          case '\\':
            t->text += '\\';
            break;
          case 'x': {
            if (pos_ + 1 >= src_.size() || !IsHex(src_[pos_]) || !IsHex(src_[pos_ + 1])) {
              return Fail(error, "\\x needs two hex digits");
            }
            const int b = HexValue(src_[pos_]) * 16 + HexValue(src_[pos_ + 1]);
            pos_ += 2;
            if (b == 0) return Fail(error, "a text cannot hold a NUL byte");
            t->text += static_cast<char>(b);
            break;
          }
          default:
            return Fail(error, std::string("unknown escape '\\") + e + "'");
        }
        continue;
      }
      if (static_cast<uint8_t>(c) < 0x20 && c != '\t') return Fail(error, "control character in a string");
      uint32_t cp = 0;
      if (!DecodeUtf8(src_, &pos_, &cp)) return Fail(error, "malformed UTF-8 in a string");
      const int b = Cp1252FromCodePoint(cp);
      if (b < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", cp);
        return Fail(error, std::string("character ") + hex + " has no Windows-1252 form");
      }
      t->text += static_cast<char>(b);
    }
  }

  const std::string& src_;
  size_t pos_ = 0;
  int line_ = 1;
};

// --- Parser -------------------------------------------------------------------------------

class Parser {
 public:
  Parser(std::vector<Token> tokens, Script* out) : tokens_(std::move(tokens)), out_(out) {}

  bool Run(Error* error) {
    error_ = error;
    while (Peek().kind != TokenKind::kEnd) {
      const Token& t = Peek();
      if (t.kind != TokenKind::kWord)
        return Fail(t, "expected a statement (STRINGTABLE, DIALOG, CURSOR, ICON, MODULE)");
      if (t.text == "STRINGTABLE") {
        if (!StringTable()) return false;
      } else if (t.text == "DIALOG") {
        if (!DialogStatement()) return false;
      } else if (t.text == "CURSOR" || t.text == "ICON") {
        if (!ImageStatement(t.text == "CURSOR")) return false;
      } else if (t.text == "MODULE") {
        Next();
        if (!Text(&out_->module_name)) return false;
      } else {
        return Fail(t, "unknown statement '" + t.text + "'");
      }
    }
    return true;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool IsWord(const char* w) const { return Peek().kind == TokenKind::kWord && Peek().text == w; }

  bool Fail(const Token& at, const std::string& message) { return FailAt(at.line, message); }
  bool FailAt(int line, const std::string& message) {
    error_->line = line;
    error_->message = message;
    return false;
  }

  bool Expect(TokenKind kind, const char* what) {
    if (Peek().kind != kind) return Fail(Peek(), std::string("expected ") + what);
    Next();
    return true;
  }
  bool Comma() { return Expect(TokenKind::kComma, "','"); }
  bool Keyword(const char* w) {
    if (!IsWord(w)) return Fail(Peek(), std::string("expected ") + w);
    Next();
    return true;
  }

  bool Number(int64_t lo, int64_t hi, const char* what, int64_t* value) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kNumber) return Fail(t, std::string("expected ") + what);
    if (t.number < lo || t.number > hi) {
      return Fail(t, std::string(what) + " " + std::to_string(t.number) + " out of range " +
                         std::to_string(lo) + ".." + std::to_string(hi));
    }
    *value = t.number;
    Next();
    return true;
  }
  bool Id(uint16_t* id) {
    int64_t v = 0;
    if (!Number(0, 0xFFFF, "resource number", &v)) return false;
    *id = static_cast<uint16_t>(v);
    return true;
  }
  bool Coordinate(int16_t* c) {
    int64_t v = 0;
    if (!Number(INT16_MIN, INT16_MAX, "coordinate", &v)) return false;
    *c = static_cast<int16_t>(v);
    return true;
  }
  bool Rectangle(int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
    return Coordinate(x) && Comma() && Coordinate(y) && Comma() && Coordinate(cx) && Comma() &&
           Coordinate(cy);
  }

  // One text: a string literal, or several in a row joined together.
  bool Text(std::string* out) {
    if (Peek().kind != TokenKind::kString) return Fail(Peek(), "expected a string");
    out->clear();
    while (Peek().kind == TokenKind::kString) *out += Next().text;
    return true;
  }

  // NAME or number, joined with '|'.
  bool Style(uint32_t* style) {
    uint32_t value = 0;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == TokenKind::kNumber) {
        if (t.number < 0) return Fail(t, "a style cannot be negative");
        value |= static_cast<uint32_t>(t.number);
      } else if (t.kind == TokenKind::kWord) {
        const std::optional<uint32_t> c = LookUpConstant(t.text);
        if (!c) return Fail(t, "unknown style constant '" + t.text + "'");
        value |= *c;
      } else {
        return Fail(t, "expected a style (a number or a constant such as WS_CHILD)");
      }
      Next();
      if (Peek().kind != TokenKind::kBar) break;
      Next();
    }
    *style = value;
    return true;
  }

  bool StringTable() {
    Next();
    if (!Keyword("BEGIN")) return false;
    while (!IsWord("END")) {
      const Token& at = Peek();
      uint16_t id = 0;
      std::string text;
      if (!Id(&id) || !Text(&text)) return false;
      if (out_->strings.count(id)) return Fail(at, "string " + std::to_string(id) + " defined twice");
      out_->strings[id] = text;
    }
    Next();
    return true;
  }

  bool DialogStatement() {
    Dialog d;
    d.line = Next().line;
    const Token& id_at = Peek();
    if (!Id(&d.id) || !Rectangle(&d.x, &d.y, &d.cx, &d.cy)) return false;
    for (const Dialog& other : out_->dialogs) {
      if (other.id == d.id) return Fail(id_at, "dialog " + std::to_string(d.id) + " defined twice");
    }
    bool has_style = false;
    while (!IsWord("BEGIN")) {
      const Token& t = Peek();
      if (IsWord("STYLE")) {
        Next();
        if (!Style(&d.style)) return false;
        has_style = true;
      } else if (IsWord("CAPTION")) {
        Next();
        if (!Text(&d.caption)) return false;
      } else if (IsWord("FONT")) {
        Next();
        int64_t points = 0;
        if (!Number(1, INT16_MAX, "font size", &points) || !Comma() || !Text(&d.font_face)) return false;
        d.font_points = static_cast<int16_t>(points);
        d.has_font = true;
      } else {
        return Fail(t, "expected STYLE, CAPTION, FONT or BEGIN");
      }
    }
    if (!has_style) return FailAt(d.line, "dialog " + std::to_string(d.id) + " has no STYLE");
    if (d.has_font != ((d.style & DS_SETFONT) != 0)) {
      return FailAt(d.line, d.has_font ? "FONT needs DS_SETFONT in the dialog's STYLE"
                                       : "DS_SETFONT needs a FONT statement");
    }
    Next();  // BEGIN
    while (!IsWord("END")) {
      Control c;
      c.line = Peek().line;
      if (!Keyword("CONTROL")) return false;
      int64_t id = 0;
      if (!Text(&c.text) || !Comma() || !Number(-1, 0xFFFF, "control id", &id) || !Comma() ||
          !Text(&c.class_name) || !Comma() || !Style(&c.style) || !Comma() ||
          !Rectangle(&c.x, &c.y, &c.cx, &c.cy)) {
        return false;
      }
      c.id = static_cast<uint16_t>(id);
      if (c.class_name.empty()) return Fail(tokens_[pos_ - 1], "empty class name");
      d.controls.push_back(c);
      if (d.controls.size() > 0xFFFF) return Fail(Peek(), "too many controls");
    }
    Next();
    out_->dialogs.push_back(d);
    return true;
  }

  bool ImageStatement(bool cursor) {
    Image img;
    img.line = Next().line;
    const Token& id_at = Peek();
    if (!Id(&img.id)) return false;
    const std::vector<Image>& list = cursor ? out_->cursors : out_->icons;
    for (const Image& other : list) {
      if (other.id == img.id) {
        return Fail(id_at,
                    std::string(cursor ? "cursor " : "icon ") + std::to_string(img.id) + " defined twice");
      }
    }
    if (IsWord("HOTSPOT")) {
      Next();
      int64_t x = 0, y = 0;
      if (!Number(0, kImageSize - 1, "hot spot", &x) || !Comma() ||
          !Number(0, kImageSize - 1, "hot spot", &y)) {
        return false;
      }
      img.hot_x = static_cast<int16_t>(x);
      img.hot_y = static_cast<int16_t>(y);
    }
    if (!Keyword("BEGIN")) return false;
    while (!IsWord("END")) {
      const Token& t = Peek();
      if (t.kind != TokenKind::kString) return Fail(t, "expected an image row (a string) or END");
      if (static_cast<int>(img.rows.size()) == kImageSize) {
        return Fail(t, "an image has " + std::to_string(kImageSize) + " rows");
      }
      if (static_cast<int>(t.text.size()) != kImageSize) {
        return Fail(t, "an image row has " + std::to_string(kImageSize) + " characters, this one " +
                           std::to_string(t.text.size()));
      }
      for (const char c : t.text) {
        const bool colour = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        const bool ok =
            cursor ? (c == '.' || c == '~' || c == '0' || c == 'F') : (c == '.' || c == '~' || colour);
        if (!ok) {
          return Fail(t, std::string("character '") + c + "' is not " + (cursor ? "a cursor" : "an icon") +
                             " pixel (" + (cursor ? ". ~ 0 F" : ". ~ 0-9 A-F") + ")");
        }
      }
      img.rows.push_back(t.text);
      Next();
    }
    if (static_cast<int>(img.rows.size()) != kImageSize) {
      return Fail(Peek(), "an image has " + std::to_string(kImageSize) + " rows, this one " +
                              std::to_string(img.rows.size()));
    }
    Next();
    (cursor ? out_->cursors : out_->icons).push_back(img);
    return true;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Script* out_;
  Error* error_ = nullptr;
};

// Compiles the script text; false and the error (line and message) when it
// is malformed.
bool CompileScript(const std::string& source, Script* out, Error* error) {
  *out = Script{};
  std::vector<Token> tokens;
  Lexer lexer(source);
  if (!lexer.Run(&tokens, error)) return false;
  Parser parser(std::move(tokens), out);
  return parser.Run(error);
}

// --- Output ---------------------------------------------------------------------------------

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

void EmitImages(std::ostream& o, const std::vector<Image>& images, const char* kind) {
  for (const Image& img : images) {
    o << "const char* const k" << kind << img.id << "Rows[] = {\n";
    for (const std::string& row : img.rows) o << "    " << CLiteral(row) << ",\n";
    o << "};\n";
  }
  if (images.empty()) return;
  o << "const ImageTemplate k" << kind << "s[] = {\n";
  for (const Image& img : images) {
    o << "    {" << img.id << ", " << img.hot_x << ", " << img.hot_y << ", k" << kind << img.id << "Rows},\n";
  }
  o << "};\n";
}

// The C++ source that defines `const ResourceTable <symbol>`.
std::string EmitTable(const Script& s, const std::string& symbol, const std::string& source_name) {
  std::ostringstream o;
  o << "// Generated by infsetup_rc from " << source_name << ". Do not edit.\n"
    << "#include \"platform/resources/resource.h\"\n\n"
    << "namespace {\n\n";
  if (!s.strings.empty()) {
    o << "const ResourceString kStrings[] = {\n";
    for (const auto& [id, text] : s.strings) o << "    {" << id << ", " << CLiteral(text) << "},\n";
    o << "};\n\n";
  }
  for (const Dialog& d : s.dialogs) {
    if (d.controls.empty()) continue;
    o << "const DialogControlTemplate kDialog" << d.id << "Controls[] = {\n";
    for (const Control& c : d.controls) {
      o << "    {" << CLiteral(c.class_name) << ", " << CLiteral(c.text) << ", " << c.id << ", " << c.x
        << ", " << c.y << ", " << c.cx << ", " << c.cy << ", " << Hex(c.style) << "},\n";
    }
    o << "};\n";
  }
  if (!s.dialogs.empty()) {
    o << "const DialogTemplate kDialogs[] = {\n";
    for (const Dialog& d : s.dialogs) {
      o << "    {" << d.id << ", " << Hex(d.style) << ", " << d.x << ", " << d.y << ", " << d.cx << ", "
        << d.cy << ", " << CLiteral(d.caption) << ", " << (d.has_font ? CLiteral(d.font_face) : "nullptr")
        << ", " << d.font_points << ", "
        << (d.controls.empty() ? "nullptr" : "kDialog" + std::to_string(d.id) + "Controls") << ", "
        << d.controls.size() << "},\n";
    }
    o << "};\n\n";
  }
  EmitImages(o, s.cursors, "Cursor");
  EmitImages(o, s.icons, "Icon");
  o << "\n}  // namespace\n\n"
    << "extern const ResourceTable " << symbol << ";\n"
    << "const ResourceTable " << symbol << " = {\n"
    << "    " << CLiteral(s.module_name) << ",\n"
    << "    " << (s.strings.empty() ? "nullptr" : "kStrings") << ", " << s.strings.size() << ",\n"
    << "    " << (s.dialogs.empty() ? "nullptr" : "kDialogs") << ", " << s.dialogs.size() << ",\n"
    << "    " << (s.cursors.empty() ? "nullptr" : "kCursors") << ", " << s.cursors.size() << ",\n"
    << "    " << (s.icons.empty() ? "nullptr" : "kIcons") << ", " << s.icons.size() << ",\n"
    << "};\n";
  return o.str();
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z') || s[0] == '_'))
    return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The module name when the script gives none: the file's base name in capitals.
std::string DefaultModuleName(const std::string& path) {
  std::string base =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return base;
}

int Main(int argc, char** argv, std::ostream& err) {
  if (argc != 4) {
    err << "usage: infsetup_rc SCRIPT.rc OUTPUT.cpp SYMBOL\n";
    return 2;
  }
  const std::string in_path = argv[1], out_path = argv[2], symbol = argv[3];
  if (!IsIdentifier(symbol)) {
    err << "infsetup_rc: '" << symbol << "' is not a C++ identifier\n";
    return 2;
  }
  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    err << in_path << ": cannot read the file\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Script script;
  Error error;
  if (!CompileScript(text.str(), &script, &error)) {
    err << in_path << ":" << error.line << ": " << error.message << "\n";
    std::remove(out_path.c_str());
    return 1;
  }
  if (script.module_name.empty()) script.module_name = DefaultModuleName(in_path);
  const std::string base =
      in_path.substr(in_path.find_last_of('/') == std::string::npos ? 0 : in_path.find_last_of('/') + 1);
  const std::string output = EmitTable(script, symbol, base);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << output;
  out.close();
  if (!out) {
    err << out_path << ": cannot write the file\n";
    std::remove(out_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace rc

#ifndef INFSETUP_RC_NO_MAIN
int main(int argc, char** argv) { return rc::Main(argc, argv, std::cerr); }
#endif
