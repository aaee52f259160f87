#include "app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <map>
#include <vector>

#include "../diag.h"
#include "../dispatch.h"
#include "../file_lock.h"
#include "../lib.h"
#include "dialogs.h"
#include "plugins.h"
#include "scope.h"

namespace quillmere_lib::shell {

struct ShellApp::Impl {
    ShellApp* host = nullptr;
    AppContext ctx;
    std::shared_ptr<StateRegistry> states;
    ShellOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool page_alive = true;
    // When the page's web process died lately, to stop reloading a page that cannot live.
    std::vector<gint64> page_deaths_us;
    // An exit signal handed to the page that it has not answered yet.
    bool exit_pending = false;
    bool loop_running = false;
    int exit_code = 0;
    std::atomic<uint64_t> channel_sequence{0};
    PluginState plugins;
    // Held for the rest of the run once taken; another running copy then leaves the recovery alone.
    FileLock recovery_lock;
};

namespace {

using Impl = ShellApp::Impl;

constexpr size_t MAX_PAGE_RELOADS = 3;
constexpr gint64 PAGE_DEATH_WINDOW_US = 60'000'000;

// A per-session channel: messages from any thread reach the page's callback, in order.
class PageChannel : public guitar_in::EventSender {
public:
    PageChannel(Impl* impl, uint64_t id) : impl_(impl), id_(id) {}

    bool send(const json& message) override { return deliver(message.dump()); }

    // The text goes out as it is, so a record's keys keep their order; it must be JSON, since it
    // becomes part of a script.
    bool send_text(const std::string& text) override { return json::accept(text) && deliver(text); }

private:
    bool deliver(const std::string& text) {
        if (!impl_->page_alive) return false;
        struct Delivery {
            Impl* impl;
            std::string script;
        };
        const uint64_t index = next_.fetch_add(1);
        auto* d = new Delivery{impl_, "window.__quillmere_shell&&window.__quillmere_shell.channel(" +
                                          std::to_string(id_) + "," + std::to_string(index) + "," + text +
                                          ")"};
        // Idle callbacks of one priority run in the order they were queued.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* del = static_cast<Delivery*>(data);
                if (del->impl->page_alive)
                    webkit_web_view_evaluate_javascript(del->impl->view, del->script.c_str(), -1, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
                return G_SOURCE_REMOVE;
            },
            d, [](gpointer data) { delete static_cast<Delivery*>(data); });
        return true;
    }

    Impl* impl_;
    uint64_t id_;
    std::atomic<uint64_t> next_{0};
};

bool from_own_origin(Impl* impl) {
    const char* uri = webkit_web_view_get_uri(impl->view);
    if (!uri) return false;
    const std::string origin = std::string(APP_ORIGIN) + "/";
    return std::string_view(uri).substr(0, origin.size()) == origin;
}

// Answers as JSON text; names that are not valid UTF-8 (file names can be anything) are mended.
void reply_json(WebKitScriptMessageReply* reply, JSCValue* like, const json& value) {
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(like), text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!from_own_origin(impl)) {
        webkit_script_message_reply_return_error_message(reply, "calls are accepted only from the program's own page");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return TRUE;
    }
    gchar* raw = jsc_value_to_string(value);
    auto parsed = parse_message(raw);
    g_free(raw);
    if (auto* refused = std::get_if<std::string>(&parsed)) {
        webkit_script_message_reply_return_error_message(reply, refused->c_str());
        return TRUE;
    }
    json& msg = std::get<json>(parsed);
    if (auto cmd = msg.find("cmd"); cmd != msg.end() && cmd->is_string()) {
        CommandRequest req;
        req.name = cmd->get<std::string>();
        req.window = impl->view;
        if (auto a = msg.find("args"); a != msg.end()) req.args = *a;
        else if (msg.contains("bytes")) req.args = std::nullopt;
        else req.args = json::object();
        CommandReply r = answer_command(*impl->states, *impl->host, req);
        if (r.ok) reply_json(reply, value, r.value);
        else webkit_script_message_reply_return_error_message(reply, r.error.c_str());
        return TRUE;
    }
    // Dialogs answer when they close, so the reply and the value it is made in are kept until then.
    webkit_script_message_reply_ref(reply);
    g_object_ref(value);
    handle_plugin_call(impl->plugins, msg, [reply, value](PluginResult r) {
        if (auto* v = std::get_if<json>(&r)) reply_json(reply, value, *v);
        else webkit_script_message_reply_return_error_message(reply, std::get<std::string>(r).c_str());
        webkit_script_message_reply_unref(reply);
        g_object_unref(value);
    });
    return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    ServedFile file = serve_asset(impl->ctx.assets, webkit_uri_scheme_request_get_path(request));
    auto* bytes = g_bytes_new(file.bytes.data(), file.bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page's own documents: its origin, and the blank and inline documents of its frames.
// A GPU shows itself by a render node. Without one WebKit composites the page through software
// OpenGL, which adds to every frame between the page's drawing and the screen and holds memory;
// drawing straight into the window is faster and lighter there.
// Seconds between the web process's memory measurements (see the web context).
constexpr double MEMORY_POLL_SECONDS = 120;

bool has_gpu() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dir);
    return found;
}

