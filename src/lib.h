// Start-up, the managed states and the run-event handler.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell_host.h"
#include "state.h"

namespace quillmere_lib {

// The score file named on the command line; taken by the first `startup_file`.
struct StartupFile {
    std::mutex mutex;
    std::optional<std::string> path;
};

// False until the front end has allowed the exit through `quit_app`.
struct AllowExit {
    std::atomic<bool> allowed{false};
};

// The first argument after the program path whose lower-case form ends in a score extension.
std::optional<std::string> find_startup_file(const std::vector<std::string>& args_without_program);

// A start-up path relative to the working folder made absolute, so that it still names the same
// file once the page asks for it; an absolute one, or one with no working folder known, stays.
std::string absolute_startup_path(const std::string& path, const std::filesystem::path& working_folder);

// Unicode lower case of UTF-8 text; invalid sequences are read with replacement characters.
std::string lower_case(const std::string& text);

std::optional<std::string> startup_file(StartupFile& state);

// Registers the four states in their order; the MIDI thread starts here.
void register_states(StateRegistry& states, std::optional<std::string> startup);

// `quit_app`: allow the exit and ask the loop to end with code 0.
void quit_app(StateRegistry& states, ShellHost& shell);

// An exit request of the event loop; the handler may hold it back.
struct ExitRequest {
    std::optional<int> code;
    bool prevented = false;
};
// Holds back an exit request without a code while the exit is not allowed, and asks the page.
// `page_alive` false (its process died) lets every request through, so the program can always end.
void handle_exit_request(StateRegistry& states, ShellHost& shell, ExitRequest& request, bool page_alive = true);

// The process entry's only call; never returns.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace quillmere_lib
