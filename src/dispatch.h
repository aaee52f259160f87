// The command dispatcher: the one handler of the page's 17 commands.
#pragma once

#include <optional>
#include <string>

#include "json_text.h"
#include "shell_host.h"
#include "state.h"

namespace quillmere_lib {

struct CommandRequest {
    std::string name;
    // The JSON object of arguments; none when the call carried raw bytes instead.
    std::optional<json> args;
    WindowId window = nullptr;
};

struct CommandReply {
    bool ok = true;
    json value;         // the result, when ok
    std::string error;  // the rejection text, when not ok
};

// Answers a request of a known command; none when the name is none of the 17.
std::optional<CommandReply> dispatch_command(StateRegistry& states, ShellHost& shell, const CommandRequest& request);

// The shell's side: a declined request is rejected with "Command {} not found".
CommandReply answer_command(StateRegistry& states, ShellHost& shell, const CommandRequest& request);

}  // namespace quillmere_lib
