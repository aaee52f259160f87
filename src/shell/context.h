// The application context: identity, the main window's configuration, the embedded files and the
// window's permissions, fixed at build time and assembled once at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "assets.h"

namespace quillmere_lib::shell {

constexpr const char* PRODUCT_NAME = "Quillmere";
constexpr const char* PRODUCT_VERSION = "0.3.0";
// Names the per-user folders, and with them the web view's stored data: never change it.
constexpr const char* APP_IDENTIFIER = "io.quillmere.editor";
// The page's origin; changing it changes where the page's local storage lives.
constexpr const char* APP_SCHEME = "quillmere";
constexpr const char* APP_HOST = "localhost";
constexpr const char* APP_ORIGIN = "quillmere://localhost";

struct WindowConfig {
    std::string label = "main";
    std::string url = std::string(APP_ORIGIN) + "/index.html";
    std::string title = PRODUCT_NAME;
    int width = 1400, height = 900;
    int min_width = 900, min_height = 560;
};

// The per-user folders the shell names after the identifier.
struct UserFolders {
    std::filesystem::path config, data, local_data, cache, log;
    // The web view's own storage, inside local_data; the page may never touch it.
    std::filesystem::path webview_data;
};
UserFolders user_folders();

// Where the program's resource files (licence texts) live.
std::filesystem::path resource_dir();

struct AppContext {
    WindowConfig window;
    UserFolders folders;
    std::filesystem::path resources;
    EmbeddedAssets assets;
    std::span<const uint8_t> icon_png;  // the default window icon; empty: none
};

// Builds the context around the handed table; runs on its own thread at start-up.
AppContext app_context(EmbeddedAssets assets, std::span<const uint8_t> icon_png);

struct ShellOptions {
    bool automation = false;  // driven by WebKitWebDriver
};
ShellOptions parse_options(const std::vector<std::string>& args);

// Initialises the toolkit on the main thread (the "application" of the shell).
void init_toolkit(int& argc, char**& argv);

}  // namespace quillmere_lib::shell
