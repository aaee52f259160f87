// Monitoring: the guitar's sound routed to an audio output.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>

#include "../json_text.h"
#include "session.h"

namespace quillmere_lib::guitar_in {

enum class Tone { Dry, Clean, Drive };

// Reads the `tone` argument; the error is the reader's detail text.
std::variant<Tone, std::string> read_tone(const json& value);
const char* tone_name(Tone tone);

// Published by the monitor output for `monitor_latency`; each written by the monitor side only,
// read without a lock (relaxed: the two values are not synchronised with each other).
extern std::atomic<bool> MONITOR_RUNNING;
extern std::atomic<float> MONITOR_LATENCY_MS;

// None on success, else the error text.
std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone);
void monitor_stop();

// The body of "guitar-in-stream": opens the input, replies once on `reply` (what it opened, or why
// not), then feeds `blocks` until a unit arrives on `stop` or its sender is gone.
void run_input_stream(std::optional<std::string> device, uint16_t channel, bool low_latency, BlockSender blocks,
                      StopReceiver stop, ReplySender reply);

}  // namespace quillmere_lib::guitar_in
