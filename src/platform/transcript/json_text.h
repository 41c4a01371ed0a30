// JSON text in the compact form the JSON library writes (no spaces, an
// object's keys in its order), made without the library's serializer for
// the common values: the transcript and the run journal write a line per
// event or change, and long copies write many.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Appends `value` as `value.dump(-1, ' ', false, error_handler_t::replace)`
// would write it.
void AppendCompactJson(std::string& out, const nlohmann::json& value);
