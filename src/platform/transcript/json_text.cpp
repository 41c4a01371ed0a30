// Compact JSON text (see json_text.h).
#include "platform/transcript/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// A string in JSON. ASCII is escaped here as the JSON library escapes it
// (the short escapes, \u00xx for the other control characters); a string
// with other bytes is left to the library, which writes the bytes of DOS
// texts that are not UTF-8 as replacement characters rather than failing
// the whole line.
void AppendString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t start = out.size();
  out += '"';
  size_t plain_from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') continue;
    if (b >= 0x80) {
      out.resize(start);
      out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
        out.append(escape, sizeof escape);
        break;
      }
    }
  }
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

template <typename Integer>
void AppendInteger(std::string& out, Integer n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The compact form the JSON library writes (keys in their order, no
// spaces), appended to `out`.
}  // namespace

void AppendCompactJson(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        AppendCompactJson(out, member);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const nlohmann::json& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        AppendCompactJson(out, element);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_integer:
      AppendInteger(out, value.get<nlohmann::json::number_integer_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      AppendInteger(out, value.get<nlohmann::json::number_unsigned_t>());
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::null:
      out += "null";
      return;
    default:  // floating point, binary: as the library writes them
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
  }
}

void AppendJsonString(std::string& out, const std::string& text) { AppendString(out, text); }

std::string& JsonFields::Rendered(const char* key) {
  for (Field& f : fields_) {
    if (std::strcmp(f.key, key) == 0) {
      f.text.clear();
      return f.text;
    }
  }
  fields_.push_back(Field{key, std::string()});
  return fields_.back().text;
}

void JsonFields::Set(const char* key, const std::string& text) { AppendString(Rendered(key), text); }

void JsonFields::Set(const char* key, int64_t value) { AppendInteger(Rendered(key), value); }

void JsonFields::Set(const char* key, uint64_t value) { AppendInteger(Rendered(key), value); }

void JsonFields::SetJson(const char* key, const nlohmann::json& value) {
  AppendCompactJson(Rendered(key), value);
}

void JsonFields::AppendTo(std::string& out) {
  // The fields in key order, as the library's object keeps them.
  std::sort(fields_.begin(), fields_.end(),
            [](const Field& a, const Field& b) { return std::strcmp(a.key, b.key) < 0; });
  out += '{';
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, fields_[i].key);
    out += ':';
    out += fields_[i].text;
  }
  out += '}';
}
