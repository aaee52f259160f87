// The shell's own services for the page: events, dialogs, file access, opening URLs and paths.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "../json_text.h"
#include "context.h"

typedef struct _GtkWidget GtkWidget;

namespace quillmere_lib::shell {

struct PluginState {
    UserFolders folders;
    std::filesystem::path resources;
    std::set<std::string> listened;  // the events the page listens to
    std::function<bool(const std::string&, const json&)> emit;
};

// The value of the call, or its error text.
using PluginResult = std::variant<json, std::string>;

// A bridge message {"plugin": ..., "op": ..., ...} from the page.
PluginResult handle_plugin_call(PluginState& state, const json& message);

// http, https, mailto and tel: the schemes a link may open with the system handler.
bool link_scheme_allowed(const std::string& uri);
void open_with_system(const std::string& uri);

// Files dropped on the web view reach the page as one event with their paths.
void install_drop_handler(PluginState& state, GtkWidget* view);

}  // namespace quillmere_lib::shell
