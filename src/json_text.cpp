#include "json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillmere_lib {

std::string float_text(float value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

json float_json(float value) {
    if (!std::isfinite(value)) return nullptr;
    // Going through the shortest float text keeps 0.7f from printing as 0.699999988.
    return std::strtod(float_text(value).c_str(), nullptr);
}

std::string describe_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        default: return "unknown value";
    }
}

std::string invalid_type(const json& found, std::string_view expected) {
    return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

}  // namespace quillmere_lib
