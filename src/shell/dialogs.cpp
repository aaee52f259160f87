/*
 * Builds GTK dialogs from the page's JSON options and passes the answer to a callback. Open and
 * save requests meet in one chooser function, while message boxes and the page's alert and confirm
 * meet in one message function. These return as soon as the dialog is shown; a heap-allocated job
 * keeps the callback until the "response" signal delivers the answer. GTK is not thread-safe, so
 * the calls belong on the main thread.
 */
#include "dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "text.h"

namespace quillmere_lib::shell {

namespace {

// "gp5" -> "*.[gG][pP]5": GTK matches patterns case-sensitively, and many scores are named "SONG.GP5".
std::string pattern_for(const std::string& ext) {
    // Kept bare, because "*.*" would hide names without a dot.
    if (ext == "*") return "*";
    std::string p = "*.";
    for (char c : ext) {
        const char lo = g_ascii_tolower(c), up = g_ascii_toupper(c);
        // A character without case, such as the 5 in "gp5", equals both its forms and needs no
        // bracket.
        if (lo == up) p += c;
        else p += std::string("[") + lo + up + "]";
    }
    return p;
}

void add_filters(GtkFileChooser* chooser, const json& options) {
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
        if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
            for (const auto& e : *exts)
                if (e.is_string()) gtk_file_filter_add_pattern(filter, pattern_for(e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// A default path names a folder to start in, a file name to suggest, or both.
void apply_default_path(GtkFileChooser* chooser, const json& options, bool saving) {
    const std::string given = text_option(options, "defaultPath");
    if (given.empty()) return;
    const std::filesystem::path path(given);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // Saving with "/scores/new.gp5" starts in /scores and suggests new.gp5; a bare "new.gp5" has
    // no parent and gives the name alone.
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (saving) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// Made by show_chooser and freed by on_chooser_response, so it lives as long as the dialog is
// open.
struct ChooserJob {
    DialogDone done;
    bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<ChooserJob*>(data);
    json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        json paths = json::array();
        // File names on Linux are plain bytes, but JSON text must be UTF-8.
        for (GSList* f = files; f; f = f->next) paths.push_back(valid_utf8(static_cast<const char*>(f->data)));
        g_slist_free_full(files, g_free);
        // With `multiple` even a single choice comes back as a list.
        if (job->multiple) result = paths;
        else if (!paths.empty()) result = paths[0];
    }
    job->done(std::move(result));
    delete job;
    // No window owns a native dialog; this drops the reference taken when show_chooser created it.
    g_object_unref(dialog);
}

// `saving` wins over the page's options: `directory` and `multiple` have no effect on a save
// dialog.
void show_chooser(GtkWindow* parent, const json& options, DialogDone done, bool saving) {
    const bool directory = flag_option(options, "directory");
    const GtkFileChooserAction action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text_option(options, "title");
    if (title.empty()) title = saving ? "Save File" : directory ? "Choose Folder" : "Open File";
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    auto* job = new ChooserJob{std::move(done), !saving && flag_option(options, "multiple")};
    gtk_file_chooser_set_select_multiple(chooser, job->multiple);
    // The chooser asks about an existing file before it reports acceptance, so the page gets a
    // path the user has agreed to replace.
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options);
    apply_default_path(chooser, options, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// A modal box with the buttons in the order given; calls `answer` with the index clicked, or -1.
void message_box(GtkWindow* parent, const std::string& title, const std::string& text, GtkMessageType type,
                 const std::vector<std::string>& buttons, std::function<void(int)> answer) {
    // The text goes in as an argument to "%s", so a percent sign in it is printed and not read as
    // a format.
    GtkWidget* box = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type, GTK_BUTTONS_NONE, "%s", text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // Each button's response is its index; GTK's own responses, such as closing the window, are
    // negative and so cannot collide.
    for (size_t i = 0; i < buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(box), buttons[i].c_str(), static_cast<gint>(i));
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
    auto* job = new std::function<void(int)>(std::move(answer));
    // The signal connection owns the function and deletes it when the handler is gone, which
    // destroying the box brings about.
    g_signal_connect_data(
        box, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            (*static_cast<std::function<void(int)>*>(data))(response >= 0 ? response : -1);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        job, [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); }, GConnectFlags(0));
    gtk_widget_show(box);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent) {
    const auto kind = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the other kinds, such as prompt, to WebKit's own handling.
    if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool confirm = kind == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // Keeps the dialog alive after this handler returns, until the answer arrives and the callback
    // releases it.
    webkit_script_dialog_ref(dialog);
    message_box(static_cast<GtkWindow*>(parent), "", webkit_script_dialog_get_message(dialog),
                confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                confirm ? std::vector<std::string>{"Cancel", "OK"} : std::vector<std::string>{"OK"},
                [dialog, confirm](int index) {
                    // "OK" is index 1; Cancel (0) and a closed box (-1) both count as a refusal.
                    // The answer must be set before the close.
                    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, index == 1);
                    webkit_script_dialog_close(dialog);
                    webkit_script_dialog_unref(dialog);
                });
    return TRUE;
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const json& options, DialogDone done) {
    show_chooser(parent, options, std::move(done), false);
}

void show_save_dialog(GtkWindow* parent, const json& options, DialogDone done) {
    show_chooser(parent, options, std::move(done), true);
}

void show_message_box(GtkWindow* parent, const json& options, DialogDone done) {
    std::vector<std::string> buttons;
    if (auto b = options.find("buttons"); b != options.end() && b->is_array())
        for (const auto& label : *b)
            if (label.is_string()) buttons.push_back(label.get<std::string>());
    if (buttons.empty()) buttons = {"OK"};
    // `buttons` is copied into the callback because the box outlives this call. The answer is a
    // label, so two buttons with the same label cannot be told apart.
    message_box(parent, text_option(options, "title"), text_option(options, "message"),
                message_type(text_option(options, "kind")), buttons,
                [buttons, done = std::move(done)](int index) {
                    done(index >= 0 && index < static_cast<int>(buttons.size()) ? json(buttons[index]) : json(nullptr));
                });
}

// The window is handed on as a bare pointer, so it must outlive the view.
void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace quillmere_lib::shell
