// MIDI output: the "midi-out" thread and the MIDI commands.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_lib::midi_out {

// One event of `midi_send`: an offset from now in milliseconds and the bytes of one message.
struct MidiEvent {
    double offset_ms = 0;
    std::vector<uint8_t> bytes;
};

struct MidiOutputs {
    bool system = false;
    std::vector<std::string> ports;
};

// Managed state: the sending end of the command channel to the "midi-out" thread.
struct MidiOut {
    std::mutex mutex;
};

// Starts the "midi-out" thread; called once at start-up.
std::shared_ptr<MidiOut> midi_out_start();

MidiOutputs midi_outputs();
// None on success, else the error text.
std::optional<std::string> midi_select(MidiOut& state, const std::string& name);
void midi_send(MidiOut& state, std::vector<MidiEvent> events);
void midi_panic(MidiOut& state);

}  // namespace quillmere_lib::midi_out
