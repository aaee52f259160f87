/*
 * Routes the page's messages by plugin and op to the shell's services, and turns file drags over
 * the web view into events for the page. File paths pass the scope check first; reads and writes
 * then go to a worker thread and answer through the main context, while the other file, path and
 * opener calls answer before returning. The worker gets copies of the path and contents, never the
 * PluginState, which therefore needs no lock.
 */
#include "plugins.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>

#include "dialogs.h"
#include "files.h"
#include "scope.h"
#include "text.h"

namespace quillmere_lib::shell {
namespace fs = std::filesystem;

namespace {

std::string base64(const std::vector<uint8_t>& bytes) {
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

// A string in a PluginResult means failure, so `value` must wrap a text in json to have it count
// as success.
template <typename T>
PluginResult as_result(FileResult<T> r, std::function<json(T&)> value) {
    if (auto* err = std::get_if<std::string>(&r)) return *err;
    return value(std::get<T>(r));
}

// Strict base64: the alphabet, whole groups of four, padding only at the end. GLib's decoder skips
// what it does not know, so a damaged text would silently become an empty or shortened file.
std::optional<std::string> decode_base64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // "QUI=" has one padding character and "QQ==" two. "A===" counts two, which leaves "A=" for
    // the loop, and its equals sign is refused.
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '/') return std::nullopt;
    }
    gsize size = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &size);
    std::string out(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return out;
}

// Reads and writes run on one worker thread, in the order the page asked for them (so two saves of
// one file land in order), and answer on the main thread: a large or slow file never holds up the
// window.
struct FileJob {
    // `work` runs on the worker and `reply` on the main thread; `result` carries the outcome
    // across.
    std::function<PluginResult()> work;
    PluginReply reply;
    PluginResult result;
};

// The job passes from the worker to the main context only once its result is filled in, so the two
// threads never use it together.
void run_file_job(gpointer data, gpointer) {
    auto* job = static_cast<FileJob*>(data);
    job->result = job->work();
    g_main_context_invoke(
        nullptr,
        [](gpointer d) -> gboolean {
            std::unique_ptr<FileJob> done(static_cast<FileJob*>(d));
            done->reply(std::move(done->result));
            return G_SOURCE_REMOVE;
        },
        job);
}

void off_main_thread(std::function<PluginResult()> work, PluginReply reply) {
    // Made on the first call and kept for the life of the process. With more than one thread a
    // later save could overtake an earlier one.
    static GThreadPool* pool = g_thread_pool_new(run_file_job, nullptr, 1, FALSE, nullptr);
    g_thread_pool_push(pool, new FileJob{std::move(work), std::move(reply), json(nullptr)}, nullptr);
}

// File services act on the resolved path the scope check hands back. `reply` is called exactly once.
void file_call(PluginState& state, const std::string& op, const json& msg, const PluginReply& reply) {
    // The check comes before the choice of op, so an unknown op with a refused path gets the
    // path's error. What follows uses the resolved path and not the page's text.
    const PathDecision granted = decide_file_access(state.folders, text_option(msg, "path"));
    if (!granted.path) return reply(granted.error);
    const fs::path& path = *granted.path;
    if (op == "exists") {
        std::error_code ec;
        return reply(json(fs::exists(path, ec)));
    }
    if (op == "readFile")
        return off_main_thread(
            [path] { return as_result<std::vector<uint8_t>>(read_file(path), [](auto& b) { return json(base64(b)); }); },
            reply);
    if (op == "readTextFile")
        return off_main_thread(
            [path] {
                return as_result<std::vector<uint8_t>>(read_file(path), [](auto& b) {
                    return json(valid_utf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
                });
            },
            reply);
    if (op == "writeFile") {
        auto data = msg.find("data");
        if (data == msg.end() || !data->is_string()) return reply(std::string("the file's contents are missing"));
        // Four base64 characters carry three bytes.
        const uint64_t size_bytes = data->get_ref<const std::string&>().size() / 4 * 3;
        // Padding makes the estimate up to two bytes too high: a file of exactly 268435456 bytes
        // takes 89478486 groups, counted as 268435458. The exact size is checked again in
        // write_file_replacing.
        if (size_bytes > FILE_SIZE_LIMIT_BYTES + 2) return reply(too_large(size_bytes));
        return off_main_thread(
            [path, text = data->get<std::string>()]() -> PluginResult {
                // Decoding happens on the worker because the text can be large, and before the
                // write, so damaged text leaves the file as it was.
                auto bytes = decode_base64(text);
                if (!bytes) return std::string("the file's contents are not valid base64; the file was not written");
                return as_result<bool>(write_file_replacing(path, *bytes), [](bool&) { return json(nullptr); });
            },
            reply);
    }
    if (op == "mkdir")
        return reply(
            as_result<bool>(make_folder(path, flag_option(msg, "recursive")), [](bool&) { return json(nullptr); }));
    if (op == "readDir") return reply(as_result<json>(list_folder(path), [](json& j) { return j; }));
    reply("The shell command fs." + echo_text(op) + " is not available");
}

PluginResult path_call(PluginState& state, const std::string& op, const json& msg) {
    if (op == "resolveDirectory") {
        const std::map<std::string, fs::path> dirs = {
            {"appConfig", state.folders.config}, {"appData", state.folders.data},
            {"appLocalData", state.folders.local_data}, {"appCache", state.folders.cache},
            {"appLog", state.folders.log}, {"resource", state.resources}};
        auto it = dirs.find(text_option(msg, "directory"));
        if (it == dirs.end()) return "unknown folder `" + echo_text(text_option(msg, "directory")) + "`";
        return json(it->second.string());
    }
    if (op == "join") {
        auto parts = msg.find("paths");
        if (parts == msg.end() || !parts->is_array()) return std::string("the parts to join are missing");
        // Joins text only, without a look at the disk: "/scores", "old", "..", "a.gp5" gives
        // "/scores/a.gp5". An absolute part discards those before it. The result carries no
        // permission; file_call judges it afresh.
        fs::path joined;
        for (const auto& p : *parts) {
            if (!p.is_string()) return std::string("every part must be a text");
            joined /= p.get<std::string>();
        }
        return json(joined.lexically_normal().string());
    }
    return "The shell command path." + echo_text(op) + " is not available";
}

// Both ops end in one address for the system handler, each after its own check: the scheme for a
// link, decide_open_path for a file.
PluginResult opener_call(PluginState& state, const std::string& op, const json& msg) {
    std::string uri;
    if (op == "openUrl") {
        uri = text_option(msg, "url");
        if (!link_scheme_allowed(uri)) return std::string("only http, https, mailto and tel addresses can be opened");
    } else if (op == "openPath") {
        const PathDecision granted = decide_open_path(state.resources, text_option(msg, "path"));
        if (!granted.path) return granted.error;
        gchar* file_uri = g_filename_to_uri(granted.path->c_str(), nullptr, nullptr);
        uri = file_uri ? file_uri : "";
        g_free(file_uri);
    } else {
        return "The shell command opener." + echo_text(op) + " is not available";
    }
    const std::string error = state.open_uri ? state.open_uri(uri) : open_with_system(uri);
    if (!error.empty()) return error;
    return json(nullptr);
}

}  // namespace

