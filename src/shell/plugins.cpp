#include "plugins.h"

#include <gio/gio.h>

namespace quillmere_lib::shell {

bool link_scheme_allowed(const std::string& uri) {
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    if (!scheme) return false;
    std::string s(scheme);
    g_free(scheme);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

void open_with_system(const std::string& uri) { g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr); }

PluginResult handle_plugin_call(PluginState& state, const json& msg) {
    const std::string plugin = msg.value("plugin", "");
    const std::string op = msg.value("op", "");
    if (plugin == "event" && (op == "listen" || op == "unlisten")) {
        const std::string event = msg.value("event", "");
        if (op == "listen") state.listened.insert(event);
        else state.listened.erase(event);
        return json(nullptr);
    }
    return "The shell command " + plugin + "." + op + " is not available";
}

void install_drop_handler(PluginState&, GtkWidget*) {}

}  // namespace quillmere_lib::shell
