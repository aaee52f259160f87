// Native dialogs for the page: open, save and message boxes. Each answers once, later, through
// `done`; the page keeps running while a dialog is open.
#pragma once

#include <functional>

#include "../json_text.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quillmere_lib::shell {

using DialogDone = std::function<void(json)>;

// {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions}]}
// -> the chosen path, a list of paths when `multiple`, or null when cancelled.
void show_open_dialog(GtkWindow* parent, const json& options, DialogDone done);

// {title?, defaultPath?, filters?} -> the chosen path or null.
void show_save_dialog(GtkWindow* parent, const json& options, DialogDone done);

// {message, title?, kind?: "info"|"warning"|"error", buttons?: [labels]} -> the label of the button
// clicked, or null when the box was closed another way. Without buttons there is one, "OK".
void show_message_box(GtkWindow* parent, const json& options, DialogDone done);

// The page's own alert and confirm boxes become native message boxes too.
void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent);

}  // namespace quillmere_lib::shell