std::string open_with_system(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "no program opens this address";
    g_clear_error(&error);
    return text;
}

void handle_plugin_call(PluginState& state, const json& msg, PluginReply reply) {
    const std::string plugin = text_option(msg, "plugin");
    const std::string op = text_option(msg, "op");
    if (plugin == "event" && (op == "listen" || op == "unlisten")) {
        const std::string event = text_option(msg, "event");
        // A set keeps no count: after two listens for one event, a single unlisten removes it.
        if (op == "listen") state.listened.insert(event);
        else state.listened.erase(event);
        return reply(json(nullptr));
    }
    if (plugin == "dialog" && (op == "open" || op == "save" || op == "message")) {
        if (!state.window) return reply(std::string("dialogs need the program's window"));
        // The callback holds its own copy of `reply`, because the dialog answers after this
        // function has returned.
        auto done = [reply](json value) { reply(std::move(value)); };
        if (op == "open") show_open_dialog(state.window, msg, done);
        else if (op == "save") show_save_dialog(state.window, msg, done);
        else show_message_box(state.window, msg, done);
        return;
    }
    if (plugin == "fs") return file_call(state, op, msg, reply);
    if (plugin == "path") return reply(path_call(state, op, msg));
    if (plugin == "opener") return reply(opener_call(state, op, msg));
    reply("The shell command " + echo_text(plugin + "." + op) + " is not available");
}

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Only file drags from outside the program; the page's own drags stay with the web view.
bool is_file_drop(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

void emit_drag(PluginState* state, const char* type, json extra = json::object()) {
    extra["type"] = type;
    if (state->emit) state->emit("drag-drop", extra);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!is_file_drop(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-motion");
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    auto* state = static_cast<PluginState*>(data);
    // The first motion finds `dragging` false and sends "enter" while setting it; later ones send
    // "over" until on_drag_leave resets it.
    emit_drag(state, std::exchange(state->dragging, true) ? "over" : "enter", {{"position", {{"x", x}, {"y", y}}}});
    return TRUE;
}

// GTK also sends drag-leave just before drag-drop, so a drop reaches the page as "leave" followed
// by "drop", and `dragging` is already reset for the next drag.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (!is_file_drop(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto* state = static_cast<PluginState*>(data);
    state->dragging = false;
    emit_drag(state, "leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!is_file_drop(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-drop");
    // Only asks for the addresses; they arrive later in on_drag_data_received, which sends the
    // event and ends the drag.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    if (!is_file_drop(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    json paths = json::array();
    for (auto& p : dropped_paths(uris)) paths.push_back(valid_utf8(p));
    emit_drag(static_cast<PluginState*>(data), "drop", {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
    // Ends the drag as successful; FALSE means the source must not delete its files, as this was a
    // copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

// `state` is passed to the handlers as a bare pointer and must outlive the view. No drop target is
// registered here, so the view must already be one.
void install_drop_handler(PluginState& state, GtkWidget* view) {
    // Connected before the view's own class handlers run, so a file drop never reaches the page as a
    // navigation.
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
}

}  // namespace quillmere_lib::shell
