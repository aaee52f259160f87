#include "mod.h"

#include "monitor.h"

// The audio layer is not linked yet: no device can be listed or opened. Every command that would
// need one says so; stopping and changing settings find no session and do nothing.
namespace quillmere_lib::guitar_in {

namespace {
constexpr const char* NOT_AVAILABLE = "Guitar input is not available in this build";
}

struct InputHandle {};

std::optional<std::string> input_start(GuitarIn& state, std::optional<std::string>, uint16_t, std::optional<bool>,
                                       const Settings&, std::shared_ptr<EventSender>) {
    input_stop(state);
    return NOT_AVAILABLE;
}

std::optional<std::string> input_start_file(GuitarIn& state, const std::string&, uint16_t, const Settings&,
                                            std::shared_ptr<EventSender>) {
    input_stop(state);
    return NOT_AVAILABLE;
}

void input_settings(GuitarIn&, const Settings&) {}

void input_stop(GuitarIn& state) {
    monitor_stop();
    std::lock_guard lock(state.mutex);
    state.handle.reset();
}

std::variant<std::vector<InputDevice>, std::string> audio_inputs() { return std::string(NOT_AVAILABLE); }
std::variant<std::vector<OutputDevice>, std::string> audio_outputs() { return std::string(NOT_AVAILABLE); }

json to_json(const InputDevice& d) {
    return {{"id", d.id}, {"name", d.name}, {"channels", d.channels}, {"isDefault", d.is_default}};
}
json to_json(const OutputDevice& d) { return {{"id", d.id}, {"name", d.name}, {"isDefault", d.is_default}}; }

}  // namespace quillmere_lib::guitar_in
