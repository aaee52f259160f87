// Guitar input: sessions, the input commands and the analysis thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../json_text.h"
#include "settings.h"

namespace quillmere_lib::guitar_in {

// Where a session's input events go: the page's per-session channel.
class EventSender {
public:
    virtual ~EventSender() = default;
    // False when the message could not be delivered.
    virtual bool send(const json& message) = 0;
    // Sends a message already in its JSON text form. A channel that can pass the text on verbatim
    // should, so the keys keep their order; this one reads it back first.
    virtual bool send_text(const std::string& text) {
        json message = json::parse(text, nullptr, false);
        return !message.is_discarded() && send(message);
    }
};

// The handle of the running input session.
struct InputHandle;

// Managed state: the running session, if any.
struct GuitarIn {
    std::mutex mutex;
    std::shared_ptr<InputHandle> handle;
};

struct InputDevice {
    std::string id;
    std::string name;
    uint16_t channels = 0;
    bool is_default = false;
};

struct OutputDevice {
    std::string id;
    std::string name;
    bool is_default = false;
};

// Each returns none on success, else the error text.
std::optional<std::string> input_start(GuitarIn& state, std::optional<std::string> device, uint16_t channel,
                                       std::optional<bool> low_latency, const Settings& settings,
                                       std::shared_ptr<EventSender> on_event);
std::optional<std::string> input_start_file(GuitarIn& state, const std::string& path, uint16_t channel,
                                            const Settings& settings, std::shared_ptr<EventSender> on_event);
void input_settings(GuitarIn& state, const Settings& settings);
void input_stop(GuitarIn& state);
// At quit: stops the session and waits, at most `timeout`, for its analysis to close the recording.
void input_shutdown(GuitarIn& state, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// The device lists, or the audio layer's error text.
std::variant<std::vector<InputDevice>, std::string> audio_inputs();
std::variant<std::vector<OutputDevice>, std::string> audio_outputs();

json to_json(const InputDevice& d);
json to_json(const OutputDevice& d);

}  // namespace quillmere_lib::guitar_in
