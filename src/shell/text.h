// Text helpers shared by the shell's services: the optional fields of a page's message, and text
// from the outside (file names, file contents, addresses) made fit for the page.
#pragma once

#include <string>
#include <string_view>

#include "../json_text.h"

namespace quillmere_lib::shell {

// The field's text; empty when it is missing or not a text.
inline std::string text_option(const json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only when the field is there and true.
inline bool flag_option(const json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace quillmere_lib::shell
