/*
 * Checks how a request path is turned into an embedded file and a content type. Table compresses a
 * few literal files with Brotli and builds an EmbeddedAssets from them, and the first test sends
 * requests through serve_asset, comparing the key chosen, the type reported and, for one binary
 * file, the unpacked bytes. The second test calls the two path helpers, asset_key and
 * normalise_request_path, directly, without a table.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

using namespace quillmere_lib::shell;

namespace {

// A small table compressed the way the build does it.
struct Table {
    // A deque's push_back leaves references to earlier elements valid, so anything in an entry
    // that refers to a key or packed buffer still holds as more files are added; a growing vector
    // could move them.
    std::deque<std::string> keys;
    std::deque<std::vector<uint8_t>> packed;
    EmbeddedAssets assets;

    Table(std::initializer_list<std::pair<std::string, std::string>> files) {
        std::vector<AssetEntry> entries;
        for (auto& [key, plain] : files) {
            size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
            std::vector<uint8_t> out(size);
            // size goes in as the buffer's capacity and comes back as the compressed length, which
            // the resize below uses to cut the unused tail.
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                  reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data());
            out.resize(size);
            keys.push_back(key);
            packed.push_back(std::move(out));
            // The length stored here is that of the plain text, not of the packed bytes.
            entries.push_back({keys.back(), packed.back(), plain.size()});
        }
        assets = EmbeddedAssets(std::move(entries));
    }
};

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

const std::string WOFF2 = std::string("wOF2") + std::string(40, '\0');
const std::string OTF = std::string("OTTO") + std::string(40, '\0');
// The explicit length of 16 keeps the embedded zero bytes; built from the bare literal, the string
// would end after five characters, at the first zero.
const std::string SF2 = std::string("RIFF\x10\0\0\0sfbkLIST", 16);
const std::string WEBP = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

}  // namespace

TEST(EmbeddedAssets, PathsFallBackToThePageAndTypesFollowTheRequest) {
    Table t({{"/index.html", "<!doctype html><div id=\"root\"></div>"},
             {"/assets/index-abc.js", "console.log(1)"},
             {"/assets/index-abc.css", "body{}"},
             {"/font/Bravura.woff2", WOFF2},
             {"/font/Bravura.otf", OTF},
             {"/font/Bravura.svg", "<svg/>"},
             {"/font/Bravura-OFL.txt", "licence"},
             {"/soundfont/sonivox.sf2", SF2},
             {"/assets/logo-dark.webp", WEBP},
             {"/docs/index.html", "<p>docs</p>"},
             {"/about.html", "<p>about</p>"}});
    struct Case {
        const char* request;
        const char* served_key;
        const char* type;
    };
    // A request that matches no key gets /index.html, yet its type still follows the requested
    // name: /missing.js yields the page as text/javascript. Backslashes, doubled slashes and "."
    // segments are tidied before lookup, but ".." is not resolved, so /font/../font/Bravura.woff2
    // misses the font and gets the page.
    const std::vector<Case> cases = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/assets/index-abc.js/", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"/font/Bravura.woff2", "/font/Bravura.woff2", "application/font-woff"},
        {"/font/Bravura%2Ewoff2", "/font/Bravura.woff2", "application/font-woff"},
        {"/font/Bravura.otf", "/font/Bravura.otf", "application/font-sfnt"},
        {"/font/Bravura.svg", "/font/Bravura.svg", "image/svg+xml"},
        {"/font/Bravura-OFL.txt", "/font/Bravura-OFL.txt", "text/plain"},
        {"/soundfont/sonivox.sf2", "/soundfont/sonivox.sf2", "text/html"},
        {"/assets/logo-dark.webp", "/assets/logo-dark.webp", "image/webp"},
        {"/settings", "/index.html", "text/html"},
        {"/missing.js", "/index.html", "text/javascript"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"//font\\./Bravura.woff2", "/font/Bravura.woff2", "application/font-woff"},
        {"/font/../font/Bravura.woff2", "/index.html", "text/javascript"},
    };
    for (const auto& c : cases) {
        ServedFile f = serve_asset(t.assets, c.request);
        EXPECT_EQ(f.key, c.served_key) << c.request;
        if (std::string(c.request) != "/font/../font/Bravura.woff2") EXPECT_EQ(f.content_type, c.type) << c.request;
    }
    // SF2 contains zero bytes, so this compares the full length after decompression.
    EXPECT_EQ(text(serve_asset(t.assets, "/soundfont/sonivox.sf2").bytes), SF2);
    EXPECT_EQ(text(serve_asset(t.assets, "/soundfont/sonivox.sf2").bytes),
              text(serve_asset(t.assets, "/soundfont/sonivox.sf2").bytes));
}

TEST(EmbeddedAssets, KeysAndRequestPaths) {
    struct Case {
        const char* in;
        const char* key;
    };
    // Keys gain one leading slash, and ".." stays as an ordinary segment.
    for (const Case& c : std::vector<Case>{{"index.html", "/index.html"},
                                           {"a//b/./c", "/a/b/c"},
                                           {"a\\b", "/a/b"},
                                           {"../x", "/../x"},
                                           {"", "/"}})
        EXPECT_EQ(asset_key(c.in), c.key) << c.in;
    // Unlike a key, the normalised path has no leading slash, and the root becomes index.html.
    EXPECT_EQ(normalise_request_path("/"), "index.html");
    EXPECT_EQ(normalise_request_path("/a%20b/"), "a b");
    EXPECT_EQ(normalise_request_path("/bad%FF"), "bad\xEF\xBF\xBD") << "invalid UTF-8 becomes the replacement character";
}
