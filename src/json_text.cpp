/*
 * Formats numbers and JSON values for results and error texts, and screens messages before they
 * become JSON values. invalid_type builds on describe_json, which shortens strings through
 * echo_text, so a mismatch text stays brief however long the offending string is. parse_message
 * runs the nesting scan on the raw text first and parses only what passes.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillmere_lib {

std::string float_text(float value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the end comes from the returned pointer.
    return std::string(buf, res.ptr);
}

json float_json(float value) {
    // JSON has no notation for NaN or infinity.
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
        // Shortened first and dumped second: dump adds the quotes and escapes, which therefore do
        // not count towards ECHO_BYTES and cannot be cut in half.
        case json::value_t::string: return "string " + json(echo_text(v.get_ref<const std::string&>())).dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        default: return "unknown value";
    }
}

std::string invalid_type(const json& found, std::string_view expected) {
    return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

// If a three-byte character occupies bytes 119 to 121, byte 120 is a continuation byte, so end
// steps back to 119 and the whole character is left out. The ellipsis adds three bytes after the
// cut.
std::string echo_text(std::string_view value) {
    if (value.size() <= ECHO_BYTES) return std::string(value);
    size_t end = ECHO_BYTES;
    // Back up over continuation bytes so the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return std::string(value.substr(0, end)) + "\xE2\x80\xA6";
}

// One pass with a counter and no recursion, so deep input cannot exhaust the stack here. Bracket
// kinds are not matched against each other; that is left to the parser.
bool nested_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so the quote in \" does not end the string. A backslash
            // at the very end just finishes the loop.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[" passes and the third opening bracket returns true.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::variant<json, std::string> parse_message(std::string_view text) {
    if (nested_deeper_than(text, MESSAGE_DEPTH_LIMIT))
        return "the message is nested more than " + std::to_string(MESSAGE_DEPTH_LIMIT) + " levels deep";
    // The false turns off exceptions: a syntax error yields a discarded value, which gets the same
    // refusal as valid JSON that is not an object.
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return std::string("malformed bridge message");
    return msg;
}

}  // namespace quillmere_lib
