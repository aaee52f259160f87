// The desktop shell on WebKitGTK: the main window and its web view, the page's origin served from
// the embedded files, the command bridge, events and per-session channels, and exit control.
#pragma once

#include <memory>
#include <string>

#include "../shell_host.h"
#include "../state.h"
#include "context.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace quillmere_lib::shell {

class ShellApp : public ShellHost {
public:
    static std::unique_ptr<ShellApp> build(AppContext context, std::shared_ptr<StateRegistry> states,
                                           ShellOptions options, std::string& error);
    ~ShellApp() override;

    // Runs the window event loop; the process ends from inside it.
    [[noreturn]] void run();

    // ShellHost
    std::optional<std::string> print_page(WindowId window) override;
    void request_exit(int code) override;
    bool emit(const std::string& event, const json& payload) override;
    bool recovery_owner() override;
    std::variant<std::shared_ptr<guitar_in::EventSender>, std::string> open_channel(WindowId window,
                                                                                     const json& value) override;

    // Used by the signal handlers; public so the C callbacks can reach them.
    struct Impl;

private:
    explicit ShellApp(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere_lib::shell
