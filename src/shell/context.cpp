#include "context.h"

#include <glib.h>
#include <gtk/gtk.h>

namespace quillmere_lib::shell {
namespace fs = std::filesystem;

UserFolders user_folders() {
    UserFolders f;
    f.config = fs::path(g_get_user_config_dir()) / APP_IDENTIFIER;
    f.data = fs::path(g_get_user_data_dir()) / APP_IDENTIFIER;
    f.local_data = f.data;
    f.cache = fs::path(g_get_user_cache_dir()) / APP_IDENTIFIER;
    f.log = f.data / "logs";
    f.webview_data = f.local_data / "EBWebView";
    return f;
}

fs::path resource_dir() {
    if (const char* env = g_getenv("QUILLMERE_RESOURCES")) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    // Installed: <prefix>/bin/quillmere with resources in <prefix>/share/quillmere.
    fs::path installed = exe.parent_path().parent_path() / "share" / "quillmere";
    if (fs::exists(installed / "LICENSE.txt", ec)) return installed;
    return exe.parent_path();
}

AppContext app_context(EmbeddedAssets assets, std::span<const uint8_t> icon_png) {
    AppContext ctx;
    ctx.folders = user_folders();
    ctx.resources = resource_dir();
    ctx.assets = std::move(assets);
    ctx.icon_png = icon_png;
    return ctx;
}

ShellOptions parse_options(const std::vector<std::string>& args) {
    ShellOptions o;
    for (const auto& a : args)
        if (a == "--automation") o.automation = true;
    return o;
}

void init_toolkit(int& argc, char**& argv) {
    // Overlay scroll bars fade in whenever a scrolled area's content changes size and out again
    // seconds later; WebKit repaints them, and the score beneath them, about fifty times a second
    // all the while: seconds of a busy program after every open. Classic bars stay still. The web
    // process inherits the setting, which replaces any given (WebKitWebDriver gives "1").
    g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
    // JavaScriptCore lets a heap grow to about four times what its last full collection kept before
    // it collects in full again, on a machine of 16 GB or more: typing into a long score, the page's
    // heap grew to 900 MB of mostly old garbage for 130 MB live, and the process past 2 GB. Twice
    // what was kept holds it near 350 MB for the same typing. Its web processes and their workers
    // inherit the option; one given in the environment stays.
    g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);
    g_set_prgname("quillmere");
    g_set_application_name(PRODUCT_NAME);
    gtk_init(&argc, &argv);
}

}  // namespace quillmere_lib::shell
