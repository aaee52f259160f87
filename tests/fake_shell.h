// A shell without a window, recording what the command layer asks of it.
#pragma once

#include <vector>

#include "shell_host.h"

namespace quillmere_test {

using quillmere_lib::json;

// Keeps the messages in the order they were sent and accepts each one by returning true.
class RecordingSender : public quillmere_lib::guitar_in::EventSender {
public:
    bool send(const json& m) override {
        messages.push_back(m);
        return true;
    }
    std::vector<json> messages;
};

class FakeShell : public quillmere_lib::ShellHost {
public:
    std::optional<std::string> print_page(quillmere_lib::WindowId) override {
        ++prints;
        return print_error;
    }
    void request_exit(int code) override { exits.push_back(code); }
    bool emit(const std::string& event, const json& payload) override {
        events.emplace_back(event, payload);
        return true;
    }
    bool recovery_owner() override { return owner; }
    std::variant<std::shared_ptr<quillmere_lib::guitar_in::EventSender>, std::string> open_channel(
        quillmere_lib::WindowId, const json& value) override {
        // rfind with position 0 looks only at the start, so this is a prefix test. is_string comes
        // first because get<std::string> throws on other types.
        if (!value.is_string() || value.get<std::string>().rfind("__CHANNEL__:", 0) != 0)
            return std::string("invalid type: ") + quillmere_lib::describe_json(value) + ", expected a channel";
        // The shell keeps its own share, so a test can read the messages even after the command
        // side has dropped the sender. The caller gets the same object as a base pointer, the
        // variant's first alternative.
        auto s = std::make_shared<RecordingSender>();
        senders.push_back(s);
        return std::shared_ptr<quillmere_lib::guitar_in::EventSender>(s);
    }

    bool owner = true;
    int prints = 0;
    std::optional<std::string> print_error;
    std::vector<int> exits;
    std::vector<std::pair<std::string, json>> events;
    std::vector<std::shared_ptr<RecordingSender>> senders;
};

}  // namespace quillmere_test
