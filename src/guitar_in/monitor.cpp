#include "monitor.h"

#include <algorithm>
#include <cmath>

#include "../diag.h"

namespace quillmere_lib::guitar_in {

std::atomic<bool> MONITOR_RUNNING{false};
std::atomic<float> MONITOR_LATENCY_MS{0.0f};

namespace {
std::atomic<float> MONITOR_GAIN{1.0f};
std::atomic<int> MONITOR_TONE{0};
}  // namespace

std::variant<Tone, std::string> read_tone(const json& v) {
    if (!v.is_string()) return invalid_type(v, "a tone: `dry`, `clean` or `drive`");
    const auto s = v.get<std::string>();
    if (s == "dry") return Tone::Dry;
    if (s == "clean") return Tone::Clean;
    if (s == "drive") return Tone::Drive;
    return "unknown variant `" + s + "`, expected one of `dry`, `clean`, `drive`";
}

const char* tone_name(Tone t) {
    switch (t) {
        case Tone::Dry: return "dry";
        case Tone::Clean: return "clean";
        case Tone::Drive: return "drive";
    }
    return "dry";
}

std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone) {
    const float db = std::clamp(volume_db, -60.0f, 12.0f);
    MONITOR_GAIN.store(std::pow(10.0f, db / 20.0f));
    MONITOR_TONE.store(static_cast<int>(tone));
    diag::log_line("monitor", std::string("set enabled=") + (enabled ? "true" : "false") +
                                  " output=" + output.value_or("default") + " volume_db=" + float_text(volume_db) +
                                  " tone=" + tone_name(tone));
    monitor_stop();
    if (enabled) return "Monitoring is not available in this build";
    return std::nullopt;
}

void monitor_stop() {}

void run_input_stream(std::optional<std::string>, uint16_t, bool, BlockSender, StopReceiver, ReplySender reply) {
    reply.send(std::string("Live input is not available in this build"));
}

std::variant<std::vector<InputDevice>, std::string> audio_inputs() {
    return std::string("Audio devices are not available in this build");
}
std::variant<std::vector<OutputDevice>, std::string> audio_outputs() {
    return std::string("Audio devices are not available in this build");
}

}  // namespace quillmere_lib::guitar_in
