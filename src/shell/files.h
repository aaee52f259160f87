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

// The largest file the page may read or write whole: far above any score, and a backing recording
// of about 25 minutes of CD audio. Beyond it the bytes, their base64 text and the page's copies would
// take gigabytes.
constexpr uint64_t FILE_SIZE_LIMIT_BYTES = 256ull << 20;

// "the file is too large (300 MB); files up to 256 MB can be read or written"
std::string too_large(uint64_t size_bytes);

// Regular files only: a device (/dev/zero) or a FIFO would never end or block the reader.
FileResult<std::vector<uint8_t>> read_file(const std::filesystem::path& path);

// Replaces the file whole: the bytes go to a temporary file in the same folder, which is flushed
// and then renamed over the target, so a failed write leaves the old file as it was. Only a regular
// file (or a new one) is replaced.
FileResult<bool> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

FileResult<bool> make_folder(const std::filesystem::path& path, bool recursive);

// [{name, isFile, isDirectory, isSymlink}] in name order.
FileResult<json> list_folder(const std::filesystem::path& path);

}  // namespace quillmere_lib::shell
