// File services for the page. Each takes a path the scope check has granted and resolved.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../json_text.h"

namespace quillmere_lib::shell {

// The value, or the failure's text ("No such file or directory").
template <typename T>
using FileResult = std::variant<T, std::string>;

FileResult<std::vector<uint8_t>> read_file(const std::filesystem::path& path);

// Replaces the file whole: the bytes go to a temporary file in the same folder, which is flushed
// and then renamed over the target, so a failed write leaves the old file as it was.
FileResult<bool> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

FileResult<bool> make_folder(const std::filesystem::path& path, bool recursive);

// [{name, isFile, isDirectory, isSymlink}] in name order.
FileResult<json> list_folder(const std::filesystem::path& path);

}  // namespace quillmere_lib::shell
