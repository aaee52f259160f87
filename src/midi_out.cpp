#include "midi_out.h"

// No MIDI layer is linked yet: no port can be listed or opened, so nothing is ever sent.
namespace quillmere_lib::midi_out {

std::shared_ptr<MidiOut> midi_out_start() { return std::make_shared<MidiOut>(); }

MidiOutputs midi_outputs() { return {}; }

std::optional<std::string> midi_select(MidiOut&, const std::string& name) {
    if (name.empty() || name == "builtin") return std::nullopt;
    return "MIDI output ports are not available in this build";
}

void midi_send(MidiOut&, std::vector<MidiEvent>) {}

void midi_panic(MidiOut&) {}

}  // namespace quillmere_lib::midi_out
