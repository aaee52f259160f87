/*
 * Picks the file to open at startup, registers the shared states and runs the two-step quit.
 * handle_exit_request holds an exit back and tells the page, until quit_app raises the AllowExit
 * flag and asks the shell to exit. register_states has to come first, because both of those use
 * the AllowExit state without checking that it exists.
 */
#include "lib.h"

#include <glib.h>


#include "diag.h"
#include "guitar_in/mod.h"
#include "midi_out.h"

namespace quillmere_lib {

namespace {
// Tested in this order; the first that the lower-case argument ends with wins.
constexpr const char* STARTUP_EXTENSIONS[] = {".gp",  ".gp3", ".gp4", ".gp5",      ".gpx", ".mid",
                                              ".midi", ".musicxml", ".xml", ".mxl", ".capx"};
}  // namespace

// g_utf8_strdown needs valid UTF-8, so broken bytes are replaced first. The result can therefore
// differ from the argument in more than case and suits comparison, not opening a file. Both GLib
// strings are freed here.
std::string lower_case(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    gchar* lower = g_utf8_strdown(valid, -1);
    std::string out(lower);
    g_free(lower);
    g_free(valid);
    return out;
}

// The first matching argument wins, whatever its extension, and is returned in its original
// spelling: "Song.GP5" matches ".gp5" and comes back unchanged. Whether the file exists is not
// checked.
std::optional<std::string> find_startup_file(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        const std::string lower = lower_case(arg);
        for (const char* ext : STARTUP_EXTENSIONS)
            if (lower.ends_with(ext)) return arg;
    }
    return std::nullopt;
}

// Works on the text alone, without touching the disk: "../b.gp" in "/home/a" becomes "/home/b.gp",
// and symbolic links are not resolved. An empty or absolute path, or an unknown working folder,
// leaves the path as given.
std::string absolute_startup_path(const std::string& path, const std::filesystem::path& working_folder) {
    const std::filesystem::path given(path);
    if (path.empty() || given.is_absolute() || working_folder.empty()) return path;
    return (working_folder / given).lexically_normal().string();
}

// Hands the path out once: the exchange empties the state under the lock, so a second call gets
// nothing.
std::optional<std::string> startup_file(StartupFile& state) {
    std::lock_guard lock(state.mutex);
    return std::exchange(state.path, std::nullopt);
}

void register_states(StateRegistry& states, std::optional<std::string> startup) {
    auto file = std::make_shared<StartupFile>();
    // Set without the mutex, since no one else can reach the object until manage is called.
    file->path = std::move(startup);
    states.manage(file);
    states.manage(std::make_shared<AllowExit>());
    states.manage(midi_out::midi_out_start());
    states.manage(std::make_shared<guitar_in::GuitarIn>());
}

void quit_app(StateRegistry& states, ShellHost& shell) {
    // Raised before the exit is requested, so that handle_exit_request no longer holds it back.
    states.try_state<AllowExit>()->allowed.exchange(true, std::memory_order_seq_cst);
    // A running input session finishes its recording before the process goes.
    if (auto* input = states.try_state<guitar_in::GuitarIn>()) guitar_in::input_shutdown(*input);
    shell.request_exit(0);
}

// Returning without setting prevented lets the exit go ahead. Only a request with no code, made
// before the flag is raised and while the page is alive, is held back.
void handle_exit_request(StateRegistry& states, ShellHost& shell, ExitRequest& request, bool page_alive) {
    if (request.code) return;
    if (states.try_state<AllowExit>()->allowed.load(std::memory_order_seq_cst)) return;
    // With no page left to answer, holding the request back would leave nothing able to end us.
    if (!page_alive) return;
    request.prevented = true;
    shell.emit("quit-requested", nullptr);
}

}  // namespace quillmere_lib