bool stays_in_page(const std::string& uri) {
    return uri.rfind(std::string(APP_ORIGIN) + "/", 0) == 0 || uri == "about:blank" || uri == "about:srcdoc" ||
           uri.rfind(std::string("blob:") + APP_ORIGIN + "/", 0) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_in_page(uri)) return FALSE;
    // Anything else never replaces the editor; links of the four schemes go to the system handler.
    webkit_policy_decision_ignore(decision);
    if (link_scheme_allowed(uri) && webkit_navigation_action_is_user_gesture(action)) open_with_system(uri);
    return TRUE;
}

// A new document has no listeners yet; the old one's are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* impl = static_cast<Impl*>(data);
    impl->plugins.listened.clear();
    impl->page_alive = true;
    impl->exit_pending = false;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        default: return "was ended by the program";
    }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->page_alive = false;
    diag::log_line("app", std::string("the page's web process ended: it ") + termination_text(reason));
    // A shutdown ends the page's process and ours together: the page can no longer answer the
    // request it was given, so the request goes through.
    if (impl->exit_pending) {
        diag::log_line("app", "ending: the page died with an exit request unanswered");
        impl->host->request_exit(0);
        return;
    }
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // A blank window helps no one: the page comes back, and its crash recovery offers the last
    // snapshot. A page that dies again and again is left alone; the window then closes at once.
    const gint64 now_us = g_get_monotonic_time();
    auto& deaths = impl->page_deaths_us;
    std::erase_if(deaths, [&](gint64 t) { return now_us - t > PAGE_DEATH_WINDOW_US; });
    deaths.push_back(now_us);
    if (deaths.size() > MAX_PAGE_RELOADS) {
        diag::log_line("app", "the page keeps dying: not loading it again");
        return;
    }
    diag::log_line("app", "loading the page again");
    webkit_web_view_reload(view);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->page_alive && impl->plugins.listened.count("close-requested")) {
        impl->host->emit("close-requested", nullptr);
        return TRUE;  // the page decides, through its quit flow
    }
    // No page that could answer: let the window go and the program end.
    impl->host->request_exit(0);
    return TRUE;
}

gboolean on_exit_signal(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    ExitRequest req;
    handle_exit_request(*impl->states, *impl->host, req, impl->page_alive && impl->plugins.listened.count("quit-requested"));
    if (!req.prevented) impl->host->request_exit(0);
    else impl->exit_pending = true;
    return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, PRODUCT_NAME);
    webkit_application_info_set_version(info, 0, 3, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// The icon in the sizes window managers pick from (X cannot carry the 256-pixel original in one
// request). A window without an icon of its own is all that happens when the image cannot be read.
void set_window_icon(GtkWindow* window, std::span<const uint8_t> png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
            GList* sizes = nullptr;
            for (int size : {16, 24, 32, 48, 64, 128})
                sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
            gtk_window_set_icon_list(window, sizes);
            g_list_free_full(sizes, g_object_unref);
        }
    }
    g_object_unref(loader);
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<Impl*>(data)->host->request_exit(0); }

}  // namespace

ShellApp::ShellApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->host = this; }
ShellApp::~ShellApp() = default;

