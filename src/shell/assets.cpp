/*
 * Turns a URL path into the bytes and content type of an embedded file. The entry table is sorted
 * once on construction and binary-searched by key afterwards; each hit is decompressed into a
 * fresh buffer, so nothing is cached. A request is first normalised, then tried as several
 * candidate names, each put into key form before its lookup. The type is chosen last, because it
 * depends on the bytes found as well as on the requested path.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <cstring>

#include "text.h"

namespace quillmere_lib::shell {

EmbeddedAssets::EmbeddedAssets(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {
    // The binary search in get() relies on this order. With duplicate keys one entry answers, but
    // the sort is not stable, so which one is not fixed.
    std::sort(entries_.begin(), entries_.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
}

std::optional<std::vector<uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not less than the one sought, so equality still has to be
    // checked.
    if (it == entries_.end() || it->key != key) return std::nullopt;
    std::vector<uint8_t> out;
    // Only a capacity hint: a plain_size left at 0 or too small costs reallocations, not data.
    out.reserve(std::max(it->plain_size, it->data.size()));
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t avail_in = it->data.size();
    const uint8_t* next_in = it->data.data();
    uint8_t chunk[65536];
    BrotliDecoderResult r;
    // The whole stream is given at once, so the loop repeats only to empty the full chunk. A
    // 150000-byte file takes three rounds: 65536, 65536 and 18928 bytes.
    do {
        size_t avail_out = sizeof chunk;
        uint8_t* next_out = chunk;
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // A truncated stream ends the loop asking for more input, and a corrupt one with an error;
    // both come back as none, just like an unknown key.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

// Invalid bytes become U+FFFD, three bytes each, so the result can be longer than the input.
std::string valid_utf8(std::string_view bytes) {
    gchar* v = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(v);
    g_free(v);
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_bytes(std::span<const uint8_t> b, size_t at, std::string_view sig) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// Signatures of the kinds a page serves: images, fonts, audio, video, archives.
const char* sniff(std::span<const uint8_t> b) {
    if (starts_with_bytes(b, 0, "wOFF") || starts_with_bytes(b, 0, "wOF2")) return "application/font-woff";
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    if (starts_with_bytes(b, 0, "OTTO") || starts_with_bytes(b, 0, std::string_view("\x00\x01\x00\x00", 4)) ||
        starts_with_bytes(b, 0, "true"))
        return "application/font-sfnt";
    if (starts_with_bytes(b, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with_bytes(b, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts_with_bytes(b, 0, "GIF87a") || starts_with_bytes(b, 0, "GIF89a")) return "image/gif";
    // RIFF is a shared container; the form name at byte 8, after the four size bytes, tells WebP
    // from WAVE.
    if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WEBP")) return "image/webp";
    if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WAVE")) return "audio/wav";
    if (starts_with_bytes(b, 0, "OggS")) return "audio/ogg";
    if (starts_with_bytes(b, 0, "fLaC")) return "audio/flac";
    if (starts_with_bytes(b, 0, "ID3")) return "audio/mpeg";
    if (starts_with_bytes(b, 4, "ftyp")) return "video/mp4";
    if (starts_with_bytes(b, 0, "\x1A\x45\xDF\xA3")) return "video/webm";
    if (starts_with_bytes(b, 0, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
    if (starts_with_bytes(b, 0, "PK\x03\x04")) return "application/zip";
    if (starts_with_bytes(b, 0, "\x1F\x8B")) return "application/gzip";
    if (starts_with_bytes(b, 0, "%PDF-")) return "application/pdf";
    // The literal is split because "a" would otherwise be read as another hex digit of the escape.
    if (starts_with_bytes(b, 0, std::string_view("\x00" "asm", 4))) return "application/wasm";
    return nullptr;
}

const char* by_extension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "txt") return "text/plain";
    if (ext == "json" || ext == "map") return "application/json";
    if (ext == "wasm") return "application/wasm";
    if (ext == "png") return "image/png";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff") return "application/font-woff";
    if (ext == "woff2") return "font/woff2";
    if (ext == "otf") return "application/font-sfnt";
    return nullptr;
}

}  // namespace

// For example "a//./b\c" becomes "/a/b/c", while ".." is kept as an ordinary part.
std::string asset_key(std::string_view path) {
    std::string key;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string normalise_request_path(std::string_view p) {
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string decoded;
    decoded.reserve(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        // An incomplete or non-hex escape such as "%4" or "%zz" is copied as it stands. Decoding
        // happens once, so "%2541" gives "%41".
        if (p[i] == '%' && i + 2 < p.size() + 0 && hex_value(p[i + 1]) >= 0 && hex_value(p[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(p[i + 1]) * 16 + hex_value(p[i + 2]));
            i += 2;
        } else {
            decoded += p[i];
        }
    }
    // Repair waits until all escapes are decoded, since "%C3%A9" forms one character only when
    // both bytes are together.
    std::string path = valid_utf8(decoded);
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes) {
    if (path.ends_with(".svg")) return "image/svg+xml";
    // Signatures win over the extension; SVG is settled before them because it is text without
    // one.
    if (const char* t = sniff(bytes)) return t;
    if (const char* t = by_extension(path)) return t;
    return "text/html";
}

ServedFile serve_asset(const EmbeddedAssets& assets, std::string_view url_path) {
    const std::string path = normalise_request_path(url_path);
    ServedFile served;
    // "/guide/" tries "guide", "guide.html", "guide/index.html", then "index.html". If none can be
    // read, bytes and key stay empty.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        const std::string key = asset_key(candidate);
        if (auto bytes = assets.get(key)) {
            served.bytes = std::move(*bytes);
            served.key = key;
            break;
        }
    }
    if (served.key.ends_with(".html")) {
        std::string text = valid_utf8(std::string_view(reinterpret_cast<const char*>(served.bytes.data()), served.bytes.size()));
        served.bytes.assign(text.begin(), text.end());
    }
    // This takes the requested path, not the matching key: "about" answered by "/about.html" has
    // no extension and, without a known signature, falls through to text/html.
    served.content_type = content_type_for(path, served.bytes);
    return served;
}

}  // namespace quillmere_lib::shell
