// The system General MIDI synthesizer: FluidSynth inside this process, playing a General MIDI SoundFont
// through the desktop's audio output.
#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>

#include "midi_out.h"

namespace quillmere_lib::midi_out {

namespace {

constexpr const char* CLIENT_NAME = "quillmere-out";

// Synthesizers open now. While one is, the audio output is known to work and is not probed again (a
// second stream could be refused by a device that allows only one).
std::atomic<int> OPEN_SYNTHS{0};  // relaxed: a count, no data hangs on it

// FluidSynth prints to stderr by default; errors are kept for the caller instead, the rest dropped.
thread_local std::string LAST_FLUID_ERROR;

// The text of a failed step, with FluidSynth's own reason when it gave one.
std::string failure(const std::string& text) {
    return LAST_FLUID_ERROR.empty() ? text : text + ": " + LAST_FLUID_ERROR;
}

void keep_fluid_error(int, const char* message, void*) { LAST_FLUID_ERROR = message ? message : ""; }

void quiet_fluid_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, keep_fluid_error, nullptr);
        fluid_set_log_function(FLUID_ERR, keep_fluid_error, nullptr);
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    });
}

// The first readable SoundFont (a RIFF file of form "sfbk") among the candidates.
std::optional<std::string> find_soundfont(const SystemSynthSetup& setup) {
    for (const auto& path : setup.soundfonts) {
        std::ifstream in(path, std::ios::binary);
        std::array<char, 12> head{};
        if (!in.read(head.data(), head.size())) continue;
        if (std::string_view(head.data(), 4) == "RIFF" && std::string_view(head.data() + 8, 4) == "sfbk") return path;
    }
    return std::nullopt;
}

// Audio drivers in the order they are tried. JACK only when its server already runs: FluidSynth's JACK
// driver would otherwise start a server of its own on the sound card.
std::vector<const char*> audio_drivers() {
    std::vector<const char*> drivers;
    if (jack_server_running()) drivers.push_back("jack");
    drivers.push_back("pulseaudio");
    drivers.push_back("alsa");
    return drivers;
}

class Synth : public MidiSink {
public:
    // `to_speakers`: join the JACK outputs to the system's playback ports (not for a probe).
    explicit Synth(bool to_speakers) {
        quiet_fluid_log();
        settings_ = new_fluid_settings();
        if (!settings_) return;
        fluid_settings_setstr(settings_, "audio.jack.id", CLIENT_NAME);
        fluid_settings_setint(settings_, "audio.jack.autoconnect", to_speakers ? 1 : 0);
        synth_ = new_fluid_synth(settings_);
    }
    ~Synth() override {
        // The driver renders from the synthesizer: it goes first.
        if (driver_) {
            delete_fluid_audio_driver(driver_);
            OPEN_SYNTHS.fetch_sub(1, std::memory_order_relaxed);
        }
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    bool made() const { return synth_ != nullptr; }

    bool load_soundfont(const std::string& path) {
        LAST_FLUID_ERROR.clear();
        return fluid_synth_sfload(synth_, path.c_str(), 1) != FLUID_FAILED;
    }

    bool start_audio() {
        LAST_FLUID_ERROR.clear();
        for (const char* driver : audio_drivers()) {
            fluid_settings_setstr(settings_, "audio.driver", driver);
            driver_ = new_fluid_audio_driver(settings_, synth_);
            if (driver_) {
                OPEN_SYNTHS.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    void send(std::span<const uint8_t> m) override {
        const int channel = m[0] & 0x0F;
        switch (m[0] & 0xF0) {
            case 0x80: fluid_synth_noteoff(synth_, channel, m[1]); break;
            case 0x90: fluid_synth_noteon(synth_, channel, m[1], m[2]); break;  // velocity 0 is a note-off
            case 0xA0: fluid_synth_key_pressure(synth_, channel, m[1], m[2]); break;
            case 0xB0: fluid_synth_cc(synth_, channel, m[1], m[2]); break;
            case 0xC0: fluid_synth_program_change(synth_, channel, m[1]); break;
            case 0xD0: fluid_synth_channel_pressure(synth_, channel, m[1]); break;
            case 0xE0: fluid_synth_pitch_bend(synth_, channel, m[1] | (m[2] << 7)); break;
            default:
                if (m[0] == 0xF0)
                    fluid_synth_sysex(synth_, reinterpret_cast<const char*>(m.data() + 1), int(m.size() - 2), nullptr,
                                      nullptr, nullptr, 0);
                else if (m[0] == 0xFF)
                    fluid_synth_system_reset(synth_);
        }
    }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
};

}  // namespace

bool system_synth_available(const SystemSynthSetup& setup) {
    if (!find_soundfont(setup)) return false;
    if (OPEN_SYNTHS.load(std::memory_order_relaxed) > 0) return true;
    Synth probe(false);
    return probe.made() && probe.start_audio();
}

Connection connect_system_synth(const SystemSynthSetup& setup) {
    const auto soundfont = find_soundfont(setup);
    if (!soundfont) return std::string("No system General MIDI synthesizer found");
    auto synth = std::make_unique<Synth>(true);
    if (!synth->made()) return std::string("the synthesizer could not be created");
    if (!synth->load_soundfont(*soundfont)) return failure("cannot load the SoundFont " + *soundfont);
    if (!synth->start_audio()) return failure("no audio output could be opened");
    return std::unique_ptr<MidiSink>(std::move(synth));
}

}  // namespace quillmere_lib::midi_out
