// The front end's files, embedded Brotli-compressed, and how a request path finds one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_lib::shell {

struct AssetEntry {
    std::string_view key;  // the URL path, "/..."
    std::span<const uint8_t> data;  // one Brotli stream
    size_t plain_size = 0;
};

class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    explicit EmbeddedAssets(std::vector<AssetEntry> entries);

    size_t size() const { return entries_.size(); }
    const std::vector<AssetEntry>& entries() const { return entries_; }

    // The plain bytes of the file, decompressed afresh; none when no entry has the key.
    std::optional<std::vector<uint8_t>> get(std::string_view key) const;

private:
    std::vector<AssetEntry> entries_;  // sorted by key
};

// The table built into the executable.
EmbeddedAssets embedded_assets();
// The application icon built into the executable, as PNG.
std::span<const uint8_t> embedded_icon_png();

struct ServedFile {
    std::vector<uint8_t> bytes;
    std::string content_type;
    std::string key;  // the entry that answered
};

// The key a path turns into: leading "/", parts split at "/" and "\", empty and "." parts dropped.
std::string asset_key(std::string_view path);
// Steps before the lookup: one trailing "/" off, percent-decoded, empty -> "index.html", leading "/" off.
std::string normalise_request_path(std::string_view url_path);
// Every request gets a file: the exact key, then ".html", "/index.html", finally the page.
ServedFile serve_asset(const EmbeddedAssets& assets, std::string_view url_path);
// The type from the requested path and the bytes.
std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes);

}  // namespace quillmere_lib::shell
