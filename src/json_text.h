// JSON helpers shared by the command arguments and results.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillmere_lib {

using json = nlohmann::json;

// The shortest decimal text that reads back as the same single-precision value.
std::string float_text(float value);

// A single-precision value as a JSON number that prints in its shortest form; null when not finite.
json float_json(float value);

// How a JSON value is named in a mismatch detail: `string "x"`, `integer `5``, `null`, ...
std::string describe_json(const json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const json& found, std::string_view expected);

}  // namespace quillmere_lib
