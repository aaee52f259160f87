// JSON helpers shared by the command arguments and results.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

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

// A value from the outside as an error text echoes it: cut to a readable length (on a UTF-8
// character boundary, with "…" where it was cut), so a 10 MB argument does not become the message.
constexpr size_t ECHO_BYTES = 120;
std::string echo_text(std::string_view value);

// No command or shell service takes a message nested deeper than this. Copying and freeing a JSON
// value recurses once per level, so deeper messages are refused before they are parsed.
constexpr size_t MESSAGE_DEPTH_LIMIT = 32;

// Whether the JSON text opens more than `limit` arrays and objects inside each other. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nested_deeper_than(std::string_view text, size_t limit);

// A message from the page as a JSON object, or the refusal text.
std::variant<json, std::string> parse_message(std::string_view text);

}  // namespace quillmere_lib
