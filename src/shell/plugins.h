// The shell's own services for the page: events, dialogs, file access, paths and the system
// handler. The program's 17 commands do not pass through here.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "../json_text.h"
#include "context.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace quillmere_lib::shell {

struct PluginState {
    UserFolders folders;
    std::filesystem::path resources;
    GtkWindow* window = nullptr;  // parent of the dialogs; none in tests
    std::set<std::string> listened;  // the events the page listens to
    bool dragging = false;           // files from outside are over the view
    std::function<bool(const std::string&, const json&)> emit;
    // Hands a file or address to the system handler; the error text, or empty.
    std::function<std::string(const std::string& uri)> open_uri;
};

// The value of the call, or its error text.
using PluginResult = std::variant<json, std::string>;
using PluginReply = std::function<void(PluginResult)>;

// A bridge message {"plugin": ..., "op": ..., ...} from the page. `reply` is called exactly once:
// at once, or later when a dialog closes.
void handle_plugin_call(PluginState& state, const json& message, PluginReply reply);

// Hands an address to the desktop's default handler; the error text, or empty.
std::string open_with_system(const std::string& uri);

// Files dropped on the web view reach the page as one "drag-drop" event carrying their paths, and
// the view never navigates to them. Drags that start inside the page stay the page's own.
void install_drop_handler(PluginState& state, GtkWidget* view);

}  // namespace quillmere_lib::shell
