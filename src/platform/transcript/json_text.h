// JSON text in the compact form the JSON library writes (no spaces, an
// object's keys in its order), made without the library's serializer for
// the common values: the transcript and the run journal write a line per
// event or change, and long copies write many.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Appends `value` as `value.dump(-1, ' ', false, error_handler_t::replace)`
// would write it.
void AppendCompactJson(std::string& out, const nlohmann::json& value);

// Appends a string as AppendCompactJson writes one.
void AppendJsonString(std::string& out, const std::string& text);

// An object whose fields are set one at a time, in any order, and written
// as AppendCompactJson writes the object of the same fields (keys in the
// library's order, byte order), without building the library's object.
// Keys are string literals; setting a key again replaces its value.
class JsonFields {
 public:
  JsonFields() { fields_.reserve(kTypicalFields); }
  void Set(const char* key, const std::string& text);
  void Set(const char* key, const char* text) { Set(key, std::string(text)); }
  void Set(const char* key, bool value) { Rendered(key) = value ? "true" : "false"; }
  void Set(const char* key, int value) { Set(key, static_cast<int64_t>(value)); }
  void Set(const char* key, unsigned value) { Set(key, static_cast<uint64_t>(value)); }
  void Set(const char* key, int64_t value);
  void Set(const char* key, uint64_t value);
  // A value of any other kind (an object, say).
  void SetJson(const char* key, const nlohmann::json& value);
  // A value given as its JSON text.
  void SetRaw(const char* key, std::string json_text) { Rendered(key) = std::move(json_text); }
  // Appends the object (its fields are put in key order for it).
  void AppendTo(std::string& out);

 private:
  static constexpr size_t kTypicalFields = 12;
  struct Field {
    const char* key;
    std::string text;  // the value as JSON text
  };
  std::string& Rendered(const char* key);
  std::vector<Field> fields_;
};