std::unique_ptr<ShellApp> ShellApp::build(AppContext context, std::shared_ptr<StateRegistry> states,
                                          ShellOptions options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(context);
    impl->states = std::move(states);
    impl->options = options;
    impl->plugins.folders = impl->ctx.folders;
    impl->plugins.resources = impl->ctx.resources;
    if (impl->ctx.assets.size() == 0) {
        error = "the front end's files are missing from this build";
        return nullptr;
    }
    std::unique_ptr<ShellApp> app(new ShellApp(std::move(impl)));
    Impl* p = app->impl_.get();
    p->plugins.emit = [host = app.get()](const std::string& event, const json& payload) {
        return host->emit(event, payload);
    };

    const std::string data_dir = p->ctx.folders.webview_data.string();
    const std::string cache_dir = (p->ctx.folders.cache / "EBWebView").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    // The web process measures its memory by reading all of /proc/self/smaps, which takes its main
    // thread 0.1-0.2 s once a score is open: every 30 s by default, the largest cost of an idle
    // program. Measured less often, the limit still holds; pressure is noticed later.
    // The limit stays WebKit's own. Below it, past half of it, each measurement drops all compiled
    // JavaScript along with the garbage, and a long score being typed into stays past half of a
    // 2 GB limit: the page then fell far behind the keys.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, MEMORY_POLL_SECONDS);
    p->web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                     "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(p->web_context, APP_SCHEME, on_scheme_request, p, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(p->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(p->web_context, TRUE);
        g_signal_connect(p->web_context, "automation-started", G_CALLBACK(on_automation_started), p);
    }

    p->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(p->content, "quillmere", nullptr);
    g_signal_connect(p->content, "script-message-with-reply-received::quillmere", G_CALLBACK(on_bridge_message), p);

    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (!has_gpu()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (g_getenv("QUILLMERE_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->web_context, "user-content-manager",
                                           p->content, "settings", settings, "website-policies", policies,
                                           "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                           nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
    g_signal_connect(p->view, "load-changed", G_CALLBACK(on_load_changed), p);
    g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), p);
    g_signal_connect(p->view, "close", G_CALLBACK(on_view_close), p);

    const WindowConfig& wc = p->ctx.window;
    p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p->window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(p->window), wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(p->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(p->window), TRUE);
    set_window_icon(GTK_WINDOW(p->window), p->ctx.icon_png);
    gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
    g_signal_connect(p->window, "delete-event", G_CALLBACK(on_delete_event), p);
    p->plugins.window = GTK_WINDOW(p->window);
    install_drop_handler(p->plugins, GTK_WIDGET(p->view));
    use_native_script_dialogs(p->view, GTK_WINDOW(p->window));

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, p);

    webkit_web_view_load_uri(p->view, wc.url.c_str());
    gtk_widget_show_all(p->window);
    gtk_widget_grab_focus(GTK_WIDGET(p->view));
    return app;
}

void ShellApp::run() {
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
    // Nothing is joined or flushed: worker threads, streams and the log end with the process.
    _exit(impl_->exit_code);
}

std::optional<std::string> ShellApp::print_page(WindowId) {
    WebKitPrintOperation* op = webkit_print_operation_new(impl_->view);
    // The page is laid out for A4 with 12 mm margins; the dialog starts there.
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    for (auto set_margin : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                            gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
        set_margin(setup, 12, GTK_UNIT_MM);
    webkit_print_operation_set_page_setup(op, setup);
    gtk_paper_size_free(a4);
    g_object_unref(setup);
    // Tests print to a PDF file without the dialog, which they cannot answer.
    if (const char* file = g_getenv("QUILLMERE_PRINT_TO_FILE")) {
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        webkit_print_operation_set_print_settings(op, settings);
        g_object_unref(settings);
        g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                             diag::log_line("print", std::string("failed: ") + error->message);
                         }),
                         nullptr);
        // the operation keeps itself alive until it has finished
        g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                             diag::log_line("print", "written to file");
                             g_object_unref(done);
                         }),
                         nullptr);
        webkit_print_operation_print(op);
        return std::nullopt;
    }
    webkit_print_operation_run_dialog(op, GTK_WINDOW(impl_->window));
    g_object_unref(op);
    return std::nullopt;
}

void ShellApp::request_exit(int code) {
    impl_->exit_code = code;
    if (!impl_->loop_running) _exit(code);
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

bool ShellApp::recovery_owner() {
    return impl_->recovery_lock.acquire(impl_->ctx.folders.local_data / "recovery.lock");
}

bool ShellApp::emit(const std::string& event, const json& payload) {
    if (!impl_->page_alive) return false;
    const std::string script = "window.__quillmere_shell&&window.__quillmere_shell.event(" + json(event).dump() + "," +
                               payload.dump() + ")";
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

std::variant<std::shared_ptr<guitar_in::EventSender>, std::string> ShellApp::open_channel(WindowId,
                                                                                           const json& value) {
    static constexpr std::string_view PREFIX = "__CHANNEL__:";
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        if (s.rfind(PREFIX, 0) == 0) {
            try {
                size_t used = 0;
                const uint64_t id = std::stoull(s.substr(PREFIX.size()), &used);
                if (used == s.size() - PREFIX.size())
                    return std::shared_ptr<guitar_in::EventSender>(std::make_shared<PageChannel>(impl_.get(), id));
            } catch (const std::exception&) {
            }
        }
    }
    return "invalid type: " + describe_json(value) + ", expected a string of the form `__CHANNEL__:<id>`";
}

}  // namespace quillmere_lib::shell
