// What the command layer needs of the desktop shell, so it can be driven without a window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "guitar_in/mod.h"
#include "json_text.h"

namespace quillmere_lib {

// The page (window) that made a call; opaque to the command layer.
using WindowId = const void*;

class ShellHost {
public:
    virtual ~ShellHost() = default;
    // Prints the page shown in the window; the error text on failure.
    virtual std::optional<std::string> print_page(WindowId window) = 0;
    // Asks the event loop to end with the code.
    virtual void request_exit(int code) = 0;
    // Sends an event to every listener of the page.
    virtual bool emit(const std::string& event, const json& payload) = 0;
    // Whether this copy of the program keeps the crash recovery: it takes the per-user recovery
    // lock unless another running copy holds it.
    virtual bool recovery_owner() = 0;
    // Turns a channel argument ("__CHANNEL__:<id>") into a sender to that page callback.
    virtual std::variant<std::shared_ptr<guitar_in::EventSender>, std::string> open_channel(WindowId window,
                                                                                             const json& value) = 0;
};

}  // namespace quillmere_lib
